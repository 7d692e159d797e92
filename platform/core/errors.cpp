// SPDX-License-Identifier: MIT
#include "errors.h"

namespace platform {

// Keeps each message twice, as QString for display and as UTF-8, so that what() can return a
// lasting pointer without converting.
Error::Error(const QString &message)
    : m_message(message)
    , m_utf8(message.toUtf8())
{}

// messageFor() is static, so it can run before the base is built.
FloatError::FloatError(Kind kind)
    : Error(messageFor(kind))
    , m_kind(kind)
{}

QString FloatError::messageFor(Kind kind)
{
    switch (kind) {
    case Kind::InvalidOperation:
        return QStringLiteral("Ungültige Gleitkommaoperation");
    case Kind::DivisionByZero:
        return QStringLiteral("Gleitkommadivision durch Null");
    case Kind::Overflow:
        return QStringLiteral("Gleitkommaüberlauf");
    }
    return {};
}

} // namespace platform
