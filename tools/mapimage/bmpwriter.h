// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IndexedImage;

// Writes an uncompressed 8-bit Windows BMP (BITMAPINFOHEADER, BI_RGB, rows bottom-up).
// Every field is laid out byte by byte so the file does not depend on struct packing or on
// the host's byte order.
class BmpWriter
{
public:
    static std::vector<std::uint8_t> encode(const IndexedImage &image);

    // Returns an empty string on success, otherwise the reason.
    static std::string write(const IndexedImage &image, const std::string &path);
};
