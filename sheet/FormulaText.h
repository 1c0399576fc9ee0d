#pragma once

#include <QStringView>

namespace prodmaster::sheet {

// A spreadsheet program that opens a CSV file takes a field beginning with = + - @ (or a tab
// or a carriage return before one) for a formula, and runs it: a product name
// "=HYPERLINK(...)" would. Such a text is written with an apostrophe before it, which keeps it
// text there, and read back without it. A text that begins with an apostrophe before such a
// text gets one more, so that every text reads back as it was written.
inline bool needsTextMark(QStringView text)
{
    while (!text.isEmpty() && text.front() == u'\'')
        text = text.mid(1);
    return !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
}

} // namespace prodmaster::sheet
