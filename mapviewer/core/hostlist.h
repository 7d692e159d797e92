// SPDX-License-Identifier: MIT
#pragma once

// The servers a connection may go to, as the setting host writes them: "a, b:3307, [::1]:3308",
// each a name or an address, an IPv6 address in brackets where a port follows it, and the port
// of the setting port where none is written. A bare IPv6 address (more than one colon, no
// brackets) is one host without a port.

#include <QString>

#include <optional>
#include <vector>

namespace kartimo {

struct HostAddress
{
    QString host;
    unsigned int port = 3306;
    // As the user wrote it, with the port: "b:3307", "[::1]:3308".
    QString text() const;
};

// The hosts in the order written, or nothing and the problem (a German phrase) where an entry is
// empty, a bracket is left open or a port is no number from 1 to 65535.
std::optional<std::vector<HostAddress>> parseHostList(
    const QString &value, unsigned int defaultPort, QString *problem = nullptr);

} // namespace kartimo
