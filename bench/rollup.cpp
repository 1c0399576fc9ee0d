// bench_rollup [--bills N] [--levels-bills N] [--repeat N]
//
// The cost roll-up ("調整" on the product page) of a component used in N bills of materials
// (1,000 by default; each bill has the component and one other line, two add-on rates), timed
// beside the same reads and writes done by plain statements (the access layer's SqlQuery, no
// datasets, no windows) in the same run: read the lines that use the component, write each
// line's new unit cost and subtotal in its own transaction, read the parents, and for each
// parent read its lines and write its cost twice (as the bill window does: on loading, then
// once more for "更新"). Embedded engine, forced writes off on both sides.
//
// Then the all-levels update ("更新所有上層成本…") of a component under N bills in five levels
// (10,000 by default, 2,000 a level; each bill above the first level holds two bills of the
// level below and an item), timed beside the same reads and writes by plain statements: the
// bills found level by level, each read with its product's cost, the costs computed, and in one
// transaction every line and cost read again and compared, then written.

#include "access/Connection.h"
#include "access/DatabaseCreator.h"
#include "access/DatabaseError.h"
#include "access/Field.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "bom/BomArithmetic.h"
#include "bom/BomCosting.h"
#include "bom/UpperCosts.h"
#include "Measure.h"
#include "product/TFormProdItem.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace bench;

namespace {

// fill() creates this product and makes it the first line of each of its bills; main() finds the
// same row in the window's list and changes its cost there.
const QString component = QStringLiteral("K0001");

// Answers Yes and lets every message pass: the run is timed without anyone at the desk.
class YesDialogs : public Dialogs
{
public:
    void warning(const QString &, const QString &) override {}
    bool confirm(const QString &, Buttons, const QString &) override { return true; }
    void message(const QString &) override {}
    // An error box would otherwise pass unseen and a broken run would be timed as a good one. The
    // exception ends the run through the handlers in main().
    void error(const QString &, const QString &text, const QString &) override
    {
        throw std::runtime_error("the roll-up failed: " + text.toStdString());
    }
};

// Seeds the first benchmark in one transaction: the component and a second material in category
// A01, the bills M00000 and up in category B01, and two lines a bill. parentCosts() relies on that
// split of categories to add up the bills without their materials.
void fill(Connection &c, int bills)
{
    Transaction t(c);
    SqlQuery q(c);
    q.setSql(QStringLiteral("insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '原料')"));
    q.exec(&t);
    q.setSql(QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '原料', '1')"));
    q.exec(&t);
    // The two rates, 0.05 and 0.1, are added on top of the material cost in both benchmarks, since
    // fillLevels() later works in the same database.
    q.setSql(QStringLiteral("insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('01', '管銷', 0.05)"));
    q.exec(&t);
    q.setSql(QStringLiteral("insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('02', '運費', 0.1)"));
    q.exec(&t);
    q.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID, FLAG) values (:A, :B, :C, :D, '商品')"));
    // The lambda runs whatever statement q holds at the time, so the calls to it must come before
    // q is given the PD_BOM insert below.
    const auto product = [&](const QString &id, const QString &name, double cost, const QString &category) {
        q.setParam(QStringLiteral("A"), id);
        q.setParam(QStringLiteral("B"), name);
        q.setParam(QStringLiteral("C"), cost);
        q.setParam(QStringLiteral("D"), category);
        q.exec(&t);
    };
    product(component, QStringLiteral("砂糖"), 10, QStringLiteral("A01"));
    product(QStringLiteral("K0002"), QStringLiteral("麵粉"), 20, QStringLiteral("A01"));
    for (int i = 0; i < bills; ++i)
        product(QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("蛋糕%1").arg(i), 1, QStringLiteral("B01"));
    // The marker :D stands twice, so setting it once fills both DE_PRODID and TEMPPRODID.
    q.setSql(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_PRODNAME, DE_QTY, DE_COST, SUB_AMT, "
                            "ITEM_CHG, DIV_C, KEYINTIME) values (:P, :D, :D, :N, :Q, :C, :S, 'N', :R, :K)"));
    for (int i = 0; i < bills; ++i) {
        const QString parent = QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0'));
        const std::pair<QString, double> lines[] = {{component, 10}, {QStringLiteral("K0002"), 20}};
        int n = 0;
        for (const auto &[id, cost] : lines) {
            q.setParam(QStringLiteral("P"), parent);
            q.setParam(QStringLiteral("D"), id);
            q.setParam(QStringLiteral("N"), QStringLiteral("材料"));
            q.setParam(QStringLiteral("Q"), double(1 + i % 3));
            q.setParam(QStringLiteral("C"), cost);
            // The product is a double before the division, so nothing is cut off. For i = 1 the
            // quantity is 2, and the subtotals are 10 * 2 / 4 = 5 and 20 * 2 / 4 = 10.
            q.setParam(QStringLiteral("S"), cost * (1 + i % 3) / 4);
            q.setParam(QStringLiteral("R"), 4.0);
            // The counter starts again at 000 in each bill, so the stamp alone does not identify a
            // line. The updates below therefore match on parent, component and stamp together.
            q.setParam(QStringLiteral("K"), QStringLiteral("250314-093005 %1").arg(n++, 3, 10, QLatin1Char('0')));
            q.exec(&t);
        }
    }
    t.commit();
}

