// SPDX-License-Identifier: MIT
#include "palettequantiser.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace {

// Upper bound on the work in refine(), which otherwise stops as soon as a round leaves the
// assignment unchanged.
constexpr int MaxRefineRounds = 60;

// Lets the median cut loop over the three Oklab axes by number: 0 is l, 1 is a, and other values
// give b.
double channel(const oklab::Lab &lab, int axis)
{
    return axis == 0 ? lab.l : axis == 1 ? lab.a : lab.b;
}

} // namespace

PaletteQuantiser::PaletteQuantiser(int colours, Rgb8 brightest)
    : m_colours(colours)
    , m_brightest(brightest)
{}

Rgb8 PaletteQuantiser::capped(Rgb8 colour) const
{
    // Each channel is limited on its own, so with a limit of 249, 252, 252 the colour 255, 100, 0
    // becomes 249, 100, 0: only the channel above its limit changes.
    return Rgb8 { std::min(colour.r, m_brightest.r), std::min(colour.g, m_brightest.g),
        std::min(colour.b, m_brightest.b) };
}

// Yields one sample per distinct capped colour, weighted by its pixel count, so the later steps
// cost time per colour and not per pixel while their means and errors still count pixels.
std::vector<PaletteQuantiser::Sample> PaletteQuantiser::histogram(
    const std::vector<Rgb8> &pixels) const
{
    // Capping the pixels themselves (not only the table) means every pixel colour is a valid
    // table entry, which the settling step relies on. A std::map keeps the order reproducible.
    std::map<std::uint32_t, double> counts;
    for (const Rgb8 &p : pixels)
        counts[capped(p).packed()] += 1.0;
    std::vector<Sample> samples;
    samples.reserve(counts.size());
    for (const auto &[packed, count] : counts) {
        // Undoes Rgb8::packed(): the narrowing casts drop the higher bits, so 0x102030 comes apart
        // into 0x10, 0x20 and 0x30.
        const Rgb8 rgb { std::uint8_t(packed >> 16), std::uint8_t(packed >> 8),
            std::uint8_t(packed) };
        samples.push_back(Sample { rgb, oklab::fromRgb(rgb), count });
    }
    return samples;
}

