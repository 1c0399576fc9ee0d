/*
 * Carries one product's cost up through the bills that use it, in two separate steps. plan() walks
 * upwards from the start, refuses when a product contains itself, sorts the products found into
 * levels, computes their costs from the lowest level up and collects the lines that must follow.
 * apply() takes that plan, reads its bills and costs again inside a transaction and writes only if
 * they still match. The UpperPlan is all that passes between the two, and rows are read and
 * written through m_costing.
 */
#include "bom/UpperCosts.h"
#include "access/Connection.h"
#include "access/Transaction.h"
#include "bom/BomArithmetic.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <cmath>

using namespace prodmaster::access;

namespace prodmaster::bom {

namespace {

// Null equals only null, so an empty cost against a new cost of 0 counts as a change. Numbers are
// compared exactly, with no tolerance.
bool sameNumber(const QVariant &stored, const QVariant &value)
{
    if (stored.isNull() || value.isNull())
        return stored.isNull() == value.isNull();
    return stored.toDouble() == value.toDouble();
}

// A line's stored values as one comparable key.
QByteArray lineKey(const StoredLine &line)
{
    // The leading letter keeps null (N) apart from an empty text (V). Seventeen significant digits
    // are enough to give two different doubles different keys.
    QByteArray key;
    for (const QVariant &v : line.values) {
        if (v.isNull())
            key += "N";
        else if (v.typeId() == QMetaType::QByteArray)
            key += 'B' + v.toByteArray();
        else if (v.typeId() == QMetaType::Double)
            key += 'D' + QByteArray::number(v.toDouble(), 'g', 17);
        else
            key += 'V' + v.toString().toUtf8();
        // Without an end mark the texts "AV" and "" would give VAVV, just as "A" and "V" do.
        key += '\x1e';
    }
    return key;
}

// The bills (PROD_ID) whose lines differ between two readings; empty when they are the same.
QStringList billsThatDiffer(const QVector<StoredLine> &a, const QVector<StoredLine> &b)
{
    // The pairs of key and bill are compared as sorted lists, so the order of reading does not
    // matter but repeats do: a line held twice in one reading and once in the other leaves one
    // over. An edited line leaves both its old and its new form, hence the duplicate test.
    QList<QPair<QByteArray, QString>> ka, kb;
    for (const StoredLine &l : a)
        ka.append({lineKey(l), l.parent});
    for (const StoredLine &l : b)
        kb.append({lineKey(l), l.parent});
    std::sort(ka.begin(), ka.end());
    std::sort(kb.begin(), kb.end());
    QStringList out;
    QList<QPair<QByteArray, QString>> onlyOne;
    std::set_symmetric_difference(ka.begin(), ka.end(), kb.begin(), kb.end(), std::back_inserter(onlyOne));
    for (const auto &k : onlyOne)
        if (!out.contains(k.second))
            out << k.second;
    out.sort();
    return out;
}

QString named(const QString &id, const QString &name) { return name.isEmpty() ? id : QStringLiteral("%1（%2）").arg(id, name); }

} // namespace

int UpperPlan::changedLines() const
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const UpperLine &l) { return l.changes; }));
}

int UpperPlan::changedCosts() const
{
    return static_cast<int>(std::count_if(products.begin(), products.end(), [](const UpperProduct &p) {
        return p.costWritten && !sameNumber(p.oldCost, p.newCost);
    }));
}

