// SPDX-License-Identifier: MIT
#include "bmpwriter.h"

#include "indexedimage.h"

#include <fstream>

namespace {

// Builds a complete BMP in memory and then stores it in one go. encode works out the sizes first,
// because the headers hold the file size and the pixel offset ahead of the data, then appends file
// header, info header, colour table and pixel rows in that order. put16 and put32 append numbers
// low byte first. write opens the target only once encode has returned.
constexpr std::uint32_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;
// 72 dpi, the value most programs write.
constexpr std::uint32_t PixelsPerMetre = 2835;

void put16(std::vector<std::uint8_t> &out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v & 0xff));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v & 0xff));
    out.push_back(std::uint8_t((v >> 8) & 0xff));
    out.push_back(std::uint8_t((v >> 16) & 0xff));
    out.push_back(std::uint8_t(v >> 24));
}

} // namespace

std::vector<std::uint8_t> BmpWriter::encode(const IndexedImage &image)
{
    // BMP rows are padded to four bytes.
    const std::uint32_t stride = (std::uint32_t(image.width) + 3u) & ~3u;
    // A width of 5 gives a stride of (5 + 3) & ~3 = 8, so each row ends in three padding bytes.
    const std::uint32_t imageSize = stride * std::uint32_t(image.height);
    const std::uint32_t tableSize = 4u * std::uint32_t(image.palette.size());
    // With 256 palette entries the pixels start at 14 + 40 + 1024 = 1078.
    const std::uint32_t pixelOffset = FileHeaderSize + InfoHeaderSize + tableSize;
    const std::uint32_t fileSize = pixelOffset + imageSize;

    std::vector<std::uint8_t> out;
    out.reserve(fileSize);

    out.push_back('B');
    out.push_back('M');
    put32(out, fileSize);
    put16(out, 0);
    put16(out, 0);
    put32(out, pixelOffset);

    put32(out, InfoHeaderSize);
    put32(out, std::uint32_t(image.width));
    put32(out, std::uint32_t(image.height)); // positive: bottom-up
    put16(out, 1); // planes
    put16(out, 8); // bits per pixel
    put32(out, 0); // BI_RGB
    put32(out, imageSize);
    put32(out, PixelsPerMetre);
    put32(out, PixelsPerMetre);
    put32(out, std::uint32_t(image.palette.size()));
    put32(out, 0); // all colours important

    for (const Rgb8 &c : image.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }

    // The image holds its top row first, so the walk goes backwards to match the positive height
    // in the header.
    for (int row = image.height - 1; row >= 0; --row) {
        const auto begin = image.indices.begin() + std::ptrdiff_t(row) * image.width;
        out.insert(out.end(), begin, begin + image.width);
        out.resize(out.size() + (stride - std::uint32_t(image.width)), 0);
    }
    return out;
}

std::string BmpWriter::write(const IndexedImage &image, const std::string &path)
{
    const std::vector<std::uint8_t> bytes = encode(image);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return "cannot open " + path + " for writing";
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the check below also catches a write that fails only at that
    // point.
    file.close();
    if (!file)
        return "cannot write " + path;
    return {};
}
