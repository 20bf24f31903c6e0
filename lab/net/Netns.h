#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small tools for the lab's network namespaces. Each runs as root and touches
// only the namespace it names: nothing here adds a link, an address or a route
// to the machine's own network.
namespace netns {

// Runs a program to its end (bounded) and returns whether it exited with 0;
// error gets what it said on failure, output its standard output.
bool run(const QString& program, const QStringList& args, QString* error = nullptr, QString* output = nullptr,
         int timeoutMs = 10000);

// `ip ...` with the arguments given.
bool ip(const QStringList& args, QString* error = nullptr);
// A command inside the namespace `ns` (`ip netns exec ns ...`).
bool exec(const QString& ns, const QStringList& command, QString* error = nullptr, QString* output = nullptr);
// An nft script (several lines) run inside the namespace.
bool nft(const QString& ns, const QString& script, QString* error = nullptr);

// The lab's namespaces are named "<prefix><pid>-<role>". Removes those of earlier
// runs whose process is gone: their processes are killed, the namespace deleted.
void removeStale(const QString& prefix);
// Kills every process inside the namespace and deletes it, with the files
// that ip-netns(8) lays over /etc for it (setHosts()).
void remove(const QString& ns);

// What /etc/hosts reads inside the namespace for the programs started there
// with exec() (`ip netns exec` lays /etc/netns/<ns>/hosts over it): the lab's
// own names. False with error set.
bool setHosts(const QString& ns, const QByteArray& hosts, QString* error = nullptr);

// A socket of that type (SOCK_DGRAM, SOCK_STREAM) opened inside the namespace,
// or -1 with error set. The calling thread returns to its own namespace.
int socketIn(const QString& ns, int type, QString* error = nullptr);

}  // namespace netns
