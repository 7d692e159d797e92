// SPDX-License-Identifier: MIT
#pragma once

// Pictures one bit a pixel (a layer, the marks) are vectors of 64-bit words, pixel i being bit
// i % 64 of word i / 64. Both walk their set bits the same way, lowest first.

#include <QtGlobal>

#include <bit>
#include <cstddef>

namespace platform {

// Calls set(index) for every set bit of the words [first, end) in order, word(w) giving word w
// and index being w * 64 plus the bit's place in it.
template<typename Word, typename Set>
inline void forEachSetBit(std::size_t first, std::size_t end, Word &&word, Set &&set)
{
    for (std::size_t w = first; w < end; ++w) {
        quint64 bits = word(w);
        while (bits) {
            const qsizetype index = static_cast<qsizetype>(w * 64) + std::countr_zero(bits);
            bits &= bits - 1;
            set(index);
        }
    }
}

} // namespace platform
