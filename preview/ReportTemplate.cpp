/*
 * Reads a report template, sections of "name = value" lines, into a ReportTemplate, and derives
 * the page layout and the list of fields from it; number formatting for its columns is here too.
 * parse() builds a table of sections whose setters write straight into the result, then passes
 * each setting to its setter. Checks that need the whole template, such as column widths against
 * the paper, wait until the last line is read. Whatever is refused ends in Parser::fail(), which
 * throws, so a half-read template is not returned.
 */
#include "preview/ReportTemplate.h"
#include "access/DatabaseError.h"
#include "access/RegularFile.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QRectF>
#include <QSet>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace prodmaster::access;

namespace prodmaster::preview {

namespace {

// The newest version accepted; a template that states a higher one is refused.
constexpr int formatVersion = 1;
// More digits after the point than a double holds would print noise, not the value.
constexpr int maxDecimals = 15;

// Checks single values and converts them. The file name and line are kept only to say where a
// refused value stands.
class Parser
{
public:
    Parser(QString fileName) : m_file(std::move(fileName)) {}

    [[noreturn]] void fail(const QString &what) const
    {
        const QString where = m_line > 0 ? QStringLiteral("第 %1 行：").arg(m_line) : QString();
        throw DatabaseError(QStringLiteral("報表範本「%1」有誤，%2%3").arg(QDir::toNativeSeparators(m_file), where, what));
    }

    double number(const QString &value, double min, double max) const
    {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // "nan" parses as a number and would slip past both range comparisons, so it is caught by
        // isfinite. The limits themselves are allowed.
        if (!ok || !std::isfinite(v) || v < min || v > max)
            fail(QStringLiteral("「%1」不是 %2 到 %3 之間的數字。").arg(value).arg(min).arg(max));
        return v;
    }

    bool yesNo(const QString &value) const
    {
        if (value == QLatin1String("yes"))
            return true;
        if (value == QLatin1String("no"))
            return false;
        fail(QStringLiteral("「%1」應為 yes 或 no。").arg(value));
    }

    QString fieldName(const QString &value) const
    {
        static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
        if (!name.match(value).hasMatch())
            fail(QStringLiteral("「%1」不是欄位名稱。").arg(value));
        // Names are held in upper case, so "price" and "Price" are one field when fieldsUsed()
        // drops duplicates.
        return value.toUpper();
    }

    QPageSize pageSize(const QString &value) const
    {
        static const std::map<QString, QPageSize::PageSizeId> named{
            {QStringLiteral("A3"), QPageSize::A3},         {QStringLiteral("A4"), QPageSize::A4},
            {QStringLiteral("A5"), QPageSize::A5},         {QStringLiteral("B4"), QPageSize::B4},
            {QStringLiteral("B5"), QPageSize::B5},         {QStringLiteral("LETTER"), QPageSize::Letter},
            {QStringLiteral("LEGAL"), QPageSize::Legal}};
        if (const auto it = named.find(value.toUpper()); it != named.end())
            return QPageSize(it->second);
        // A size of one's own is width then height in millimetres, each 50 to 2000: "100x150" is
        // 100 wide and 150 high. The "x" must be lower case, unlike the paper names, which match
        // in any case.
        const QStringList wh = value.split(QLatin1Char('x'));
        if (wh.size() != 2)
            fail(QStringLiteral("紙張「%1」應為 A4、A3、A5、B4、B5、Letter、Legal 或「寬x高」（公釐）。").arg(value));
        return QPageSize(QSizeF(number(wh[0].trimmed(), 50, 2000), number(wh[1].trimmed(), 50, 2000)),
                         QPageSize::Millimeter);
    }

