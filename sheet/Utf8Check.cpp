/*
 * Walks the bytes one character at a time: the lead byte gives the length and the range of the
 * second byte, and i moves on only past a whole character.
 */
#include "sheet/Utf8Check.h"

namespace prodmaster::sheet::utf8 {

qsizetype validPrefix(const char *data, qsizetype size, bool *incompleteTail)
{
    const auto *s = reinterpret_cast<const unsigned char *>(data);
    if (incompleteTail)
        *incompleteTail = false;
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        // C0 and C1 are left out since they could only begin an overlong form of an ASCII
        // character.
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else
            return i;
        for (int k = 1; k < length; ++k) {
            // A wrong byte before the end is a fault, not a cut: E4 B8 at the end sets the flag,
            // E4 41 does not.
            if (i + k >= size) {
                if (incompleteTail)
                    *incompleteTail = true;
                return i;
            }
            const unsigned char b = s[i + k];
            if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
                return i;
        }
        i += length;
    }
    return size;
}

} // namespace prodmaster::sheet::utf8
