// SPDX-License-Identifier: MIT
#include "hostlist.h"

#include <QStringList>

#include <algorithm>

namespace kartimo {

// Turns a comma-separated server list into host and port pairs, in the order written, and turns
// one pair back into text. Parsing is all or nothing: the first bad entry ends it with no list and
// a German reason. The text form puts a host containing a colon in brackets, so that parsing it
// again finds the same port.
QString HostAddress::text() const
{
    const QString name = host.contains(u':') ? u'[' + host + u']' : host;
    return name + u':' + QString::number(port);
}

std::optional<std::vector<HostAddress>> parseHostList(
    const QString &value, unsigned int defaultPort, QString *problem)
{
    // The caller may pass null for problem when only the outcome matters.
    const auto fail = [&](const QString &why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    std::vector<HostAddress> hosts;
    // An empty value still yields one empty part, so it fails rather than giving an empty list.
    for (const QString &written : value.split(u',')) {
        const QString entry = written.trimmed();
        if (entry.isEmpty())
            return fail(QStringLiteral("ein Eintrag der Liste host ist leer"));
        HostAddress address { entry, defaultPort };
        QString port;
        if (entry.startsWith(u'[')) {
            const qsizetype close = entry.indexOf(u']');
            if (close < 0)
                return fail(QStringLiteral("„[“ ohne „]“ in host"));
            // For [::1]:3307, close is 4, which gives the host ::1 and the rest :3307.
            address.host = entry.mid(1, close - 1);
            const QString rest = entry.mid(close + 1);
            if (!rest.isEmpty() && !rest.startsWith(u':'))
                return fail(QStringLiteral("nach „]“ in host darf nur „:Port“ stehen"));
            port = rest.mid(1);
            if (rest.startsWith(u':') && port.isEmpty())
                return fail(QStringLiteral("ein Port in host fehlt nach „:“"));
        } else if (entry.count(u':') == 1) {
            // Two or more colons without brackets, as in ::1, never get here: the whole entry
            // stays the host, with the default port.
            const qsizetype colon = entry.indexOf(u':');
            address.host = entry.left(colon);
            port = entry.mid(colon + 1);
            if (port.isEmpty())
                return fail(QStringLiteral("ein Port in host fehlt nach „:“"));
        }
        if (address.host.isEmpty())
            return fail(QStringLiteral("ein Eintrag der Liste host hat keinen Namen"));
        if (!port.isEmpty()) {
            bool ok = false;
            const unsigned int number = port.toUInt(&ok);
            // toUInt() alone would also accept a sign or surrounding spaces, such as +3306.
            const bool digitsOnly = std::all_of(
                port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            const QString notAPort
                = QStringLiteral("der Port „%1“ in host ist keine Zahl von 1 bis 65535");
            if (!ok || !digitsOnly || number == 0 || number > 65535)
                return fail(notAPort.arg(port.left(20)));
            address.port = number;
        }
        hosts.push_back(address);
    }
    return hosts;
}

} // namespace kartimo
