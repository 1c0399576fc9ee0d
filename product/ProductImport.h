#pragma once

#include "sheet/Cell.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <exception>
#include <functional>

namespace prodmaster::access {
class Connection;
}
namespace prodmaster::sheet {
class RowReader;
}

namespace prodmaster::product {

// The rows of a sheet, first to last, each with its number as a spreadsheet numbers it (rows a
// file leaves out are skipped): false when there is no further row.
using SheetRows = std::function<bool(QVector<sheet::Cell> &row, int &line)>;
// The rows of an open spreadsheet file; the reader must outlive what is returned.
SheetRows rowsOf(sheet::RowReader &reader);

// A field of PRODUCT that an import changes: its position in the product's fields (the schema's
// order), the value stored before and the one the file gives.
struct ImportChange
{
    int field = 0;
    QVariant before;
    QVariant after;
};

// A row of the file that the import writes (a new product or a changed one) or leaves alone.
struct ImportRow
{
    int line = 0; // the row's number in the file, as a spreadsheet numbers it
    QString id;
    QString name;
    // A new product: every field as it will be inserted (the new-product values, then the file's).
    QVector<QVariant> values;
    // A changed product: the fields that change, in field order, and what the row held when read.
    QVector<ImportChange> changes;
    QByteArray readStamp;
};

// A value the import refuses, with the reason a clerk reads; the whole row is left out.
struct ImportRefusal
{
    int line = 0;
    QString id;
    QString field; // the field's label; empty when the refusal is about the whole row
    QString reason;
};

// What an import will write, read and checked before anything is written.
struct ImportPlan
{
    QStringList columns;        // the fields the file sets, by label, in the file's order
    QStringList ignoredColumns; // headers that name no field, or fields the import does not set
    bool namesRowSkipped = false;
    int rowsRead = 0;
    QVector<ImportRow> added, changed, unchanged;
    QVector<ImportRefusal> refused;
    int refusedRows() const;
};

// The import's refusal of a whole file (no product column, nothing to read), or of the write
// because rows changed on another desk since the plan was made (those rows in `rows`).
class ImportRefused : public std::exception
{
public:
    explicit ImportRefused(QString message, QVector<ImportRefusal> rows = {})
        : m_message(std::move(message)), m_rows(std::move(rows)), m_utf8(m_message.toUtf8())
    {}
    const QString &message() const { return m_message; }
    const QVector<ImportRefusal> &rows() const { return m_rows; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QVector<ImportRefusal> m_rows;
    QByteArray m_utf8;
};

// Products from a sheet: the header row names fields by label or name (a second row of field
// names is skipped), rows match products by PROD_ID, a new product starts from the values the
// edit page gives one, and every value goes through the edit page's checks, with the look-ups
// of many rows made together. plan() writes nothing; apply() writes the plan in one transaction.
class ProductImport
{
public:
    // New products go into the given category unless the file names one.
    ProductImport(access::Connection &connection, QString categoryId, QString categoryName);

    // Told how far a step got (total 0: not known yet); returning false cancels (Abort).
    using Progress = std::function<bool(int done, int total, const QString &what)>;

    // Throws ImportRefused when the file cannot be imported at all.
    ImportPlan plan(const SheetRows &rows, const Progress &progress = {});
    // All or nothing. Throws ImportRefused (nothing written) when a row changed, or a new
    // product's code was taken, on another desk since the plan.
    void apply(const ImportPlan &plan, const Progress &progress = {});

    // The refusals as CSV (UTF-8 with its mark), for a spreadsheet program.
    static QByteArray refusalsCsv(const ImportPlan &plan);

private:
    access::Connection &m_connection; // not owned; must outlive this
    QString m_categoryId;
    QString m_categoryName;
};

} // namespace prodmaster::product
