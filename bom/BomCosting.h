#pragma once

#include "access/DatabaseError.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

#include <exception>
#include <functional>
#include <memory>

namespace prodmaster::access {
class Connection;
class SqlQuery;
class Transaction;
}

namespace prodmaster::bom {

// An add-on charge of every bill: a factor of the bill's base total (not a percentage).
struct AddOn
{
    QString id;
    QString name;
    QVariant factor; // null when the rate has none
};

// What one line's cost depends on.
struct LineFigures
{
    QString component;
    QVariant quantity, cost, ratio;
};

// What a bill's lines and the add-ons give. When the figures cannot be computed, `refusal`
// says why (naming the field) and the rest holds what was computed before the stop.
struct BillCost
{
    bool anyLine = false; // some line adds to the total; without one no cost is written
    double base = 0;      // the lines' total at two decimals, as the bill shows it
    QVector<double> amounts, running; // per add-on: its amount, and the sum up to it
    double cost = 0;                  // the sum rounded to one decimal
    QString refusal;
    bool emptyFactor = false; // the refusal is an add-on without a factor (else: a figure out of range)
    bool complete() const { return refusal.isEmpty(); }
};

// A computation or a write of costs that the figures or the stored lines do not allow; the
// message is for the user. Nothing was written by the refused step.
class CostRefused : public access::DatabaseError
{
public:
    explicit CostRefused(const QString &message) : access::DatabaseError(message) {}
};

// One PD_BOM row as stored: the columns a bill's lines carry, text as its stored Big5 bytes,
// so that a write finds the row by exactly what was read.
struct StoredLine
{
    QVariantList values; // in the order of BomCosting::lineColumns
    QString parent, component;
    LineFigures figures() const;
    bool sameAs(const StoredLine &other) const;
};

// How far a cost roll-up ("調整") got, and what stopped it.
struct RollUpOutcome
{
    int linesDone = 0, linesTotal = 0;
    int parentsDone = 0, parentsTotal = 0;
    bool parentsBegun = false; // the parents' part was reached (the run's closing message is due)
    std::exception_ptr failure;
    QString failureText;
    bool connectionLost = false;
    bool complete() const { return !failure; }
    // For the user, in Chinese: how far the run got and how to complete it; empty when complete.
    QString report() const;
};

// Costs of bills of materials: the lines' subtotals and total, the add-ons, the rounding, the
// write of a product's cost and the roll-up of a component's cost into the bills that use it.
// Owns its statements; every read and write goes through the given connection.
class BomCosting
{
public:
    explicit BomCosting(access::Connection &connection);
    ~BomCosting();
    BomCosting(const BomCosting &) = delete;
    BomCosting &operator=(const BomCosting &) = delete;

    access::Connection &connection() const { return m_connection; }

    // The columns of a line, in the order of StoredLine::values.
    static const QStringList &lineColumns();
    enum LineColumn { ProdId, DeProdId, DeProdName, DeQty, UnitName, DeCost, SubAmt, Remark, PdItemId, ItemChg,
                      MasterBillId, TempProdId, DivC, KeyInTime };

    // The add-on rates, in RATE_ID order.
    QVector<AddOn> readAddOns();

    // The cost that the lines (summed in their order) and the add-ons give.
    static BillCost compute(const QVector<LineFigures> &lines, const QVector<AddOn> &addOns);

    // Writes `cost` as the product's STD_COST, in one transaction with a read of its stored
    // lines: refused (CostRefused, nothing written) when their figures are not those of `lines`,
    // so that a cost computed from lines another desk has changed since is never stored.
    void writeCost(const QString &productId, const QVector<LineFigures> &lines, double cost);

    // The stored lines of a product's bill, and the lines (of any bill) that use a component;
    // in the order the database gives them. Inside `transaction` when one is given.
    QVector<StoredLine> billLines(const QString &productId, access::Transaction *transaction = nullptr);
    QVector<StoredLine> usesOf(const QString &componentId, access::Transaction *transaction = nullptr);
    // Sets a line's unit cost and subtotal (only the columns that change), finding the row by
    // every value it was read with; false when nothing changes. Refused (CostRefused) when the
    // row is no longer as it was read.
    bool writeLine(const StoredLine &line, double cost, const QVariant &subtotal, access::Transaction &transaction);
    // A product's name and cost; found false when there is no such product.
    struct ProductCost
    {
        bool found = false;
        QString name;
        QVariant cost;
    };
    ProductCost readProduct(const QString &productId, access::Transaction *transaction = nullptr);
    // The cost write of one product, inside `transaction`.
    void storeCost(const QString &productId, double cost, access::Transaction &transaction);

    // "調整": `cost` into every line that uses the component, each line stored as it is
    // reached, then the cost of every product whose bill holds such a line computed again from
    // its stored lines and stored (one parent per line, twice each, as the bill window does on
    // loading and on "更新"). A failure stops the run and is returned with how far it got: what
    // was stored stays, and a second run completes it. `step` is told before each write.
    struct Step
    {
        int linesDone, linesTotal, parentsDone, parentsTotal;
    };
    RollUpOutcome rollUp(const QString &componentId, double cost, const std::function<void(const Step &)> &step = {});

    // Whether the last failure lost the connection to the server.
    bool connectionLost() const;

private:
    access::SqlQuery &statement(const QString &sql);
    QVector<StoredLine> readLines(const QString &sql, const QString &id, access::Transaction *transaction);

    access::Connection &m_connection; // not owned; must outlive the service
    QHash<QString, std::shared_ptr<access::SqlQuery>> m_statements; // prepared once per text
};

} // namespace prodmaster::bom
