// bench_rollup [--bills N] [--repeat N]
//
// The cost roll-up ("調整" on the product page) of a component used in N bills of materials
// (1,000 by default; each bill has the component and one other line, two add-on rates), timed
// beside the same reads and writes done by plain statements (the access layer's SqlQuery, no
// datasets, no windows) in the same run: read the lines that use the component, write each
// line's new unit cost and subtotal in its own transaction, read the parents, and for each
// parent read its lines and write its cost twice (as the bill window does: on loading, then
// once more for "更新"). Embedded engine, forced writes off on both sides.

#include "access/Connection.h"
#include "access/DatabaseCreator.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "bom/BomArithmetic.h"
#include "Measure.h"
#include "product/TFormProdItem.h"
#include "widgets/DBEdit.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace bench;

namespace {

const QString component = QStringLiteral("K0001");

// Answers Yes and lets every message pass: the run is timed without anyone at the desk.
class YesDialogs : public Dialogs
{
public:
    void warning(const QString &) override {}
    bool confirm(const QString &, Buttons) override { return true; }
    void message(const QString &) override {}
    void error(const QString &, const QString &text) override
    {
        throw std::runtime_error("the roll-up failed: " + text.toStdString());
    }
};

void fill(Connection &c, int bills)
{
    Transaction t(c);
    SqlQuery q(c);
    q.setSql(QStringLiteral("insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '原料')"));
    q.exec(&t);
    q.setSql(QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '原料', '1')"));
    q.exec(&t);
    q.setSql(QStringLiteral("insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('01', '管銷', 0.05)"));
    q.exec(&t);
    q.setSql(QStringLiteral("insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('02', '運費', 0.1)"));
    q.exec(&t);
    q.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID, FLAG) values (:A, :B, :C, :D, '商品')"));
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
            q.setParam(QStringLiteral("S"), cost * (1 + i % 3) / 4);
            q.setParam(QStringLiteral("R"), 4.0);
            q.setParam(QStringLiteral("K"), QStringLiteral("250314-093005 %1").arg(n++, 3, 10, QLatin1Char('0')));
            q.exec(&t);
        }
    }
    t.commit();
}

// The same reads and writes by plain statements, each in its own transaction.
void rawRollUp(Connection &c, double cost)
{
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
    struct Line { QVariant parent, key, quantity, ratio; };
    std::vector<Line> lines;
    while (read.next())
        lines.push_back({read.value(QStringLiteral("PROD_ID")), read.value(QStringLiteral("KEYINTIME")),
                         read.value(QStringLiteral("DE_QTY")), read.value(QStringLiteral("DIV_C"))});
    SqlQuery write(c);
    write.setSql(QStringLiteral("update PD_BOM set DE_COST = :C, SUB_AMT = :S where PROD_ID = :P and DE_PRODID = :D and KEYINTIME = :K"));
    for (const Line &l : lines) {
        write.setParam(QStringLiteral("C"), cost);
        write.setParam(QStringLiteral("S"), *prodmaster::bom::lineSubtotal(cost, l.quantity, l.ratio));
        write.setParam(QStringLiteral("P"), l.parent);
        write.setParam(QStringLiteral("D"), component);
        write.setParam(QStringLiteral("K"), l.key);
        write.exec();
    }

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
        bill.setParam(QStringLiteral("A"), id);
        bill.open();
        double total = 0;
        while (bill.next())
            if (auto adds = prodmaster::bom::lineContribution(bill.value(QStringLiteral("DE_COST")), bill.value(QStringLiteral("DE_QTY")),
                                                             bill.value(QStringLiteral("DIV_C"))))
                total += *adds;
        const double base = QString::number(total, 'f', 2).toDouble();
        double running = base;
        for (double f : factors)
            running += base * f;
        for (int write = 0; write < 2; ++write) {
            store.setParam(QStringLiteral("STD_COST"), prodmaster::bom::RoundDigits(running, 1));
            store.setParam(QStringLiteral("PROD_ID"), id);
            store.exec();
        }
    }
}

double parentCosts(Connection &c)
{
    SqlQuery q(c);
    q.setSql(QStringLiteral("select sum(STD_COST) from PRODUCT where PD_ITEMID = 'B01'"));
    return q.scalar().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int bills = 1000, repeat = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--bills") == 0)
            bills = QByteArray(argv[i + 1]).toInt();
        else if (qstrcmp(argv[i], "--repeat") == 0)
            repeat = QByteArray(argv[i + 1]).toInt();
    }
    try {
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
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
        ini.close();

        Connection raw;
        raw.loadParamsOnConnect = false;
        raw.params().set(QStringLiteral("Database"), path);
        raw.params().set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        raw.open();
        fill(raw, bills);

        YesDialogs dialogs;
        Dialogs::setInstance(&dialogs);
        prodmaster::product::TFormProdItem w;
        if (!w.CDS_PRODUCT.locate(QStringLiteral("PROD_ID"), component))
            throw std::runtime_error("the component is not listed");

        std::vector<double> ours, plain;
        for (int r = 0; r < repeat; ++r) {
            const double cost = 12.5 + r;
            w.CDS_PRODUCT.edit();
            w.DBEdit4->setText(QString::number(cost));
            Stopwatch a;
            w.SpeedButton2Click();
            ours.push_back(a.seconds());
            w.CDS_PRODUCT.cancel();
            const double oursResult = parentCosts(raw);

            Stopwatch b;
            rawRollUp(raw, cost);
            plain.push_back(b.seconds());
            if (std::abs(parentCosts(raw) - oursResult) > 1e-6)
                throw std::runtime_error("the two roll-ups give different costs");
        }
        Dialogs::setInstance(nullptr);
        const double o = median(ours), p = median(plain);
        std::printf("cost roll-up, a component in %d bills (%d lines rewritten, %d parents computed, median of %d): "
                    "ours %s | plain statements %s | ratio %s%s\n",
                    bills, bills, bills, repeat, ms(o).c_str(), ms(p).c_str(), fixed(o / p, 2).c_str(),
                    verdict(o <= 2 * p, "within 2x of plain statements").c_str());
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "bench_rollup: %s\n", qPrintable(e.details()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_rollup: %s\n", e.what());
        return 1;
    }
    return 0;
}
