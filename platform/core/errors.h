// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// A handler that fails throws one of these; the guard around every handler shows the message.
class Error : public std::exception
{
public:
    explicit Error(const QString &message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The three floating-point conditions that are not masked.
class FloatError : public Error
{
public:
    enum class Kind { InvalidOperation, DivisionByZero, Overflow };

    explicit FloatError(Kind kind);
    Kind kind() const { return m_kind; }
    static QString messageFor(Kind kind);

private:
    Kind m_kind = Kind::InvalidOperation;
};

// A text that does not convert to a number.
class ConvertError : public Error
{
public:
    using Error::Error;
};

} // namespace platform