// Takes the samples by value because it sorts them in place. The boxes are half-open ranges that
// together cover the array without overlap, and a split reorders only its own range, so the other
// boxes stay valid. The result has fewer than m_colours centres when the distinct colours run out.
std::vector<oklab::Lab> PaletteQuantiser::medianCut(std::vector<Sample> samples) const
{
    struct Box
    {
        std::size_t begin;
        std::size_t end;
        double error;
    };
    // Weighted squared distance of a range from its own mean, computed per axis as sum(w*v*v) -
    // sum(w*v)^2 / sum(w). Values 1 and 3 with weight 1 give 10 - 16 / 2 = 2, the same as 1 + 1
    // around the mean 2. The range must not be empty, or the division is by zero.
    auto boxError = [&samples](std::size_t begin, std::size_t end) {
        double w = 0.0;
        std::array<double, 3> s {}, s2 {};
        for (std::size_t i = begin; i < end; ++i) {
            w += samples[i].weight;
            for (int axis = 0; axis < 3; ++axis) {
                const double v = channel(samples[i].lab, axis);
                s[axis] += samples[i].weight * v;
                s2[axis] += samples[i].weight * v * v;
            }
        }
        double e = 0.0;
        for (int axis = 0; axis < 3; ++axis)
            e += s2[axis] - s[axis] * s[axis] / w;
        return e;
    };

    std::vector<Box> boxes { Box { 0, samples.size(), boxError(0, samples.size()) } };
    while (int(boxes.size()) < m_colours) {
        // Split the box that costs the most error; a single-colour box cannot be split.
        auto worst = boxes.end();
        for (auto it = boxes.begin(); it != boxes.end(); ++it) {
            if (it->end - it->begin >= 2 && (worst == boxes.end() || it->error > worst->error))
                worst = it;
        }
        // Each box is down to a single colour, so there are fewer distinct colours than table
        // entries; settle() ends up throwing for such a picture.
        if (worst == boxes.end())
            break;
        const std::size_t begin = worst->begin;
        const std::size_t end = worst->end;

        // Try each axis and keep the cut that leaves the least error in the two halves.
        double bestError = std::numeric_limits<double>::max();
        int bestAxis = 0;
        std::size_t bestCut = begin + 1;
        for (int axis = 0; axis < 3; ++axis) {
            std::sort(samples.begin() + std::ptrdiff_t(begin),
                samples.begin() + std::ptrdiff_t(end), [axis](const Sample &x, const Sample &y) {
                    return channel(x.lab, axis) < channel(y.lab, axis);
                });
            const std::size_t n = end - begin;
            // Running totals, where entry i covers the first i samples of the box, so both halves
            // of a cut follow by subtraction without another pass. Weights 2, 1, 4 give 0, 2, 3,
            // 7; cut 2 then has 3 on the left and 7 - 3 = 4 on the right.
            std::vector<double> w(n + 1, 0.0);
            std::vector<std::array<double, 3>> s(n + 1), s2(n + 1);
            s[0] = s2[0] = {};
            for (std::size_t i = 0; i < n; ++i) {
                const Sample &x = samples[begin + i];
                w[i + 1] = w[i] + x.weight;
                for (int k = 0; k < 3; ++k) {
                    const double v = channel(x.lab, k);
                    s[i + 1][k] = s[i][k] + x.weight * v;
                    s2[i + 1][k] = s2[i][k] + x.weight * v * v;
                }
            }
            // Cuts run from 1 to n - 1 so that both halves hold a sample and neither weight used
            // as a divisor is zero.
            for (std::size_t cut = 1; cut < n; ++cut) {
                double e = 0.0;
                // The sort follows one axis, but the error of a cut counts all three.
                for (int k = 0; k < 3; ++k) {
                    const double ls = s[cut][k];
                    const double rs = s[n][k] - ls;
                    e += s2[cut][k] - ls * ls / w[cut];
                    e += (s2[n][k] - s2[cut][k]) - rs * rs / (w[n] - w[cut]);
                }
                if (e < bestError) {
                    bestError = e;
                    bestAxis = axis;
                    bestCut = begin + cut;
                }
            }
        }
        // The trials leave the range sorted by the last axis, while bestCut is a position in the
        // order of bestAxis, so that order has to be restored before the range is divided.
        std::sort(samples.begin() + std::ptrdiff_t(begin), samples.begin() + std::ptrdiff_t(end),
            [bestAxis](const Sample &x, const Sample &y) {
                return channel(x.lab, bestAxis) < channel(y.lab, bestAxis);
            });
        *worst = Box { begin, bestCut, boxError(begin, bestCut) };
        // Appending can reallocate the vector and invalidate worst, so the old box must be
        // overwritten before this.
        boxes.push_back(Box { bestCut, end, boxError(bestCut, end) });
    }

    // A box becomes the pixel-weighted mean of its colours, which is the point with the least
    // squared error for that box.
    std::vector<oklab::Lab> centres;
    for (const Box &box : boxes) {
        double w = 0.0;
        oklab::Lab sum;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            w += samples[i].weight;
            sum.l += samples[i].weight * samples[i].lab.l;
            sum.a += samples[i].weight * samples[i].lab.a;
            sum.b += samples[i].weight * samples[i].lab.b;
        }
        centres.push_back(oklab::Lab { sum.l / w, sum.a / w, sum.b / w });
    }
    return centres;
}