// The same reads and writes by plain statements, each in its own transaction.
void rawRollUp(Connection &c, double cost)
{
    // The rates do not change during the run, so they are read once and kept for all parents.
    SqlQuery rates(c);
    rates.setSql(QStringLiteral("select RATE_PERS from RATEDEF order by RATE_ID"));
    rates.open();
    std::vector<double> factors;
    while (rates.next())
        factors.push_back(rates.floating(0));

    SqlQuery read(c);
    read.setSql(QStringLiteral("select * from PD_BOM where DE_PRODID = :A"));
    read.setParam(QStringLiteral("A"), component);
    read.open();
    // The old cost and subtotal are not kept, because both are replaced; the quantity and ratio
    // are what the new subtotal needs, the parent and key what the update matches on.
    struct Line { QVariant parent, key, quantity, ratio; };
    std::vector<Line> lines;
    while (read.next())
        lines.push_back({read.value(QStringLiteral("PROD_ID")), read.value(QStringLiteral("KEYINTIME")),
                         read.value(QStringLiteral("DE_QTY")), read.value(QStringLiteral("DIV_C"))});
    SqlQuery write(c);
    write.setSql(QStringLiteral("update PD_BOM set DE_COST = :C, SUB_AMT = :S where PROD_ID = :P and DE_PRODID = :D and KEYINTIME = :K"));
    for (const Line &l : lines) {
        write.setParam(QStringLiteral("C"), cost);
        // The dereference relies on every line having a quantity and a ratio from which a subtotal
        // can be made. fill() gives quantities of 1 to 3 and a ratio of 4.
        write.setParam(QStringLiteral("S"), *prodmaster::bom::lineSubtotal(cost, l.quantity, l.ratio));
        write.setParam(QStringLiteral("P"), l.parent);
        write.setParam(QStringLiteral("D"), component);
        write.setParam(QStringLiteral("K"), l.key);
        write.exec();
    }

    // This yields one row per line that uses the component, not per distinct parent. fill() puts
    // the component in each bill once, so no parent is computed twice.
    SqlQuery parents(c);
    parents.setSql(QStringLiteral("select PROD_ID from PD_BOM where DE_PRODID = :A"));
    parents.setParam(QStringLiteral("A"), component);
    parents.open();
    QStringList ids;
    while (parents.next())
        ids << parents.value(0).toString();
    SqlQuery bill(c);
    bill.setSql(QStringLiteral("select * from PD_BOM where PROD_ID = :A"));
    SqlQuery store(c);
    store.setSql(QStringLiteral("UPDATE PRODUCT SET STD_COST = :STD_COST WHERE PROD_ID = :PROD_ID "));
    for (const QString &id : ids) {
        // The lines are read after the loop above has stored their new DE_COST, so the sum already
        // contains the new cost. Moving this loop before the updates would compute the parents
        // from the old one.
        bill.setParam(QStringLiteral("A"), id);
        bill.open();
        // A line for which lineContribution() gives no value is left out of the sum.
        double total = 0;
        while (bill.next())
            if (auto adds = prodmaster::bom::lineContribution(bill.value(QStringLiteral("DE_COST")), bill.value(QStringLiteral("DE_QTY")),
                                                             bill.value(QStringLiteral("DIV_C"))))
                total += *adds;
        // The sum is rounded to two decimals before the rates are applied, because the rates are
        // taken from the rounded amount.
        const double base = QString::number(total, 'f', 2).toDouble();
        double running = base;
        // Each rate is taken from the base and not from the running sum. A base of 16.25 gives
        // 16.25 + 0.8125 + 1.625 = 18.6875, where compounding would give 18.76875.
        for (double f : factors)
            running += base * f;
        for (int write = 0; write < 2; ++write) {
            store.setParam(QStringLiteral("STD_COST"), prodmaster::bom::RoundDigits(running, 1));
            store.setParam(QStringLiteral("PROD_ID"), id);
            store.exec();
        }
    }
}

