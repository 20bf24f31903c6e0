#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Certificates for the labs' TLS servers, made with openssl in a folder the lab
// owns: certificate authorities and server certificates signed by them, each
// as <name>.crt and <name>.key (PEM, P-256 keys) beside openssl's working files.
class LabCertificates {
public:
    explicit LabCertificates(QString folder);

    // Makes the folder; false when it cannot be made.
    bool prepare();
    // A self-signed authority, valid for 30 days.
    bool makeAuthority(const QString& name, const QString& subject);
    // A certificate for `host` (its common name and its one DNS name) signed by
    // the authority `authority` (made here before), valid from `from` to `to`
    // (openssl can date a certificate in the past).
    bool makeServer(const QString& name, const QString& host, const QString& authority, const QDateTime& from,
                    const QDateTime& to);

    QString certificate(const QString& name) const;  // the <name>.crt file
    QString key(const QString& name) const;          // the <name>.key file
    QString folder() const { return m_folder; }

private:
    bool openssl(const QStringList& args) const;

    QString m_folder;
};
