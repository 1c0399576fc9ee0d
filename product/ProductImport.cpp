#include "product/ProductImport.h"
#include "access/Big5Codec.h"
#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "data/ColumnWidths.h"
#include "data/SchemaDefs.h"
#include "product/PrefetchedProductLookup.h"
#include "product/ProductRules.h"
#include "sheet/FormulaText.h"
#include "sheet/RowReader.h"

#include <QCryptographicHash>
#include <QDate>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

using namespace prodmaster::access;
using namespace prodmaster::data;

namespace prodmaster::product {

namespace {

const auto &kFields = schema::CDS_PRODUCT;
constexpr int kFieldCount = static_cast<int>(schema::CDS_PRODUCT.size());
// Look-ups and writes go in sets of this many keys: one statement for each, never one per row.
constexpr int kBatch = 200;

int fieldIndex(const char *name)
{
    for (int i = 0; i < kFieldCount; ++i)
        if (std::strcmp(kFields[static_cast<size_t>(i)].name, name) == 0)
            return i;
    return -1;
}

const int ProdId = fieldIndex("PROD_ID");
const int Barcode = fieldIndex("PROD_BARCODE");
const int Name = fieldIndex("PROD_NAME");
const int Unit = fieldIndex("UNITNAME");
const int ProviderId = fieldIndex("PROVIDER_ID");
const int ProviderName = fieldIndex("PROVIDER_NAME");
const int ProdId2 = fieldIndex("PROD_ID2");
const int Flag = fieldIndex("FLAG");
const int ItemId = fieldIndex("PD_ITEMID");
const int ItemName = fieldIndex("PD_ITEMNAME");
const int Packs[] = {fieldIndex("PACK1"), fieldIndex("PACK2"), fieldIndex("SAL_PACK"), fieldIndex("IN_PACK")};

QString fieldName(int f) { return QString::fromLatin1(kFields[static_cast<size_t>(f)].name); }
QString fieldLabel(int f)
{
    const char *label = kFields[static_cast<size_t>(f)].label;
    return label ? QString::fromUtf8(label) : fieldName(f);
}
bool isText(int f) { return kFields[static_cast<size_t>(f)].kind == FieldKind::Text; }
// The suite's dates, text as "YYYY/MM/DD"; a spreadsheet keeps a date as a number of days.
bool isDate(int f) { return std::string_view(kFields[static_cast<size_t>(f)].name).ends_with("DATE"); }

// Copies the program makes itself when their code is accepted: never taken from a file.
bool isCopy(int f) { return f == ProviderName || f == ItemName; }

QString columnList()
{
    QStringList names;
    for (int f = 0; f < kFieldCount; ++f)
        names << fieldName(f);
    return names.join(QStringLiteral(", "));
}

// The database compares text without its trailing blanks: so do the keys of the look-ups.
QString key(const QVariant &v) { return ColumnWidths::key(v.toString()); }

bool sameValue(int f, const QVariant &a, const QVariant &b)
{
    const bool aEmpty = a.isNull() || (a.typeId() == QMetaType::QString && a.toString().isEmpty());
    const bool bEmpty = b.isNull() || (b.typeId() == QMetaType::QString && b.toString().isEmpty());
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty;
    if (isText(f))
        return a.toString() == b.toString();
    // An .xlsx file keeps 16 digits: a number read back from our own export is the same.
    return sheet::sameAsWritten(a.toDouble(), b.toDouble());
}

QString cellText(const sheet::Cell &c)
{
    switch (c.kind) {
    case sheet::Cell::Kind::Empty:
        return QString();
    case sheet::Cell::Kind::Text:
        return c.text;
    case sheet::Cell::Kind::Number:
        return c.text.isEmpty() ? formatNumber(c.number, QString()) : c.text;
    }
    return QString();
}

// The values of a new product as the edit page's new record gives them; the category's name
// is cut to its copy's column as the edit page's field cuts it.
QVector<QVariant> newProductValues(const QString &categoryId, const QString &categoryName, int itemNameWidth)
{
    QVector<QVariant> v(kFieldCount);
    const QByteArray name = big5::cut(big5::encode(categoryName), itemNameWidth);
    for (const auto &[column, value] :
         ProductRules::newProductDefaults(categoryId.isEmpty() ? QVariant() : QVariant(categoryId),
                                          name.isEmpty() ? QVariant() : QVariant(big5::decode(name))))
        v[fieldIndex(column.toLatin1().constData())] =
            value.typeId() == QMetaType::QString && value.toString().isEmpty() ? QVariant() : value;
    return v;
}

// The widths of PRODUCT's text columns in this database (another program of the suite may have
// made them wider than ours).
struct TableShape
{
    QVector<int> widths; // bytes, by field
};

TableShape readShape(ProductRules &rules)
{
    TableShape s;
    s.widths.resize(kFieldCount);
    for (int f = 0; f < kFieldCount; ++f)
        s.widths[f] = isText(f) ? rules.width(fieldName(f)) : 0;
    return s;
}

// The row as read, in a few bytes: another desk's change of any of its fields changes it.
QByteArray stampOf(const SqlQuery &q)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (int c = 0; c < kFieldCount; ++c) {
        if (q.isNull(c)) {
            h.addData(QByteArrayView("\0", 1));
            continue;
        }
        h.addData(QByteArrayView("\1", 1));
        switch (q.columns()[c].kind) {
        case FieldKind::Text: {
            const std::string_view t = q.text(c);
            const qint64 n = static_cast<qint64>(t.size());
            h.addData(QByteArrayView(reinterpret_cast<const char *>(&n), sizeof n));
            h.addData(QByteArrayView(t.data(), static_cast<qsizetype>(t.size())));
            break;
        }
        case FieldKind::Float: {
            const double d = q.floating(c);
            h.addData(QByteArrayView(reinterpret_cast<const char *>(&d), sizeof d));
            break;
        }
        default: {
            const qint64 i = q.integer(c);
            h.addData(QByteArrayView(reinterpret_cast<const char *>(&i), sizeof i));
            break;
        }
        }
    }
    return h.result();
}

// Runs `select ... where <column> in (...)` for the keys in sets of kBatch (the last set filled
// up with its last key, so that every set runs the one prepared statement), calling `row` for
// each row found. `width`: the longest key in bytes the column can hold; a longer key cannot be
// on file and is not asked for.
class SetLookUp
{
public:
    SetLookUp(Connection &connection, QString selectFrom, QStringList columns, int width, const QString &suffix = {})
        : m_query(connection), m_selectFrom(std::move(selectFrom)), m_columns(std::move(columns)), m_width(width)
    {
        QStringList params;
        for (int i = 0; i < kBatch; ++i)
            params << QStringLiteral("cast(:K%1 as varchar(%2))").arg(i).arg(std::max(m_width, 1));
        const QString list = params.join(QStringLiteral(", "));
        QStringList conditions;
        for (const QString &c : m_columns)
            conditions << QStringLiteral("%1 in (%2)").arg(c, list);
        m_query.setSql(m_selectFrom + QStringLiteral(" where ") + conditions.join(QStringLiteral(" or ")) + suffix);
    }

