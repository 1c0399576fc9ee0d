/*
 * Writes the dataset to a file and fills it from one, without a provider. saveToFile describes the
 * stored fields and index definitions, fetches the remaining rows and writes each from its stored
 * bytes; pending changes go in as plain values, without their originals or the deleted rows.
 * loadFromFile builds its fields and rows in local variables first, and only after the whole file
 * is read does it close the dataset, swap them in and go on through finishOpen like an open.
 */
#include "access/ClientDataSet.h"
#include "access/internal/ClientDataSetParts.h"
#include "access/internal/RowCodec.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/DataSetFile.h"

namespace prodmaster::access {

// ---------------------------------------------------------------- files

void ClientDataSet::saveToFile(const QString &path)
{
    checkActive();
    DataSetFileContent content;
    std::vector<const Field *> stored;
    for (const auto &f : m_fields) {
        // Calculated fields have no stored column and are left out of the file.
        if (f->calculated)
            continue;
        // The file holds text, 32-bit integers and doubles only.
        if (f->kind() == FieldKind::LargeInt || f->kind() == FieldKind::Boolean)
            throw DatabaseError(QStringLiteral("無法儲存資料集檔案「%1」：欄位%2的型別（%3）無法存入資料集檔案。")
                                    .arg(path, f->displayLabel(), Field::kindName(f->kind())));
        // stored and content.fields grow together, so the row writer below puts out its values in
        // the order the layout declares.
        stored.push_back(f.get());
        content.fields.push_back({f->fieldName(), f->kind(), f->size()});
    }
    for (const IndexDef &d : m_indexDefs)
        content.indexes.push_back({d.name, d.fields, d.descFields});
    // Must come before recordCount() is taken below, or only the rows fetched so far would be
    // written. An unsupported field kind has already thrown by now, before any long fetch.
    fetchAll();
    // Row by row from the stored bytes: no second copy of every row on the way to the file.
    saveDataSetFile(path, content, recordCount(), [&](qsizetype r, DataSetFileRowWriter &w) {
        const Row &row = *m_rows[static_cast<size_t>(r)];
        if (r == m_cur || row.data.isEmpty()) {
            // The record being edited as its fields show it; a row with no stored values.
            for (const Field *f : stored) {
                // valueAt takes the position among all fields, while the reader below takes the
                // stored column; with calculated fields in between the two differ.
                const QVariant v = valueAt(static_cast<int>(r), f->index());
                if (v.isNull())
                    w.null();
                else if (f->kind() == FieldKind::Integer)
                    w.integer(v.toInt());
                else if (f->kind() == FieldKind::Float)
                    w.floating(v.toDouble());
                else
                    w.text(v.toString());
            }
            return;
        }
        const rowcodec::Reader reader(row.data, m_storedCount);
        for (const Field *f : stored) {
            const int c = f->m_column;
            if (reader.isNull(c)) {
                w.null();
            } else if (f->kind() == FieldKind::Integer) {
                w.integer(reader.integer(c));
            } else if (f->kind() == FieldKind::Float) {
                w.floating(reader.floating(c));
            } else {
                const std::string_view b = reader.bytes(c);
                // Text is held in the rows as Big5 bytes and handed to the file as a QString.
                w.text(big5::decode(b.data(), static_cast<qsizetype>(b.size())));
            }
        }
    });
}

void ClientDataSet::loadFromFile(const QString &path)
{
    // Everything is read and converted before the dataset is touched: a file that fails
    // leaves it as it was.
    struct Target
    {
        QString name;
        FieldKind kind;
        int size;
        QString label;
        int source; // the file's field
    };
    // Fields that an earlier open or load made are replaced by the file's; persistent ones stay
    // and pick out what they need.
    const bool dynamic = m_fields.empty() || m_dynamicFields;
    DataSetFileContent layout;
    std::vector<Target> targets;
    std::vector<RowPtr> rows;
    // The column count is known only once the layout is read, which replaces this writer.
    rowcodec::Writer w(0);
    // Counted in a local variable, so a load that fails uses up no numbers of m_nextSeq.
    quint64 seq = m_nextSeq;
    readDataSetFile(
        path,
        [&](const DataSetFileContent &l) {
            layout = l;
            if (dynamic) {
                for (qsizetype i = 0; i < l.fields.size(); ++i) {
                    const DataSetFileField &f = l.fields[i];
                    targets.push_back({f.name, f.kind, f.size, f.name, static_cast<int>(i)});
                }
            } else {
                // Persistent fields take their values from the file's field of the same name.
                for (const auto &f : m_fields) {
                    // Targets follow the stored fields in their order in m_fields, the same order
                    // readRow writes a row in.
                    if (f->calculated)
                        continue;
                    int source = -1;
                    // Upper and lower case do not matter, and with duplicate names in the file the
                    // last one wins. File fields that match none of ours are ignored.
                    for (qsizetype i = 0; i < l.fields.size(); ++i)
                        if (l.fields[i].name.compare(f->fieldName(), Qt::CaseInsensitive) == 0)
                            source = static_cast<int>(i);
                    if (source < 0)
                        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(f->displayLabel()));
                    // No statement decides the width here: the declared one holds.
                    targets.push_back({f->fieldName(), f->kind(), f->declaredSize(), f->displayLabel(), source});
                }
            }
            w = rowcodec::Writer(static_cast<int>(targets.size()));
        },
        [&](const DataSetFileRow &values) {
            w.reset();
            for (const Target &t : targets) {
                if (values.isNull(t.source)) {
                    w.addNull();
                    continue;
                }
                QVariant v;
                // The value is read by the file's kind here and written by the field's own kind
                // below, so an Integer in the file can fill a Float field: storedFrom converts
                // between them.
                switch (layout.fields[t.source].kind) {
                case FieldKind::Integer: v = values.integer(t.source); break;
                case FieldKind::Float: v = values.floating(t.source); break;
                case FieldKind::Text: v = values.text(t.source); break;
                case FieldKind::LargeInt:
                case FieldKind::Boolean: break; // not kinds of a file
                }
                const QVariant stored = storedFrom(t.kind, t.size, t.label, v);
                // Tested again because the conversion can turn a value into null.
                if (stored.isNull()) {
                    w.addNull();
                    continue;
                }
                switch (t.kind) {
                case FieldKind::Text: {
                    const QByteArray b = stored.toByteArray();
                    w.addBytes(b.constData(), static_cast<size_t>(b.size()));
                    break;
                }
                case FieldKind::Integer: w.addInteger(stored.toInt()); break;
                case FieldKind::Float: w.addFloat(stored.toDouble()); break;
                case FieldKind::LargeInt: w.addLargeInt(stored.toLongLong()); break;
                case FieldKind::Boolean: w.addBoolean(stored.toBool()); break;
                }
            }
            auto row = std::make_unique<Row>();
            row->seq = seq++;
            row->data = w.finish();
            rows.push_back(std::move(row));
        });

