#pragma once

#include "sheet/RowWriter.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace prodmaster::access {
class Connection;
}

namespace prodmaster::product {

// What an export writes: which products, which of their fields, to which file.
struct ExportRequest
{
    enum class Scope {
        Category, // the products of `categoryId`
        Group,    // the products of every category of `groupId`
    };
    Scope scope = Scope::Category;
    QString categoryId;
    QString groupId;
    // When `matchField` is set, only the products whose value of it begins with `matchText`,
    // in any letter case: the rows the search edit finds typing that text in that column.
    QString matchField;
    QString matchText;
    QStringList fields; // PRODUCT columns in the file's order; empty: ProductExport::browseFields()
    QString path;
    sheet::WriteOptions file; // the format and, for CSV, the encoding; the rest is set here
};

// Products to a spreadsheet file: a header row of the fields' labels, a second row of their
// names (so that the file reads back by either, and in .xlsx grouped so that it can be
// hidden), then one row a product ordered by PROD_ID. Text fields are text cells (codes and
// barcodes stay text), numbers number cells, NULL an empty cell. The rows are read and written
// as they come, and the file replaces an old one only when it is complete.
class ProductExport
{
public:
    explicit ProductExport(access::Connection &connection);

    // The columns of the product browse list, left to right (the hidden Quick Define left out).
    static QStringList browseFields();
    // Every field of PRODUCT, in the schema's order.
    static QStringList allFields();
    // A field's label, or its name when it has none.
    static QString labelOf(const QString &field);

    // Told how many of how many rows are done; returning false cancels (Abort, no file).
    using Progress = std::function<bool(int done, int total, const QString &what)>;

    // The number of products written. Throws DatabaseError (the old file kept) when the file
    // cannot be written, Abort when the progress cancels.
    int write(const ExportRequest &request, const Progress &progress = {});

private:
    access::Connection &m_connection; // not owned; must outlive this
};

} // namespace prodmaster::product
