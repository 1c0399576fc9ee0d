/*
 * Computes a product's standard cost from its bill lines and add-on factors, and carries a changed
 * component cost into the bills that use it. Rows come in through readLines as StoredLine values,
 * figures() reduces them to what compute needs, and compute returns either a cost or a refusal
 * text without touching the database. Writes go through writeLine and storeCost, which run in a
 * transaction that their caller commits. rollUp first updates the component's lines and then
 * recomputes their parents, since the second pass reads what the first one stored. The queries are
 * prepared once per SQL text and shared, so a caller must finish with one before asking for the
 * same text again.
 */
#include "bom/BomCosting.h"
#include "access/Connection.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "bom/BomArithmetic.h"

#include <algorithm>
#include <cmath>

using namespace prodmaster::access;

namespace prodmaster::bom {

namespace {

const QString kStoreCost = QStringLiteral("UPDATE PRODUCT SET STD_COST = :STD_COST WHERE PROD_ID = :PROD_ID ");

// A null string is bound as empty text, because a comparison with SQL NULL matches no row.
QVariant textParam(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

// Seventeen significant digits tell any two different doubles apart, and the dash keeps an empty
// value distinct from 0.
QString numberKey(const QVariant &v) { return v.isNull() ? QStringLiteral("-") : QString::number(v.toDouble(), 'g', 17); }

// The lines' figures as a sorted list: two bills cost the same when these are equal.
QStringList figureKeys(const QVector<LineFigures> &lines)
{
    QStringList keys;
    keys.reserve(lines.size());
    for (const LineFigures &l : lines)
        keys << l.component + u'\x1f' + numberKey(l.quantity) + u'\x1f' + numberKey(l.cost) + u'\x1f' + numberKey(l.ratio);
    // The bill queries have no ORDER BY, so row order must not count. Repeated lines stay in the
    // list: a component entered twice differs from one entered once.
    keys.sort();
    return keys;
}

bool sameNumber(const QVariant &stored, const QVariant &value)
{
    // Empty equals only empty, so replacing an empty cost with 0 counts as a change and gets
    // written.
    if (stored.isNull() || value.isNull())
        return stored.isNull() == value.isNull();
    return stored.toDouble() == value.toDouble();
}

} // namespace

LineFigures StoredLine::figures() const
{
    // The indexes rely on values being in lineColumns() order. value() gives an invalid QVariant
    // for a missing position, which the arithmetic treats as empty.
    return {component, values.value(BomCosting::DeQty), values.value(BomCosting::DeCost), values.value(BomCosting::DivC)};
}

bool StoredLine::sameAs(const StoredLine &other) const
{
    if (values.size() != other.values.size())
        return false;
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &a = values[i], &b = other.values[i];
        if (a.isNull() != b.isNull())
            return false;
        // Two empty values already match at this point; only filled ones are compared, text
        // columns by their stored bytes.
        if (!a.isNull() && a != b)
            return false;
    }
    return true;
}

QString RollUpOutcome::report() const
{
    if (complete())
        return QString();
    QString text = connectionLost ? QStringLiteral("與資料庫的連線中斷，成本調整沒有做完。") : QStringLiteral("成本調整沒有做完。");
    // Nothing has been committed yet, so the text says that no cost was changed instead of giving
    // counts.
    if (linesDone == 0 && !parentsBegun) {
        text += QStringLiteral("\n沒有更新任何成本。");
        if (connectionLost)
            text += QStringLiteral("連線恢復後再按一次「調整」。");
        return failureText.isEmpty() ? text : text + QStringLiteral("\n\n") + failureText;
    }
    // A failure on the third of five lines reads 2 / 5, since linesDone grows only after a commit.
    text += QStringLiteral("\n已更新材料成本 %L1 / %L2 筆").arg(linesDone).arg(linesTotal);
    if (parentsBegun && parentsTotal > 0)
        text += QStringLiteral("，商品成本 %L1 / %L2 項。").arg(parentsDone).arg(parentsTotal);
    else
        text += QStringLiteral("，使用它的商品成本尚未重新計算。");
    text += connectionLost ? QStringLiteral("\n已更新的都已儲存；連線恢復後再按一次「調整」即可完成。")
                           : QStringLiteral("\n已更新的都已儲存；排除下面的問題後再按一次「調整」即可完成。");
    if (!failureText.isEmpty())
        text += QStringLiteral("\n\n") + failureText;
    return text;
}

BomCosting::BomCosting(Connection &connection) : m_connection(connection) {}

BomCosting::~BomCosting() = default;

const QStringList &BomCosting::lineColumns()
{
    static const QStringList columns{"PROD_ID", "DE_PRODID", "DE_PRODNAME", "DE_QTY", "UNITNAME", "DE_COST", "SUB_AMT",
                                     "REMARK", "PD_ITEMID", "ITEM_CHG", "MASTERBILLID", "TEMPPRODID", "DIV_C", "KEYINTIME"};
    return columns;
}

// The returned query is shared by everyone who passes the same text, and still holds the
// parameters of its last use. Callers set them again before running it.
SqlQuery &BomCosting::statement(const QString &sql)
{
    std::shared_ptr<SqlQuery> &q = m_statements[sql];
    if (!q) {
        q = std::make_shared<SqlQuery>(m_connection);
        q->setSql(sql);
    }
    return *q;
}

QVector<AddOn> BomCosting::readAddOns()
{
    // The order matters to compute: amounts and running sums are appended in the sequence of the
    // add-ons.
    SqlQuery &q = statement(QStringLiteral("select RATE_ID, RATE_NAME, RATE_PERS from RATEDEF ORDER BY RATE_ID"));
    q.open();
    QVector<AddOn> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2)});
    return out;
}