// ---------------------------------------------------------------- all levels

QString levelId(int level, int i) { return QStringLiteral("L%1-%2").arg(level).arg(i, 5, 10, QLatin1Char('0')); }

// Builds five layers of bills on two materials, T0001 and T0002. Everything goes into category
// C01, apart from the A01 and B01 products of fill(), so the sums of the two benchmarks do not
// mix.
void fillLevels(Connection &c, int bills)
{
    // The division drops a remainder, so the number should be a multiple of five. With 10,003
    // there would be 2,000 bills a level, 10,000 in all, and the check in main() for exactly
    // levelBills products would throw.
    const int perLevel = bills / 5;
    Transaction t(c);
    SqlQuery q(c);
    q.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID, FLAG) values (:A, :B, :C, 'C01', '商品')"));
    const auto product = [&](const QString &id, double cost) {
        q.setParam(QStringLiteral("A"), id);
        q.setParam(QStringLiteral("B"), QStringLiteral("組合") + id);
        q.setParam(QStringLiteral("C"), cost);
        q.exec(&t);
    };
    // T0001 is the material whose cost the benchmark changes. T0002 keeps its 3, so each bill also
    // has a line whose stored cost has to be used as it is.
    product(QStringLiteral("T0001"), 10);
    product(QStringLiteral("T0002"), 3);
    for (int level = 1; level <= 5; ++level)
        for (int i = 0; i < perLevel; ++i)
            product(levelId(level, i), 1);
    SqlQuery b(c);
    b.setSql(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_PRODNAME, DE_QTY, DE_COST, SUB_AMT, "
                            "ITEM_CHG, DIV_C, KEYINTIME) values (:P, :D, :D, '材料', :Q, :C, :S, 'N', :R, :K)"));
    // The parameter component hides the constant of the same name here. n numbers the lines within
    // a bill and goes into the key.
    const auto line = [&](const QString &parent, const QString &component, double qty, double cost, double ratio, int n) {
        b.setParam(QStringLiteral("P"), parent);
        b.setParam(QStringLiteral("D"), component);
        b.setParam(QStringLiteral("Q"), qty);
        b.setParam(QStringLiteral("C"), cost);
        b.setParam(QStringLiteral("S"), cost * qty / ratio);
        b.setParam(QStringLiteral("R"), ratio);
        b.setParam(QStringLiteral("K"), QStringLiteral("250314-093005 %1").arg(n, 3, 10, QLatin1Char('0')));
        b.exec(&t);
    };
    for (int i = 0; i < perLevel; ++i) {
        // The quantities run through 1, 2 and 3 at a ratio of 4: for i = 2 the line costs 10 * 3 /
        // 4 = 7.5.
        line(levelId(1, i), QStringLiteral("T0001"), 1 + i % 3, 10, 4, 0);
        line(levelId(1, i), QStringLiteral("T0002"), 1, 3, 1, 1);
    }
    for (int level = 2; level <= 5; ++level)
        for (int i = 0; i < perLevel; ++i) {
            // A bill takes two of the bill with its own index one level down and one of that
            // bill's neighbour. The modulo makes the last bill take bill 0, so each bill below the
            // top level is used in two lines, and its cost reaches the top along several paths.
            line(levelId(level, i), levelId(level - 1, i), 2, 1, 1, 0);
            line(levelId(level, i), levelId(level - 1, (i + 1) % perLevel), 1, 1, 1, 1);
            line(levelId(level, i), QStringLiteral("T0002"), 1, 3, 1, 2);
        }
    t.commit();
}