UpperPlan UpperCosts::plan(const QString &start, double startCost, const Progress &progress)
{
    const auto tick = [&](int done, int total, const QString &what) {
        if (progress && !progress(done, total, what))
            abortSilently();
    };
    UpperPlan p;
    p.start = start;
    p.startCost = startCost;

    // 1. Upwards, breadth first: the lines that use each product reached, and their bills.
    QStringList reached{start};
    QSet<QString> seen{start};
    // The list grows while it is walked, so the loop goes by index. seen lets each product in
    // once, which also ends the walk when bills form a cycle. With A used by B and C, and both
    // used by D, reached becomes A, B, C, D.
    for (int i = 0; i < reached.size(); ++i) {
        tick(i, 0, QStringLiteral("尋找使用它的物料組合"));
        QVector<StoredLine> uses = m_costing.usesOf(reached[i]);
        for (const StoredLine &l : uses)
            if (!seen.contains(l.parent)) {
                seen.insert(l.parent);
                reached << l.parent;
            }
        p.uses.insert(reached[i], std::move(uses));
    }

    // 2. A bill that holds itself through any path has no cost: refused with the path.
    QHash<QString, QStringList> contains; // product → the reached products its bill uses
    // A component on two lines of one bill is entered once; the waiting counts in step 3 depend on
    // that.
    for (const QString &x : reached)
        for (const StoredLine &l : p.uses[x])
            if (!contains[l.parent].contains(x))
                contains[l.parent] << x;
    {
        // A depth-first walk with its own stack. Meeting a product in state 1 means a cycle;
        // meeting one in state 2 only means that two bills share it.
        QHash<QString, int> state; // 1: on the path being walked, 2: done
        QStringList roots = reached;
        roots.sort();
        for (const QString &root : roots) {
            if (state.value(root))
                continue;
            QList<QPair<QString, int>> stack{{root, 0}};
            state[root] = 1;
            while (!stack.isEmpty()) {
                // These are references into the top of the stack, so both must be finished with
                // before append or removeLast changes it.
                auto &[node, next] = stack.last();
                const QStringList &children = contains[node];
                if (next >= children.size()) {
                    state[node] = 2;
                    stack.removeLast();
                    continue;
                }
                const QString child = children[next++];
                if (state.value(child) == 1) {
                    QStringList cycle;
                    int from = 0;
                    // A child in state 1 is on the stack, so the search needs no bound. With the
                    // stack A, C, B and the child C, the cycle is C, B, which is turned to B, C
                    // and closed as B, C, B.
                    while (stack[from].first != child)
                        ++from;
                    for (int k = from; k < stack.size(); ++k)
                        cycle << stack[k].first;
                    // From its smallest code, so that one cycle is always named the same way.
                    const int least = static_cast<int>(std::min_element(cycle.begin(), cycle.end()) - cycle.begin());
                    std::rotate(cycle.begin(), cycle.begin() + least, cycle.end());
                    cycle << cycle.first();
                    p.refusal = QStringLiteral("物料組合有循環：%1。\n商品的物料組合經由其他商品又用到它自己，成本無法計算；"
                                               "沒有寫入任何資料。")
                                    .arg(cycle.join(QStringLiteral(" → ")));
                    return p;
                }
                if (!state.value(child)) {
                    state[child] = 1;
                    stack.append({child, 0});
                }
            }
        }
    }

    // 3. Every product above the start: its bill and its cost, and its level.
    QHash<QString, int> level{{start, 0}};
    {
        // A product's level is its longest way up from the start, final once its last component
        // has been handled. With A used by B and D, and B used by D, A first gives B and D level 1
        // and leaves D waiting for one component; B then raises D to 2.
        QHash<QString, int> waiting; // reached components not yet levelled
        for (auto it = contains.begin(); it != contains.end(); ++it)
            waiting[it.key()] = static_cast<int>(it.value().size());
        QStringList ready{start};
        for (int i = 0; i < ready.size(); ++i) {
            QStringList parents;
            for (const StoredLine &l : p.uses[ready[i]])
                if (!parents.contains(l.parent))
                    parents << l.parent;
            for (const QString &parent : parents) {
                level[parent] = std::max(level.value(parent), level[ready[i]] + 1);
                if (--waiting[parent] == 0)
                    ready << parent;
            }
        }
    }
    for (int i = 1; i < reached.size(); ++i) {
        tick(i, static_cast<int>(reached.size()) - 1, QStringLiteral("讀取物料組合"));
        UpperProduct u;
        u.id = reached[i];
        u.level = level.value(u.id);
        const BomCosting::ProductCost info = m_costing.readProduct(u.id);
        u.name = info.name;
        u.oldCost = info.cost;
        u.lines = m_costing.billLines(u.id);
        p.products.append(std::move(u));
    }
    // Ordering by level puts every bill after those it uses, which step 4 needs and from which
    // apply() takes the top level; the code settles ties.
    std::sort(p.products.begin(), p.products.end(), [](const UpperProduct &a, const UpperProduct &b) {
        return a.level != b.level ? a.level < b.level : a.id < b.id;
    });

    // 4. Bottom-up, as the bill window computes each: the lines' total with the new costs of
    // the products below, the add-ons, the rounding. What cannot be computed is named.
    QStringList problems;
    const QVector<AddOn> addOns = m_costing.readAddOns();
    // Named once here; the loop over the products passes over a refusal due to an empty factor, so
    // it is not repeated for each bill.
    for (const AddOn &a : addOns)
        if (a.factor.isNull())
            problems << QStringLiteral("費用「%1」沒有設定費用比例。").arg(a.name);
    QHash<QString, double> newCost{{start, startCost}};
    for (UpperProduct &u : p.products) {
        QVector<LineFigures> figures;
        for (int n = 0; n < u.lines.size(); ++n) {
            const StoredLine &l = u.lines[n];
            LineFigures f = l.figures();
            // A component that was reached has its new cost by now, and that replaces the one on
            // the line; other components keep the line's cost.
            if (newCost.contains(l.component))
                f.cost = newCost[l.component];
            if (!f.ratio.isNull() && f.ratio.toDouble() == 0)
                problems << QStringLiteral("%1：第 %2 行（材料 %3）的採購比例為 0。").arg(named(u.id, u.name)).arg(n + 1).arg(l.component);
            figures << f;
        }
        const BillCost c = BomCosting::compute(figures, addOns);
        if (!c.complete() && !c.emptyFactor)
            problems << QStringLiteral("%1：%2").arg(named(u.id, u.name), c.refusal);
        // With nothing counted the product keeps its old cost, which goes on upwards as 0 if it
        // was empty, and apply() does not store it.
        u.costWritten = c.complete() && c.anyLine;
        u.newCost = u.costWritten ? c.cost : (u.oldCost.isNull() ? 0.0 : u.oldCost.toDouble());
        newCost[u.id] = u.newCost;
    }

    // 5. Every line that uses a product reached takes that product's new cost, level by level.
    QStringList byLevel{start};
    for (const UpperProduct &u : p.products)
        byLevel << u.id;
    for (const QString &x : byLevel) {
        for (const StoredLine &l : p.uses[x]) {
            UpperLine ul;
            ul.line = l;
            ul.newCost = newCost[x];
            const std::optional<double> s = lineSubtotal(ul.newCost, l.values[BomCosting::DeQty], l.values[BomCosting::DivC]);
            if (s && !std::isfinite(*s))
                problems << QStringLiteral("%1：材料 %2 的小計超出可計算的範圍。").arg(l.parent, x);
            ul.newSubtotal = s ? QVariant(*s) : QVariant();
            ul.changes = !sameNumber(l.values[BomCosting::DeCost], ul.newCost) ||
                         !sameNumber(l.values[BomCosting::SubAmt], ul.newSubtotal);
            p.lines.append(std::move(ul));
        }
    }
    problems.removeDuplicates();
    if (!problems.isEmpty())
        p.refusal = QStringLiteral("下列成本無法計算，沒有寫入任何資料：\n") + problems.join(u'\n');
    return p;
}