// Gives, for each sample, the index of its closest centre in the caller's order, not in the sorted
// one. Needs at least one centre, otherwise the index stays -1. refine(), settle() and quantise()
// share it and so agree on ties.
std::vector<int> PaletteQuantiser::nearest(
    const std::vector<Sample> &samples, const std::vector<oklab::Lab> &centres)
{
    // Centres sorted by lightness let the search stop once the lightness gap alone is too big.
    std::vector<int> order(centres.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
        [&centres](int x, int y) { return centres[std::size_t(x)].l < centres[std::size_t(y)].l; });
    std::vector<double> lightness;
    for (int i : order)
        lightness.push_back(centres[std::size_t(i)].l);

    std::vector<int> result(samples.size());
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const oklab::Lab &lab = samples[s].lab;
        // First centre at least as light as the sample; the search goes up from here and then
        // down, meeting the smallest lightness gaps first on either side.
        const auto start
            = std::lower_bound(lightness.begin(), lightness.end(), lab.l) - lightness.begin();
        double best = std::numeric_limits<double>::max();
        int bestIndex = -1;
        auto consider = [&](std::ptrdiff_t k) {
            // k counts in lightness order; order turns it back into an index into centres.
            const int index = order[std::size_t(k)];
            const double d = oklab::distanceSquared(lab, centres[std::size_t(index)]);
            // Equal distances go to the lower index so the outcome does not depend on the scan.
            if (d < best || (d == best && index < bestIndex)) {
                best = d;
                bestIndex = index;
            }
        };
        const auto n = std::ptrdiff_t(order.size());
        // The squared lightness gap is a lower bound for the full distance, since the other two
        // axes only add to it. With best at 0.01, a gap of 0.2 gives 0.04 and ends the scan, as
        // later gaps are no smaller. A gap equal to best must go on, because a lower index might
        // still win the tie.
        for (std::ptrdiff_t k = start; k < n; ++k) {
            const double dl = lightness[std::size_t(k)] - lab.l;
            if (dl * dl > best)
                break;
            consider(k);
        }
        // Starts with the best distance of the upward scan, so it may stop at once.
        for (std::ptrdiff_t k = start - 1; k >= 0; --k) {
            const double dl = lab.l - lightness[std::size_t(k)];
            if (dl * dl > best)
                break;
            consider(k);
        }
        result[s] = bestIndex;
    }
    return result;
}

// Runs k-means on the centres in place: assign the samples, move each centre to the weighted mean
// of its samples, repeat. The number and order of the centres stay the same, which makes the
// assignments of two rounds comparable.
void PaletteQuantiser::refine(
    const std::vector<Sample> &samples, std::vector<oklab::Lab> &centres) const
{
    std::vector<int> previous;
    for (int round = 0; round < MaxRefineRounds; ++round) {
        const std::vector<int> assigned = nearest(samples, centres);
        // The same assignment would produce the same means again, so further rounds could not
        // change anything.
        if (assigned == previous)
            break;
        std::vector<double> w(centres.size(), 0.0);
        std::vector<oklab::Lab> sum(centres.size());
        for (std::size_t s = 0; s < samples.size(); ++s) {
            const auto k = std::size_t(assigned[s]);
            w[k] += samples[s].weight;
            sum[k].l += samples[s].weight * samples[s].lab.l;
            sum[k].a += samples[s].weight * samples[s].lab.a;
            sum[k].b += samples[s].weight * samples[s].lab.b;
        }
        for (std::size_t k = 0; k < centres.size(); ++k) {
            // An emptied centre keeps its place; settling drops or replaces it later.
            if (w[k] > 0.0)
                centres[k] = oklab::Lab { sum[k].l / w[k], sum[k].a / w[k], sum[k].b / w[k] };
        }
        previous = assigned;
    }
}