// The all-levels update by plain statements: the same reads, the same arithmetic, the same
// checks and writes in one transaction.
struct PlainLine
{
    // The fields stay QVariants as read, so that samePlain() can compare them directly with a
    // later reading.
    QVariant parent, component, key, quantity, cost, subtotal, ratio;
};

// Runs a statement that has the marker :A and selects BomCosting::lineColumns(), and picks the
// fields by their position in that list; if the order of the list changes, the numbers here must
// follow. With a transaction the rows are read inside it; the first readings pass nullptr.
std::vector<PlainLine> readPlain(SqlQuery &q, const QString &id, Transaction *t)
{
    q.setParam(QStringLiteral("A"), id);
    q.open(t);
    std::vector<PlainLine> out;
    while (q.next())
        out.push_back({q.value(0), q.value(1), q.value(13), q.value(3), q.value(5), q.value(6), q.value(12)});
    return out;
}

// Compares position by position, so the same lines in another order count as a change. The key and
// the parent are compared along with the amounts, so a line replaced by another one is noticed
// too.
bool samePlain(const std::vector<PlainLine> &a, const std::vector<PlainLine> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].parent != b[i].parent || a[i].component != b[i].component || a[i].key != b[i].key ||
            a[i].quantity != b[i].quantity || a[i].cost != b[i].cost || a[i].subtotal != b[i].subtotal || a[i].ratio != b[i].ratio)
            return false;
    return true;
}

