// SPDX-License-Identifier: MIT
// mapimage: makes the map viewer's Europe picture from NASA's Blue Marble globe.
//
// Usage: mapimage SOURCE.jpg OUT.bmp
//
// SOURCE is a whole-globe equirectangular image (longitude -180..180, latitude 90..-90), such
// as usr/share/marble/data/maps/earth/bluemarble/bluemarble.jpg from Debian's marble-qt-data
// (2700 x 1350, NASA Blue Marble Next Generation, public domain); that folder of the package holds
// no higher-resolution tiles of the same map. OUT is an 800 x 536 8-bit BMP of 25 W..60 E,
// 72 N..34 N with a 256-entry colour table free of pure white.

#include "bmpwriter.h"
#include "geoframe.h"
#include "indexedimage.h"
#include "lanczosresampler.h"
#include "palettequantiser.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>
#include <exception>

namespace {

constexpr int PaletteSize = 256;
// White marks are drawn in 255,255,255 later, so the table must stay just below it.
constexpr Rgb8 Brightest { 249, 252, 252 };

} // namespace

int main(int argc, char *argv[])
{
    // The application object makes Qt find its JPEG plugin the usual way.
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mapimage SOURCE.jpg OUT.bmp\n");
        return 2;
    }

    const QImage globe(QString::fromLocal8Bit(argv[1]));
    if (globe.isNull()) {
        std::fprintf(stderr, "mapimage: cannot read %s\n", argv[1]);
        return 1;
    }
    if (globe.width() != 2 * globe.height()) {
        std::fprintf(stderr, "mapimage: %s is %d x %d, not a 2:1 whole-globe image\n", argv[1],
            globe.width(), globe.height());
        return 1;
    }

    try {
        const GeoFrame frame = GeoFrame::europe();
        const std::vector<Rgb8> pixels = LanczosResampler(3).resample(globe, frame);
        const IndexedImage image = PaletteQuantiser(PaletteSize, Brightest)
                                       .quantise(pixels, frame.width(), frame.height());

        const std::string problem = image.problem(PaletteSize, Brightest);
        if (!problem.empty()) {
            std::fprintf(stderr, "mapimage: %s\n", problem.c_str());
            return 1;
        }
        const std::string error = BmpWriter::write(image, argv[2]);
        if (!error.empty()) {
            std::fprintf(stderr, "mapimage: %s\n", error.c_str());
            return 1;
        }
        std::printf("mapimage: %s (%d x %d) -> %s (%d x %d, %zu colours)\n", argv[1], globe.width(),
            globe.height(), argv[2], image.width, image.height, image.palette.size());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mapimage: %s\n", e.what());
        return 1;
    }
    return 0;
}