    // `between`, when given, is called after each set (a progress box paints there).
    void run(const QStringList &keys, const std::function<void(const SqlQuery &)> &row, Transaction *t = nullptr,
             const std::function<void()> &between = {})
    {
        QStringList asked;
        for (const QString &k : keys)
            if (big5::byteLength(k) <= m_width)
                asked << k;
        for (qsizetype from = 0; from < asked.size(); from += kBatch) {
            for (int i = 0; i < kBatch; ++i)
                m_query.setParam(QStringLiteral("K%1").arg(i), textParam(asked[std::min(from + i, asked.size() - 1)]));
            m_query.open(t);
            while (m_query.next())
                row(m_query);
            m_query.close();
            if (between)
                between();
        }
    }

private:
    SqlQuery m_query;
    QString m_selectFrom;
    QStringList m_columns;
    int m_width;
};

// Turns what a cell holds into a field's value as typing it on the edit page would: a number
// through the fields of a scratch dataset, which parse and range-check it as the edit page's
// fields do; a text through the rules' check (Big5, and the database column's width: a value
// too long is refused, never cut).
class ValueConversion
{
public:
    ValueConversion(ProductRules &rules, const TableShape &shape) : m_rules(rules), m_shape(shape)
    {
        for (int f = 0; f < kFieldCount; ++f) {
            const schema::FieldDef &d = kFields[static_cast<size_t>(f)];
            m_scratch.addField(fieldName(f), isText(f) ? FieldKind::Integer : d.kind, 0, fieldLabel(f));
        }
        m_scratch.createDataSet();
        m_scratch.append();
    }

