// SPDX-License-Identifier: MIT
#pragma once

#include "indexedimage.h"
#include "oklab.h"
#include "rgb8.h"

#include <vector>

// Reduces a true-colour picture to a colour table of exactly `colours` distinct entries, every
// one of them used by some pixel. Variance-splitting median cut seeds the table, k-means refines
// it, both in Oklab; pixels map to their nearest entry without dithering, so wide even areas
// such as the sea stay calm instead of turning grainy.
class PaletteQuantiser
{
public:
    // No entry may exceed `brightest` in any channel, so pure-white marks drawn later on the map
    // always stand out, snow included.
    PaletteQuantiser(int colours, Rgb8 brightest);

    IndexedImage quantise(const std::vector<Rgb8> &pixels, int width, int height) const;

private:
    struct Sample
    {
        Rgb8 rgb;
        oklab::Lab lab;
        double weight = 0.0;
    };

    std::vector<Sample> histogram(const std::vector<Rgb8> &pixels) const;
    std::vector<oklab::Lab> medianCut(std::vector<Sample> samples) const;
    void refine(const std::vector<Sample> &samples, std::vector<oklab::Lab> &centres) const;
    std::vector<Rgb8> settle(
        const std::vector<Sample> &samples, const std::vector<oklab::Lab> &centres) const;
    Rgb8 capped(Rgb8 colour) const;

    static std::vector<int> nearest(
        const std::vector<Sample> &samples, const std::vector<oklab::Lab> &centres);

    int m_colours;
    Rgb8 m_brightest;
};
