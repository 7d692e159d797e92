// SPDX-License-Identifier: MIT
#pragma once

#include <QStringView>

#include <cstdint>

namespace lendaro {

// Text to whole number as the population field is read: leading blanks, an optional sign, then
// decimal digits or a hexadecimal number after "$", "x", "X", "0x" or "0X", and nothing after
// the last digit. A hexadecimal number gives its 32 bits as a signed value, which a "-" negates.
// Anything else throws platform::ConvertError "'text' ist kein gültiger Integerwert".
std::int32_t textToInteger(QStringView text);

} // namespace lendaro
