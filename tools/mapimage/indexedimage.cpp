// SPDX-License-Identifier: MIT
#include "indexedimage.h"

#include <set>

// Checks a finished picture against the limits the caller passes and returns the first fault
// found, so later checks can rely on earlier ones.
std::string IndexedImage::problem(int colours, Rgb8 brightest) const
{
    // The sign tests come first, so the product, computed as std::size_t, only sees positive
    // sizes.
    if (width <= 0 || height <= 0 || indices.size() != std::size_t(width) * height)
        return "pixel count does not match the size";
    if (palette.size() != std::size_t(colours))
        return "colour table has " + std::to_string(palette.size()) + " entries, not "
            + std::to_string(colours);
    std::set<std::uint32_t> distinct;
    for (const Rgb8 &c : palette) {
        if (c.r > brightest.r || c.g > brightest.g || c.b > brightest.b)
            return "colour table holds an entry brighter than the white marks allow";
        distinct.insert(c.packed());
    }
    // A set keeps one copy of each colour, so a smaller count means a repeat.
    if (distinct.size() != palette.size())
        return "colour table holds duplicate entries";
    std::vector<bool> used(palette.size(), false);
    for (std::uint8_t i : indices) {
        // This must precede the write to used, which has one slot per entry.
        if (i >= palette.size())
            return "pixel index outside the colour table";
        used[i] = true;
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i])
            return "colour table entry " + std::to_string(i) + " is never used";
    }
    return {};
}
