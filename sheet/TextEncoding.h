#pragma once

#include <QString>

namespace prodmaster::sheet {

// The encodings of the CSV files the program reads and writes. An .xlsx file is always UTF-8
// inside.
enum class TextEncoding {
    Detect, // reading only: UTF-8 when the whole file is valid UTF-8, otherwise Big5
    Utf8,   // written with a byte-order mark (so spreadsheet programs take it as UTF-8); read with or without
    Big5,   // code page 950, as the database stores text
};

// "UTF-8", "Big5" (for messages and choices).
QString encodingName(TextEncoding encoding);

} // namespace prodmaster::sheet
