/*
 * Wraps the ip and nft tools for the lab's namespaces. run() drives a child process with bounded
 * waits, and ip(), exec() and nft() build their command lines on it or on the same pattern, exec()
 * and nft() going through `ip netns exec`. remove() and removeStale() tear namespaces down by
 * killing their processes, deleting them and clearing their /etc/netns folders; removeStale()
 * reads the owning pid out of each name and spares namespaces whose process still runs.
 * etcFolder() gates every path made or removed under /etc/netns, and socketIn() briefly moves the
 * calling thread into a namespace to open a socket there.
 */
#include "lab/net/Netns.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netns {

bool run(const QString& program, const QStringList& args, QString* error, QString* output, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    // Fails when the program cannot be found or run; this 5 s bound is separate from timeoutMs,
    // which covers only the run itself.
    if (!p.waitForStarted(5000)) {
        if (error)
            *error = program + QStringLiteral(": ") + p.errorString();
        return false;
    }
    // On timeout the child is killed and given up to 2 s to end before the call fails.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        if (error)
            *error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": no end in time");
        return false;
    }
    // Standard output is handed back even when the exit code then turns out nonzero, so a failing
    // caller still sees it.
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    // A crash counts as a failure just as a nonzero exit does; the error then carries the trimmed
    // standard error.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
                   + QString::fromUtf8(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

bool ip(const QStringList& args, QString* error)
{
    return run(QStringLiteral("ip"), args, error);
}

bool exec(const QString& ns, const QStringList& command, QString* error, QString* output)
{
    return run(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns} + command, error,
               output);
}

bool nft(const QString& ns, const QString& script, QString* error)
{
    QProcess p;
    // The script goes in over standard input (`-f -`), so a script of several lines needs no file.
    p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("nft"),
                                   QStringLiteral("-f"), QStringLiteral("-")});
    if (!p.waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("nft: ") + p.errorString();
        return false;
    }
    p.write(script.toUtf8());
    // Closing stdin gives nft its end of input; without it nft would keep waiting and the 10 s
    // wait would run out.
    p.closeWriteChannel();
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        // The error repeats the whole script after nft's message, so the failing rule can be read
        // in context.
        if (error)
            *error = QStringLiteral("nft in %1: %2\n%3")
                         .arg(ns, QString::fromUtf8(p.readAllStandardError()).trimmed(), script);
        return false;
    }
    return true;
}

namespace {
// ip-netns(8)'s folder of files for the namespace; empty for a name that is
// not one of ours, so that no other path is ever made or removed.
QString etcFolder(const QString& ns)
{
    // A name must start with a letter or digit, followed by up to 63 letters, digits or hyphens:
    // "spnetlab4321-phone" passes, while anything with a slash or dot, such as "../x", gets an
    // empty folder.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9-]{0,63}$"));
    return plain.match(ns).hasMatch() ? QStringLiteral("/etc/netns/") + ns : QString();
}
}  // namespace

void remove(const QString& ns)
{
    QString pids;
    // `ip netns pids` prints one pid per line; each is killed outright before the namespace is
    // deleted. If the listing fails, deletion is still tried.
    if (run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), ns}, nullptr, &pids)) {
        const QStringList list = pids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& pid : list)
            ::kill(static_cast<pid_t>(pid.toInt()), SIGKILL);
    }
    // The result is ignored, so removing a namespace that is already gone is harmless.
    ip({QStringLiteral("netns"), QStringLiteral("del"), ns});
    const QString etc = etcFolder(ns);
    if (!etc.isEmpty())
        QDir(etc).removeRecursively();
}

bool setHosts(const QString& ns, const QByteArray& hosts, QString* error)
{
    const QString etc = etcFolder(ns);
    // QSaveFile writes aside and replaces the file on commit(), so a reader in the namespace never
    // sees half a hosts file.
    QSaveFile file(etc + QStringLiteral("/hosts"));
    // The empty-folder test comes first, so for a rejected name nothing is created or opened.
    if (etc.isEmpty() || !QDir().mkpath(etc) || !file.open(QIODevice::WriteOnly) || file.write(hosts) != hosts.size()
        || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write the hosts file of %1").arg(ns);
        return false;
    }
    return true;
}

namespace {
bool alive(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": a zombie (Z) or a dead task (X) runs no lab.
    const QByteArray text = stat.readAll();
    // The program name in parentheses may itself contain ')', so the last one is searched: in "77
    // (a) b) S 1", the state 'S' sits two characters after it.
    const int close = text.lastIndexOf(')');
    const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
    // A missing stat file means no such process; a state that cannot be read counts as alive.
    return state != 'Z' && state != 'X';
}
}  // namespace

void removeStale(const QString& prefix)
{
    QString list;
    // When the listing fails nothing is removed, not even the /etc folders.
    if (!run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")}, nullptr, &list))
        return;
    // A line of `ip netns list` may carry "(id: N)" after the name; only the first run of
    // non-spaces is taken.
    static const QRegularExpression name(QStringLiteral("^(\\S+)"));
    const QStringList lines = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString ns = name.match(line).captured(1);
        if (!ns.startsWith(prefix))
            continue;
        // With prefix "spnetlab", "spnetlab4321-router" gives "4321-router", then "4321", so pid
        // 4321; a name without a number gives 0 and counts as stale.
        const int pid = ns.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toInt();
        // Still in use by a running lab (another test running now): leave it. A
        // killed lab that nobody has reaped yet is gone.
        if (pid > 0 && pid != ::getpid() && alive(pid))
            continue;
        remove(ns);
    }
    // Files laid over /etc for namespaces already gone.
    const QStringList folders =
        QDir(QStringLiteral("/etc/netns")).entryList({prefix + QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    // Folders whose namespace was already deleted are cleared by the same pid rule; etcFolder()
    // checks each name again before anything is removed.
    for (const QString& ns : folders) {
        const int pid = ns.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toInt();
        const QString etc = etcFolder(ns);
        if (!(pid > 0 && pid != ::getpid() && alive(pid)) && !etc.isEmpty())
            QDir(etc).removeRecursively();
    }
}

int socketIn(const QString& ns, int type, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return -1;
    };
    // The thread's own namespace, not the process's, since setns() switches only the calling
    // thread.
    const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // Where `ip netns add` keeps the handle of each named namespace.
    const int target = ::open(QByteArray("/var/run/netns/" + ns.toUtf8()).constData(), O_RDONLY | O_CLOEXEC);
    if (own < 0 || target < 0) {
        if (own >= 0)
            ::close(own);
        if (target >= 0)
            ::close(target);
        return fail(QStringLiteral("cannot open the namespace %1").arg(ns));
    }
    int fd = -1;
    // A socket belongs for good to the namespace it was created in, so it stays there after the
    // thread switches back. Only IPv4 sockets are made here.
    if (::setns(target, CLONE_NEWNET) == 0) {
        fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        // Back home before anything else runs on this thread.
        if (::setns(own, CLONE_NEWNET) != 0)
            qFatal("cannot return to the own network namespace");
    }
    ::close(own);
    ::close(target);
    if (fd < 0)
        return fail(QStringLiteral("no socket in the namespace %1").arg(ns));
    return fd;
}

}  // namespace netns