void UpperCosts::apply(const UpperPlan &plan, const Progress &progress)
{
    if (!plan.refusal.isEmpty())
        throw CostRefused(plan.refusal);
    // Each product reached is ticked for its uses, each product above the start again for its
    // bill, and then each product and line at the writing stage, skipped ones included. uses has
    // one entry per product reached.
    const int total = static_cast<int>(plan.uses.size() + plan.products.size() + plan.lines.size() + plan.products.size());
    int done = 0;
    const auto tick = [&](const QString &what) {
        if (progress && !progress(done++, total, what))
            abortSilently(); // the transaction goes back: nothing is written
    };

    Transaction t(m_costing.connection());
    // Nothing it was computed from may have changed since the list was made; read in the
    // transaction that writes, so that what is checked is what is written over.
    QStringList checked{plan.start};
    for (const UpperProduct &u : plan.products)
        checked << u.id;
    QHash<QString, QString> names;
    for (const UpperProduct &u : plan.products)
        names.insert(u.id, u.name);
    // Always throws, so the callers do not go on. A bill that is not in the plan has no entry in
    // names and is shown by its code alone.
    const auto refuse = [&](const QStringList &ids) {
        QStringList shown;
        for (const QString &id : ids)
            shown << named(id, names.value(id));
        throw CostRefused(QStringLiteral("%1 的物料或成本在清單列出之後已被其他使用者修改，沒有寫入任何資料。\n"
                                         "請再執行一次「更新所有上層成本…」。")
                              .arg(shown.join(QStringLiteral("、"))));
    };
    // This finds a bill that has begun or ceased to use a product reached; the next loop finds
    // changes on the lines of other components and in the stored cost.
    for (const QString &x : checked) {
        tick(QStringLiteral("檢查物料"));
        const QStringList changed = billsThatDiffer(m_costing.usesOf(x, &t), plan.uses.value(x));
        if (!changed.isEmpty())
            refuse(changed);
    }
    for (const UpperProduct &u : plan.products) {
        tick(QStringLiteral("檢查物料"));
        const BomCosting::ProductCost now = m_costing.readProduct(u.id, &t);
        if (!billsThatDiffer(m_costing.billLines(u.id, &t), u.lines).isEmpty() || !sameNumber(now.cost, u.oldCost))
            refuse({u.id});
    }

    // Level by level, as running "調整" on each level in turn writes it.
    QHash<QString, int> levelOf{{plan.start, 0}};
    for (const UpperProduct &u : plan.products)
        levelOf[u.id] = u.level;
    // The last product has the highest level because plan() sorted them.
    const int top = plan.products.isEmpty() ? 0 : plan.products.last().level;
    // Level 0 has only the lines that use the start. From level 1 on, the products' costs are
    // written before the lines that take them over.
    for (int level = 0; level <= top; ++level) {
        for (const UpperProduct &u : plan.products) {
            if (u.level != level)
                continue;
            tick(QStringLiteral("寫入成本"));
            if (u.costWritten)
                m_costing.storeCost(u.id, u.newCost, t);
        }
        for (const UpperLine &l : plan.lines) {
            if (levelOf.value(l.line.component) != level)
                continue;
            tick(QStringLiteral("寫入成本"));
            if (l.changes)
                m_costing.writeLine(l.line, l.newCost, l.newSubtotal, t);
        }
    }
    // Reached only after every check and write; a refusal or a cancel leaves before it.
    t.commit();
}

} // namespace prodmaster::bom