// Turns the centres into exactly m_colours 8-bit entries or throws. Throughout, present holds the
// packed colours of the current table, so it has to follow each entry that is dropped or added.
std::vector<Rgb8> PaletteQuantiser::settle(
    const std::vector<Sample> &samples, const std::vector<oklab::Lab> &centres) const
{
    std::vector<Rgb8> palette;
    std::set<std::uint32_t> present;
    for (const oklab::Lab &c : centres) {
        // A mean taken in Oklab may convert back to a colour above the limit, so it is capped
        // again. Centres that end up on the same bytes share one entry.
        const Rgb8 rgb = capped(oklab::toRgb(c));
        if (present.insert(rgb.packed()).second)
            palette.push_back(rgb);
    }

    // Rounding to 8 bits can merge or starve entries. Drop the unused ones and give the freed
    // slots to the worst-served pixels, one at a time: each added entry is an actual pixel
    // colour, so it is used, and the total error strictly falls, so this ends.
    for (;;) {
        // Darkest entry first: the table reads naturally, and sorting before assigning means
        // the final mapping sees the entries in the same order as this check did.
        std::sort(palette.begin(), palette.end(), [](const Rgb8 &x, const Rgb8 &y) {
            const double lx = oklab::fromRgb(x).l;
            const double ly = oklab::fromRgb(y).l;
            // Equal lightness falls back to the packed value, which keeps the order the same from
            // run to run.
            return lx != ly ? lx < ly : x.packed() < y.packed();
        });
        std::vector<oklab::Lab> labs;
        for (const Rgb8 &c : palette)
            labs.push_back(oklab::fromRgb(c));
        // Assigned afresh against the rounded entries, since rounding and capping can change which
        // one is nearest.
        const std::vector<int> assigned = nearest(samples, labs);

        std::vector<double> error(palette.size(), 0.0);
        std::vector<bool> used(palette.size(), false);
        for (std::size_t s = 0; s < samples.size(); ++s) {
            const auto k = std::size_t(assigned[s]);
            used[k] = true;
            error[k] += samples[s].weight * oklab::distanceSquared(samples[s].lab, labs[k]);
        }
        std::vector<Rgb8> kept;
        for (std::size_t k = 0; k < palette.size(); ++k) {
            if (used[k])
                kept.push_back(palette[k]);
            else
                present.erase(palette[k].packed());
        }
        // The table never grows beyond m_colours, so reaching that number here means nothing was
        // dropped in this pass, and the result is the sorted table just checked.
        if (int(kept.size()) == m_colours)
            return kept;
        if (int(kept.size()) > m_colours)
            throw std::logic_error("more colour table entries than asked for");

        // The entry is chosen by its total error, which counts pixels, but the sample within it by
        // distance alone, so a rare but badly matched colour can get the slot.
        const auto worst
            = std::size_t(std::max_element(error.begin(), error.end()) - error.begin());
        double farthest = 0.0;
        const Sample *pick = nullptr;
        for (std::size_t s = 0; s < samples.size(); ++s) {
            if (std::size_t(assigned[s]) != worst || present.count(samples[s].rgb.packed()))
                continue;
            const double d = oklab::distanceSquared(samples[s].lab, labs[worst]);
            if (d > farthest) {
                farthest = d;
                pick = &samples[s];
            }
        }
        // No pick means that even the worst entry has no error: each sample already matches its
        // entry exactly, and there is no further colour to add.
        if (!pick)
            throw std::runtime_error("the picture has fewer distinct colours than the table needs");
        kept.push_back(pick->rgb);
        present.insert(pick->rgb.packed());
        palette = std::move(kept);
    }
}

// Runs histogram, median cut, refinement and settling in that order, then maps the pixels through
// the finished table. Width and height are only recorded, so the caller has to pass width * height
// pixels in the row order the image needs.
IndexedImage PaletteQuantiser::quantise(
    const std::vector<Rgb8> &pixels, int width, int height) const
{
    const std::vector<Sample> samples = histogram(pixels);
    std::vector<oklab::Lab> centres = medianCut(samples);
    refine(samples, centres);
    std::vector<Rgb8> palette = settle(samples, centres);

    std::vector<oklab::Lab> labs;
    for (const Rgb8 &c : palette)
        labs.push_back(oklab::fromRgb(c));
    // settle() returns only the table. Repeating its last assignment with the same samples and
    // entries gives the same mapping, so the entries it found used are used here too.
    const std::vector<int> assigned = nearest(samples, labs);
    // Indices are stored in 8 bits, so the table may have at most 256 entries.
    std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
    for (std::size_t s = 0; s < samples.size(); ++s)
        indexOf[samples[s].rgb.packed()] = std::uint8_t(assigned[s]);

    IndexedImage image;
    image.width = width;
    image.height = height;
    image.palette = std::move(palette);
    image.indices.reserve(pixels.size());
    // The keys are capped colours, so each pixel is capped before the lookup; at() then finds it,
    // because histogram() went through the same pixels.
    for (const Rgb8 &p : pixels)
        image.indices.push_back(indexOf.at(capped(p).packed()));
    return image;
}
