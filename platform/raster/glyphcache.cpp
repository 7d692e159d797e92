// SPDX-License-Identifier: MIT
#include "glyphcache.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace platform {

// Turns a character into runs by drawing it on a transparent scratch image and scanning that for
// opaque pixels. The constructor passes its font through plain() first, so measuring and drawing
// use the same settings. render() stores nothing itself: glyph() keeps the result.
QFont GlyphCache::plain(QFont font)
{
    font.setStyleStrategy(QFont::NoAntialias);
    font.setKerning(false);
    return font;
}

GlyphCache::Glyph GlyphCache::render(char32_t c) const
{
    const QString text = QString::fromUcs4(&c, 1);
    Glyph glyph;
    glyph.advance = m_metrics.horizontalAdvance(text);
    const int pad = m_metrics.height();
    // The cell's corner sits at (pad, pad), so ink outside the cell is caught too. With height 16
    // and advance 9 the mask is 57 by 48, and ink at x 15 gets dx -1.
    QImage mask(glyph.advance + 3 * pad, 3 * pad, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(m_font);
        painter.setPen(Qt::black);
        painter.drawText(pad, pad + m_metrics.ascent(), text);
    }
    for (int y = 0; y < mask.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < mask.width();) {
            if (qAlpha(line[x]) < 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < mask.width() && qAlpha(line[x]) >= 128)
                ++x;
            glyph.runs.push_back({ start - pad, y - pad, x - start });
        }
    }
    glyph.visibleRuns = static_cast<std::size_t>(
        std::find_if(glyph.runs.begin(), glyph.runs.end(), [](const Run &r) { return r.dy >= 0; })
        - glyph.runs.begin());
    // The box starts at zeros, so left never exceeds 0.
    for (std::size_t i = glyph.visibleRuns; i < glyph.runs.size(); ++i) {
        const Run &run = glyph.runs[i];
        glyph.left = std::min(glyph.left, run.dx);
        glyph.right = std::max(glyph.right, run.dx + run.length);
        glyph.bottom = std::max(glyph.bottom, run.dy + 1);
    }
    return glyph;
}

} // namespace platform
