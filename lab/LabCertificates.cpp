/*
 * Runs the openssl command line in the lab folder to make certificates: a self-signed authority
 * with one req -x509 call, and a server certificate through a key and request, a small openssl ca
 * configuration with its index and serial files, and a ca -batch signing with explicit start and
 * end dates. Each step gates the next through &&, so the first failure stops the chain and
 * openssl's merged output is logged.
 */
#include "lab/LabCertificates.h"

#include "lab/LabProcess.h"

#include <QDir>
#include <QProcess>

namespace {

const QStringList& ecKey()
{
    // A new P-256 key with no passphrase (-nodes), shared by both kinds of request.
    static const QStringList args{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                  QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    return args;
}

QString asn1Time(const QDateTime& when)
{
    // openssl ca's -startdate and -enddate take this UTC form: four-digit year through seconds,
    // then Z.
    return when.toUTC().toString(QStringLiteral("yyyyMMddHHmmss'Z'"));
}

}  // namespace

LabCertificates::LabCertificates(QString folder) : m_folder(std::move(folder)) {}

bool LabCertificates::prepare()
{
    return QDir().mkpath(m_folder);
}

QString LabCertificates::certificate(const QString& name) const
{
    return m_folder + QLatin1Char('/') + name + QStringLiteral(".crt");
}

QString LabCertificates::key(const QString& name) const
{
    return m_folder + QLatin1Char('/') + name + QStringLiteral(".key");
}

bool LabCertificates::openssl(const QStringList& args) const
{
    QProcess p;
    // Relative file names in the arguments resolve against the lab folder, so callers pass bare
    // <name>.key and the like.
    p.setWorkingDirectory(m_folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // A process that does not finish within 30 seconds, crashes or exits nonzero counts as a
    // failure.
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        qWarning("openssl %s: %s", qPrintable(args.join(QLatin1Char(' '))), p.readAll().constData());
    return ok;
}

bool LabCertificates::makeAuthority(const QString& name, const QString& subject)
{
    return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey()
                   + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                 name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("30"),
                                 QStringLiteral("-subj"), subject});
}

bool LabCertificates::makeServer(const QString& name, const QString& host, const QString& authority,
                                 const QDateTime& from, const QDateTime& to)
{
    const QString base = m_folder + QLatin1Char('/') + name;
    const QByteArray n = name.toUtf8();
    const QByteArray ca = authority.toUtf8();
    // The ca section points at the authority's .crt and .key, keeps a per-name index and serial
    // file, and with policy any requires only the commonName the request already carries.
    const QByteArray cnf = "[ca]\ndefault_ca = lab\n[lab]\ndatabase = " + n
                         + ".index\nnew_certs_dir = .\ncertificate = " + ca + ".crt\nprivate_key = " + ca
                         + ".key\nserial = " + n
                         + ".serial\ndefault_md = sha256\npolicy = any\n[any]\ncommonName = supplied\n";
    // Serial numbers differ between the certificates of one run.
    static int serial = 16;
    // serial is static across calls: the first server gets 17, written as "11" (hex, padded to two
    // digits), the next "12".
    return lab::writeFile(base + QStringLiteral(".ext"), "subjectAltName=DNS:" + host.toUtf8() + "\n")
        && openssl(QStringList{QStringLiteral("req")} + ecKey()
                   + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                 name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + host})
        && lab::writeFile(base + QStringLiteral(".cnf"), cnf) && lab::writeFile(base + QStringLiteral(".index"), {})
        && lab::writeFile(base + QStringLiteral(".serial"),
                          QByteArray::number(++serial, 16).rightJustified(2, '0') + "\n")
        && openssl({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
                    QStringLiteral("-config"), name + QStringLiteral(".cnf"), QStringLiteral("-in"),
                    name + QStringLiteral(".csr"), QStringLiteral("-out"), name + QStringLiteral(".crt"),
                    QStringLiteral("-extfile"), name + QStringLiteral(".ext"), QStringLiteral("-startdate"),
                    asn1Time(from), QStringLiteral("-enddate"), asn1Time(to)});
}
