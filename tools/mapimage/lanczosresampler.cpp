// SPDX-License-Identifier: MIT
#include "lanczosresampler.h"

#include "geoframe.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>

LanczosResampler::LanczosResampler(int lobes)
    : m_lobes(lobes)
{}

double LanczosResampler::kernel(double x) const
{
    if (x == 0.0)
        return 1.0;
    if (std::abs(x) >= m_lobes)
        return 0.0;
    const double px = std::numbers::pi * x;
    return m_lobes * std::sin(px) * std::sin(px / m_lobes) / (px * px);
}

LanczosResampler::Taps LanczosResampler::tapsAround(double position) const
{
    Taps taps;
    taps.first = int(std::floor(position)) - m_lobes + 1;
    double sum = 0.0;
    for (int i = 0; i < 2 * m_lobes; ++i) {
        const double w = kernel(position - (taps.first + i));
        taps.weights.push_back(w);
        sum += w;
    }
    // The frame is upscaled, so the kernel is not stretched; normalising keeps flat areas flat.
    for (double &w : taps.weights)
        w /= sum;
    return taps;
}

std::vector<Rgb8> LanczosResampler::resample(const QImage &globe, const GeoFrame &frame) const
{
    const QImage source = globe.convertToFormat(QImage::Format_RGB888);
    const int sw = source.width();
    const int sh = source.height();

    // Source pixel centres sit at half-integer positions, hence the -0.5.
    std::vector<Taps> columnTaps;
    for (int c = 0; c < frame.width(); ++c) {
        const double lon = frame.longitudeAtColumnCentre(c);
        columnTaps.push_back(tapsAround((lon + 180.0) / 360.0 * sw - 0.5));
    }
    std::vector<Taps> rowTaps;
    for (int r = 0; r < frame.height(); ++r) {
        const double lat = frame.latitudeAtRowCentre(r);
        rowTaps.push_back(tapsAround((90.0 - lat) / 180.0 * sh - 0.5));
    }

    std::vector<Rgb8> out;
    out.reserve(std::size_t(frame.width()) * frame.height());
    for (int r = 0; r < frame.height(); ++r) {
        const Taps &rt = rowTaps[r];
        for (int c = 0; c < frame.width(); ++c) {
            const Taps &ct = columnTaps[c];
            double acc[3] = { 0.0, 0.0, 0.0 };
            for (std::size_t j = 0; j < rt.weights.size(); ++j) {
                // Beyond a pole the globe has no data; repeating the edge row is good enough.
                const int y = std::clamp(rt.first + int(j), 0, sh - 1);
                const uchar *line = source.constScanLine(y);
                for (std::size_t i = 0; i < ct.weights.size(); ++i) {
                    // Longitude wraps around the date line.
                    const int x = ((ct.first + int(i)) % sw + sw) % sw;
                    const double w = rt.weights[j] * ct.weights[i];
                    acc[0] += w * line[3 * x];
                    acc[1] += w * line[3 * x + 1];
                    acc[2] += w * line[3 * x + 2];
                }
            }
            // Lanczos overshoots at sharp coasts; clamping keeps the ringing within 8 bits.
            auto toByte
                = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
            out.push_back(Rgb8 { toByte(acc[0]), toByte(acc[1]), toByte(acc[2]) });
        }
    }
    return out;
}
