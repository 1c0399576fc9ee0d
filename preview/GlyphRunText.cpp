#include "preview/GlyphRunText.h"

#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QString>

namespace prodmaster::preview {

namespace {

// Characters that Qt draws one glyph each, with the glyph's own advance, and that belong to
// the Latin, Han or common (punctuation, digits, symbols) scripts: every face a font picks for
// these scripts is checked to be the same. Marks, format and control characters, surrogates,
// kana, Bopomofo and the other scripts go through QPainter::drawText.
bool plainCharacter(char16_t c)
{
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF && c != 0xAD) || (c >= 0x2010 && c <= 0x2027)
           || (c >= 0x2030 && c <= 0x205E) || (c >= 0x2100 && c <= 0x26FF) || (c >= 0x2E80 && c <= 0x2FDF)
           || (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x303F) || (c >= 0x3200 && c <= 0x32FF)
           || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
           || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// Qt's text positions are fixed-point numbers of 1/64 pixel, made from a real by cutting off.
qint64 fixedFromReal(double value) { return qint64(value * 64); }

// (The weight is no sign: a face looked up for Han reports the weight it has, the others the
// weight asked for.)
bool sameFace(const QRawFont &a, const QRawFont &b)
{
    return a.isValid() && b.isValid() && a.familyName() == b.familyName() && a.styleName() == b.styleName()
           && a.style() == b.style() && a.pixelSize() == b.pixelSize();
}

} // namespace

bool GlyphRunText::setFont(const QFont &font, QPaintDevice *device)
{
    const QFont onDevice(font, device);
    // drawText takes a Chinese run of text from the face the font picks for Han, a Latin run
    // from the one for Latin, digits and punctuation from either.
    m_font = QRawFont::fromFont(onDevice, QFontDatabase::TraditionalChinese);
    if (!sameFace(m_font, QRawFont::fromFont(onDevice, QFontDatabase::Latin))
        || !sameFace(m_font, QRawFont::fromFont(onDevice, QFontDatabase::Any)))
        return false;
    // Kerning would move a glyph by its neighbour; this keeps every glyph's own advance.
    if (!m_font.fontTable("kern").isEmpty())
        return false;
    for (auto &page : m_entries)
        page.reset();
    m_glyphs.clear();
    m_positions.clear();
    return true;
}

GlyphRunText::Entry GlyphRunText::lookUp(char16_t c)
{
    auto &page = m_entries[c >> 8];
    if (!page)
        page = std::make_unique<std::array<Entry, 256>>();
    Entry &entry = (*page)[c & 0xFF];
    if (entry == 0) {
        const QChar ch(c);
        quint32 glyph = 0;
        int count = 1;
        QPointF advance;
        if (!plainCharacter(c) || !m_font.glyphIndexesForChars(&ch, 1, &glyph, &count) || count != 1 || glyph == 0
            || !m_font.advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::SeparateAdvances))
            entry = kMissing;
        else
            entry = kKnown | Entry(glyph) << 32 | quint32(qint32(qRound(advance.x() * 64)));
    }
    return entry;
}

double GlyphRunText::measure(const QString &text)
{
    m_measuredGlyphs.clear();
    m_measuredAdvances.clear();
    qint64 width = 0;
    for (const QChar ch : text) {
        const Entry entry = lookUp(ch.unicode());
        if (entry & kMissing)
            return -1;
        const qint32 advance = qint32(quint32(entry));
        m_measuredGlyphs.push_back(quint32(entry >> 32) & 0x3FFFFFFFu);
        m_measuredAdvances.push_back(advance);
        width += advance;
    }
    return double(width) / 64;
}

void GlyphRunText::place(double left, double baseline)
{
    qint64 x = fixedFromReal(left);
    const double y = double(fixedFromReal(baseline)) / 64;
    for (size_t i = 0; i < m_measuredGlyphs.size(); ++i) {
        m_glyphs.append(m_measuredGlyphs[i]);
        m_positions.append(QPointF(double(x) / 64, y));
        x += m_measuredAdvances[i];
    }
}

void GlyphRunText::draw(QPainter &painter)
{
    if (m_glyphs.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setGlyphIndexes(m_glyphs);
    run.setPositions(m_positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
    m_glyphs.clear();
    m_positions.clear();
}

} // namespace prodmaster::preview
