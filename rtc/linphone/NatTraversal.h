#pragma once

#include <QString>

#include <memory>

namespace linphone {
class Core;
}

// How media finds its way out of a home behind a router: with a STUN server, the
// engine learns the public address and port the router gives its media socket
// and offers that (STUN), and gathers candidates for a far end that checks paths
// itself (ICE); without one it offers its local address, which is right on the
// service's own network only.
namespace nattraversal {

// "host" or "host:port" (3478 when not given); empty or blank: none.
void use(const std::shared_ptr<linphone::Core>& core, const QString& stunServer);

}  // namespace nattraversal