    void setLine(int line) { m_line = line; }

private:
    QString m_file;
    int m_line = 0;
};

using Setter = std::function<void(const QString &value)>;

} // namespace

ReportTemplate ReportTemplate::parse(const QByteArray &text, const QString &fileName)
{
    Parser p(fileName);
    ReportTemplate t;
    int version = 0;
    // fromUtf8() puts the replacement character where bytes are not valid UTF-8, so finding one
    // means a wrong encoding. A file that really contains that character is refused as well.
    const QString textUtf8 = QString::fromUtf8(text);
    if (textUtf8.contains(QChar::ReplacementCharacter))
        p.fail(QStringLiteral("檔案不是 UTF-8 文字。"));

    // The keys of each section; a section that may appear once is refused a second time.
    ReportColumn *column = nullptr;
    // The setters refer to the band inside t, not to a copy, so they still reach it after bandKeys
    // has returned.
    const auto bandKeys = [&](ReportBand &band) {
        return std::map<QString, Setter>{
            {QStringLiteral("field"), [&](const QString &v) { band.field = p.fieldName(v); }},
            {QStringLiteral("text"), [&](const QString &v) { band.text = v; }},
            {QStringLiteral("empty-text"), [&](const QString &v) { band.emptyText = v; }},
            {QStringLiteral("font-size"), [&](const QString &v) { band.fontSize = p.number(v, 4, 72); }},
            {QStringLiteral("bold"), [&](const QString &v) { band.bold = p.yesNo(v); }}};
    };
    // Names here are matched exactly, case included. The [column] setters write through the column
    // pointer, which is set when a [column] heading is read; no setting can reach them earlier.
    std::map<QString, std::map<QString, Setter>> sections{
        {QStringLiteral("report"),
         {{QStringLiteral("version"),
           [&](const QString &v) {
               // Whole numbers only: "1.9" is no version this reader knows.
               static const QRegularExpression whole(QStringLiteral("^[0-9]{1,6}$"));
               // Six digits at most keep toInt() from overflowing. "0" is refused, which leaves 0
               // free to mean that no version was given.
               if (!whole.match(v).hasMatch() || v.toInt() < 1)
                   p.fail(QStringLiteral("格式版本「%1」應為整數，本程式認得的是 %2。").arg(v).arg(formatVersion));
               version = v.toInt();
               if (version > formatVersion)
                   p.fail(QStringLiteral("格式版本 %1 比本程式認得的（%2）新，請更新程式。").arg(version).arg(formatVersion));
           }}}},
        {QStringLiteral("page"),
         {{QStringLiteral("size"), [&](const QString &v) { t.pageSize = p.pageSize(v); }},
          {QStringLiteral("orientation"),
           [&](const QString &v) {
               if (v == QLatin1String("portrait"))
                   t.orientation = QPageLayout::Portrait;
               else if (v == QLatin1String("landscape"))
                   t.orientation = QPageLayout::Landscape;
               else
                   p.fail(QStringLiteral("方向「%1」應為 portrait 或 landscape。").arg(v));
           }},
          {QStringLiteral("margins"),
           [&](const QString &v) {
               // Several spaces between numbers count as one. "10 15 10 20" is left 10, top 15,
               // right 10, bottom 20.
               const QStringList parts = v.split(QLatin1Char(' '), Qt::SkipEmptyParts);
               if (parts.size() != 4)
                   p.fail(QStringLiteral("邊界應為四個數字（公釐）：左 上 右 下。"));
               t.margins = QMarginsF(p.number(parts[0], 0, 100), p.number(parts[1], 0, 100),
                                     p.number(parts[2], 0, 100), p.number(parts[3], 0, 100));
           }},
          {QStringLiteral("font"), [&](const QString &v) { t.font = v; }},
          {QStringLiteral("font-size"), [&](const QString &v) { t.fontSize = p.number(v, 4, 72); }},
          {QStringLiteral("line-spacing"), [&](const QString &v) { t.lineSpacing = p.number(v, 1, 5); }}}},
        {QStringLiteral("header"),
         {{QStringLiteral("title"), [&](const QString &v) { t.title = v; }},
          {QStringLiteral("title-size"), [&](const QString &v) { t.titleSize = p.number(v, 4, 72); }},
          {QStringLiteral("date"), [&](const QString &v) { t.dateText = v; }},
          {QStringLiteral("date-format"), [&](const QString &v) { t.dateFormat = v; }}}},
        {QStringLiteral("footer"), {{QStringLiteral("text"), [&](const QString &v) { t.footerText = v; }}}},
        {QStringLiteral("group"), bandKeys(t.group)},
        {QStringLiteral("category"), bandKeys(t.category)},
        {QStringLiteral("column"),
         {{QStringLiteral("field"), [&](const QString &v) { column->field = p.fieldName(v); }},
          {QStringLiteral("title"), [&](const QString &v) { column->title = v; }},
          {QStringLiteral("width"), [&](const QString &v) { column->width = p.number(v, 1, 1000); }},
          {QStringLiteral("align"),
           [&](const QString &v) {
               if (v == QLatin1String("left"))
                   column->align = Qt::AlignLeft;
               else if (v == QLatin1String("center"))
                   column->align = Qt::AlignHCenter;
               else if (v == QLatin1String("right"))
                   column->align = Qt::AlignRight;
               else
                   p.fail(QStringLiteral("對齊「%1」應為 left、center 或 right。").arg(v));
           }},
          {QStringLiteral("format"), [&](const QString &v) {
               // "#0", "#0.00", "#,##0.00", "#0.##": digits after the point (a '0' always
               // shown, a '#' only when not zero), thousands or not.
               static const QRegularExpression format(QStringLiteral("^[#,]*0(\\.(0*)(#*))?$"));
               const QRegularExpressionMatch m = format.match(v);
               // "#0." has a point with no digits after it: group 1 is then one character long and
               // the format is refused.
               if (!m.hasMatch() || (m.hasCaptured(1) && m.capturedLength(1) == 1))
                   p.fail(QStringLiteral("數字格式「%1」應如 #0、#0.00、#0.## 或 #,##0.00。").arg(v));
               // "#,##0.00" gives 2 shown and 2 in all, with grouping; "#0.0#" gives 1 and 2; "#0"
               // has no group to capture and gives 0 and 0.
               column->minDecimals = int(m.capturedLength(2));
               column->decimals = column->minDecimals + int(m.capturedLength(3));
               if (column->decimals > maxDecimals)
                   p.fail(QStringLiteral("數字格式「%1」的小數有 %2 位，最多 %3 位。")
                              .arg(v.size() > 40 ? v.left(40) + QStringLiteral("…") : v)
                              .arg(column->decimals)
                              .arg(maxDecimals));
               column->grouping = v.contains(QLatin1Char(','));
           }}}}};

    QString current;
    QSet<QString> seen;
    const QStringList lines = textUtf8.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // Set before anything on the line is looked at, so that setters called further down report
        // the right line.
        p.setLine(i + 1);
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // Comments take a whole line: in "title = A # B" the "# B" belongs to the title.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')))
                p.fail(QStringLiteral("區段標題「%1」少了「]」。").arg(trimmed));
            current = trimmed.mid(1, trimmed.size() - 2).trimmed();
            if (!sections.count(current))
                p.fail(QStringLiteral("不認得的區段「[%1]」。").arg(current));
            if (current == QLatin1String("column")) {
                // Every [column] heading starts a new column, in the order they will have in
                // t.columns. Appending may move the list's elements, so the pointer is taken
                // afresh each time.
                t.columns.append(ReportColumn());
                column = &t.columns.last();
            } else if (seen.contains(current)) {
                p.fail(QStringLiteral("區段「[%1]」重複。").arg(current));
            }
            seen.insert(current);
            continue;
        }
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        // Catches both a line without "=" (-1) and one without a name (0). The first "=" divides
        // the line, so "text = a=b" has the value "a=b".
        if (eq <= 0)
            p.fail(QStringLiteral("「%1」應為「名稱 = 值」。").arg(trimmed));
        if (current.isEmpty())
            p.fail(QStringLiteral("設定「%1」不在任何區段內。").arg(trimmed));
        const QString key = trimmed.left(eq).trimmed();
        const QString value = trimmed.mid(eq + 1).trimmed();
        auto &keys = sections.at(current);
        const auto it = keys.find(key);
        if (it == keys.end())
            p.fail(QStringLiteral("區段「[%1]」沒有「%2」這個設定。").arg(current, key));
        // A setting repeated within a section overwrites the earlier value. An empty value is
        // passed on too: texts take it, numbers refuse it.
        it->second(value);
    }
    // The checks from here on concern the template as a whole, so their messages name no line.
    p.setLine(0);

    if (version == 0)
        p.fail(QStringLiteral("缺少 [report] 區段的 version。"));
    for (const auto &[name, band] : {std::pair{QStringLiteral("group"), &t.group}, {QStringLiteral("category"), &t.category}})
        if (band->field.isEmpty() || band->text.isEmpty())
            p.fail(QStringLiteral("區段「[%1]」須有 field 與 text。").arg(name));
    if (t.columns.isEmpty())
        p.fail(QStringLiteral("至少要有一個 [column]。"));
    // A missing field has no line to point at, so the column is counted instead, from 1.
    for (int i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].field.isEmpty())
            p.fail(QStringLiteral("第 %1 個 [column] 沒有 field。").arg(i + 1));
    // Setters store band texts unchecked, so this is where a placeholder like "{foo bar}" is
    // refused.
    for (const QString &name : t.fieldsUsed())
        p.fieldName(name); // placeholders name fields too

    // Measured only now, because [page] may come after the columns. A4 upright with margins of 10
    // all round leaves 190 x 277 mm, so the column widths may add up to 190.
    const QSizeF page = t.pageLayout().paintRect(QPageLayout::Millimeter).size();
    double width = 0;
    for (const ReportColumn &c : t.columns)
        width += c.width;
    if (page.width() < 20 || page.height() < 40)
        p.fail(QStringLiteral("扣除邊界後的紙張太小。"));
    // The 0.01 mm allows for rounding in the sum of widths, so columns that fill the paper exactly
    // are not refused.
    if (width > page.width() + 0.01)
        p.fail(QStringLiteral("欄寬合計 %1 公釐，超過可列印的寬度 %2 公釐。")
                   .arg(width, 0, 'f', 1)
                   .arg(page.width(), 0, 'f', 1));
    return t;
}

