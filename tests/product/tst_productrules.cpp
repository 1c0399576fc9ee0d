// The product rules without a window: the values a new product starts with, the checks of its
// code, barcode, unit, supplier and texts, the deletion guard, and the group and category
// writes. Every check runs from one table twice, one value at a time and from sets read
// beforehand, and both must give the table's answer.
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "data/SchemaDefs.h"
#include "product/CategoryWrites.h"
#include "product/PrefetchedProductLookup.h"
#include "product/ProductRules.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"

#include <QDate>
#include <QTest>

#include <memory>
#include <optional>

using namespace prodmaster::access;
using namespace prodmaster::data;
using namespace prodmaster::product;

namespace {

// Each string is one statement, and execSql runs the list against a fresh database. Eight PRODUCT
// rows result, the number deletionGuard counts on, so a product added here changes that test too.
// P008 goes in before P007, so that meeting P007 first can't come from insertion order alone.
const char *const fixture[] = {
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '飲料', '1')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, PROD_ID2, FLAG, PD_ITEMID) "
    "values ('P001', '紅茶', '1111', 'X1', '商品', 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, FLAG, PD_ITEMID) values ('P002', '綠茶', '2222', '商品', 'A01')",
    // Not of kind 商品: its barcode is no holder's.
    "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, FLAG) values ('P003', '贈品茶', '3333', '贈品')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_ID2, FLAG) values ('P004', '無條碼', '5555', '商品')",
    // Two holders of one barcode: the lower code is the one met.
    "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, FLAG) values ('P008', '乙', '7777', '商品')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, FLAG) values ('P007', '甲', '7777', '商品')",
    // Big5 whose second byte is a backslash, and the edge characters.
    "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, FLAG) values ('許功蓋', '碁銹裏', '碁銹裏恒十卅', '商品')",
    // A product whose code is the empty text.
    "insert into PRODUCT (PROD_ID, PROD_NAME, FLAG) values ('', '空代號', '商品')",
    "insert into PROD_SALE (PROD_ID, SAL_BARCODE) values ('P002', '9999')",
    "insert into PROD_SALE (PROD_ID, SAL_BARCODE) values ('P003', '')",
    "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('PCS', '個')",
    "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('盒', '盒裝')",
    "insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values ('S001', '統一', '統一企業')",
    "insert into PROVIDER (PROVIDER_ID) values ('S002')", // a supplier without a name
};

// One check and its answer. kind: code, barcode, unit, provider. For a barcode, `code` is the
// product's PROD_ID and `stored` the one it was read with ("-": not stored yet). outcome: ok,
// refused, onfile; `extra` is the holder (onfile) or the supplier's name (provider, ok).
struct Check
{
    // The members are plain pointers and own nothing. The literals of the table live for the whole
    // run, but a check built at run time needs its texts kept alive beside it. The order of the
    // members is the order of the braces in the table below.
    const char *tag, *kind, *value, *code, *stored, *outcome, *reason, *extra;
};

