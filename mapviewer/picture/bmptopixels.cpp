// SPDX-License-Identifier: MIT
// Build step: turns the stored map picture, an uncompressed 8-bit Windows bitmap, into the
// pixels the window draws on, 32 bits a pixel (0xffRRGGBB) from the top row down, so that the
// program starts with them ready instead of decoding the bitmap.
//
//   bmptopixels INPUT.bmp OUTPUT.rgb32 OUTPUT.h

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Reads size bytes, lowest first in the file, by starting from the highest. size may be at most 4,
// and at() throws if the field runs past the end.
std::uint32_t little(const std::vector<unsigned char> &bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

int fail(const char *message)
{
    std::fprintf(stderr, "bmptopixels: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4)
        return fail("usage: bmptopixels INPUT.bmp OUTPUT.rgb32 OUTPUT.h");
    std::ifstream input(argv[1], std::ios::binary);
    const std::vector<unsigned char> bmp(
        (std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the fields below can be
    // read. An input that could not be opened is empty and fails here too.
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return fail("not a bitmap");
    const std::uint32_t offset = little(bmp, 10, 4);
    const std::uint32_t header = little(bmp, 14, 4);
    const auto width = static_cast<std::int32_t>(little(bmp, 18, 4));
    const auto height = static_cast<std::int32_t>(little(bmp, 22, 4));
    const std::uint32_t bits = little(bmp, 28, 2);
    const std::uint32_t compression = little(bmp, 30, 4);
    std::uint32_t colours = little(bmp, 46, 4);
    // A negative height would mean rows stored from the top down.
    if (header != 40 || bits != 8 || compression != 0 || width <= 0 || height <= 0)
        return fail("only an uncompressed 8-bit bitmap stored bottom-up is read");
    // Zero stands for the full table of an 8-bit bitmap.
    if (colours == 0)
        colours = 256;
    // Stored rows are padded to a multiple of four bytes: a width of 5 takes 8.
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    // The pixel loop indexes bmp unchecked and relies on this test.
    if (offset + stride * static_cast<std::size_t>(height) > bmp.size())
        return fail("the pixels are cut short");

    // All 256 entries exist, opaque black by default, so a pixel byte beyond a shorter colour
    // table still finds one.
    std::vector<std::uint32_t> table(256, 0xff000000u);
    for (std::uint32_t i = 0; i < colours && i < 256; ++i) {
        // The table follows the headers, four bytes an entry: blue, green, red and one unused.
        const std::size_t at = 14 + header + 4 * i;
        table[i] = 0xff000000u | bmp.at(at + 2) << 16 | bmp.at(at + 1) << 8 | bmp.at(at);
    }
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // The last stored row is the top one, so walking backwards yields top-down order.
    for (std::int32_t y = height - 1; y >= 0; --y) {
        const std::size_t row = offset + stride * static_cast<std::size_t>(y);
        for (std::int32_t x = 0; x < width; ++x)
            pixels.push_back(table[bmp[row + static_cast<std::size_t>(x)]]);
    }

    std::ofstream raw(argv[2], std::ios::binary);
    for (const std::uint32_t pixel : pixels) {
        // Writing the bytes lowest first, as blue, green, red, 0xff, makes the file independent of
        // the build machine's byte order.
        const unsigned char bytes[4] = { static_cast<unsigned char>(pixel),
            static_cast<unsigned char>(pixel >> 8), static_cast<unsigned char>(pixel >> 16),
            static_cast<unsigned char>(pixel >> 24) };
        raw.write(reinterpret_cast<const char *>(bytes), 4);
    }
    // The raw file holds no dimensions; this header supplies them to the code that wraps the
    // pixels.
    std::ofstream size(argv[3]);
    size << "#pragma once\n\nnamespace kartimo::mappixels {\nconstexpr int width = " << width
         << ";\nconstexpr int height = " << height << ";\n}\n";
    return raw && size ? 0 : fail("cannot write the output");
}
