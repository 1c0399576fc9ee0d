#pragma once

#include <QList>
#include <QPointF>
#include <QRawFont>

#include <array>
#include <memory>
#include <vector>

class QFont;
class QPaintDevice;
class QPainter;
class QString;

namespace prodmaster::preview {

// Short one-line texts of one font, placed one after another and drawn together as one glyph
// run. On a PDF page of a few hundred short texts this saves most of the time: QPainter's
// drawText lays every text out anew, and the PDF writer makes a text object of every call.
// A text is taken only when the font's own face holds each of its characters and none needs
// shaping (Latin, Han, CJK and general punctuation, symbols); it then gets the glyphs and the
// positions drawText gives it, so the page looks the same. Any other text is left to drawText.
class GlyphRunText
{
public:
    // The font as it is drawn on `device`. False when its face for Chinese text is not its
    // face for Latin text (a Latin-only first choice), or the face has kerning pairs: then
    // drawText places every text.
    bool setFont(const QFont &font, QPaintDevice *device);

    // The width of `text` in the device's pixels, as QFontMetricsF gives it, and the text kept
    // for place(); -1 when drawText must draw it.
    double measure(const QString &text);
    // Adds the text last measured with its left end at `left` on the baseline `baseline`.
    void place(double left, double baseline);
    bool isEmpty() const { return m_glyphs.isEmpty(); }
    // Draws what was placed, with the painter's pen, and starts anew.
    void draw(QPainter &painter);

private:
    // A character's glyph and advance, looked up once: 0 not yet, else kKnown | glyph << 32 |
    // advance in 1/64 pixel, or kMissing.
    using Entry = quint64;
    static constexpr Entry kKnown = Entry(1) << 62;
    static constexpr Entry kMissing = Entry(1) << 63;
    Entry lookUp(char16_t c);

    QRawFont m_font;
    std::array<std::unique_ptr<std::array<Entry, 256>>, 256> m_entries; // by the high byte, made when first used
    std::vector<quint32> m_measuredGlyphs;
    std::vector<qint32> m_measuredAdvances; // 1/64 pixel
    QList<quint32> m_glyphs;
    QList<QPointF> m_positions;
};

} // namespace prodmaster::preview