// The barcode rows differ mostly in what is known about the product being edited. With a code
// given, a match with another product is a plain refusal: 2222 for P009. With the code empty, the
// same 2222 is reported as on file with its holder P002, and 5555, which is only P004's second
// code, passes.
const Check checks[] = {
    {"code taken", "code", "P001", "", "-", "refused", "代號已被使用於紅茶, 可按ESC 取消編輯!", ""},
    {"code free", "code", "P999", "", "-", "ok", "", ""},
    {"code taken, trailing blank", "code", "P001 ", "", "-", "refused", "代號已被使用於紅茶, 可按ESC 取消編輯!", ""},
    {"code in other case", "code", "p001", "", "-", "ok", "", ""},
    {"code empty, an empty code on file", "code", "", "", "-", "ok", "", ""},
    {"code Big5 backslash byte", "code", "許功蓋", "", "-", "refused", "代號已被使用於碁銹裏, 可按ESC 取消編輯!", ""},
    {"code Big5 cannot hold", "code", "P😀", "", "-", "ok", "", ""},
    {"code wider than the column", "code", "P0010000000000000000000", "", "-", "ok", "", ""},

    {"barcode another's code", "barcode", "P002", "P001", "-", "refused", "商品條碼與現有代號重複..!", ""},
    {"barcode another's second code", "barcode", "X1", "P009", "-", "refused", "商品條碼與現有代號重複..!", ""},
    {"barcode another's barcode, code given", "barcode", "2222", "P009", "-", "refused", "商品條碼與現有代號重複..!", ""},
    {"barcode its own code", "barcode", "P001", "P001", "P001", "ok", "", ""},
    {"barcode its own code, code with a trailing blank", "barcode", "P001", "P001 ", "P001 ", "ok", "", ""},
    {"barcode its own barcode, stored", "barcode", "1111", "P001", "P001", "ok", "", ""},
    {"barcode on file, new, no code yet", "barcode", "2222", "", "-", "onfile", "2222條碼已經建檔..!", "P002"},
    {"barcode on file, stored, code cleared", "barcode", "2222", "", "P005", "onfile", "2222條碼已經建檔..!", "P002"},
    {"barcode on file, trailing blank", "barcode", "2222 ", "", "-", "onfile", "2222 條碼已經建檔..!", "P002"},
    {"barcode two holders", "barcode", "7777", "", "-", "onfile", "7777條碼已經建檔..!", "P007"},
    {"barcode two holders, one is self", "barcode", "7777", "", "P007", "onfile", "7777條碼已經建檔..!", "P008"},
    {"barcode of a gift, not a product", "barcode", "3333", "", "-", "ok", "", ""},
    {"barcode Big5 edge", "barcode", "碁銹裏恒十卅", "", "-", "onfile", "碁銹裏恒十卅條碼已經建檔..!", "許功蓋"},
    {"barcode a package's", "barcode", "9999", "P009", "-", "refused", "條碼已經建檔在包裝品..!", ""},
    {"barcode empty, code given: the empty code clashes", "barcode", "", "P009", "-", "refused",
     "商品條碼與現有代號重複..!", ""},
    {"barcode empty, no code: an empty package barcode", "barcode", "", "", "-", "refused", "條碼已經建檔在包裝品..!", ""},
    {"barcode free", "barcode", "4711", "P009", "-", "ok", "", ""},
    {"barcode second code only", "barcode", "5555", "", "-", "ok", "", ""},
    {"barcode Big5 cannot hold", "barcode", "𠀀", "P009", "-", "ok", "", ""},
    {"barcode wider than the columns", "barcode", "222200000000000000000", "P009", "-", "ok", "", ""},

    {"unit on file", "unit", "PCS", "", "-", "ok", "", ""},
    {"unit Chinese", "unit", "盒", "", "-", "ok", "", ""},
    {"unit unknown", "unit", "XYZ", "", "-", "refused", "單位代號錯誤!", ""},
    {"unit in other case", "unit", "pcs", "", "-", "refused", "單位代號錯誤!", ""},
    {"unit empty", "unit", "", "", "-", "ok", "", ""},
    {"unit Big5 cannot hold", "unit", "😀", "", "-", "refused", "單位代號錯誤!", ""},

    {"supplier on file", "provider", "S001", "", "-", "ok", "", "統一企業"},
    {"supplier without a name", "provider", "S002", "", "-", "ok", "", ""},
    {"supplier unknown", "provider", "S999", "", "-", "refused", "廠商代號錯誤!", ""},
    {"supplier empty", "provider", "", "", "-", "refused", "廠商代號錯誤!", ""},
    {"supplier wider than the column", "provider", "S0010000000", "", "-", "refused", "廠商代號錯誤!", ""},
};

// All kinds of check are brought to this one shape so that a single comparison does for each form
// of look-up.
struct Answer
{
    QString outcome, reason, extra;
    // The generated comparison goes member by member. QString treats null and empty as equal, so
    // an answer built with {} matches a table entry of "".
    bool operator==(const Answer &) const = default;
};

// Takes the look-up by its base type, so the same code drives the one-at-a-time form and the
// prefetched one. Whatever kind is not named before the end is treated as a barcode, and a new
// kind needs its own branch above that point.
Answer run(ProductLookup &lookup, const Check &c)
{
    const QString kind = QString::fromUtf8(c.kind), value = QString::fromUtf8(c.value);
    // Codes and units give only an optional refusal: none means ok, and a present one carries the
    // reason. The extra text stays empty for both.
    const auto refusal = [](const std::optional<Refusal> &r) {
        return r ? Answer{QStringLiteral("refused"), r->reason, {}} : Answer{QStringLiteral("ok"), {}, {}};
    };
    if (kind == u"code")
        return refusal(ProductRules::checkNewCode(lookup, value));
    if (kind == u"unit")
        return refusal(ProductRules::checkUnit(lookup, value));
    if (kind == u"provider") {
        // A refusal is looked at first, and the name is passed on only when there is none. S002
        // has no name and still answers ok, so an empty name alone doesn't mean an unknown
        // supplier.
        const ProductRules::ProviderCheck p = ProductRules::checkProvider(lookup, value);
        return p.refusal ? refusal(p.refusal) : Answer{QStringLiteral("ok"), {}, p.name};
    }
    // "-" becomes no value at all, which is different from an empty stored code: the fixture holds
    // a product whose code really is the empty text.
    const std::optional<QString> stored =
        qstrcmp(c.stored, "-") == 0 ? std::nullopt : std::optional<QString>(QString::fromUtf8(c.stored));
    // The stored code tells the check which row is the product itself. For 7777 with P007 stored,
    // P007 is passed over and P008 is the holder reported; with nothing stored, P007 is.
    const ProductRules::BarcodeCheck b = ProductRules::checkBarcode(lookup, value, QString::fromUtf8(c.code), stored);
    // Each outcome returns from its own case. An outcome not listed drops to the empty answer
    // below, which matches no row of the table because each row names an outcome.
    switch (b.outcome) {
    case ProductRules::BarcodeCheck::Outcome::Accepted: return {QStringLiteral("ok"), {}, {}};
    case ProductRules::BarcodeCheck::Outcome::Refused: return {QStringLiteral("refused"), b.refusal.reason, {}};
    case ProductRules::BarcodeCheck::Outcome::OnFile: return {QStringLiteral("onfile"), b.refusal.reason, b.holder};
    }
    return {};
}

