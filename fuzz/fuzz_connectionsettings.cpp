// SPDX-License-Identifier: MIT
// kartimo::parseConnectionSettings against a second reading of the settings file's rules,
// written here byte by byte: the whole input is the file. Either both refuse the file with the
// same message, or both accept it with the same settings. The messages are compared whole, and
// this reading quotes nothing of a line but a wrong port, tls, compression, host-order or
// read-timeout value, so that a piece of a password in a message is a finding too. A host list's
// own syntax has its tests elsewhere: its problem is taken from parseHostList.

#include "fuzzcheck.h"
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/core/hostlist.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzzcheck::fail;
using fuzzcheck::hexOf;
using kartimo::ConnectionSettings;
using kartimo::TlsMode;

const QString kPath = QStringLiteral("/home/nutzer/.config/kartimo/kartimo.conf");
const QString kFolder = QStringLiteral("/home/nutzer/.config/kartimo/");

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool sameLetters(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

QString decoded(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A wrong port or tls value as the message shows it: its first 40 bytes between German quotes.
QString shown(std::string_view value)
{
    return u'„' + decoded(value.substr(0, 40))
        + (value.size() > 40 ? QStringLiteral("…") : QString()) + u'“';
}

// Digits only, at most largest: a port (not 0 either) or read-timeout's seconds.
std::optional<unsigned int> numberOf(std::string_view value, unsigned long largest)
{
    if (value.empty())
        return std::nullopt;
    unsigned long number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + unsigned(c - '0');
        if (number > largest)
            return std::nullopt;
    }
    return static_cast<unsigned int>(number);
}

struct Expected
{
    ConnectionSettings settings;
    QString error;
};

Expected refused(int line, const QString &problem)
{
    Expected expected;
    expected.error
        = QStringLiteral("Die Einstellungsdatei %1, Zeile %2%3").arg(kPath).arg(line).arg(problem);
    return expected;
}

// The rules: a UTF-8 byte order mark at the start is skipped; lines end at "\n"; no line holds
// a NUL byte; blank lines and those starting with ";" or "#" (after blanks) are comments; a
// line starting with "[" is "[connection]", in any case, alone, and only one line is; every other
// line comes after it and holds a "=", a known key in any case before it and the value after it,
// both without the blanks around them, the value without one pair of double quotes around it; a
// value that starts with a double quote ends with another one; no key is given twice.
Expected expectedFor(std::string_view file)
{
    if (file.substr(0, 3) == "\xEF\xBB\xBF")
        file.remove_prefix(3);
    Expected expected;
    ConnectionSettings &settings = expected.settings;
    int groupLine = 0;
    // The line of each known key, in the order host, port, user, password, database, tls, tls-ca,
    // compression, host-order, read-timeout.
    int keyLines[10] = {};
    int line = 0;
    std::size_t start = 0;
    while (start <= file.size()) {
        ++line;
        std::size_t end = file.find('\n', start);
        if (end == std::string_view::npos)
            end = file.size();
        const std::string_view whole = file.substr(start, end - start);
        start = end + 1;
        if (whole.find('\0') != std::string_view::npos)
            return refused(line, QStringLiteral(" enthält ein Nullbyte"));
        const std::string_view text = trim(whole);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        if (text[0] == '[') {
            if (!sameLetters(text, "[connection]"))
                return refused(line,
                    QStringLiteral(": unbekannte Gruppe; bekannt ist nur [connection], allein auf "
                                   "der Zeile"));
            if (groupLine != 0)
                return refused(line,
                    QStringLiteral(": die Gruppe [connection] steht schon in Zeile %1")
                        .arg(groupLine));
            groupLine = line;
            continue;
        }
        if (groupLine == 0)
            return refused(line, QStringLiteral(" steht vor der Gruppe [connection]"));
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            return refused(line, QStringLiteral(" hat kein „=“"));
        const std::string_view key = trim(text.substr(0, equals));
        std::string_view value = trim(text.substr(equals + 1));
        if (!value.empty() && value.front() == '"' && (value.size() < 2 || value.back() != '"'))
            return refused(line, QStringLiteral(": dem Wert fehlt das schließende „\"“"));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Host and paths are looked at once decoded: UTF-8 decoding drops a byte order mark at
        // the start of a value.
        const QString decodedValue = decoded(value);
        int known = 0;
        if (sameLetters(key, "host")) {
            settings.host = decodedValue.isEmpty() ? QStringLiteral("localhost") : decodedValue;
            QString problem;
            if (!kartimo::parseHostList(settings.host, settings.port, &problem))
                return refused(line, QStringLiteral(": ") + problem);
        } else if (sameLetters(key, "host-order")) {
            if (sameLetters(value, "written") || sameLetters(value, "random"))
                settings.randomHostOrder = sameLetters(value, "random");
            else
                return refused(line,
                    QStringLiteral(": host-order ") + shown(value)
                        + QStringLiteral(" ist keiner von written, random"));
            known = 8;
        } else if (sameLetters(key, "read-timeout")) {
            const std::optional<unsigned int> seconds = numberOf(value, 86400);
            if (!seconds)
                return refused(line,
                    QStringLiteral(": read-timeout ") + shown(value)
                        + QStringLiteral(" ist keine Zahl von 0 bis 86400 (Sekunden)"));
            settings.readTimeoutSeconds = *seconds;
            known = 9;
        } else if (sameLetters(key, "port")) {
            const std::optional<unsigned int> port = numberOf(value, 65535);
            if (!port || *port == 0)
                return refused(line,
                    QStringLiteral(": Port ") + shown(value)
                        + QStringLiteral(" ist keine Zahl von 1 bis 65535"));
            settings.port = *port;
            known = 1;
        } else if (sameLetters(key, "user")) {
            settings.user = decodedValue;
            known = 2;
        } else if (sameLetters(key, "password")) {
            settings.password = decodedValue;
            known = 3;
        } else if (sameLetters(key, "database")) {
            settings.database = decodedValue;
            known = 4;
        } else if (sameLetters(key, "tls")) {
            if (sameLetters(value, "preferred"))
                settings.tls = TlsMode::Preferred;
            else if (sameLetters(value, "required"))
                settings.tls = TlsMode::Required;
            else if (sameLetters(value, "verify"))
                settings.tls = TlsMode::Verify;
            else
                return refused(line,
                    QStringLiteral(": tls ") + shown(value)
                        + QStringLiteral(" ist keiner von preferred, required, verify"));
            known = 5;
        } else if (sameLetters(key, "compression")) {
            if (sameLetters(value, "yes") || sameLetters(value, "no"))
                settings.compression = sameLetters(value, "yes");
            else
                return refused(line,
                    QStringLiteral(": compression ") + shown(value)
                        + QStringLiteral(" ist weder yes noch no"));
            known = 7;
        } else if (sameLetters(key, "tls-ca")) {
            settings.tlsCa = decodedValue.isEmpty() || decodedValue.startsWith(u'/')
                ? decodedValue
                : kFolder + decodedValue;
            known = 6;
        } else {
            return refused(line,
                QStringLiteral(": unbekannte Einstellung; bekannt sind host, port, user, password, "
                               "database, tls, tls-ca, compression, host-order, read-timeout"));
        }
        static const char *const kKeys[10] = { "host", "port", "user", "password", "database",
            "tls", "tls-ca", "compression", "host-order", "read-timeout" };
        if (keyLines[known] != 0)
            return refused(line,
                QStringLiteral(": %1 steht schon in Zeile %2")
                    .arg(kKeys[known])
                    .arg(keyLines[known]));
        keyLines[known] = line;
    }
    if (groupLine == 0)
        expected.error
            = QStringLiteral("Die Einstellungsdatei %1 hat keine Gruppe [connection]").arg(kPath);
    return expected;
}

QString settingsOf(const ConnectionSettings &settings)
{
    return QStringLiteral("host [%1] port %2 user [%3] password [%4] database [%5] tls %6 "
                          "tls-ca [%7] compression %8 host-order random %9 read-timeout %10")
        .arg(settings.host)
        .arg(settings.port)
        .arg(settings.user, settings.password, settings.database)
        .arg(static_cast<int>(settings.tls))
        .arg(settings.tlsCa)
        .arg(settings.compression)
        .arg(settings.randomHostOrder)
        .arg(settings.readTimeoutSeconds);
}

bool operator==(const ConnectionSettings &a, const ConnectionSettings &b)
{
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password
        && a.database == b.database && a.tls == b.tls && a.tlsCa == b.tlsCa
        && a.compression == b.compression && a.randomHostOrder == b.randomHostOrder
        && a.readTimeoutSeconds == b.readTimeoutSeconds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view file(reinterpret_cast<const char *>(data), size);
    // Over the fuzzer's own buffer of exactly the input's length, without a copy.
    const QByteArray bytes
        = QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size()));
    const kartimo::SettingsReading reading = kartimo::parseConnectionSettings(bytes, kPath);
    const Expected expected = expectedFor(file);

    if (reading.error != expected.error)
        fail("error",
            hexOf(bytes) + QStringLiteral("\nread:     ") + reading.error
                + QStringLiteral("\nexpected: ") + expected.error);
    if (reading.error.isEmpty() && !(reading.settings == expected.settings))
        fail("settings",
            hexOf(bytes) + QStringLiteral("\nread:     ") + settingsOf(reading.settings)
                + QStringLiteral("\nexpected: ") + settingsOf(expected.settings));
    return 0;
}