    // The value, or nothing with the reason in `why`.
    std::optional<QVariant> convert(int f, const sheet::Cell &cell, QString *why)
    {
        if (isText(f)) {
            QString text = cellText(cell);
            if (isDate(f) && cell.kind == sheet::Cell::Kind::Number) {
                const QDate day = sheet::dateOfSerial(cell.number);
                if (!day.isValid()) {
                    *why = QStringLiteral("「%1」不是%2的有效日期。").arg(text, fieldLabel(f));
                    return std::nullopt;
                }
                text = day.toString(QStringLiteral("yyyy/MM/dd"));
            }
            // Most texts fit: only a refused one needs the rules' own words for it.
            QByteArray bytes;
            if (big5::tryEncode(text, &bytes) && (m_shape.widths[f] <= 0 || bytes.size() <= m_shape.widths[f]))
                return text.isEmpty() ? QVariant() : QVariant(text);
            if (const std::optional<Refusal> r = m_rules.checkText(fieldName(f), text)) {
                *why = r->reason;
                return std::nullopt;
            }
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        QVariant typed;
        if (cell.kind == sheet::Cell::Kind::Number && kFields[static_cast<size_t>(f)].kind == FieldKind::Float)
            typed = cell.number;
        else if (cell.kind != sheet::Cell::Kind::Empty)
            typed = cellText(cell); // a whole number as its digits: 1.5 in an integer field is refused, not rounded
        Field *field = m_scratch.field(f);
        try {
            field->setValue(typed);
            return field->value();
        } catch (const DatabaseError &e) {
            *why = e.message();
            return std::nullopt;
        }
    }

private:
    ProductRules &m_rules;     // not owned; outlives this
    const TableShape &m_shape; // not owned; outlives this
    ClientDataSet m_scratch;
};

// A row of the file, its values converted.
struct FileRow
{
    int line = 0;
    QVector<QVariant> values; // by mapped column
    QVector<ImportRefusal> refusals;
};

// A product as read from the table.
struct StoredRow
{
    QVector<QVariant> values;
    QByteArray stamp;
};

} // namespace

SheetRows rowsOf(sheet::RowReader &reader)
{
    return [&reader](QVector<sheet::Cell> &row, int &line) {
        if (!reader.nextRow(row))
            return false;
        line = reader.rowNumber();
        return true;
    };
}

int ImportPlan::refusedRows() const
{
    QSet<int> lines;
    for (const ImportRefusal &r : refused)
        lines.insert(r.line);
    return static_cast<int>(lines.size());
}

ProductImport::ProductImport(Connection &connection, QString categoryId, QString categoryName)
    : m_connection(connection), m_categoryId(std::move(categoryId)), m_categoryName(std::move(categoryName))
{}

namespace {

// What a row of the file would make of its product, before the checks that need the database.
struct Proposal
{
    qsizetype row;
    const StoredRow *before; // null for a new product; points into the batch's stored rows
    QVector<QVariant> after; // every field
    QVector<bool> set;       // fields the file sets (a change, or a value of a new product)
};

// ProductImport::plan() over one file: its steps and what they share.
class Planner
{
public:
    Planner(Connection &connection, const QString &categoryId, const QString &categoryName,
            const ProductImport::Progress &progress)
        : m_progress(progress), m_rules(connection), m_shape(readShape(m_rules)), m_conversion(m_rules, m_shape),
          m_sets(connection), m_products(connection, QStringLiteral("select %1 from PRODUCT").arg(columnList()),
                                         {QStringLiteral("PROD_ID")}, m_shape.widths[ProdId]),
          m_categories(connection, QStringLiteral("select PD_ITEMID, PD_ITEMNAME from PROD_ITEM"),
                       {QStringLiteral("PD_ITEMID")}, m_shape.widths[ItemId]),
          m_defaults(newProductValues(categoryId, categoryName, m_shape.widths[ItemName]))
    {}

    ImportPlan run(const SheetRows &rows)
    {
        QVector<sheet::Cell> cells;
        int line = 0;
        if (!rows(cells, line))
            throw ImportRefused(QStringLiteral("檔案裡沒有任何資料列。"));
        readHeader(cells);
        readRows(rows);
        refuseDuplicates();
        prefetch();
        const qsizetype total = m_rows.size();
        for (qsizetype from = 0; from < total; from += kBatch) {
            tick(int(from), int(total), QStringLiteral("檢查資料"));
            checkBatch(from, std::min(from + kBatch, total));
        }
        for (const FileRow &r : m_rows)
            m_plan.refused << r.refusals;
        std::stable_sort(m_plan.refused.begin(), m_plan.refused.end(),
                         [](const ImportRefusal &a, const ImportRefusal &b) { return a.line < b.line; });
        tick(int(total), int(total), QStringLiteral("檢查資料"));
        return std::move(m_plan);
    }

private:
    void tick(int done, int total, const QString &what)
    {
        if (m_progress && !m_progress(done, total, what))
            abortSilently();
    }
    // The position among the values of a row of the column that sets field `f`; -1 when none.
    int slotOf(int f) const { return int(m_mapped.indexOf(int(m_fieldOf.indexOf(f)))); }

    // Each column names a field by its name or its label.
    void readHeader(const QVector<sheet::Cell> &cells)
    {
        m_fieldOf.fill(-1, cells.size());
        m_namedField.fill(-1, cells.size());
        QVector<bool> taken(kFieldCount, false);
        for (int c = 0; c < cells.size(); ++c) {
            const QString header = cellText(cells[c]).trimmed();
            if (header.isEmpty())
                continue;
            int f = -1;
            for (int i = 0; i < kFieldCount && f < 0; ++i)
                if (header.compare(fieldName(i), Qt::CaseInsensitive) == 0)
                    f = i;
            for (int i = 0; i < kFieldCount && f < 0; ++i)
                if (header == fieldLabel(i))
                    f = i;
            m_namedField[c] = f;
            if (f < 0) {
                m_plan.ignoredColumns << QStringLiteral("「%1」（沒有這個欄位）").arg(header);
            } else if (taken[f]) {
                m_plan.ignoredColumns << QStringLiteral("「%1」（%2 已由前面的欄位匯入）").arg(header, fieldLabel(f));
            } else if (isCopy(f)) {
                m_plan.ignoredColumns << QStringLiteral("「%1」（由代號帶入，不匯入）").arg(header);
            } else {
                taken[f] = true;
                m_fieldOf[c] = f;
                m_mapped << c;
                m_plan.columns << fieldLabel(f);
            }
        }
        m_idSlot = slotOf(ProdId);
        if (m_idSlot < 0)
            throw ImportRefused(QStringLiteral("檔案的第一列沒有「%1」（PROD_ID）欄，無法對應商品；沒有匯入任何資料。")
                                    .arg(fieldLabel(ProdId)));
        m_barcodeSlot = slotOf(Barcode);
    }