// What a set look-up needs fetched for these checks.
PrefetchedProductLookup::Wanted wantedFor(std::initializer_list<const Check *> cs)
{
    // Only the checked value is asked for, not the product's own code. A barcode is also compared
    // with product codes, second codes and package barcodes, so fetching by the barcode alone has
    // to bring in enough for those comparisons.
    PrefetchedProductLookup::Wanted w;
    for (const Check *c : cs) {
        const QString v = QString::fromUtf8(c->value);
        // A unit check adds nothing to the lists, so the set look-up has to answer units without
        // being told beforehand which ones will come.
        if (qstrcmp(c->kind, "code") == 0)
            w.codes << v;
        else if (qstrcmp(c->kind, "barcode") == 0)
            w.barcodes << v;
        else if (qstrcmp(c->kind, "provider") == 0)
            w.providers << v;
    }
    return w;
}

// Meaningful for rows of the table only. The checks generated in setFormAgreesOnWholeTable leave
// these fields empty and are compared with the direct answer instead.
Answer expected(const Check &c)
{
    return {QString::fromUtf8(c.outcome), QString::fromUtf8(c.reason), QString::fromUtf8(c.extra)};
}

int rows(Connection &c, const QString &sql) { return scalarSql(c, sql).toInt(); }

} // namespace

// Qt Test runs each private slot as a test, and takes the rows for a slot from the one of the same
// name ending in _data. init and cleanup surround every row, not just every slot, so each row
// starts on its own database and has to load the fixture itself.
class TestProductRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    // Declared after the database so that, even without cleanup, it is destroyed first: members go
    // in reverse order of declaration.
    std::unique_ptr<Connection> conn;