    // The file is fully read and converted by now. On an open dataset this drops its rows, its
    // change log and any fields made by an earlier open or load.
    close();
    if (dynamic) {
        m_fields.clear();
        m_storedCount = m_calcCount = 0;
        fieldsChanged();
        for (const Target &t : targets)
            addField(t.name, t.kind, t.size);
        // Makes close() remove these fields again, so that the next open or load can build its
        // own.
        m_dynamicFields = true;
    } else {
        for (const auto &f : m_fields)
            f->m_size = f->m_declaredSize;
    }
    // The file's index definitions replace the present ones even when the fields are persistent.
    m_indexDefs.clear();
    for (const DataSetFileIndex &d : layout.indexes)
        m_indexDefs.push_back({d.name, d.fields, d.descFields});
    if (dynamic && !m_order.empty()) {
        // The order named fields of the last layout: take it up again by name, or drop it.
        try {
            if (!m_indexName.isEmpty())
                setIndexName(m_indexName);
            else
                setIndexFieldNames(m_indexFieldNames);
        } catch (const DatabaseError &) {
            // The order and both names go together, so no name is left behind for an order that is
            // not in force.
            m_order.clear();
            m_indexName.clear();
            m_indexFieldNames.clear();
        }
    }
    m_rows = std::move(rows);
    // New rows must be numbered after the loaded ones, since seq serves as bookmark and as the
    // last sort key.
    m_nextSeq = seq;
    m_buffer.clear();
    // refresh() now returns without asking a provider, and with m_allFetched set no fetch will
    // look for more rows.
    m_fromProvider = false;
    m_allFetched = true;
    m_state = DataSetState::Browse;
    // The rows came in file order, so an order in force is applied before finishOpen makes the
    // first row current.
    if (!m_order.empty())
        sortRows();
    finishOpen();
}

} // namespace prodmaster::access
