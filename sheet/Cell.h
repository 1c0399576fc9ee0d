#pragma once

#include <QDate>
#include <QString>

namespace prodmaster::sheet {

// One cell of a spreadsheet row as a file holds it. A CSV file has no types: every field that
// is not empty is Text, and the reader of the rows decides what a text means. An .xlsx file
// says what its cells are: Number for numbers (dates too: Excel keeps them as numbers of days,
// see dateOfSerial()), Text for shared, inline and formula strings, booleans ("TRUE", "FALSE")
// and errors ("#N/A").
struct Cell
{
    enum class Kind { Empty, Text, Number };

    Kind kind = Kind::Empty;
    // Text: the text. Number: the number as the file wrote it ("4710000000001", "1E+308"), so
    // that a code typed as a number can be taken as the digits it shows; empty for a number
    // given to a writer.
    QString text;
    double number = 0;

    static Cell ofText(QString text) { return text.isEmpty() ? Cell{} : Cell{Kind::Text, std::move(text), 0}; }
    static Cell ofNumber(double number, QString asWritten = {}) { return Cell{Kind::Number, std::move(asWritten), number}; }

    bool isEmpty() const { return kind == Kind::Empty; }
    bool operator==(const Cell &) const = default;
};

// The day of an Excel date serial (1900 date system, as Excel and LibreOffice write by
// default: 1 is 1900-01-01, with Excel's phantom 1900-02-29 at 60); an invalid date for a
// number that is not a day between 1900 and 9999. The fraction (the time of day) is dropped.
QDate dateOfSerial(double serial);

// Whether two numbers are the same as an .xlsx file keeps them. Ours now write the shortest
// digits that read back as the same double, but the earlier exports (and other programs)
// wrote 16 significant digits (Excel itself shows 15), so a double that needs all 17
// (0.1 + 0.2) comes back from such a file as its 16-digit neighbour (0.3). A comparison of a
// value read back with the one stored goes through this, so that a round trip changes nothing.
bool sameAsWritten(double a, double b);

} // namespace prodmaster::sheet