BillCost BomCosting::compute(const QVector<LineFigures> &lines, const QVector<AddOn> &addOns)
{
    // On a refusal the result is returned early with cost not worked out, so callers check for
    // that before using it.
    BillCost r;
    double sum = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const LineFigures &l = lines[i];
        const std::optional<double> adds = lineContribution(l.cost, l.quantity, l.ratio);
        // A line with an empty cost or quantity, or a ratio of 0, is passed over and does not set
        // anyLine.
        if (!adds)
            continue;
        if (!std::isfinite(*adds)) {
            // The number shown is the line's place in the list counted from 1, skipped lines
            // included.
            r.refusal = QStringLiteral("第 %1 行（材料 %2）的小計超出可計算的範圍（成本 × 數量 ÷ 採購比例），無法計算成本。")
                            .arg(i + 1)
                            .arg(l.component);
            return r;
        }
        sum += *adds;
        r.anyLine = true;
    }
    // Finite lines can still overflow together: 1e308 twice gives infinity.
    if (!std::isfinite(sum)) {
        r.refusal = QStringLiteral("物料的合計超出可計算的範圍，無法計算成本。");
        return r;
    }
    // The total is rounded before the add-ons, so they are taken from the figure shown: 2.345
    // becomes 2.35, and a factor of 0.1 adds 0.235.
    r.base = r.anyLine ? roundToCents(sum) : 0.0;
    double running = r.base;
    for (const AddOn &a : addOns) {
        if (a.factor.isNull()) {
            r.refusal = QStringLiteral("費用「%1」沒有設定費用比例, 無法計算成本。").arg(a.name);
            r.emptyFactor = true;
            return r;
        }
        // A factor of the base total, not a percentage, and never of the running sum.
        const double add = r.base * a.factor.toDouble();
        running += add;
        if (!std::isfinite(add) || !std::isfinite(running)) {
            r.refusal = QStringLiteral("費用「%1」的金額超出可計算的範圍，無法計算成本。").arg(a.name);
            return r;
        }
        r.amounts << add;
        r.running << running;
    }
    // Cost 2.5 × quantity 3 ÷ ratio 2 gives a base of 3.75. Factors 0.1 and 0.2 add 0.375 and
    // 0.75, so the running sum ends at 4.875 and the cost is 4.9. Compounding the factors would
    // give 4.95, hence 5.0.
    r.cost = RoundDigits(running, 1);
    return r;
}