private slots:
    void init()
    {
        // The database has to be there before a connection to it can be asked for. It holds no
        // fixture rows yet; tests that need them run the fixture as their first step.
        PRODMASTER_FRESH_DATABASE(db);
        conn = db->connected();
    }

    void cleanup()
    {
        // The connection is closed before the database object it came from goes away.
        conn.reset();
        db.reset();
    }

    // ------------------------------------------------------------ defaults

    void newProductDefaults()
    {
        // The date is passed in, so the expected text is fixed whatever day the test runs. The
        // result is a list and not a map because the order of the fields is checked as well.
        const QList<ProductRules::FieldValue> v =
            ProductRules::newProductDefaults(QStringLiteral("A01"), QStringLiteral("飲料"), QDate(2027, 1, 3));
        QHash<QString, QVariant> byName;
        for (const auto &[name, value] : v) {
            // Inserting into the hash would silently replace an earlier value of the same name, so
            // a repeated field has to be caught before the insert.
            QVERIFY2(!byName.contains(name), qPrintable(name));
            // A misspelt field name would otherwise go unnoticed here; each one must exist in the
            // schema's product data set.
            QVERIFY2(schema::findField(schema::CDS_PRODUCT, name.toStdString()), qPrintable(name));
            byName.insert(name, value);
        }
        // First and last are pinned because the fields are handed over in list order, which the
        // hash used for the other comparisons doesn't keep.
        QCOMPARE(v.first().first, QStringLiteral("PD_ITEMID"));
        QCOMPARE(v.last().first, QStringLiteral("PACK2_QTY"));
        QCOMPARE(byName.value("PD_ITEMID").toString(), QStringLiteral("A01"));
        QCOMPARE(byName.value("PD_ITEMNAME").toString(), QStringLiteral("飲料"));
        QCOMPARE(byName.value("FLAG").toString(), QStringLiteral("商品"));
        QCOMPARE(byName.value("TAX_KIND").toString(), QStringLiteral("應稅"));
        // The date is text with slashes and leading zeros, so 3 January 2027 reads 2027/01/03.
        QCOMPARE(byName.value("CR_DATE").toString(), QStringLiteral("2027/01/03"));
        QCOMPARE(byName.value("BUY_Q").toDouble(), 1.0);
        QCOMPARE(byName.value("BUY_G").toDouble(), 0.0);
        QCOMPARE(byName.value("PACK1_QTY").toDouble(), 1.0);
        // This is the text True, not a boolean: a QVariant holding a boolean would give "true" in
        // small letters and fail the comparison.
        QCOMPARE(byName.value("SHOW_QTY").toString(), QStringLiteral("True"));
        QCOMPARE(byName.value("MAKE_POINT").typeId(), QMetaType::Int);
        for (const char *f : {"PACK1", "PACK2", "SAL_PACK", "IN_PACK"})
            QVERIFY(byName.value(f).toString().isEmpty());
        for (const char *f : {"PROD_ID", "PROD_NAME", "PROD_BARCODE", "UNITNAME", "PROVIDER_ID"})
            QVERIFY2(!byName.contains(f), f); // the user's to fill
        // Catches a field added or dropped without anyone naming it above. A deliberate change to
        // the list of defaults has to change this number too.
        QCOMPARE(v.size(), 50);

        // Without a category both are null.
        const auto none = ProductRules::newProductDefaults(QVariant(), QVariant());
        // The two category fields stay in the list at the first two places, with null values,
        // rather than being left out.
        QVERIFY(none.at(0).second.isNull() && none.at(1).second.isNull());
        // With no date given, today's is used. It is reached by position, the eighth entry, so a
        // field put in before it shifts this index.
        QCOMPARE(none.at(7).second.toString(), QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    }

    // ------------------------------------------------------------ checks, both forms

    void checksBothForms_data()
    {
        // Only the index travels through the data table; the check itself is read from the array.
        // A failing row is still reported by its tag.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(checks)); ++i)
            QTest::newRow(checks[i].tag) << i;
    }

    void checksBothForms()
    {
        QFETCH(int, row);
        const Check &c = checks[row];
        execSql(*conn, fixture);
        ProductRules rules(*conn);
        // The one-at-a-time form is compared first. If it is wrong, the test ends here, and a
        // failure further down therefore concerns the set form only.
        QCOMPARE(run(rules.direct(), c), expected(c));
        PrefetchedProductLookup sets(*conn);
        QVERIFY(sets.fetch(wantedFor({&c})));
        QCOMPARE(run(sets, c), expected(c));
        // The same values answered from the tables read whole.
        PrefetchedProductLookup whole(*conn);
        // Zero as the threshold makes any number of values enough to read whole tables, so even
        // this single value takes that path. It has to be set before the fetch, which is where the
        // choice is made.
        whole.setWholeTableFrom(0);
        QVERIFY(whole.fetch(wantedFor({&c})));
        QCOMPARE(run(whole, c), expected(c));
    }

    // The whole table from one fetch (every value in the same IN lists), beside many products
    // that take more than one chunk: the same answers as one value at a time.
    void setFormAgreesOnWholeTable()
    {
        execSql(*conn, fixture);
        {
            // The inner block ends the query and the transaction before the look-ups start
            // reading.
            Transaction t(*conn);
            SqlQuery q(*conn);
            q.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, PROD_ID2, FLAG) "
                                    "values (:ID, :NAME, :BARCODE, :ID2, '商品')"));
            // Product i gets code Gi, barcode Bi and second code Si, so one number ties the three
            // together: G7 has barcode B7 and second code S7. None of these texts collide with the
            // fixture.
            for (int i = 0; i < 450; ++i) {
                q.setParam(QStringLiteral("ID"), QStringLiteral("G%1").arg(i));
                q.setParam(QStringLiteral("NAME"), QStringLiteral("貨%1").arg(i));
                q.setParam(QStringLiteral("BARCODE"), QStringLiteral("B%1").arg(i));
                q.setParam(QStringLiteral("ID2"), QStringLiteral("S%1").arg(i));
                q.exec(&t);
            }
            t.commit();
        }
        // A copy of the table, so that generated checks can be appended and go through the same
        // loop.
        std::vector<Check> all(std::begin(checks), std::end(checks));
        std::vector<QByteArray> texts;
        // Every seventh product is sampled: 0, 7, up to 448, which makes 65 products and 195
        // texts. The texts are collected completely before any check is built, because the checks
        // keep pointers into them.
        for (int i = 0; i < 450; i += 7) {
            texts.push_back("G" + QByteArray::number(i));
            texts.push_back("B" + QByteArray::number(i));
            texts.push_back("S" + QByteArray::number(i));
        }
        // The texts come in threes: code, barcode, second code. Each product gives four checks,
        // meant to meet a taken code, a barcode on file, its own barcode, and a second code used
        // by another product.
        for (std::size_t i = 0; i + 2 < texts.size(); i += 3) {
            // The empty tag marks a generated check. Its expected fields are empty as well, and
            // the loop at the end uses the tag to skip them.
            all.push_back({"", "code", texts[i].constData(), "", "-", "", "", ""});
            all.push_back({"", "barcode", texts[i + 1].constData(), "", "-", "", "", ""});
            all.push_back({"", "barcode", texts[i + 1].constData(), texts[i].constData(), texts[i].constData(), "", "", ""});
            all.push_back({"", "barcode", texts[i + 2].constData(), "Z", "-", "", "", ""});
        }
        PrefetchedProductLookup::Wanted wanted;
        for (const Check &c : all) {
            const auto w = wantedFor({&c});
            wanted.codes += w.codes;
            wanted.barcodes += w.barcodes;
            wanted.providers += w.providers;
        }
        // Without this the test could pass on a single chunk and prove nothing about joining
        // several. The table gives 20 barcodes and each sampled product three, 215 in all, so a
        // larger chunk size calls for more products here.
        QVERIFY(wanted.barcodes.size() > PrefetchedProductLookup::chunkSize);
        int steps = 0;
        PrefetchedProductLookup sets(*conn);
        // Returning false from the callback stops the fetch and makes it fail, so progress running
        // past its total fails this line as well.
        QVERIFY(sets.fetch(wanted, [&](int done, int total) { ++steps; return done <= total; }));
        QVERIFY(steps >= 5);
        // Read whole, in two fetches: the second one is answered from the first one's reading.
        PrefetchedProductLookup whole(*conn);
        whole.setWholeTableFrom(0);
        // The cut may fall between two mentions of the same barcode. With 215 entries the first
        // fetch takes 107 and the second 108, and no entry is lost.
        const qsizetype half = wanted.barcodes.size() / 2;
        QVERIFY(whole.fetch({.codes = wanted.codes, .barcodes = wanted.barcodes.mid(0, half), .providers = {}}));
        QVERIFY(whole.fetch({.codes = {}, .barcodes = wanted.barcodes.mid(half), .providers = wanted.providers}));
        ProductRules rules(*conn);
        int onFile = 0;
        for (const Check &c : all) {
            // The direct answer is the yardstick for both set forms, which is what lets generated
            // checks go without a written expectation.
            const Answer one = run(rules.direct(), c);
            QCOMPARE(run(sets, c), one);
            QCOMPARE(run(whole, c), one);
            if (c.tag[0])
                QCOMPARE(one, expected(c));
            onFile += one.outcome == u"onfile";
        }
        // Each of the 65 sampled products should be reported on file once, and the table itself
        // adds 6. The table alone stays far below 60, so the limit fails if the generated rows
        // were not found.
        QVERIFY(onFile > 60); // the generated products were met
    }

    // A row accepted earlier in the same run is met by the rows after it.
    void rememberedRowsAreMet()
    {
        execSql(*conn, fixture);
        PrefetchedProductLookup sets(*conn);
        // The values are fetched while N01 and 8888 are still free, so that what is found later
        // can come only from remember. 1111 is fetched along with them because P001 holds it.
        QVERIFY(sets.fetch({.codes = {"N01"}, .barcodes = {"8888", "1111"}}));
        QCOMPARE(ProductRules::checkNewCode(sets, "N01"), std::nullopt);
        // Nothing is written to the database here; the row is added only to what the look-up holds
        // in memory.
        sets.remember({.id = "N01", .name = "新品", .barcode = "8888", .id2 = {}, .flag = "商品"});
        QCOMPARE(ProductRules::checkNewCode(sets, "N01")->reason, QStringLiteral("代號已被使用於新品, 可按ESC 取消編輯!"));
        // No code is passed, so the answer names the holder instead of being a plain refusal.
        const auto b = ProductRules::checkBarcode(sets, "8888", {}, std::nullopt);
        QCOMPARE(b.holder, QStringLiteral("N01"));
        // A stored product given another barcode no longer holds its old one.
        sets.remember({.id = "P001", .name = "紅茶", .barcode = "1112", .id2 = {}, .flag = "商品"});
        // The database still has 1111 on P001. The remembered row replaces the fetched one for the
        // same code rather than standing beside it, or 1111 would be refused here.
        QVERIFY(ProductRules::checkBarcode(sets, "1111", "N02", std::nullopt).accepted());
    }

    // A cancel stops the fetch between chunks.
    void fetchCancelled()
    {
        // No fixture is needed: the codes don't have to exist, there only have to be enough of
        // them for more than one step.
        PrefetchedProductLookup sets(*conn);
        QStringList many;
        for (int i = 0; i < 500; ++i)
            many << QStringLiteral("C%1").arg(i);
        int calls = 0;
        // The callback agrees on its first call and refuses on its second. A count of exactly 2
        // afterwards shows that no further step was reported once it had refused.
        QVERIFY(!sets.fetch({.codes = many}, [&](int, int) { return ++calls < 2; }));
        QCOMPARE(calls, 2);
    }

    // ------------------------------------------------------------ texts

    void texts_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason"); // empty: accepted

        // Widths count Big5 bytes, not characters. 茶 takes two, so 25 of them fill the 50 bytes of
        // the name exactly, and one more A makes 51.
        const QString name25 = QString(25, QChar(u'茶'));
        const QString edge = QStringLiteral("碁銹裏恒十卅€");
        QTest::newRow("name at the width") << false << "PROD_NAME" << name25 << "";
        QTest::newRow("name one byte over")
            << false << "PROD_NAME" << name25 + "A" << QStringLiteral("商品名稱只能存放 50 個位元組，「%1A」有 51 個位元組，請重新輸入。").arg(name25);
        QTest::newRow("code at the width") << false << "PROD_ID" << QString(20, u'9') << "";
        // The column is given in small letters on purpose: it must still be found, and the refusal
        // must name it in capitals.
        QTest::newRow("code one byte over")
            << false << "prod_id" << QString(21, u'9')
            << QStringLiteral("商品編號只能存放 20 個位元組，「999999999999999999999」有 21 個位元組，請重新輸入。");
        QTest::newRow("Big5 edge characters") << false << "PROD_NAME" << edge << "";
        // The emoji is two UTF-16 units in a QString. The message must show it as one character
        // with its full code point, not as two halves.
        QTest::newRow("emoji") << false << "PROD_NAME" << QStringLiteral("紅茶😀")
                               << QStringLiteral("商品名稱含有 Big5 無法儲存的字元「😀」(U+1F600)，請改用其他字。");
        QTest::newRow("CJK extension B") << false << "E_NAME" << QStringLiteral("𠀀")
                                         << QStringLiteral("英文名稱含有 Big5 無法儲存的字元「𠀀」(U+20000)，請改用其他字。");
        QTest::newRow("empty") << false << "PROD_NAME" << QString() << "";
        // MS appears in the message under its column name, where the other columns of this table
        // appear under a Chinese caption.
        QTest::newRow("flag of one byte") << false << "MS" << "YY" << QStringLiteral("MS只能存放 1 個位元組，「YY」有 2 個位元組，請重新輸入。");
        // The suite's wider columns are the widths that count.
        QTest::newRow("wide: name past ours") << true << "PROD_NAME" << name25 + "AB" << "";
        // 30 characters of two bytes fill the 60 bytes of the wider column. The 52 bytes of the
        // row above would be refused at the normal width of 50.
        QTest::newRow("wide: name at its width") << true << "PROD_NAME" << QString(30, QChar(u'茶')) << "";
        QTest::newRow("wide: name one byte over")
            << true << "PROD_NAME" << QString(30, QChar(u'茶')) + "A"
            << QStringLiteral("商品名稱只能存放 60 個位元組，「%1A」有 61 個位元組，請重新輸入。").arg(QString(30, QChar(u'茶')));
        QTest::newRow("wide: code at its width") << true << "PROD_ID" << QString(24, u'9') << "";
        QTest::newRow("wide: code one byte over") << true << "PROD_ID" << QString(25, u'9')
                                                  << QStringLiteral("商品編號只能存放 24 個位元組，「9999999999999999999999999」有 25 個位元組，請重新輸入。");
    }

    void texts()
    {
        QFETCH(bool, wide);
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        // The columns are widened before the rules are created, so whenever the widths are read,
        // the wide ones are found.
        if (wide)
            useWideSuiteTables(*conn);
        ProductRules rules(*conn);
        const std::optional<Refusal> r = rules.checkText(column, text);
        // An accepted text gives an empty string here, the same as the empty reason in the data
        // row, so one comparison covers both results.
        QCOMPARE(r ? r->reason : QString(), reason);
        if (r)
            QCOMPARE(r->field, column.toUpper());
    }

    // The suite's wider codes: a barcode of 22 bytes is found, and a code of 23 bytes is
    // checked and deleted though the bill of materials' columns hold only 20.
    void wideCodes()
    {
        // The fixture is not run: the product looked for below comes with the wide tables.
        useWideSuiteTables(*conn);
        const QString longCode = QStringLiteral("PRD-0000-0000-0000-0023");
        ProductRules rules(*conn);
        const auto b = ProductRules::checkBarcode(rules.direct(), "4712345678901234567890", {}, std::nullopt);
        QCOMPARE(b.holder, longCode);
        PrefetchedProductLookup sets(*conn);
        // Both values go into one fetch, so the long code and the long barcode have to survive
        // being asked for together.
        QVERIFY(sets.fetch({.codes = {longCode}, .barcodes = {"4712345678901234567890"}}));
        QCOMPARE(ProductRules::checkBarcode(sets, "4712345678901234567890", {}, std::nullopt).holder, longCode);
        QVERIFY(ProductRules::checkNewCode(sets, longCode).has_value());
        QVERIFY(ProductRules::checkNewCode(rules.direct(), longCode).has_value());
        // A code too long for a column can't be stored in it, so the answer has to be no
        // reference, not an error about the width.
        QVERIFY(!rules.isReferenced(longCode));
        QCOMPARE(rules.deleteProduct(longCode), 1);
        QCOMPARE(rows(*conn, QStringLiteral("select count(*) from PRODUCT where PROD_ID = 'PRD-0000-0000-0000-0023'")), 0);
    }

    // ------------------------------------------------------------ deletion guard

    void deletionGuard_data()
    {
        QTest::addColumn<QString>("reference"); // empty: none
        QTest::addColumn<bool>("referenced");
        QTest::newRow("nothing") << QString() << false;
        // The tables with bill lines share the three columns used here, so one statement with the
        // table name filled in serves them all. A further table that should block deletion belongs
        // in this list.
        for (const char *t : {"BUYBILL_SUB", "INSTORAGE_SUB", "INSTORAGEBK_SUB", "POS_SUB", "SAL_SUB", "SALBK_SUB",
                              "ORDER_SUB"})
            QTest::newRow(t) << QStringLiteral("insert into %1 (BILL_ID, ITEM_NO, PROD_ID) values ('B1', 1, 'P001')")
                                    .arg(QLatin1String(t))
                             << true;
        // The bill of materials counts from both sides: as the product being made and as a
        // material of another one. The two rows swap P001 and P002 to test each column by itself.
        QTest::newRow("its own bill") << "insert into PD_BOM (PROD_ID, DE_PRODID) values ('P001', 'P002')" << true;
        QTest::newRow("a material in a bill") << "insert into PD_BOM (PROD_ID, DE_PRODID) values ('P002', 'P001')" << true;
        QTest::newRow("another product's lines")
            << "insert into POS_SUB (BILL_ID, ITEM_NO, PROD_ID) values ('B1', 1, 'P002')" << false;
    }

    void deletionGuard()
    {
        QFETCH(QString, reference);
        QFETCH(bool, referenced);
        execSql(*conn, fixture);
        // The reference comes on top of the fixture, since its rows speak of products that the
        // fixture creates.
        if (!reference.isEmpty())
            execSql(*conn, reference);
        ProductRules rules(*conn);
        QCOMPARE(rules.isReferenced(QStringLiteral("P001")), referenced);
        // Deletion is tried only for an unreferenced product.
        if (!referenced) {
            QCOMPARE(rules.deleteProduct(QStringLiteral("P001")), 1);
            QCOMPARE(rows(*conn, QStringLiteral("select count(*) from PRODUCT where PROD_ID = 'P001'")), 0);
            // Eight products less one. Together with the line above, this shows that P001 went and
            // nothing else did.
            QCOMPARE(rows(*conn, QStringLiteral("select count(*) from PRODUCT")), 7);
        }
    }

    // ------------------------------------------------------------ groups and categories

    void groupWrites()
    {
        execSql(*conn, fixture);
        CategoryWrites writes(*conn);
        // No value means there is no such group. A group that exists without a name gives a value
        // whose text is empty, as the lines after createGroup show.
        QCOMPARE(writes.groupName(QStringLiteral("9")), std::nullopt);
        writes.createGroup(QStringLiteral("9"));
        QCOMPARE(writes.groupName(QStringLiteral("9"))->toString(), QString());
        QCOMPARE(scalarSql(*conn, QStringLiteral("select PD_GRPNAME from PROD_HIITEM where PD_GRPID = '9'")).toString(), QString());
        // The last argument is the name the caller saw before the change, here the empty one of a
        // group just created. The rename goes through only if that is still the name on file.
        QVERIFY(writes.renameGroup(QStringLiteral("9"), QStringLiteral("雜貨"), QString()));
        QCOMPARE(writes.groupName(QStringLiteral("9"))->toString(), QStringLiteral("雜貨"));
        QVERIFY(!writes.renameGroup(QStringLiteral("8"), QStringLiteral("無"), QVariant())); // no such group
        // A code longer than the column is refused by the box's name, never cut.
        try {
            // The second argument is the caption the error message has to begin with, so the user
            // can tell which box is meant.
            writes.groupName(QStringLiteral("12345678901"), QStringLiteral("組別"));
            QFAIL("a code of 11 bytes was looked up");
        } catch (const DatabaseError &e) {
            // The kind is checked so that some other database error can't pass for the refusal of
            // a value.
            QCOMPARE(e.kind(), DatabaseError::Kind::ValueRefused);
            QVERIFY2(e.message().startsWith(QStringLiteral("組別")), qPrintable(e.message()));
        }
        // Group 9 was created without categories, while the fixture files A01 under group 1.
        QVERIFY(!writes.groupHasCategories(QStringLiteral("9")));
        QVERIFY(writes.groupHasCategories(QStringLiteral("1")));
        writes.deleteGroup(QStringLiteral("9"));
        QCOMPARE(writes.groupName(QStringLiteral("9")), std::nullopt);

        // Category codes are unique over every group.
        QCOMPARE(writes.checkNewCategoryCode(QStringLiteral("A01"))->reason,
                 QStringLiteral("代號已被使用於飲料, 可按ESC 取消編輯!"));
        QCOMPARE(writes.checkNewCategoryCode(QStringLiteral("A02")), std::nullopt);
        // P001 and P002 are filed under A01, so it must stay. The result is an enumeration because
        // a refusal and a category that is already gone are different answers.
        QCOMPARE(writes.deleteCategory(QStringLiteral("A01")), CategoryWrites::CategoryDeletion::HasProducts);
        execSql(*conn, "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A02', '零食', '1')");
        QCOMPARE(writes.deleteCategory(QStringLiteral("A02")), CategoryWrites::CategoryDeletion::Deleted);
        // Deleting a second time is reported as Gone and raises no error.
        QCOMPARE(writes.deleteCategory(QStringLiteral("A02")), CategoryWrites::CategoryDeletion::Gone);
    }

    // Two desks: what the other desk did meanwhile is neither overwritten nor orphaned.
    void groupWritesTwoDesks()
    {
        execSql(*conn, fixture);
        execSql(*conn, "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')");
        execSql(*conn, "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A02', '零食', '1')");
        // A second connection to the same database plays the other desk. It is local to the test
        // and so is closed before cleanup drops the database.
        const std::unique_ptr<Connection> other = db->connected();
        CategoryWrites here(*conn), there(*other);

        // The optional is read without a test because group 1 was inserted just above. Both desks
        // then work from this same name, as if both had the screen open.
        const QVariant shown = *here.groupName(QStringLiteral("1"));
        QVERIFY(there.renameGroup(QStringLiteral("1"), QStringLiteral("食品飲料"), shown));
        // The name shown was 食品, but the file now says 食品飲料, so the rename finds nothing to change
        // and returns false. That this desk sees the new name at once also shows that the other's
        // write was already committed.
        QVERIFY(!here.renameGroup(QStringLiteral("1"), QStringLiteral("吃的"), shown)); // not over the other's
        QCOMPARE(here.groupName(QStringLiteral("1"))->toString(), QStringLiteral("食品飲料"));

        // A product filed under the category by the other desk keeps it from being deleted.
        execSql(*other, "insert into PRODUCT (PROD_ID, PD_ITEMID) values ('Z1', 'A02')");
        QCOMPARE(here.deleteCategory(QStringLiteral("A02")), CategoryWrites::CategoryDeletion::HasProducts);
        // The product has to go first, or the category could not be deleted by either desk.
        execSql(*other, "delete from PRODUCT where PROD_ID = 'Z1'");
        QCOMPARE(there.deleteCategory(QStringLiteral("A02")), CategoryWrites::CategoryDeletion::Deleted);
        QCOMPARE(here.deleteCategory(QStringLiteral("A02")), CategoryWrites::CategoryDeletion::Gone);

        // A group the other desk deleted is renamed by nobody.
        there.deleteGroup(QStringLiteral("1"));
        // The old name passed is the last one the group had, so the false comes from the missing
        // row and not from a name that differs.
        QVERIFY(!here.renameGroup(QStringLiteral("1"), QStringLiteral("吃的"), QStringLiteral("食品飲料")));
        QCOMPARE(here.groupName(QStringLiteral("1")), std::nullopt);
    }
};

// Sets up a core application without a GUI, so the test runs where there is no display. The moc
// file is included after it because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestProductRules)
#include "tst_productrules.moc"
