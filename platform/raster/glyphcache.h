// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QtGlobal>

#include <array>
#include <unordered_map>
#include <vector>

namespace platform {

// Each character is rendered once, without antialiasing, into the runs of lit pixels of each of
// its rows, relative to the top-left corner of its cell; drawing a text then only sets those
// pixels, straight from a list of offsets where the glyph lies wholly inside the picture.
// Drawing a million place names stays cheap this way.
class GlyphCache
{
public:
    struct Run
    {
        int dx = 0;
        int dy = 0;
        int length = 0;
    };
    struct Glyph
    {
        int advance = 0;
        // Row by row from the top; those from visibleRuns on lie at or below the cell's top.
        std::vector<Run> runs;
        std::size_t visibleRuns = 0;
        // The box of the runs from visibleRuns on, relative to the cell's top-left corner.
        int left = 0, right = 0, bottom = 0;
        // The pixels of those runs as distances from the cell's corner in a picture whose rows
        // are pitch pixels apart, made for the pitch last drawn on.
        qsizetype pitch = -1;
        std::vector<qsizetype> offsets;

        const std::vector<qsizetype> &offsetsFor(qsizetype rowPitch)
        {
            if (pitch != rowPitch) {
                offsets.clear();
                for (std::size_t i = visibleRuns; i < runs.size(); ++i) {
                    for (int n = 0; n < runs[i].length; ++n)
                        offsets.push_back(runs[i].dy * rowPitch + runs[i].dx + n);
                }
                pitch = rowPitch;
            }
            return offsets;
        }
    };

    explicit GlyphCache(const QFont &font)
        : m_font(plain(font))
        , m_metrics(m_font)
    {}

    int height()
    {
        if (m_height < 0)
            m_height = m_metrics.height();
        return m_height;
    }

    Glyph &glyph(char32_t c)
    {
        if (c < m_latin1.size() && m_latin1[c])
            return *m_latin1[c];
        auto it = m_glyphs.find(c);
        if (it == m_glyphs.end())
            it = m_glyphs.emplace(c, render(c)).first;
        if (c < m_latin1.size())
            m_latin1[c] = &it->second;
        return it->second;
    }

    // A glyph made before, or nullptr; never makes one, so that threads may look up at once.
    const Glyph *find(char32_t c) const
    {
        if (c < m_latin1.size())
            return m_latin1[c];
        const auto it = m_glyphs.find(c);
        return it == m_glyphs.end() ? nullptr : &it->second;
    }

private:
    // Glyphs are drawn without antialiasing and placed by their own advances.
    static QFont plain(QFont font);
    Glyph render(char32_t c) const;

    QFont m_font;
    QFontMetrics m_metrics;
    int m_height = -1;
    std::unordered_map<char32_t, Glyph> m_glyphs;
    // The place names' characters, found without hashing.
    std::array<Glyph *, 256> m_latin1 {};
};

} // namespace platform