    // The field names under the labels, as an export writes them: not a product.
    bool isNamesRow(const QVector<sheet::Cell> &cells) const
    {
        bool names = true, any = false;
        for (int c = 0; c < cells.size(); ++c) {
            const QString t = cellText(cells[c]).trimmed();
            if (t.isEmpty())
                continue;
            any = true;
            names = names && c < m_namedField.size() && m_namedField[c] >= 0 &&
                    t.compare(fieldName(m_namedField[c]), Qt::CaseInsensitive) == 0;
        }
        return any && names;
    }

    // The rows, each value converted as the edit page converts what is typed.
    void readRows(const SheetRows &rows)
    {
        QVector<sheet::Cell> cells;
        int line = 0;
        bool first = true;
        while (rows(cells, line)) {
            if (std::exchange(first, false) && isNamesRow(cells)) {
                m_plan.namesRowSkipped = true;
                continue;
            }
            FileRow r;
            r.line = line;
            r.values.resize(m_mapped.size());
            bool empty = true;
            for (int s = 0; s < m_mapped.size(); ++s) {
                const int c = m_mapped[s];
                const sheet::Cell cell = c < cells.size() ? cells[c] : sheet::Cell{};
                if (cell.kind == sheet::Cell::Kind::Empty ||
                    (cell.kind == sheet::Cell::Kind::Text && cell.text.isEmpty()))
                    continue;
                empty = false;
                const int f = m_fieldOf[c];
                QString why;
                if (const std::optional<QVariant> v = m_conversion.convert(f, cell, &why))
                    r.values[s] = *v;
                else
                    r.refusals << ImportRefusal{line, QString(), fieldLabel(f), why};
            }
            if (empty)
                continue; // a blank row between products
            const QString id = r.values[m_idSlot].toString();
            for (ImportRefusal &x : r.refusals)
                x.id = id;
            const bool idRefused = std::any_of(r.refusals.begin(), r.refusals.end(),
                                               [&](const ImportRefusal &x) { return x.field == fieldLabel(ProdId); });
            if (!idRefused && id.isEmpty())
                r.refusals << ImportRefusal{line, id, fieldLabel(ProdId), QStringLiteral("商品編號不能空白。")};
            else if (!idRefused && id.trimmed() != id)
                r.refusals << ImportRefusal{line, id, fieldLabel(ProdId),
                                            QStringLiteral("商品編號「%1」的前後有空白。").arg(id)};
            m_rows << std::move(r);
            if (m_rows.size() % 512 == 0)
                tick(int(m_rows.size()), 0, QStringLiteral("讀取檔案"));
        }
        m_plan.rowsRead = int(m_rows.size());
    }

    // Two rows of the file with one code or one barcode: neither is taken, the file must say
    // which it means.
    void refuseDuplicates()
    {
        const int total = int(m_rows.size());
        QHash<QString, QList<int>> idRows, barcodeRows;
        for (int i = 0; i < total; ++i) {
            if (i % 8192 == 0)
                tick(0, total, QStringLiteral("檢查資料"));
            const FileRow &r = m_rows[i];
            if (const QString id = key(r.values[m_idSlot]); !id.isEmpty())
                idRows[id] << i;
            if (m_barcodeSlot >= 0 && !r.values[m_barcodeSlot].isNull())
                barcodeRows[key(r.values[m_barcodeSlot])] << i;
        }
        // Another row of the list than `i`, or -1.
        const auto other = [](const QList<int> &rows, int i) {
            for (int j : rows)
                if (j != i)
                    return j;
            return -1;
        };
        for (int i = 0; i < total; ++i) {
            if (i % 4096 == 0)
                tick(i, total, QStringLiteral("檢查資料"));
            FileRow &r = m_rows[i];
            const auto refuse = [&](int field, const QString &why, int j) {
                r.refusals << ImportRefusal{r.line, r.values[m_idSlot].toString(), fieldLabel(field),
                                            why.arg(m_rows[j].line)};
            };
            const QString id = key(r.values[m_idSlot]);
            if (const int j = id.isEmpty() ? -1 : other(idRows.value(id), i); j >= 0)
                refuse(ProdId, QStringLiteral("商品編號與第 %1 列相同。"), j);
            if (m_barcodeSlot < 0 || r.values[m_barcodeSlot].isNull())
                continue;
            const QString barcode = key(r.values[m_barcodeSlot]);
            if (const int j = other(barcodeRows.value(barcode), i); j >= 0)
                refuse(Barcode, QStringLiteral("商品條碼與第 %1 列相同。"), j);
            if (const int j = other(idRows.value(barcode), i); j >= 0)
                refuse(Barcode, QStringLiteral("商品條碼與第 %1 列的商品編號相同。"), j);
        }
    }

