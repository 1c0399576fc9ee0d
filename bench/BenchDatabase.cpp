/*
 * Provides the product database a benchmark runs on, reusing the file when it already holds the
 * expected rows. ensureDatabase has isComplete count the rows of two categories, and calls
 * generate when the file is absent, unusable or of another size. generate creates the schema in a
 * side file, inserts rows built by RowMaker, has the server copy them when the large category
 * needs more, and renames the file last. The rows come from one fixed seed, so their content
 * depends on the order of the draws.
 */
#include "access/Big5Codec.h"
#include "access/Connection.h"
#include "access/DatabaseCreator.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "BenchDatabase.h"
#include "data/SchemaDefs.h"
#include "Measure.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <cmath>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>

using namespace prodmaster::access;
using namespace prodmaster::data;

namespace bench {

namespace {

// ---------------------------------------------------------------- values

const char *const brands[] = {"統一", "味全", "光泉", "義美", "黑松", "愛之味", "桂格", "金車", "維力", "泰山",
                              "聯華", "乖乖", "可口可樂", "舒潔", "白蘭", "花王", "獅王", "好來", "多芬", "立頓",
                              "雀巢", "波蜜", "福樂", "林鳳營", "親親", "旺旺", "華元", "掬水軒", "新東陽", "大同",
                              "台糖", "台鹽", "龜甲萬", "萬家香", "金蘭", "味王", "維大力", "古道", "生活", "御茶園"};
const char *const brandsEn[] = {"Uni-President", "Weichuan", "Kuang Chuan", "I-Mei", "Hey-Song", "AGV",
                                "Quaker", "King Car", "Wei Lih", "Taisun"};
const char *const items[] = {"鮮乳", "調味乳", "優酪乳", "麥香紅茶", "奶茶", "綠茶", "烏龍茶", "礦泉水", "運動飲料",
                             "果汁", "豆漿", "咖啡", "洋芋片", "蘇打餅乾", "夾心酥", "蛋捲", "米果", "牛肉麵",
                             "肉燥麵", "科學麵", "醬油", "沙拉油", "烏醋", "味精", "砂糖", "食鹽", "白米", "麵粉",
                             "花生醬", "肉鬆", "鮪魚罐頭", "玉米粒", "衛生紙", "面紙", "洗衣精", "洗碗精", "牙膏",
                             "牙刷", "洗髮乳", "沐浴乳", "香皂", "垃圾袋", "保鮮膜", "電池", "原子筆", "筆記本"};
const char *const itemsEn[] = {"Fresh Milk", "Black Tea", "Green Tea", "Mineral Water", "Potato Chips",
                               "Soda Crackers", "Instant Noodles", "Soy Sauce", "Toilet Paper", "Shampoo"};
const char *const variants[] = {"",     "",     "",     "原味", "巧克力", "草莓", "香草", "海苔", "辣味", "低糖",
                                "無糖", "減鹽", "家庭號", "經濟包", "特級", "清香", "濃醇", "檸檬", "蜂蜜",
                                "抹茶", "蔥燒", "紅燒", "炭烤", "椰子", "芒果"};
const char *const sizes[] = {"",      "",     "600ml", "1.5L", "2000ml", "330ml", "300g", "150g", "1kg",
                             "12入", "6入", "24罐", "3包",  "100抽",  "大",    "小",   "特大"};
const char *const promos[] = {"(中秋禮盒)", "【促銷】", "買一送一", "加量不加價", "新包裝", "限定版"};
// Indexed by the brand's position rather than drawn, so that a brand keeps one company name in all
// its rows.
const char *const companies[] = {"企業股份有限公司", "食品廠", "實業有限公司", "商行", "股份有限公司", "貿易行"};
const char *const units[] = {"個", "瓶", "包", "盒", "罐", "條", "組", "袋", "支", "箱"};
const char *const sentences[] = {"本產品採用嚴選原料製成，開封後請儘速食用。", "請置於陰涼乾燥處，避免陽光直射。",
                                 "內含過敏原：花生、牛奶、大豆。", "保存期限一年，有效日期請見包裝。",
                                 "本品經檢驗合格，請安心使用。", "兒童請在大人陪同下使用。"};
const char *const publishers[] = {"遠流出版", "天下文化", "聯經出版", "時報文化"};
const char *const authors[] = {"王小明", "陳大文", "林美華", "張志強"};
const char *const users[] = {"ADMIN", "MARY", "JOHN", "店長", "倉管"};

// N is deduced from the array, so an entry added to a pool is drawn without any other change.
// Entries have equal odds, and one listed several times comes up more often.
template <size_t N>
const char *pick(std::mt19937_64 &rng, const char *const (&pool)[N])
{
    return pool[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// One product's 106 values, in dataset order, as bound parameters: Big5 bytes cut at the
// column's width, qint32, double or null.
class RowMaker
{
public:
    // The fixed seed makes one build produce the same rows on every run. A draw added, removed or
    // moved in make changes the values of everything drawn after it.
    RowMaker() : m_rng(20240611)
    {
        // A column's position here is also its position in m_values and in the name list of
        // generate, which pairs names and values by index.
        for (size_t i = 0; i < schema::CDS_PRODUCT.size(); ++i)
            m_index.emplace(schema::CDS_PRODUCT[i].name, i);
        m_values.resize(schema::CDS_PRODUCT.size());
    }

    // Returns a reference to m_values, which the next call overwrites: bind or copy the values
    // before asking for another row.
    const std::vector<QVariant> &make(const QString &category, int number)
    {
        // Columns filled only by chance must start as null, or a row would keep the barcode or
        // description of the row before it.
        for (QVariant &v : m_values)
            v = QVariant();
        // Seven digits padded with zeros: category B01 and number 12 give B010000012. The
        // server-side copy in generate relies on this layout.
        const QString id = category + QStringLiteral("%1").arg(number, 7, 10, QLatin1Char('0'));
        // The index is kept, not just the name, because the provider columns are derived from it.
        const int brand = std::uniform_int_distribution<int>(0, std::size(brands) - 1)(m_rng);
        const QString brandName = QString::fromUtf8(brands[brand]);
        const QString item = QString::fromUtf8(pick(m_rng, items));
        const QString size = QString::fromUtf8(pick(m_rng, sizes));
        QString name = brandName + QString::fromUtf8(pick(m_rng, variants)) + item + size;
        if (chance(0.15))
            name += QString::fromUtf8(pick(m_rng, promos));
        if (chance(0.1))
            name += QStringLiteral(" ") + QString::fromUtf8(pick(m_rng, variants)) + QString::fromUtf8(pick(m_rng, items));
        const double cost = money(5, 800);
        // A whole amount 10 to 60 percent above cost: a cost of 100 gives a price from 110 to 160.
        // The other prices are fractions of it, so a price of 200 gives a VIP_PRICE of 190, a
        // P_PRICE of 180 and a CR_PRICE of 184.
        const double price = std::round(cost * uniform(1.1, 1.6));

        text("PROD_ID", id);
        if (chance(0.92))
            text("PROD_BARCODE", digits(13, "471"));
        text("PROD_NAME", name);
        text("UNITNAME", QString::fromUtf8(pick(m_rng, units)));
        integer("SAL_TAG", chance(0.9) ? 0 : 1);
        // The range starts below zero so that some rows carry a negative quantity.
        real("NOW_QTY", std::round(uniform(-5, 500)));
        real("STD_COST", cost);
        real("SALE_PRICE", price);
        real("PSALE_PRICE", price);
        real("VIP_PRICE", std::round(price * 0.95));
        real("P_PRICE", std::round(price * 0.9));
        real("CR_PRICE", std::round(price * 0.92));
        // Brand index 0 becomes P0001, and the name on the next line comes from the same index, so
        // code and name agree in every row.
        text("PROVIDER_ID", QStringLiteral("P%1").arg(brand + 1, 4, 10, QLatin1Char('0')));
        text("PROVIDER_NAME", brandName + QString::fromUtf8(companies[brand % std::size(companies)]));
        if (chance(0.8))
            text("PROD_SCALE", (size.isEmpty() ? QStringLiteral("500g") : size) + QStringLiteral("*%1").arg(int(uniform(1, 48))));
        text("PROD_SNAME", brandName + item);
        if (chance(0.4))
            text("PROD_ID2", digits(10, "2"));
        real("PACK1_QTY", chance(0.6) ? std::round(uniform(2, 24)) : 0.0);
        text("PACK1", QStringLiteral("盒"));
        if (chance(0.5))
            text("PACK1_BARCODE", digits(14, "1471"));
        // Quantity and unit are set together or both left null. The barcode is drawn inside, so
        // about 0.5 * 0.6 = 30 percent of the rows have one.
        if (chance(0.5)) {
            real("PACK2_QTY", std::round(uniform(12, 96)));
            text("PACK2", QStringLiteral("箱"));
            if (chance(0.6))
                text("PACK2_BARCODE", digits(14, "2471"));
        }
        text("PUT_IT", QStringLiteral("A-%1-%2").arg(int(uniform(1, 40)), 2, 10, QLatin1Char('0')).arg(int(uniform(1, 9))));
        text("IN_PACK", QString::fromUtf8(pick(m_rng, units)));
        text("SAL_PACK", QString::fromUtf8(pick(m_rng, units)));
        text("STOCK_QTY", QStringLiteral("Y"));
        real("FIRST_COST", cost);
        // Within 5 percent of the cost and rounded to two decimals: a cost of 100 gives 95.00 to
        // 105.00. The next line draws again, so the two averages usually differ.
        real("AVG_COST", std::round(cost * uniform(0.95, 1.05) * 100) / 100);
        real("MAVG_COST", std::round(cost * uniform(0.95, 1.05) * 100) / 100);
        integer("IN_TAG", 0);
        text("DEL_FLAG", chance(0.05) ? QStringLiteral("Y") : QStringLiteral("N"));
        if (chance(0.1))
            text("FLAG", QStringLiteral("1"));
        // The upper levels are prefixes of the category: B01 gives B, then B0, then B01 itself.
        text("HI_ITEMID", category.left(1));
        text("MID_ITEMID", category.left(2));
        text("PD_ITEMID", category);
        // These labels repeat the ones generate inserts into PROD_ITEM; change both places
        // together, or the product rows will disagree with the category table.
        text("PD_ITEMNAME", category == largeCategory ? QStringLiteral("食品雜貨") : QStringLiteral("日用百貨"));
        text("PD_CLASSID", QStringLiteral("0%1").arg(int(uniform(1, 9))));
        text("PD_CLASSNAME", QStringLiteral("一般"));
        text("CR_DATE", date(2015, 2023));
        if (chance(0.35))
            text("PHOTO_PATH", QStringLiteral("\\\\SERVER\\PHOTO\\%1\\%2.jpg").arg(category, id));
        if (chance(0.25)) {
            QString d;
            // One to three sentences, drawn independently, so one may repeat. text cuts the result
            // at the column's width.
            for (int n = int(uniform(1, 4)); n > 0; --n)
                d += QString::fromUtf8(pick(m_rng, sentences));
            text("DESCRIPTION", d);
        }
        integer("SAFE_DAY", int(uniform(0, 30)));
        integer("SAFE_QTY", int(uniform(0, 100)));
        real("BEFORE_QTY", std::round(uniform(0, 300)));
        if (chance(0.9))
            text("NEAR_INDATE", date(2023, 2024));
        if (chance(0.85))
            text("NEAR_SALDATE", date(2023, 2024));
        // The truncated draw is 0, 1 or 2, which gives A, B or C.
        text("ABC", QString(QChar(u'A' + int(uniform(0, 3)))));
        text("PT_CLASS", QStringLiteral("1"));
        text("BILL_CLASS", QStringLiteral("0"));
        integer("MAKE_POINT", int(uniform(0, 10)));
        text("SHOW_QTY", QStringLiteral("Y"));
        text("CHG_DATE", date(2022, 2024));
        text("CHG_USER", QString::fromUtf8(pick(m_rng, users)));
        text("TAX_KIND", chance(0.95) ? QStringLiteral("應稅") : QStringLiteral("免稅"));
        text("BUY_CLASS", QStringLiteral("1"));
        text("MS", QStringLiteral("N"));
        // Both dates or neither; the first falls in 2023 and the second in 2024, so the period
        // never ends before it starts.
        if (chance(0.3)) {
            text("INI_DATE", date(2023, 2023));
            text("END_DATE", date(2024, 2024));
        }
        if (chance(0.2))
            text("PUT_ID", QStringLiteral("S%1").arg(int(uniform(1, 99)), 3, 10, QLatin1Char('0')));
        text("P_PU", QStringLiteral("N"));
        text("CHG_TIME", QStringLiteral("%1:%2:%3")
                             .arg(int(uniform(8, 22)), 2, 10, QLatin1Char('0'))
                             .arg(int(uniform(0, 59)), 2, 10, QLatin1Char('0'))
                             .arg(int(uniform(0, 59)), 2, 10, QLatin1Char('0')));
        text("PRN_CODE_YN", QStringLiteral("Y"));
        text("P_PU2", QStringLiteral("N"));
        text("MEM_DISCOUNT", chance(0.7) ? QStringLiteral("Y") : QStringLiteral("N"));
        real("U_DIS", chance(0.8) ? 0.0 : std::round(uniform(1, 20)));
        if (chance(0.1))
            text("HEAD_NO", QStringLiteral("H%1").arg(int(uniform(1, 9999)), 6, 10, QLatin1Char('0')));
        text("WEB_SHOW", chance(0.3) ? QStringLiteral("Y") : QStringLiteral("N"));
        real("N_PRICE", price);
        real("P_PRICE2", std::round(price * 0.93));
        real("NET_COST", cost);
        real("ADD_COST", 0.0);
        real("PUT_FACE", std::round(uniform(1, 6)));
        real("PUT_X", std::round(uniform(1, 5)));
        real("PUT_Y", std::round(uniform(1, 4)));
        real("LEND_QTY", 0.0);
        real("FREE_TAX", 0.0);
        text("SEND_YN", QStringLiteral("N"));
        real("DE_RATE", chance(0.8) ? 0.0 : std::round(uniform(0, 5) * 10) / 10);
        real("ERN_RATE", 0.0);
        real("P_VALUE", std::round(price / 100));
        if (chance(0.2)) {
            // Seven places further on, wrapping around the 40 brands: index 35 gives 42 % 40 = 2,
            // hence P0003. The shift is no multiple of 40, so the second provider always differs
            // from the first. Code and name follow the same rule as for PROVIDER_ID, so a provider
            // looks the same in either column.
            const int other = (brand + 7) % std::size(brands);
            text("PROVIDER_ID2", QStringLiteral("P%1").arg(other + 1, 4, 10, QLatin1Char('0')));
            text("PROVIDER_NAME2", QString::fromUtf8(brands[other]) + QString::fromUtf8(companies[other % std::size(companies)]));
        }
        if (chance(0.6))
            real("HEA_TAX", 0.0);
        // Rounded to two decimals because subtracting binary fractions can leave a tiny remainder.
        real("DEF_PROFIT", std::round((price - cost) * 100) / 100);
        // Brand and item are drawn anew from the English pools, so they need not match PROD_NAME;
        // only the size is shared.
        if (chance(0.3))
            text("E_NAME", QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(pick(m_rng, brandsEn)),
                                                          QString::fromLatin1(pick(m_rng, itemsEn)), size));
        // About 3 percent of the rows get these columns, and RENDER is set in about a third of
        // those, so small categories may hold few or none.
        if (chance(0.03)) {
            text("PUBLISHER", QString::fromUtf8(pick(m_rng, publishers)));
            text("AUTHOR", QString::fromUtf8(pick(m_rng, authors)));
            if (chance(0.3))
                text("RENDER", QString::fromUtf8(pick(m_rng, authors)));
        }
        text("TAX_ITEM_NO", QStringLiteral("T1"));
        text("TAX_ITEM_NAME", QStringLiteral("營業稅"));
        text("POINT_YN", QStringLiteral("Y"));
        real("PR_VALUE", 1.0);
        if (chance(0.7))
            real("P_LTCOST", cost);
        text("STK_PRN", QStringLiteral("Y"));
        real("LOWER_PRICE", std::round(cost));
        real("P_LOWQTY", std::round(uniform(1, 12)));
        if (chance(0.6))
            real("LIMIT_DAY", std::round(uniform(7, 720)));
        // Set as a pair, so that neither column has a value without the other.
        if (chance(0.15)) {
            real("BUY_Q", std::round(uniform(2, 5)));
            real("BUY_G", 1.0);
        }
        if (chance(0.5))
            real("ADV_MON_DIS", 0.0);
        text("ADV_MON_DIS_YN", QStringLiteral("N"));
        text("HCOST_YN", QStringLiteral("N"));
        text("BRK_YN", chance(0.1) ? QStringLiteral("Y") : QStringLiteral("N"));
        if (chance(0.1))
            real("GIVE_QTY2", 0.0);
        if (chance(0.2))
            real("COLD_PACKQTY", std::round(uniform(6, 24)));
        return m_values;
    }

private:
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }
    // The upper bound is excluded and callers truncate with int(), so uniform(1, 9) ends as 1 to
    // 8. Where the last number is wanted the bound is raised, as 9.999 for the digit 9.
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_rng); }
    double money(double lo, double hi) { return std::round(uniform(lo, hi) * 100) / 100; }
    // The count includes the prefix: 13 with the prefix 471 adds ten random digits. No check digit
    // is worked out.
    QString digits(int count, const char *prefix)
    {
        QString s = QString::fromLatin1(prefix);
        while (s.size() < count)
            s += QChar(u'0' + int(uniform(0, 9.999)));
        return s;
    }
    // Both years are included: 2015 and 2023 draw from 2015 up to 2023.999, truncated. Days stop
    // at 28 so that the date exists in every month. The zero padding makes the text sort in date
    // order.
    QString date(int fromYear, int toYear)
    {
        return QStringLiteral("%1/%2/%3")
            .arg(int(uniform(fromYear, toYear + 0.999)))
            .arg(int(uniform(1, 12.999)), 2, 10, QLatin1Char('0'))
            .arg(int(uniform(1, 28.999)), 2, 10, QLatin1Char('0'));
    }
    // A name missing from CDS_PRODUCT throws, so a misspelt or renamed column stops the generation
    // instead of silently staying null.
    size_t column(const char *name) const
    {
        const auto it = m_index.find(name);
        if (it == m_index.end())
            throw DatabaseError(QStringLiteral("no column %1").arg(QString::fromLatin1(name)));
        return it->second;
    }
    void text(const char *name, const QString &value)
    {
        const size_t c = column(name);
        // Cut as the program cuts: at the width, never inside a character.
        m_values[c] = big5::cut(big5::encode(value), schema::CDS_PRODUCT[c].size);
    }
    void integer(const char *name, int value) { m_values[column(name)] = value; }
    void real(const char *name, double value) { m_values[column(name)] = value; }

