/*
 * Writes the products of one category or group to a spreadsheet file through a sheet::RowWriter.
 * write() first checks the requested names against the PRODUCT schema, counts the rows when a
 * progress callback is given, then streams the query's rows into the writer one at a time. The
 * column used for matching may travel as an extra last column of the query without reaching the
 * file. The target file is replaced only by commit(), so leaving earlier keeps an old one.
 */
#include "product/ProductExport.h"

#include "access/Big5Codec.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "data/SchemaDefs.h"

#include <QStringView>

using namespace prodmaster::access;
using namespace prodmaster::data;

namespace prodmaster::product {

namespace {

// Rows read between two progress calls: 1,200 rows report at 500 and 1,000, then once more after
// the loop.
constexpr int progressEvery = 500;

const schema::FieldDef *productField(const QString &name)
{
    return schema::findField(schema::CDS_PRODUCT, name.toStdString());
}

} // namespace

ProductExport::ProductExport(Connection &connection) : m_connection(connection) {}

QStringList ProductExport::browseFields()
{
    // Also the default columns of write() and the dialog's search columns, so a name missing from
    // the schema would make write() throw.
    return {QStringLiteral("PROD_ID"),    QStringLiteral("PROD_NAME"),  QStringLiteral("PROD_BARCODE"),
            QStringLiteral("UNITNAME"),   QStringLiteral("STD_COST"),   QStringLiteral("E_NAME"),
            QStringLiteral("SALE_PRICE"), QStringLiteral("PROD_SCALE"), QStringLiteral("BUY_Q"),
            QStringLiteral("BUY_G"),      QStringLiteral("P_LOWQTY"),   QStringLiteral("PROVIDER_ID"),
            QStringLiteral("PROVIDER_NAME")};
}

QStringList ProductExport::allFields()
{
    QStringList names;
    for (const schema::FieldDef &f : schema::CDS_PRODUCT)
        names << QString::fromLatin1(f.name);
    return names;
}

QString ProductExport::labelOf(const QString &field)
{
    const schema::FieldDef *def = productField(field);
    return def && def->label ? QString::fromUtf8(def->label) : field.toUpper();
}

int ProductExport::write(const ExportRequest &request, const Progress &progress)
{
    const QStringList fields = request.fields.isEmpty() ? browseFields() : request.fields;
    // Only names of the schema reach the statement's text; every value is bound.
    QStringList columns;
    // Runs before any query or writer exists, so a wrong name leaves nothing to undo. The schema's
    // own spelling goes into the SQL.
    for (const QString &f : fields) {
        const schema::FieldDef *def = productField(f);
        if (!def)
            throw DatabaseError(QStringLiteral("商品資料沒有「%1」這個欄位。").arg(f));
        columns << QString::fromLatin1(def->name);
    }
    int match = -1;
    if (!request.matchField.isEmpty()) {
        const schema::FieldDef *def = productField(request.matchField);
        if (!def)
            throw DatabaseError(QStringLiteral("商品資料沒有「%1」這個欄位。").arg(request.matchField));
        // Reuses the column when it is already exported, otherwise adds it last. With the 13
        // browse fields and PROD_ID2 as the match, match is 13, while the row loop below ends at
        // index 12.
        match = int(columns.indexOf(QString::fromLatin1(def->name)));
        if (match < 0) {
            match = int(columns.size());
            columns << QString::fromLatin1(def->name); // read for the match, not written
        }
    }
    // Both forms bind the one parameter :A, so the count and the select can share condition and
    // key.
    const QString where = request.scope == ExportRequest::Scope::Category
                              ? QStringLiteral("where PD_ITEMID = :A")
                              : QStringLiteral("where PD_ITEMID in (select PD_ITEMID from PROD_ITEM where PD_GRPID = :A)");
    const QVariant scopeKey = textParam(request.scope == ExportRequest::Scope::Category ? request.categoryId
                                                                                        : request.groupId);
    // Counts the whole scope, before the match filter; progress therefore compares it with the
    // rows scanned, not the rows written.
    int total = 0;
    if (progress) {
        SqlQuery count(m_connection);
        count.setSql(QStringLiteral("select count(*) from PRODUCT ") + where);
        count.setParam(QStringLiteral("A"), scopeKey);
        total = count.scalar().toInt();
        if (!progress(0, total, QStringLiteral("匯出商品")))
            abortSilently();
    }

    sheet::WriteOptions options = request.file;
    options.columnNames.clear();
    for (const QString &f : fields) {
        options.columnNames << labelOf(f);
        // Wide enough for the label and for a value as wide as its column (a Chinese character
        // takes two bytes and about two characters' width); numbers a price's width.
        const schema::FieldDef *def = productField(f);
        const double label = double(big5::byteLength(options.columnNames.last())) + 2;
        // def is not null here, since the first loop threw for unknown names. A text column of
        // size 4 gets 8, one of 20 gets 21 and one of 60 gets 40.
        const double value = def->kind == FieldKind::Text ? qBound(8, def->size + 1, 40) : 10;
        options.columnWidths << std::max(label, value);
    }
    if (options.sheetName.isEmpty())
        options.sheetName = QStringLiteral("商品");
    const std::unique_ptr<sheet::RowWriter> writer = sheet::RowWriter::create(request.path, options);

    QVector<sheet::Cell> row;
    row.reserve(fields.size());
    for (const QString &label : options.columnNames)
        row << sheet::Cell::ofText(label);
    writer->writeRow(row, sheet::RowWriter::RowRole::Header);
    row.clear();
    // mid() leaves out a match column added at the end. ProductImport recognises this row by its
    // names and skips it.
    for (const QString &name : columns.mid(0, fields.size()))
        row << sheet::Cell::ofText(name);
    writer->writeRow(row, sheet::RowWriter::RowRole::Names);

    SqlQuery products(m_connection);
    products.setSql(QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" from PRODUCT ")
                    + where + QStringLiteral(" order by PROD_ID"));
    products.setParam(QStringLiteral("A"), scopeKey);
    products.open();
    const QVector<ColumnInfo> &info = products.columns();
    int scanned = 0;
    int written = 0;
    while (products.next()) {
        // Counted before the match, so rows filtered out still move the progress and give a chance
        // to cancel.
        ++scanned;
        if (progress && scanned % progressEvery == 0 && !progress(scanned, total, QStringLiteral("匯出商品")))
            abortSilently(); // the writer goes unwritten: no file, an old one kept
        if (match >= 0) {
            // A null reads as empty text and so fails any non-empty matchText.
            const QString value = products.isNull(match) ? QString() : products.value(match).toString();
            if (!value.startsWith(request.matchText, Qt::CaseInsensitive))
                continue;
        }
        row.clear();
        for (int i = 0; i < fields.size(); ++i) {
            // Tested first, so that a null stays an empty cell instead of becoming 0 or a text.
            if (products.isNull(i)) {
                row << sheet::Cell{};
            } else if (info[i].kind == FieldKind::Text) {
                const std::string_view t = products.text(i);
                row << sheet::Cell::ofText(big5::decode(t.data(), qsizetype(t.size())));
            } else if (info[i].kind == FieldKind::Integer || info[i].kind == FieldKind::LargeInt
                       || info[i].kind == FieldKind::Boolean) {
                row << sheet::Cell::ofNumber(double(products.integer(i)));
            } else {
                row << sheet::Cell::ofNumber(products.floating(i));
            }
        }
        writer->writeRow(row);
        ++written;
    }
    if (!progress) {
        writer->commit();
        return written;
    }
    // Reports the rows after the last multiple of 500; a cancel here comes before commit() starts.
    if (!progress(scanned, total, QStringLiteral("匯出商品")))
        abortSilently();
    // Packing an .xlsx file of many rows takes seconds: the window paints meanwhile, and a
    // cancel still leaves no file.
    writer->commit([&] { return progress(scanned, total, QStringLiteral("完成檔案")); });
    return written;
}

} // namespace prodmaster::product