// Works in two halves. The first reads the uses and bills and computes the costs in memory; the
// second opens one transaction, reads everything again, compares it with the first reading and
// writes only if nothing differs. start itself gets startCost and its stored STD_COST is left
// alone.
void plainUpperCosts(Connection &c, const QString &start, double startCost)
{
    using namespace prodmaster::bom;
    const QString columns = BomCosting::lineColumns().join(QStringLiteral(", "));
    SqlQuery uses(c), bill(c), product(c), rates(c), setLine(c), setCost(c);
    uses.setSql(QStringLiteral("select %1 from PD_BOM where DE_PRODID = :A").arg(columns));
    bill.setSql(QStringLiteral("select %1 from PD_BOM where PROD_ID = :A").arg(columns));
    product.setSql(QStringLiteral("select PROD_NAME, STD_COST from PRODUCT where PROD_ID = :A"));
    rates.setSql(QStringLiteral("select RATE_PERS from RATEDEF order by RATE_ID"));
    setLine.setSql(QStringLiteral("update PD_BOM set DE_COST = :C, SUB_AMT = :S where PROD_ID = :P and DE_PRODID = :D and KEYINTIME = :K"));
    setCost.setSql(QStringLiteral("UPDATE PRODUCT SET STD_COST = :STD_COST WHERE PROD_ID = :PROD_ID "));

    // The list is result and queue in one: the loop below walks it by index while appending to it.
    // The start stays at index 0, which is why later loops begin at 1.
    QStringList reached{start};
    // Each bill is entered once, although two lines of the level above use it. This also ends the
    // walk if bills were to contain each other.
    QSet<QString> seen{start};
    QHash<QString, std::vector<PlainLine>> usesOf, billOf;
    QHash<QString, QVariant> oldCost;
    for (int i = 0; i < reached.size(); ++i) {
        usesOf[reached[i]] = readPlain(uses, reached[i], nullptr);
        for (const PlainLine &l : usesOf[reached[i]])
            if (!seen.contains(l.parent.toString())) {
                seen.insert(l.parent.toString());
                reached << l.parent.toString();
            }
    }
    QHash<QString, int> level{{start, 0}};
    for (int i = 1; i < reached.size(); ++i) {
        product.setParam(QStringLiteral("A"), reached[i]);
        product.open();
        product.next();
        // Kept so that the check inside the transaction can tell whether the product's cost was
        // changed in between.
        oldCost[reached[i]] = product.value(1);
        product.close();
        billOf[reached[i]] = readPlain(bill, reached[i], nullptr);
    }
    // Breadth first gives every bill after the bills below it here: each level uses only the one below.
    for (int i = 1; i < reached.size(); ++i) {
        int l = 0;
        for (const PlainLine &line : billOf[reached[i]])
            if (level.contains(line.component.toString()))
                l = std::max(l, level[line.component.toString()] + 1);
        level[reached[i]] = l;
    }
    rates.open();
    std::vector<double> factors;
    while (rates.next())
        factors.push_back(rates.floating(0));
    // Filled in the order of reached, so that a bill's reached components already have their new
    // cost when the bill's turn comes. The start's cost is put in first because the first level
    // depends on it.
    QHash<QString, double> newCost{{start, startCost}};
    for (int i = 1; i < reached.size(); ++i) {
        double sum = 0;
        for (const PlainLine &l : billOf[reached[i]]) {
            // A component that was reached counts with its new cost, any other with the cost
            // stored on the line. With T0001 at 21.5, L1-00001 adds 21.5 * 2 / 4 = 10.75 and 3 for
            // T0002, taking a line's share as fillLevels() does: 13.75, and 15.8125 with both
            // rates, before RoundDigits().
            const QVariant cost = newCost.contains(l.component.toString()) ? QVariant(newCost[l.component.toString()]) : l.cost;
            if (auto adds = lineContribution(cost, l.quantity, l.ratio))
                sum += *adds;
        }
        const double base = roundToCents(sum);
        double running = base;
        for (double f : factors)
            running += base * f;
        // The rounded cost is what the level above adds up, so the rounding carries upwards.
        // Keeping the exact value here would give other results than the costs stored.
        newCost[reached[i]] = RoundDigits(running, 1);
    }

    Transaction t(c);
    // All comparisons, here and in the next loop, come before the first write, so a difference
    // throws while nothing has been changed yet.
    for (const QString &x : reached)
        if (!samePlain(readPlain(uses, x, &t), usesOf[x]))
            throw std::runtime_error("changed meanwhile");
    // Starts at 1 because neither a cost nor a bill was read for the start itself.
    for (int i = 1; i < reached.size(); ++i) {
        product.setParam(QStringLiteral("A"), reached[i]);
        product.open(&t);
        product.next();
        const QVariant now = product.value(1);
        product.close();
        if (now != oldCost[reached[i]] || !samePlain(readPlain(bill, reached[i], &t), billOf[reached[i]]))
            throw std::runtime_error("changed meanwhile");
    }
    for (const QString &x : reached) {
        if (x != start) {
            setCost.setParam(QStringLiteral("STD_COST"), newCost[x]);
            setCost.setParam(QStringLiteral("PROD_ID"), x);
            setCost.exec(&t);
        }
        // The lines belong to the bills above x and take x's new cost. Bills of the top level have
        // no such lines and get just their own cost. With 10,000 bills this writes 2,000 lines for
        // T0001 and 2 * 8,000 for the four lower levels, 18,000 in all.
        for (const PlainLine &l : usesOf[x]) {
            setLine.setParam(QStringLiteral("C"), newCost[x]);
            setLine.setParam(QStringLiteral("S"), *lineSubtotal(newCost[x], l.quantity, l.ratio));
            setLine.setParam(QStringLiteral("P"), l.parent);
            setLine.setParam(QStringLiteral("D"), l.component);
            setLine.setParam(QStringLiteral("K"), l.key);
            setLine.exec(&t);
        }
    }
    t.commit();
}

