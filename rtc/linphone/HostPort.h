#pragma once

#include <QString>

#include <utility>

namespace hostport {

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal, as a host
// (brackets taken off) and a port (`defaultPort` when none, or none usable, is given).
std::pair<QString, quint16> split(const QString& text, quint16 defaultPort);

}  // namespace hostport