QVector<StoredLine> BomCosting::readLines(const QString &sql, const QString &id, Transaction *transaction)
{
    SqlQuery &q = statement(sql);
    q.setParam(QStringLiteral("A"), textParam(id));
    q.open(transaction);
    // The SQL must select exactly lineColumns() in that order, as the column positions are used as
    // indexes here and in writeLine.
    const int n = static_cast<int>(lineColumns().size());
    QVector<StoredLine> out;
    while (q.next()) {
        StoredLine line;
        line.values.reserve(n);
        for (int i = 0; i < n; ++i) {
            if (q.isNull(i)) {
                line.values.append(QVariant());
            } else if (q.columns()[i].kind == FieldKind::Text) {
                const std::string_view bytes = q.text(i); // as stored: the write finds the row by these
                line.values.append(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
            } else {
                line.values.append(q.value(i));
            }
        }
        // The two codes are also kept as decoded text, for messages and for looking up the parent
        // bill.
        line.parent = q.value(ProdId).toString();
        line.component = q.value(DeProdId).toString();
        out.append(std::move(line));
    }
    return out;
}

QVector<StoredLine> BomCosting::billLines(const QString &productId, Transaction *transaction)
{
    // The code as wide as it comes: a code longer than the column (a product of a wider
    // PRODUCT.PROD_ID) simply has no lines, rather than being refused as a parameter.
    static const QString sql = QStringLiteral("select %1 from PD_BOM where PROD_ID = cast(:A as varchar(255))")
                                   .arg(lineColumns().join(QStringLiteral(", ")));
    return readLines(sql, productId, transaction);
}

QVector<StoredLine> BomCosting::usesOf(const QString &componentId, Transaction *transaction)
{
    // Returns one row per use across the bills; a bill that lists the component twice appears
    // twice.
    static const QString sql = QStringLiteral("select %1 from PD_BOM where DE_PRODID = cast(:A as varchar(255))")
                                   .arg(lineColumns().join(QStringLiteral(", ")));
    return readLines(sql, componentId, transaction);
}

bool BomCosting::writeLine(const StoredLine &line, double cost, const QVariant &subtotal, Transaction &transaction)
{
    const bool costChanges = !sameNumber(line.values.value(DeCost), cost);
    const bool subtotalChanges = !sameNumber(line.values.value(SubAmt), subtotal);
    // A line that already holds both figures is left alone, which lets a repeated rollUp pass over
    // the work it finished earlier.
    if (!costChanges && !subtotalChanges)
        return false;
    // Only the changed columns, the row found by all it was read with: the write of a posted
    // line of the bill window, so that a line changed meanwhile is never written over.
    QStringList sets, terms;
    if (costChanges)
        sets << QStringLiteral("DE_COST = :C");
    if (subtotalChanges)
        sets << QStringLiteral("SUB_AMT = :S");
    const QStringList &columns = lineColumns();
    // An empty column needs IS NULL because "= NULL" never matches. With DE_QTY filled and REMARK
    // empty, the terms are "DE_QTY = :W3" and "REMARK IS NULL".
    for (int i = 0; i < columns.size(); ++i)
        terms << (line.values[i].isNull() ? columns[i] + QStringLiteral(" IS NULL")
                                          : QStringLiteral("%1 = :W%2").arg(columns[i]).arg(i));
    SqlQuery &q = statement(QStringLiteral("UPDATE PD_BOM SET %1 WHERE %2")
                                .arg(sets.join(QStringLiteral(", ")), terms.join(QStringLiteral(" AND "))));
    q.clearParams();
    if (costChanges)
        q.setParam(QStringLiteral("C"), cost);
    if (subtotalChanges)
        q.setParam(QStringLiteral("S"), subtotal);
    // The numbering must follow the terms above; empty columns have no marker to fill.
    for (int i = 0; i < columns.size(); ++i)
        if (!line.values[i].isNull())
            q.setParam(QStringLiteral("W%1").arg(i), line.values[i]);
    // Any count other than one throws before the caller reaches its commit.
    if (q.exec(&transaction) != 1)
        throw CostRefused(QStringLiteral("%1 的物料 %2 已被其他使用者修改或刪除，這一筆沒有更新。").arg(line.parent, line.component));
    return true;
}

BomCosting::ProductCost BomCosting::readProduct(const QString &productId, Transaction *transaction)
{
    SqlQuery &q = statement(QStringLiteral("select PROD_NAME, STD_COST from PRODUCT where PROD_ID = :A"));
    q.setParam(QStringLiteral("A"), textParam(productId));
    q.open(transaction);
    ProductCost out;
    // Without a row the default result is returned, so the leading true is what marks a product as
    // found.
    if (q.next())
        out = {true, q.value(0).toString(), q.value(1)};
    q.close();
    return out;
}

void BomCosting::storeCost(const QString &productId, double cost, Transaction &transaction)
{
    SqlQuery &q = statement(kStoreCost);
    q.setParam(QStringLiteral("STD_COST"), cost);
    q.setParam(QStringLiteral("PROD_ID"), textParam(productId));
    q.exec(&transaction);
}

void BomCosting::writeCost(const QString &productId, const QVector<LineFigures> &lines, double cost)
{
    // Read and write in one transaction: a change another desk makes after the read is as if
    // it came after this write, and its own "更新" then counts it.
    Transaction t(m_connection);
    QVector<LineFigures> stored;
    for (const StoredLine &l : billLines(productId, &t))
        stored << l.figures();
    // Only component, quantity, cost and ratio are compared, so a changed remark or name does not
    // block the write.
    if (figureKeys(stored) != figureKeys(lines))
        throw CostRefused(QStringLiteral("商品 %1 的物料已被其他使用者修改，和畫面上的不同，成本未寫入。\n"
                                         "請關閉物料組合後重新開啟，再按「更新」。")
                              .arg(productId));
    storeCost(productId, cost, t);
    t.commit();
}

bool BomCosting::connectionLost() const { return m_connection.lost(); }

RollUpOutcome BomCosting::rollUp(const QString &componentId, double cost, const std::function<void(const Step &)> &step)
{
    RollUpOutcome out;
    const auto tell = [&] {
        if (step)
            step({out.linesDone, out.linesTotal, out.parentsDone, out.parentsTotal});
    };
    try {
        // 1. The new unit cost into every line that uses the component, each stored at once.
        const QVector<StoredLine> lines = usesOf(componentId);
        out.linesTotal = static_cast<int>(lines.size());
        QVector<QVariant> subtotals;
        // Subtotals are worked out for the whole list before the first write, so an overflow in
        // the last line stops the run with nothing stored. A ratio of 0 gives an empty subtotal,
        // which is written as NULL.
        for (const StoredLine &l : lines) {
            const std::optional<double> s = lineSubtotal(cost, l.values[DeQty], l.values[DivC]);
            if (s && !std::isfinite(*s))
                throw CostRefused(QStringLiteral("%1 的物料 %2：小計（成本 × 數量 ÷ 採購比例）超出可計算的範圍，"
                                                 "沒有更新任何成本。")
                                      .arg(l.parent, l.component));
            subtotals << (s ? QVariant(*s) : QVariant());
        }
        for (int i = 0; i < lines.size(); ++i) {
            tell();
            // One transaction per line keeps the finished lines stored when a later one fails.
            // Lines that needed no write count as done too.
            Transaction t(m_connection);
            writeLine(lines[i], cost, subtotals[i], t);
            t.commit();
            ++out.linesDone;
        }

        // 2. Every bill that uses it computed again from its stored lines: one parent per line.
        out.parentsBegun = true;
        // parentsBegun is already set while parentsTotal is still 0; if this read fails, report()
        // therefore says that the products have not been recomputed.
        const QVector<AddOn> addOns = readAddOns();
        out.parentsTotal = out.linesTotal;
        // Only direct parents are recomputed; bills that use those parents in turn are not
        // followed.
        for (const StoredLine &use : lines) {
            tell();
            Transaction t(m_connection);
            QVector<LineFigures> figures;
            for (const StoredLine &l : billLines(use.parent, &t))
                figures << l.figures();
            const BillCost c = compute(figures, addOns);
            // An empty factor is raised as a different exception type from the other refusals, so
            // the caller can tell them apart through the stored failure.
            if (c.emptyFactor)
                throw DatabaseError(c.refusal);
            if (!c.complete())
                throw CostRefused(QStringLiteral("商品 %1：%2").arg(use.parent, c.refusal));
            // A bill without a contributing line keeps its present cost instead of being set to 0.
            if (c.anyLine) {
                // As the bill window: once when its lines are loaded, once more for "更新".
                storeCost(use.parent, c.cost, t);
                storeCost(use.parent, c.cost, t);
            }
            t.commit();
            ++out.parentsDone;
        }
    } catch (const Abort &) {
        // Must stay ahead of the catch-all below, which would otherwise turn an Abort into an
        // ordinary failed outcome.
        throw;
    } catch (const DatabaseError &e) {
        // The exception is kept and not rethrown, so the caller still receives the counts of what
        // was stored.
        out.failure = std::current_exception();
        out.failureText = currentExceptionText();
        out.connectionLost = e.kind() == DatabaseError::Kind::ConnectionLost
                             || e.kind() == DatabaseError::Kind::Unreachable || connectionLost();
        if (out.connectionLost)
            out.failureText = QStringLiteral("資料庫的訊息：") + out.failureText;
    } catch (...) {
        out.failure = std::current_exception();
        out.failureText = currentExceptionText();
        // These exceptions carry no database error kind, so the connection's own state decides.
        out.connectionLost = connectionLost();
        if (out.connectionLost)
            out.failureText = QStringLiteral("資料庫的訊息：") + out.failureText;
    }
    return out;
}

} // namespace prodmaster::bom
