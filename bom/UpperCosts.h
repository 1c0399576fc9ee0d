#pragma once

#include "bom/BomCosting.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>

namespace prodmaster::bom {

// A product whose cost an all-levels update computes again.
struct UpperProduct
{
    QString id, name;
    int level = 0;              // 1: its bill uses the starting product; n: a product of level n - 1
    QVariant oldCost;           // STD_COST as read
    double newCost = 0;         // what its lines give (its old cost when no line adds anything)
    bool costWritten = false;   // some line adds to its total: its cost is written
    QVector<StoredLine> lines;  // its bill as read
};

// A line whose unit cost and subtotal follow its component's new cost.
struct UpperLine
{
    StoredLine line;
    double newCost = 0;
    QVariant newSubtotal;
    bool changes = false;
};

// Everything an all-levels update will write, and what it was computed from. Refused (and
// never written) when `refusal` is set.
struct UpperPlan
{
    QString start;
    double startCost = 0;
    QVector<UpperProduct> products; // bottom-up: each bill after every bill below it
    QVector<UpperLine> lines;       // lines that use the starting product or a product above, by level
    QHash<QString, QVector<StoredLine>> uses; // each product reached: the lines that use it, as read
    QString refusal;
    int changedLines() const;
    int changedCosts() const;
};

// "更新所有上層成本": a component's cost carried through every level of the bills that use it,
// directly or through other bills. The plan reads and computes without writing; the apply
// writes all of it in one transaction after checking, in that transaction, that nothing it
// was computed from has changed.
class UpperCosts
{
public:
    explicit UpperCosts(BomCosting &costing) : m_costing(costing) {}

    // Told how many products were reached and read; returning false cancels (Abort).
    using Progress = std::function<bool(int done, int total, const QString &what)>;

    UpperPlan plan(const QString &start, double startCost, const Progress &progress = {});
    // Refused (CostRefused, nothing written) when a line or a cost changed since the plan.
    void apply(const UpperPlan &plan, const Progress &progress = {});

private:
    BomCosting &m_costing; // not owned; must outlive this
};

} // namespace prodmaster::bom