ReportTemplate ReportTemplate::load(const QString &path)
{
    // A regular file of a template's size only: a FIFO or /dev/zero named as the template
    // would block or never end.
    RegularFile file(path, fileLimit::reportTemplate, QStringLiteral("報表範本"));
    return parse(file.readAll(), path);
}

QPageLayout ReportTemplate::pageLayout() const
{
    return QPageLayout(pageSize, orientation, margins, QPageLayout::Millimeter);
}

// Lists each field once, in order of first use: group, category, then columns. Of the texts, only
// those of the two bands are searched for placeholders.
QStringList ReportTemplate::fieldsUsed() const
{
    QStringList names;
    const auto add = [&](const QString &name) {
        // An empty pair of braces gives an empty name, which is dropped here.
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    };
    for (const ReportBand *band : {&group, &category}) {
        add(band->field);
        for (const QString &n : placeholders(band->text) + placeholders(band->emptyText))
            add(n.toUpper());
    }
    for (const ReportColumn &c : columns)
        add(c.field);
    return names;
}

QStringList placeholders(const QString &text)
{
    // Braces cannot nest: "{a{b}" yields only "b". Repeated names are kept, and fieldsUsed()
    // removes them.
    static const QRegularExpression ph(QStringLiteral("\\{([^{}]*)\\}"));
    QStringList names;
    for (const QRegularExpressionMatch &m : ph.globalMatch(text))
        names << m.captured(1);
    return names;
}