    std::mt19937_64 m_rng;
    std::unordered_map<std::string, size_t> m_index;
    std::vector<QVariant> m_values;
};

// ---------------------------------------------------------------- files

int countRows(Connection &c, const QString &category)
{
    // The category is bound as a parameter, so one statement serves both counts.
    SqlQuery q(c);
    q.setSql(QStringLiteral("select count(*) from PRODUCT where PD_ITEMID = :A"));
    q.setParam(QStringLiteral("A"), category);
    return q.scalar().toInt();
}

// Both counts must match exactly, so a file made for another value of large is made again. A
// DatabaseError, whether from connecting or from counting, also means not complete. The connection
// is local and is destroyed before generate removes the file.
bool isComplete(const QString &path, int large)
{
    try {
        Connection c;
        connectTo(c, path);
        return countRows(c, largeCategory) == large && countRows(c, smallCategory) == smallRows;
    } catch (const DatabaseError &e) {
        std::printf("database: %s is not usable (%s); making it again\n", qPrintable(path), e.what());
        return false;
    }
}

void generate(const QString &path, const QString &schemaPath, int large)
{
    // Read before anything is removed: an exception here leaves the existing database in place.
    const SqlScript schema = SqlScript::fromFile(schemaPath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Made under another name and renamed when committed, so that a file under the final name
    // is always complete.
    const QString part = path + QStringLiteral(".part");
    // An interrupted run can leave a side file behind. The final name is cleared too, because
    // QFile::rename does not replace an existing file.
    QFile::remove(part);
    QFile::remove(path);

    Stopwatch watch;
    NewDatabase target;
    target.database = part;
    target.user = benchUser;
    createDatabase(target, {schema});
    const double schemaSeconds = watch.seconds();
    qint64 valueBytes = 0;
    {
        // The enclosing block destroys the connection and its queries before the file is renamed.
        Connection c;
        connectTo(c, part);

        // Both lists follow the order of CDS_PRODUCT, so entry k names the column, its marker and
        // the value at k in a RowMaker row.
        QStringList names, markers;
        for (const schema::FieldDef &f : schema::CDS_PRODUCT) {
            names << QString::fromLatin1(f.name);
            markers << QLatin1Char(':') + QString::fromLatin1(f.name);
        }
        SqlQuery categories(c);
        categories.setSql(QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values (:A, :B, 'B')"));
        for (const auto &[id, label] : {std::pair{largeCategory, QStringLiteral("食品雜貨")}, {smallCategory, QStringLiteral("日用百貨")}}) {
            categories.setParam(QStringLiteral("A"), id);
            categories.setParam(QStringLiteral("B"), label);
            categories.exec();
        }

        // One transaction spans all the rows inserted one by one, instead of a commit for each.
        Transaction transaction(c);
        SqlQuery insert(c);
        insert.setSql(QStringLiteral("insert into PRODUCT (%1) values (%2)").arg(names.join(u','), markers.join(u',')));
        RowMaker maker;
        // Runs on through the server-side copies, so the reported time and rate include them.
        const Stopwatch inserts;
        // A larger category is the usual one copied on the server (a million rows inserted one
        // by one would take most of an hour here).
        const int typed = std::min(large, largeRows);
        // Numbering starts at 1 in each category, while the one RowMaker goes on drawing, so the
        // small category's rows depend on how many came before.
        for (const auto &[category, count] : {std::pair{largeCategory, typed}, {smallCategory, smallRows}}) {
            for (int i = 1; i <= count; ++i) {
                const std::vector<QVariant> &values = maker.make(category, i);
                for (size_t k = 0; k < values.size(); ++k) {
                    insert.setParam(names[static_cast<qsizetype>(k)], values[k]);
                    const QVariant &v = values[k];
                    // An estimate of the data's size: text counts its encoded bytes, a number
                    // counts 8 and a null counts nothing.
                    if (!v.isNull())
                        valueBytes += v.typeId() == QMetaType::QByteArray ? v.toByteArray().size() : 8;
                }
                insert.exec(&transaction);
            }
        }
        // The copy statements below are not given this transaction, so the rows they read are
        // committed first.
        transaction.commit();
        // Only PROD_ID is replaced in the select list; a copied row repeats all the other values
        // of its source, barcodes included.
        QStringList copied = names;
        // Copy 0 is the inserted rows themselves. Were typed 20000 and large 50000, copy 1 would
        // add 20000 rows and copy 2 the last 10000. When large is no more than typed, nothing is
        // copied.
        for (qsizetype copy = 1; copy * typed < large; ++copy) {
            // PROD_ID is "B01" and seven digits, the first of them 0: the copy's number there.
            copied[names.indexOf(QStringLiteral("PROD_ID"))] =
                QStringLiteral("'%1' || '%2' || substring(PROD_ID from 5)").arg(largeCategory).arg(copy);
            SqlQuery replicate(c);
            // The bounds B010 and B011 keep the source to the inserted rows. Without them copy 2
            // would also read the rows of copy 1 and derive the same keys twice. The rows clause
            // shortens the last copy; with no order given, which rows that one takes is up to the
            // server, and only their number counts.
            replicate.setSql(QStringLiteral("insert into PRODUCT (%1) select %2 from PRODUCT where PD_ITEMID = :A "
                                            "and PROD_ID < '%3' and PROD_ID >= '%4' rows %5")
                                 .arg(names.join(u','), copied.join(u','), largeCategory + QStringLiteral("1"),
                                      largeCategory + QStringLiteral("0"))
                                 .arg(std::min(typed, large - int(copy) * typed)));
            replicate.setParam(QStringLiteral("A"), largeCategory);
            replicate.exec();
        }
        // The rate covers copied rows as well, but the average size divides by the inserted rows
        // alone, since copies add nothing to valueBytes.
        const double insertSeconds = inserts.seconds();
        std::printf("generate: schema %s, %d rows inserted (beyond %d, copied on the server) in %s (%.0f rows/s), "
                    "%.0f value bytes per row on average\n",
                    secs(schemaSeconds).c_str(), large + smallRows, largeRows, secs(insertSeconds).c_str(),
                    (large + smallRows) / insertSeconds, double(valueBytes) / (typed + smallRows));
    }
    // On failure the side file stays behind and the final name stays free, so the next run starts
    // the generation over.
    if (!QFile::rename(part, path))
        throw DatabaseError(QStringLiteral("cannot rename %1").arg(part));
    std::printf("generate: %s made in %s (file %s)\n", qPrintable(path), secs(watch.seconds()).c_str(),
                megabytes(double(QFileInfo(path).size())).c_str());
}

} // namespace

void connectTo(Connection &c, const QString &path)
{
    // All settings come before open, which takes no arguments and can learn the path and user only
    // from the connection.
    c.loadParamsOnConnect = false;
    c.params().set(QStringLiteral("Database"), path);
    c.params().set(QStringLiteral("User_Name"), benchUser);
    c.open();
}

// Only isComplete turns a DatabaseError into a fresh start; one thrown by generate goes on to the
// caller, and no database is then ready.
void ensureDatabase(const QString &path, const QString &schemaPath, int large)
{
    if (QFile::exists(path)) {
        Stopwatch watch;
        if (isComplete(path, large)) {
            std::printf("database: %s reused (%d + %d rows, checked in %s)\n", qPrintable(path), large, smallRows,
                        secs(watch.seconds()).c_str());
            return;
        }
    }
    generate(path, schemaPath, large);
}

} // namespace bench