    // What the rules will ask about, read before the rows are checked: a few statements for
    // thousands of rows (in slices, so that the window paints between them).
    void prefetch()
    {
        const int supplierSlot = slotOf(ProviderId);
        const int total = int(m_rows.size());
        constexpr qsizetype kSlice = 8192;
        for (qsizetype from = 0; from < m_rows.size(); from += kSlice) {
            tick(int(from), total, QStringLiteral("檢查資料"));
            PrefetchedProductLookup::Wanted wanted;
            for (qsizetype i = from; i < std::min(from + kSlice, m_rows.size()); ++i) {
                const FileRow &r = m_rows[i];
                if (!r.refusals.isEmpty())
                    continue;
                wanted.codes << key(r.values[m_idSlot]);
                // An empty cell is the empty text to the rules (a barcode or supplier cleared).
                if (m_barcodeSlot >= 0)
                    wanted.barcodes << key(r.values[m_barcodeSlot]);
                if (supplierSlot >= 0)
                    wanted.providers << key(r.values[supplierSlot]);
            }
            wanted.barcodes.removeDuplicates();
            wanted.providers.removeDuplicates();
            if (!m_sets.fetch(wanted, [&](int, int) {
                    return !m_progress || m_progress(int(from), total, QStringLiteral("檢查資料"));
                }))
                abortSilently();
        }
    }

    // The rows from `from` to `to`: what each would set, then the edit page's checks on it.
    void checkBatch(qsizetype from, qsizetype to)
    {
        // Whole rows only of the products on file: a new product's code needs no statement more.
        QStringList ids;
        for (qsizetype i = from; i < to; ++i)
            if (m_rows[i].refusals.isEmpty() && m_sets.nameOfProduct(m_rows[i].values[m_idSlot].toString()))
                ids << key(m_rows[i].values[m_idSlot]);
        QHash<QString, StoredRow> stored;
        m_products.run(ids, [&](const SqlQuery &q) {
            StoredRow s;
            s.values.resize(kFieldCount);
            for (int f = 0; f < kFieldCount; ++f)
                s.values[f] = q.value(f);
            s.stamp = stampOf(q);
            stored.insert(key(s.values[ProdId]), std::move(s));
        });

        QVector<Proposal> proposals;
        QStringList askCategories;
        for (qsizetype i = from; i < to; ++i) {
            if (!m_rows[i].refusals.isEmpty())
                continue;
            const auto it = stored.constFind(key(m_rows[i].values[m_idSlot]));
            Proposal p = propose(i, it == stored.constEnd() ? nullptr : &*it);
            // Categories repeat from row to row: each is asked for once.
            if (const QString k = key(p.after[ItemId]); p.set[ItemId] && !m_categoryName.contains(k)) {
                askCategories << k;
                m_categoryName.insert(k, std::nullopt);
            }
            proposals << std::move(p);
        }
        m_categories.run(askCategories,
                         [&](const SqlQuery &q) { m_categoryName.insert(key(q.value(0)), q.value(1).toString()); });
        for (Proposal &p : proposals)
            check(p);
    }

    // A product on file takes the values that differ from what it holds; a new one starts from
    // the new product's values and takes every value the file gives (an empty cell leaves the
    // new product's own).
    Proposal propose(qsizetype row, const StoredRow *before) const
    {
        const FileRow &r = m_rows[row];
        Proposal p{row, before, before ? before->values : m_defaults, QVector<bool>(kFieldCount, false)};
        for (int s = 0; s < m_mapped.size(); ++s) {
            const int f = m_fieldOf[m_mapped[s]];
            if (before ? sameValue(f, p.after[f], r.values[s]) : r.values[s].isNull())
                continue;
            p.after[f] = r.values[s];
            p.set[f] = true;
        }
        return p;
    }

