/*
 * Holds the field lists of the datasets as constant tables and finds datasets and fields by name.
 * Small helpers build the numbered rows, and inOrder checks each table during compilation and
 * strips the numbers, so a misnumbered table never reaches a running program. The finished tables
 * are gathered in allDataSets, which dataSets and findDataSet read; findField then searches
 * whichever field list the caller passes. Nothing is changed at run time.
 */
#include "data/SchemaDefs.h"

using namespace prodmaster::access;

namespace prodmaster::data {

namespace schema {

namespace {

// A field with its position in the dataset, so that the tables below can be checked
// at compile time: positions 1..N each exactly once, in order, and no name twice.
struct Numbered {
    int pos;
    FieldDef def;
};

constexpr bool Required = true;

constexpr Numbered text(int pos, const char *name, int size, const char *label,
                        bool required = false)
{
    // The braces fill FieldDef by position, so a change in the order of its members has to be
    // repeated in all three helpers.
    return {pos, {name, FieldKind::Text, size, label, required, false, nullptr}};
}

constexpr Numbered integer(int pos, const char *name, const char *label)
{
    // The width is 0 because inOrder rejects a width on anything but text. Only text() can mark a
    // field as required.
    return {pos, {name, FieldKind::Integer, 0, label, false, false, nullptr}};
}

constexpr Numbered real(int pos, const char *name, const char *label,
                        const char *displayFormat = nullptr)
{
    return {pos, {name, FieldKind::Float, 0, label, false, false, displayFormat}};
}

// Works on its own copy of the row, so it can wrap the result of any helper above.
constexpr Numbered calculated(Numbered f)
{
    f.def.calculated = true;
    return f;
}

constexpr bool sameName(const char *a, const char *b)
{
    // Comparing the bare pointers would compare addresses, not characters. Case counts here,
    // although findField ignores it: two names that differ only in case would pass the check, and
    // findField would return the first.
    return std::string_view(a) == std::string_view(b);
}

// Evaluated at compile time: a failed check throws, which makes the initialiser
// ill-formed and stops the build.
template <std::size_t N>
constexpr std::array<FieldDef, N> inOrder(const Numbered (&fields)[N])
{
    std::array<FieldDef, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const Numbered &f = fields[i];
        // Deleting the fourth row of a table leaves position 5 at index 3, where 4 is expected,
        // and the build stops. The rows after an inserted or deleted one therefore have to be
        // renumbered.
        if (f.pos != static_cast<int>(i) + 1)
            throw "field out of order";
        // Fails both ways: for a text field of width 0 and for a number with a width.
        if ((f.def.kind == FieldKind::Text) != (f.def.size > 0))
            throw "only text fields have a width";
        // Looks only at earlier rows, so each pair of names is compared once.
        for (std::size_t j = 0; j < i; ++j)
            if (sameName(fields[j].def.name, f.def.name))
                throw "field listed twice";
        out[i] = f.def;
    }
    return out;
}

} // namespace

constexpr std::array<FieldDef, 3> CDS_HIITEM = inOrder({
    text(1, "PD_GRPID", 10, "組別", Required),
    text(2, "PD_GRPNAME", 50, "組別名稱"),
    text(3, "TOP_ITEMID", 10, nullptr),
});

// Each table is checked on its own, so a name shared by several tables may differ in width:
// PD_ITEMNAME has 50 here and 20 in CDS_PRODUCT.
constexpr std::array<FieldDef, 3> CDS_ProdItem = inOrder({
    text(1, "PD_ITEMID", 10, "類別代號", Required),
    text(2, "PD_ITEMNAME", 50, "類別名稱"),
    text(3, "PD_GRPID", 10, "中類代號"),
});

// The count in the type has to match the number of rows, since inOrder returns an array of exactly
// that length. A field added at the end takes position 107 and needs the count here and the
// assertions below changed with it.
constexpr std::array<FieldDef, 106> CDS_PRODUCT = inOrder({
    text(1, "PROD_ID", 20, "商品編號", Required),
    text(2, "PROD_BARCODE", 20, "商品條碼"),
    text(3, "PROD_NAME", 50, "商品名稱"),
    text(4, "UNITNAME", 10, "基本單位"),
    integer(5, "SAL_TAG", "銷售管制"),
    real(6, "NOW_QTY", "現有數量"),
    real(7, "STD_COST", "進價"),
    real(8, "SALE_PRICE", "售價"),
    real(9, "PSALE_PRICE", "門市售價"),
    real(10, "VIP_PRICE", "會員售價"),
    real(11, "P_PRICE", "批價"),
    real(12, "CR_PRICE", "貸價"),
    text(13, "PROVIDER_ID", 10, "廠商代號"),
    text(14, "PROVIDER_NAME", 50, "廠商名稱"),
    text(15, "PROD_SCALE", 30, "商品規格"),
    text(16, "PROD_SNAME", 20, "商品簡稱"),
    text(17, "PROD_ID2", 20, "第二代碼"),
    real(18, "PACK1_QTY", "內包數量"),
    text(19, "PACK1", 10, "內包單位"),
    text(20, "PACK1_BARCODE", 20, "內包條碼"),
    real(21, "PACK2_QTY", "外包數量"),
    text(22, "PACK2", 10, "外包單位"),
    text(23, "PACK2_BARCODE", 20, "外包條碼"),
    text(24, "PUT_IT", 10, "儲位"),
    text(25, "IN_PACK", 10, "進貨單位"),
    text(26, "SAL_PACK", 10, "銷售單位"),
    text(27, "STOCK_QTY", 5, "扣庫存量"),
    real(28, "FIRST_COST", "期初成本"),
    real(29, "AVG_COST", "平均成本", "#0.00"),
    real(30, "MAVG_COST", "月平均成本"),
    integer(31, "IN_TAG", "進貨管制"),
    text(32, "DEL_FLAG", 5, "淘汰"),
    text(33, "FLAG", 10, nullptr),
    text(34, "HI_ITEMID", 10, "大類代號"),
    text(35, "MID_ITEMID", 10, "中類代號"),
    text(36, "PD_ITEMID", 10, "類別代號"),
    text(37, "PD_ITEMNAME", 20, "類別名稱"),
    text(38, "PD_CLASSID", 5, "屬性代號"),
    text(39, "PD_CLASSNAME", 10, "屬性"),
    text(40, "CR_DATE", 10, "建檔日期"),
    text(41, "PHOTO_PATH", 200, "圖檔路逕"),
    text(42, "DESCRIPTION", 200, "商品描述"),
    integer(43, "SAFE_DAY", "安全天數"),
    integer(44, "SAFE_QTY", "安全數量"),
    real(45, "BEFORE_QTY", "期初數量"),
    text(46, "NEAR_INDATE", 10, "最近進貨日"),
    text(47, "NEAR_SALDATE", 10, "最近銷售日"),
    text(48, "ABC", 5, "分組"),
    text(49, "PT_CLASS", 2, "盤點週期"),
    text(50, "BILL_CLASS", 1, "適用卷別"),
    integer(51, "MAKE_POINT", "採購比"),
    text(52, "SHOW_QTY", 5, "數量顯示"),
    text(53, "CHG_DATE", 10, "異動日期"),
    text(54, "CHG_USER", 10, "異動人員"),
    text(55, "TAX_KIND", 10, "稅別"),
    text(56, "BUY_CLASS", 10, nullptr),
    text(57, "MS", 1, nullptr),
    text(58, "INI_DATE", 10, nullptr),
    text(59, "END_DATE", 10, nullptr),
    text(60, "PUT_ID", 10, nullptr),
    text(61, "P_PU", 1, nullptr),
    text(62, "CHG_TIME", 10, nullptr),
    text(63, "PRN_CODE_YN", 1, nullptr),
    text(64, "P_PU2", 1, nullptr),
    text(65, "MEM_DISCOUNT", 1, nullptr),
    real(66, "U_DIS", nullptr),
    text(67, "HEAD_NO", 20, "賣頭代號"),
    text(68, "WEB_SHOW", 1, "WEB展示"),
    real(69, "N_PRICE", "一般價"),
    real(70, "P_PRICE2", "小批價"),
    real(71, "NET_COST", "淨成本"),
    real(72, "ADD_COST", "附加成本"),
    real(73, "PUT_FACE", "排面數"),
    real(74, "PUT_X", "層數"),
    real(75, "PUT_Y", "深數"),
    real(76, "LEND_QTY", "借貨數"),
    real(77, "FREE_TAX", "免稅額"),
    text(78, "SEND_YN", 1, "寄賣"),
    real(79, "DE_RATE", "損耗率"),
    real(80, "ERN_RATE", "佣金比率"),
    real(81, "P_VALUE", "點數"),
    text(82, "PROVIDER_ID2", 10, nullptr),
    text(83, "PROVIDER_NAME2", 50, nullptr),
    real(84, "HEA_TAX", "健康捐"),
    real(85, "DEF_PROFIT", "預估獲利"),
    text(86, "E_NAME", 200, "英文名稱"),
    text(87, "PUBLISHER", 50, "出版公司"),
    text(88, "AUTHOR", 50, "作者"),
    text(89, "RENDER", 20, "譯者"),
    text(90, "TAX_ITEM_NO", 10, "稅代號"),
    text(91, "TAX_ITEM_NAME", 30, "稅名稱"),
    text(92, "POINT_YN", 1, "點數累計"),
    real(93, "PR_VALUE", "分裝比例"),
    real(94, "P_LTCOST", nullptr),
    text(95, "STK_PRN", 1, "存貨分類印"),
    real(96, "LOWER_PRICE", "最低售價"),
    real(97, "P_LOWQTY", "最低訂量"),
    real(98, "LIMIT_DAY", "保存天數"),
    real(99, "BUY_Q", "買"),
    real(100, "BUY_G", "搭"),
    real(101, "ADV_MON_DIS", "月扣%"),
    text(102, "ADV_MON_DIS_YN", 1, "是否使用"),
    text(103, "HCOST_YN", 1, "退貨半價"),
    text(104, "BRK_YN", 1, "買斷"),
    real(105, "GIVE_QTY2", "贈量2"),
    real(106, "COLD_PACKQTY", "生鮮籃入數"),
});

static_assert(CDS_PRODUCT.size() == 106);
// inOrder cannot notice a field that was swapped for another with the same position. These checks
// pin at least the first and the last one.
static_assert(sameName(CDS_PRODUCT.front().name, "PROD_ID") && CDS_PRODUCT.front().required);
static_assert(sameName(CDS_PRODUCT.back().name, "COLD_PACKQTY"));

constexpr std::array<FieldDef, 3> CDS_Provider = inOrder({
    text(1, "PROVIDER_ID", 10, "廠商代號", Required),
    text(2, "PROVIDER_SNAME", 20, "公司簡稱"),
    text(3, "PROVIDER_NAME", 50, "廠商名稱"),
});

constexpr std::array<FieldDef, 2> CDS_Unit = inOrder({
    text(1, "UNIT_ID", 10, "單位", Required),
    text(2, "UNITNAME", 10, "單位說明"),
});

// SUB_AMT and the calculated SUB_AMT_V carry the same label, which is allowed because only names
// must be unique. Code that looks for a column has to go by name.
constexpr std::array<FieldDef, 16> BOM_LINES = inOrder({
    calculated(integer(1, "RECID", "序")),
    text(2, "PROD_ID", 20, nullptr, Required),
    text(3, "DE_PRODID", 20, "材料代號", Required),
    text(4, "DE_PRODNAME", 50, "材料名稱"),
    real(5, "DE_QTY", "數量"),
    text(6, "UNITNAME", 10, "單位"),
    real(7, "DE_COST", "成本"),
    real(8, "SUB_AMT", "小計"),
    text(9, "REMARK", 50, "備註"),
    calculated(real(10, "SUB_AMT_V", "小計")),
    text(11, "PD_ITEMID", 10, nullptr),
    text(12, "ITEM_CHG", 1, "同類替代"),
    text(13, "MASTERBILLID", 20, nullptr),
    text(14, "TEMPPRODID", 20, "子項品號"),
    real(15, "DIV_C", "採購比例"),
    text(16, "KEYINTIME", 20, nullptr),
});

constexpr std::array<FieldDef, 3> CDS_RateDef = inOrder({
    text(1, "RATE_ID", 2, "代號", Required),
    text(2, "RATE_NAME", 20, "費用名稱"),
    real(3, "RATE_PERS", "費用比例%", "0.00"),
});

// Repeats the first three fields of CDS_PRODUCT with the same names and widths, but with another
// label for the barcode. A width changed there has to be changed here by hand.
constexpr std::array<FieldDef, 3> CDS_SimpleProd = inOrder({
    text(1, "PROD_ID", 20, "商品編號", Required),
    text(2, "PROD_BARCODE", 20, "國際條碼"),
    text(3, "PROD_NAME", 50, "商品名稱"),
});

// The expressions name fields of BOM_LINES inside plain strings, which the compiler does not
// check, so renaming a field there means editing them too. A line with DE_QTY 2, DE_COST 30 and
// DIV_C 1.5 adds 2 * 30 / 1.5 = 40 to totalamt.
constexpr std::array<AggregateDef, 2> BOM_AGGREGATES = {{
    {"totalamt", "SUM(DE_QTY*DE_COST/DIV_C)", "#0.00"},
    {"totalqty", "sum(de_qty)", nullptr},
}};

namespace {

// A new table can be found by name only after it is entered here and the count is raised. The
// string is typed by hand and has to match what callers of findDataSet pass.
constexpr std::array<DataSetDef, 8> allDataSets = {{
    {"CDS_HIITEM", CDS_HIITEM},
    {"CDS_ProdItem", CDS_ProdItem},
    {"CDS_PRODUCT", CDS_PRODUCT},
    {"CDS_Provider", CDS_Provider},
    {"CDS_Unit", CDS_Unit},
    {"BOM_LINES", BOM_LINES},
    {"CDS_RateDef", CDS_RateDef},
    {"CDS_SimpleProd", CDS_SimpleProd},
}};

constexpr char upper(char c)
{
    // Folds only the letters a to z, independent of the locale; other bytes pass unchanged.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Equal lengths are settled first, so the loop can index both views by the size of one.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

} // namespace

std::span<const DataSetDef> dataSets()
{
    // The span refers to static storage, so callers may keep it for as long as the program runs.
    return allDataSets;
}

// Matches the exact case, unlike findField: "CDS_Unit" is found, "cds_unit" gives null.
const DataSetDef *findDataSet(std::string_view name)
{
    for (const DataSetDef &ds : allDataSets)
        if (name == ds.name)
            return &ds;
    return nullptr;
}

// Ignores case, so "de_qty" finds DE_QTY; an unknown name gives null. The result points into the
// caller's fields and is valid only as long as they are.
const FieldDef *findField(std::span<const FieldDef> fields, std::string_view name)
{
    for (const FieldDef &f : fields)
        if (equalsIgnoringCase(name, f.name))
            return &f;
    return nullptr;
}

} // namespace schema

} // namespace prodmaster::data