// Adds up the costs of the products made by fillLevels(). main() takes the sum before and after
// its checking plan to see that planning changed nothing.
double levelCosts(Connection &c)
{
    SqlQuery q(c);
    q.setSql(QStringLiteral("select sum(STD_COST) from PRODUCT where PD_ITEMID = 'C01'"));
    return q.scalar().toDouble();
}

// Adds up the costs of the bills made by fill(), so that the results of the window and of
// rawRollUp() can be compared as one number.
double parentCosts(Connection &c)
{
    SqlQuery q(c);
    q.setSql(QStringLiteral("select sum(STD_COST) from PRODUCT where PD_ITEMID = 'B01'"));
    return q.scalar().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    // QApplication reads the platform when constructed, so the variable has to be set before it. A
    // value from the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int bills = 1000, levelBills = 10000, repeat = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--bills") == 0)
            bills = QByteArray(argv[i + 1]).toInt();
        else if (qstrcmp(argv[i], "--levels-bills") == 0)
            levelBills = QByteArray(argv[i + 1]).toInt();
        else if (qstrcmp(argv[i], "--repeat") == 0)
            repeat = QByteArray(argv[i + 1]).toInt();
    }
    try {
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        // Set before the window is created, so that the connections.ini written below is found in
        // the temporary folder and the user's own configuration stays out of the run.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        QDir(dir.path()).mkpath(QStringLiteral("prodmaster"));
        const QString path = dir.filePath(QStringLiteral("rollup.fdb"));
        NewDatabase nd;
        nd.database = path;
        nd.forcedWrites = false;
        createDatabase(nd, {SqlScript::fromFile(QStringLiteral(PRODMASTER_SOURCE_DIR "/sql/schema.sql"))});
        QFile ini(dir.filePath(QStringLiteral("prodmaster/connections.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write connections.ini");
        ini.write(QStringLiteral("[Quellon]\nDatabase=%1\nUser_Name=SYSDBA\n").arg(path).toUtf8());
        // Closing flushes the text to disk before the window can look for it.
        ini.close();

        // A second connection beside the window's own. It fills the tables, runs the plain
        // statements and reads the results of both sides.
        Connection raw;
        raw.loadParamsOnConnect = false;
        raw.params().set(QStringLiteral("Database"), path);
        raw.params().set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        raw.open();
        // The rows have to be there before the window is built, because locate() below searches
        // the product list for the component.
        fill(raw, bills);

        YesDialogs dialogs;
        Dialogs::setInstance(&dialogs);
        prodmaster::product::TFormProdItem w;
        ClientDataSet &list = *w.findChild<DBGrid *>(QStringLiteral("DBGrid3"))->clientDataSet();
        if (!list.locate(QStringLiteral("PROD_ID"), component))
            throw std::runtime_error("the component is not listed");

        std::vector<double> ours, plain;
        for (int r = 0; r < repeat; ++r) {
            // The cost changes with each round, 12.5, 13.5 and so on, and differs from the 10 that
            // fill() stored, so no round finds its result already in place.
            const double cost = 12.5 + r;
            list.edit();
            list.fieldByName(QStringLiteral("STD_COST"))->setValue(cost); // as typed into the cost box
            Stopwatch a;
            // Calls the button's handler directly. The edit before it and the cancel after it stay
            // outside the timing.
            w.SpeedButton2Click();
            ours.push_back(a.seconds());
            list.cancel();
            // Has to be read before rawRollUp() writes the same products, or the comparison below
            // would set the plain result against itself.
            const double oursResult = parentCosts(raw);

            Stopwatch b;
            rawRollUp(raw, cost);
            plain.push_back(b.seconds());
            // The results are sums of doubles, so a tiny difference is let through.
            if (std::abs(parentCosts(raw) - oursResult) > 1e-6)
                throw std::runtime_error("the two roll-ups give different costs");
        }
        // dialogs is a local object, so it is taken out of use before it goes out of scope.
        Dialogs::setInstance(nullptr);
        const double o = median(ours), p = median(plain);
        std::printf("cost roll-up, a component in %d bills (%d lines rewritten, %d parents computed, median of %d): "
                    "ours %s | plain statements %s | ratio %s%s\n",
                    bills, bills, bills, repeat, ms(o).c_str(), ms(p).c_str(), fixed(o / p, 2).c_str(),
                    verdict(o <= 2 * p, "within 2x of plain statements").c_str());
        std::fflush(stdout);

        // All levels: ours with one cost, then the plain statements with the next, so that
        // both write every line and cost; ours then finds nothing left to change.
        fillLevels(raw, levelBills);
        prodmaster::bom::BomCosting costing(raw);
        prodmaster::bom::UpperCosts upper(costing);
        std::vector<double> oursAll, plainAll;
        int products = 0, lines = 0;
        // Half the rounds, but at least one: a repeat of 5 gives 2, a repeat of 1 gives 1.
        for (int r = 0; r < std::max(1, repeat / 2); ++r) {
            // Round 0 uses 20.5 and 21.5, round 1 uses 22.5 and 23.5. As no cost comes back,
            // neither side starts from its own result.
            const double first = 20.5 + 2 * r, second = first + 1;
            Stopwatch a;
            const prodmaster::bom::UpperPlan plan = upper.plan(QStringLiteral("T0001"), first);
            upper.apply(plan);
            oursAll.push_back(a.seconds());
            products = int(plan.products.size());
            lines = plan.changedLines();
            // Checked once the time is taken. A refused plan, or one that missed some bills, would
            // have had less to write and would look too fast.
            if (!plan.refusal.isEmpty() || products != levelBills)
                throw std::runtime_error("the all-levels update did not reach every bill");
            Stopwatch b;
            plainUpperCosts(raw, QStringLiteral("T0001"), second);
            plainAll.push_back(b.seconds());
            // Taken before the checking plan below, so that the sum read afterwards shows whether
            // that plan wrote anything.
            const double plainResult = levelCosts(raw);
            // Planning with the cost that the plain statements have just stored must find no line
            // to change; any line found means that the two calculations disagree. The plan is not
            // applied.
            if (upper.plan(QStringLiteral("T0001"), second).changedLines() != 0)
                throw std::runtime_error("the plain statements and ours give different costs");
            if (plainResult != levelCosts(raw))
                throw std::runtime_error("the check wrote something");
        }
        const double oa = median(oursAll), pa = median(plainAll);
        std::printf("all-levels cost update, %d bills in 5 levels (%d lines rewritten, median of %d): "
                    "ours %s | plain statements %s | ratio %s%s\n",
                    products, lines, int(oursAll.size()), secs(oa).c_str(), secs(pa).c_str(), fixed(oa / pa, 2).c_str(),
                    verdict(oa <= 2 * pa, "within 2x of plain statements").c_str());
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "bench_rollup: %s\n", qPrintable(e.details()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_rollup: %s\n", e.what());
        return 1;
    }
    return 0;
}