    // The edit page's checks, in its order, on the answers read; the row goes into the plan.
    void check(Proposal &p)
    {
        const FileRow &r = m_rows[p.row];
        const QString id = p.after[ProdId].toString();
        QVector<ImportRefusal> refusals;
        const auto refuse = [&](int f, const QString &why) {
            refusals << ImportRefusal{r.line, id, fieldLabel(f), why};
        };
        if (!p.before)
            if (const std::optional<Refusal> taken = ProductRules::checkNewCode(m_sets, id))
                refuse(ProdId, taken->reason);
        if (p.set[Barcode]) {
            const ProductRules::BarcodeCheck c = ProductRules::checkBarcode(
                m_sets, p.after[Barcode].toString(), id, p.before ? std::optional<QString>(id) : std::nullopt);
            if (c.outcome == ProductRules::BarcodeCheck::Outcome::OnFile)
                refuse(Barcode, QStringLiteral("%1（商品 %2）").arg(c.refusal.reason, c.holder));
            else if (!c.accepted())
                refuse(Barcode, c.refusal.reason);
        }
        if (p.set[Unit]) {
            if (const std::optional<Refusal> u = ProductRules::checkUnit(m_sets, p.after[Unit].toString()))
                refuse(Unit, QStringLiteral("%1（%2）").arg(u->reason, p.after[Unit].toString()));
            // The unit's packs follow it, unless the file itself changes them.
            for (const int pack : Packs)
                if (!(slotOf(pack) >= 0 && p.set[pack]) && !sameValue(pack, p.after[pack], p.after[Unit])) {
                    p.after[pack] = p.after[Unit];
                    p.set[pack] = true;
                }
        }
        if (p.set[ProviderId]) {
            const ProductRules::ProviderCheck c = ProductRules::checkProvider(m_sets, p.after[ProviderId].toString());
            if (c.refusal) {
                refuse(ProviderId, c.refusal->reason);
            } else if (!sameValue(ProviderName, p.after[ProviderName], c.name)) {
                p.after[ProviderName] = c.name.isEmpty() ? QVariant() : QVariant(c.name);
                p.set[ProviderName] = true;
            }
        }
        if (p.set[ItemId]) {
            const std::optional<QString> name = m_categoryName.value(key(p.after[ItemId]));
            if (p.after[ItemId].isNull())
                refuse(ItemId, QStringLiteral("類別代號不能空白。"));
            else if (!name)
                refuse(ItemId, QStringLiteral("類別「%1」不在類別資料裡。").arg(p.after[ItemId].toString()));
            else if (const QVariant copy = categoryCopy(*name); !sameValue(ItemName, p.after[ItemName], copy)) {
                p.after[ItemName] = copy;
                p.set[ItemName] = true;
            }
        } else if (!p.before && p.after[ItemId].isNull()) {
            refuse(ItemId,
                   QStringLiteral("新商品沒有類別：請先選擇類別，或在檔案裡加上「%1」欄。").arg(fieldLabel(ItemId)));
        }
        if (!refusals.isEmpty()) {
            m_plan.refused << refusals;
            return;
        }

        ImportRow out;
        out.line = r.line;
        out.id = id;
        out.name = p.after[Name].toString();
        // Later rows of the file see this one as written.
        m_sets.remember(
            {id, out.name, p.after[Barcode].toString(), p.after[ProdId2].toString(), p.after[Flag].toString()});
        if (!p.before) {
            out.values = std::move(p.after);
            m_plan.added << std::move(out);
            return;
        }
        for (int f = 0; f < kFieldCount; ++f)
            if (p.set[f])
                out.changes << ImportChange{f, p.before->values[f], p.after[f]};
        out.readStamp = p.before->stamp;
        (out.changes.isEmpty() ? m_plan.unchanged : m_plan.changed) << std::move(out);
    }

    // The category's name as its copy in the product holds it: cut at that column's width.
    QVariant categoryCopy(const QString &name) const
    {
        const QByteArray bytes = big5::cut(big5::encode(name), m_shape.widths[ItemName]);
        return bytes.isEmpty() ? QVariant() : QVariant(big5::decode(bytes));
    }

