#pragma once

#include <QtGlobal>

namespace prodmaster::sheet::utf8 {

// How many bytes from `data` form whole, valid UTF-8 characters (shortest forms, no
// surrogates, up to U+10FFFF); `size` when all of them do. `*incompleteTail` is set when the
// first fault is a character that the end of the bytes cuts off.
qsizetype validPrefix(const char *data, qsizetype size, bool *incompleteTail = nullptr);

} // namespace prodmaster::sheet::utf8
