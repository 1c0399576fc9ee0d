#pragma once

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QVector>

namespace prodmaster::preview {

// A report template: the page, the header and footer, the two grouping bands and the columns
// of a grouped list. The file format is described in rtm/RTM_FORMAT.txt.

struct ReportColumn
{
    QString field;
    QString title;
    double width = 20; // millimetres
    Qt::Alignment align = Qt::AlignLeft;
    int decimals = -1;     // numbers: most digits after the point; -1 = as the value comes
    int minDecimals = -1;  // numbers: digits after the point always shown ("#0.0#": 1 of 2)
    bool grouping = false; // numbers: thousands separated by ','
};

struct ReportBand
{
    QString field;     // a new band starts where this field's value changes
    QString text;      // with {FIELD} placeholders
    QString emptyText; // instead of `text` when the field is empty or null
    double fontSize = 10; // points
    bool bold = true;
};

struct ReportTemplate
{
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{10, 10, 10, 10}; // millimetres: left, top, right, bottom
    QString font;                      // first choice; the Ming faces follow as fallbacks
    double fontSize = 9;               // points, product rows and column titles
    double lineSpacing = 1.5;          // row height as a multiple of the font size

    QString title;
    double titleSize = 14;
    QString dateText = QStringLiteral("{date}"); // page header, right; {date} is the print date
    QString dateFormat = QStringLiteral("yyyy/MM/dd");
    QString footerText = QStringLiteral("{page} / {pages}");

    ReportBand group;
    ReportBand category;
    QVector<ReportColumn> columns;

    // Throws DatabaseError (Traditional Chinese, with the file name and line) on anything the
    // format does not allow, so that a mistake in a template is found at once, not printed.
    static ReportTemplate parse(const QByteArray &text, const QString &fileName);
    static ReportTemplate load(const QString &path);

    QPageLayout pageLayout() const;
    // Every field the report reads, in the order first named.
    QStringList fieldsUsed() const;
};

// "{NAME}" placeholders of a text, in order.
QStringList placeholders(const QString &text);

// A number as a column's format gives it: rounded half away from zero to `decimals` digits,
// trailing zeros dropped down to `minDecimals`, thousands separated by ',' when `grouping`.
QString formatNumber(double value, int decimals, bool grouping, int minDecimals = -1);

} // namespace prodmaster::preview