    const ProductImport::Progress &m_progress; // not owned: the caller's, for the run
    ProductRules m_rules;
    TableShape m_shape;
    ValueConversion m_conversion;
    PrefetchedProductLookup m_sets; // what the rules ask about, read in sets
    SetLookUp m_products, m_categories;
    QHash<QString, std::optional<QString>> m_categoryName; // by key; nullopt: no such category
    QVector<QVariant> m_defaults;
    ImportPlan m_plan;
    QVector<int> m_fieldOf;    // by file column: the field it sets, or -1
    QVector<int> m_namedField; // by file column: the field its header names, also when not imported
    QVector<int> m_mapped;     // the file columns that set a field, in order
    int m_idSlot = -1, m_barcodeSlot = -1;
    QVector<FileRow> m_rows;
};

// The value the row writes into field `f`: null when it writes none (or the empty value).
QVariant writtenValue(const ImportRow &r, int f)
{
    if (!r.values.isEmpty())
        return r.values[f];
    for (const ImportChange &c : r.changes)
        if (c.field == f)
            return c.after;
    return {};
}

// What the rows refer to, read again in the transaction that writes: a category, unit or
// supplier another desk deleted since the preview, or a barcode another desk gave a product or
// a package meanwhile, refuses the row as a change of the row itself does.
// `between` is called between the statements' sets.
void recheckReferences(Connection &connection, Transaction &t, const ImportPlan &plan, const TableShape &shape,
                       QVector<ImportRefusal> &conflicts, const std::function<void()> &between)
{
    const auto eachRow = [&](const std::function<void(const ImportRow &)> &f) {
        for (const QVector<ImportRow> *rows : {&plan.added, &plan.changed})
            for (const ImportRow &r : *rows)
                f(r);
    };
    // The keys of the values the rows write into field `f`.
    const auto valuesWritten = [&](int f) {
        QSet<QString> keys;
        eachRow([&](const ImportRow &r) {
            if (const QVariant v = writtenValue(r, f); !v.isNull())
                if (const QString k = key(v); !k.isEmpty())
                    keys.insert(k);
        });
        return keys;
    };
    // Every row that writes a value of `bad` (by key) into `f`, with the reason given for it.
    const auto refuse = [&](int f, const QHash<QString, QString> &bad) {
        if (bad.isEmpty())
            return;
        eachRow([&](const ImportRow &r) {
            if (const auto it = bad.constFind(key(writtenValue(r, f))); it != bad.cend())
                conflicts << ImportRefusal{r.line, r.id, QString(), *it};
        });
    };
    const auto stillThere = [&](int f, const QString &selectFrom, const QString &column, const QString &why) {
        const QSet<QString> keys = valuesWritten(f);
        if (keys.isEmpty())
            return;
        QSet<QString> found;
        SetLookUp(connection, selectFrom, {column}, shape.widths[f])
            .run(keys.values(), [&](const SqlQuery &q) { found.insert(key(q.value(0))); }, &t, between);
        QHash<QString, QString> bad;
        for (const QString &k : keys)
            if (!found.contains(k))
                bad.insert(k, why.arg(k));
        refuse(f, bad);
    };
    stillThere(ItemId, QStringLiteral("select PD_ITEMID from PROD_ITEM"), QStringLiteral("PD_ITEMID"),
               QStringLiteral("預覽之後，類別「%1」已被其他使用者刪除。"));
    stillThere(Unit, QStringLiteral("select UNIT_ID from PROD_UNIT"), QStringLiteral("UNIT_ID"),
               QStringLiteral("預覽之後，單位「%1」已被其他使用者刪除。"));
    stillThere(ProviderId, QStringLiteral("select PROVIDER_ID from PROVIDER"), QStringLiteral("PROVIDER_ID"),
               QStringLiteral("預覽之後，廠商「%1」已被其他使用者刪除。"));

    const QSet<QString> barcodes = valuesWritten(Barcode);
    if (barcodes.isEmpty())
        return;
    const QStringList asked = barcodes.values();
    QList<std::pair<QString, QString>> holders; // barcode key, PROD_ID of a product that has it
    const int width = std::max({shape.widths[Barcode], shape.widths[ProdId], shape.widths[ProdId2]});
    SetLookUp(connection, QStringLiteral("select PROD_ID, PROD_BARCODE, PROD_ID2 from PRODUCT"),
              {QStringLiteral("PROD_ID"), QStringLiteral("PROD_BARCODE"), QStringLiteral("PROD_ID2")}, width)
        .run(
            asked,
            [&](const SqlQuery &q) {
                for (int c = 0; c < 3; ++c)
                    if (const QString k = key(q.value(c)); barcodes.contains(k))
                        holders.append({k, q.value(0).toString()});
            },
            &t, between);
    QHash<QString, QString> bad;
    SetLookUp(connection, QStringLiteral("select SAL_BARCODE from PROD_SALE"), {QStringLiteral("SAL_BARCODE")},
              shape.widths[Barcode])
        .run(
            asked,
            [&](const SqlQuery &q) {
                const QString k = key(q.value(0));
                bad.insert(k, QStringLiteral("預覽之後，條碼「%1」已被其他使用者用於包裝品。").arg(k));
            },
            &t, between);
    if (!holders.isEmpty()) {
        // A product the plan writes holds what the plan gives it (two rows of the file may swap barcodes).
        QSet<QString> written;
        eachRow([&](const ImportRow &r) { written.insert(key(r.id)); });
        for (const auto &[barcode, id] : holders)
            if (!written.contains(key(id)))
                bad.insert(barcode, QStringLiteral("預覽之後，條碼「%1」已被其他使用者用於商品 %2。").arg(barcode, id));
    }
    refuse(Barcode, bad);
}

} // namespace

ImportPlan ProductImport::plan(const SheetRows &rows, const Progress &progress)
{
    return Planner(m_connection, m_categoryId, m_categoryName, progress).run(rows);
}

void ProductImport::apply(const ImportPlan &plan, const Progress &progress)
{
    const int total = static_cast<int>(2 * (plan.added.size() + plan.changed.size()));
    int done = 0;
    const auto tick = [&](int n, const QString &what) {
        done += n;
        if (progress && !progress(done, total, what))
            abortSilently(); // the transaction goes back: nothing is written
    };
    ProductRules rules(m_connection);
    const TableShape shape = readShape(rules);
    Transaction t(m_connection);

    // Every row as the preview read it, read again in the transaction that writes (and locked
    // there, so that nobody changes it between this check and the write).
    QVector<ImportRefusal> conflicts;
    {
        SetLookUp locked(m_connection, QStringLiteral("select %1 from PRODUCT").arg(columnList()),
                         {QStringLiteral("PROD_ID")}, shape.widths[ProdId], QStringLiteral(" for update with lock"));
        QHash<QString, QByteArray> now;
        QStringList ids;
        for (const ImportRow &r : plan.changed)
            ids << key(r.id);
        for (qsizetype from = 0; from < ids.size(); from += kBatch) {
            locked.run(
                ids.mid(from, kBatch), [&](const SqlQuery &q) { now.insert(key(q.value(0)), stampOf(q)); }, &t);
            tick(static_cast<int>(std::min<qsizetype>(kBatch, ids.size() - from)), QStringLiteral("檢查資料"));
        }
        for (const ImportRow &r : plan.changed) {
            const auto it = now.constFind(key(r.id));
            if (it == now.constEnd())
                conflicts << ImportRefusal{r.line, r.id, QString(), QStringLiteral("預覽之後已被其他使用者刪除。")};
            else if (*it != r.readStamp)
                conflicts << ImportRefusal{r.line, r.id, QString(), QStringLiteral("預覽之後已被其他使用者修改。")};
        }
        SetLookUp taken(m_connection, QStringLiteral("select PROD_ID from PRODUCT"), {QStringLiteral("PROD_ID")},
                        shape.widths[ProdId]);
        QSet<QString> takenIds;
        QStringList newIds;
        for (const ImportRow &r : plan.added)
            newIds << key(r.id);
        for (qsizetype from = 0; from < newIds.size(); from += kBatch) {
            taken.run(
                newIds.mid(from, kBatch), [&](const SqlQuery &q) { takenIds.insert(key(q.value(0))); }, &t);
            tick(static_cast<int>(std::min<qsizetype>(kBatch, newIds.size() - from)), QStringLiteral("檢查資料"));
        }
        for (const ImportRow &r : plan.added)
            if (takenIds.contains(key(r.id)))
                conflicts << ImportRefusal{r.line, r.id, QString(), QStringLiteral("預覽之後已被其他使用者新增。")};
        recheckReferences(m_connection, t, plan, shape, conflicts, [&] { tick(0, QStringLiteral("檢查資料")); });
    }
    if (!conflicts.isEmpty()) {
        std::stable_sort(conflicts.begin(), conflicts.end(),
                         [](const ImportRefusal &a, const ImportRefusal &b) { return a.line < b.line; });
        QSet<int> lines;
        for (const ImportRefusal &c : conflicts)
            lines.insert(c.line);
        throw ImportRefused(QStringLiteral("有 %L1 筆商品在預覽之後已被其他使用者修改（或它用到的資料已改變），"
                                           "沒有匯入任何資料（全部寫入或全不寫入）。\n請重新匯入，再看一次預覽。")
                                .arg(lines.size()),
                            conflicts);
    }

    SqlQuery insert(m_connection);
    {
        QStringList params;
        for (int f = 0; f < kFieldCount; ++f)
            params << QStringLiteral(":V%1").arg(f);
        insert.setSql(QStringLiteral("insert into PRODUCT (%1) values (%2)")
                          .arg(columnList(), params.join(QStringLiteral(", "))));
    }
    QStringList param;
    for (int f = 0; f < kFieldCount; ++f)
        param << QStringLiteral("V%1").arg(f);
    int sinceTick = 0;
    for (const ImportRow &r : plan.added) {
        for (int f = 0; f < kFieldCount; ++f)
            insert.setParam(param[f], r.values[f]);
        insert.exec(&t);
        if (++sinceTick == 64) {
            tick(sinceTick, QStringLiteral("寫入資料"));
            sinceTick = 0;
        }
    }
    // One prepared statement for each set of changed fields.
    QHash<QString, std::shared_ptr<SqlQuery>> updates;
    for (const ImportRow &r : plan.changed) {
        QStringList sets;
        for (const ImportChange &c : r.changes)
            sets << QStringLiteral("%1 = :V%2").arg(fieldName(c.field)).arg(c.field);
        const QString sql =
            QStringLiteral("update PRODUCT set %1 where PROD_ID = :ID").arg(sets.join(QStringLiteral(", ")));
        std::shared_ptr<SqlQuery> &q = updates[sql];
        if (!q) {
            q = std::make_shared<SqlQuery>(m_connection);
            q->setSql(sql);
        }
        for (const ImportChange &c : r.changes)
            q->setParam(param[c.field], c.after);
        q->setParam(QStringLiteral("ID"), r.id);
        if (q->exec(&t) != 1)
            throw ImportRefused(QStringLiteral("商品 %1 寫入失敗，沒有匯入任何資料。").arg(r.id));
        if (++sinceTick == 64) {
            tick(sinceTick, QStringLiteral("寫入資料"));
            sinceTick = 0;
        }
    }
    tick(sinceTick, QStringLiteral("寫入資料"));
    t.commit();
}

QByteArray ProductImport::refusalsCsv(const ImportPlan &plan)
{
    const auto quoted = [](const QString &s) {
        // A text that a spreadsheet program would take for a formula is kept as text.
        QString q = sheet::needsTextMark(s) ? u'\'' + s : s;
        q.replace(u'"', QStringLiteral("\"\""));
        return u'"' + q + u'"';
    };
    QString out = QStringLiteral("列,商品編號,欄位,原因\r\n");
    for (const ImportRefusal &r : plan.refused)
        out += QStringLiteral("%1,%2,%3,%4\r\n").arg(r.line).arg(quoted(r.id), quoted(r.field), quoted(r.reason));
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

} // namespace prodmaster::product