QString formatNumber(double value, int decimals, bool grouping, int minDecimals)
{
    // Negative decimals mean no fixed number of places; grouping and minDecimals have no effect on
    // this path.
    if (decimals < 0)
        return QString::number(value, 'g', QLocale::FloatingPointShortest); // reads back as the same number
    decimals = std::min(decimals, maxDecimals);
    const double scale = std::pow(10.0, decimals);
    // Half away from zero, as the suite's other reports round. A value this large has no
    // digits after the point left to round (and scaling it up could overflow to infinity).
    double rounded = value;
    // With 2 decimals, 0.125 becomes 12.5, rounds to 13 and ends as 0.13; -0.125 ends as -0.13.
    if (std::abs(value * scale) < 0x1p52)
        rounded = std::round(value * scale) / scale;
    if (rounded == 0)
        rounded = 0; // no "-0.00"
    QString s = QString::number(rounded, 'f', decimals);
    if (minDecimals >= 0 && minDecimals < decimals) {
        // Zeros are cut only down to minDecimals: with 3 and 1, "2.500" keeps 3 characters and
        // becomes "2.5". With 2 and 0, "10.00" keeps "10." and then loses the point, so zeros
        // before the point are not touched. A negative minDecimals cuts nothing.
        qsizetype keep = s.size() - (decimals - minDecimals);
        while (s.size() > keep && s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (!grouping)
        return s;
    const bool negative = s.startsWith(QLatin1Char('-'));
    qsizetype point = s.indexOf(QLatin1Char('.'));
    if (point < 0)
        point = s.size();
    // Works from the point leftwards, so an insertion does not shift the places still to come:
    // "-1234567.50" gets commas at 5 and 2 and becomes "-1,234,567.50". The limit of 1 for
    // negative numbers keeps "-123" from becoming "-,123".
    for (qsizetype at = point - 3; at > (negative ? 1 : 0); at -= 3)
        s.insert(at, QLatin1Char(','));
    return s;
}

} // namespace prodmaster::preview
