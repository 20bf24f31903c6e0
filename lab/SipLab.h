#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

// A calling service on 127.0.0.1 for integration tests and the demo: kamailio as
// registrar and proxy with digest authentication, and baresip as the far end,
// auto-answering with a tone file as its source and taking commands over
// ctrl_tcp. Everything lives in a temporary folder on free ports and is stopped
// when the lab goes, also when a test fails. PulseAudio comes from the wrapper
// script the test runs under (PULSE_SERVER).
class SipLab {
public:
    static constexpr const char* PhoneUser = "1001";
    static constexpr const char* PhonePassword = "s3cr\"et<&>";  // characters that need escaping
    static constexpr const char* PeerUser = "2002";
    static constexpr const char* PeerPassword = "peerpass";

    struct Options {
        QString phoneUser = QString::fromLatin1(PhoneUser);
        QString phonePassword = QString::fromLatin1(PhonePassword);
        QString peerUser = QString::fromLatin1(PeerUser);
        QString peerPassword = QString::fromLatin1(PeerPassword);
        bool echo = false;  // the peer answers by sending back what it hears
        bool peerAnswers = true;  // false: the peer rings until told to "accept" or "hangup"
    };

    // maxExpires: the registrar shortens registrations to this many seconds.
    explicit SipLab(int maxExpires = 3600);
    SipLab(Options options, int maxExpires = 3600);
    ~SipLab();
    SipLab(const SipLab&) = delete;
    SipLab& operator=(const SipLab&) = delete;

    bool start();  // false with error() set
    QString error() const { return m_error; }

    bool startKamailio();
    void stopKamailio();

    QString server() const;  // "127.0.0.1:port" of the registrar
    QString folder() const { return m_dir.path(); }
    quint16 serverPort() const { return m_kamailioPort; }
    quint16 peerSipPort() const { return m_peerSipPort; }

    // baresip's control channel.
    bool command(const QString& name, const QString& params = QString());
    // Waits for a baresip event of that type (e.g. "CALL_ESTABLISHED"); its
    // "param" goes to param. Events seen before are kept and consumed in order.
    bool waitEvent(const QString& type, int timeoutMs, QString* param = nullptr);
    QStringList eventsSeen() const { return m_seen; }
    void clearEvents() { m_events.clear(); }
    // Also the record of every event seen, for a long run that needs none of it.
    void forgetEvents()
    {
        m_events.clear();
        m_seen.clear();
    }

    static quint16 freeUdpPort();
    static quint16 freeTcpPort();

private:
    bool startBaresip();
    void readControl();
    static void stop(QProcess& process);

    Options m_options;
    int m_maxExpires;
    QTemporaryDir m_dir;
    QProcess m_kamailio;
    QProcess m_baresip;
    QTcpSocket m_control;
    QByteArray m_buffer;
    QList<QPair<QString, QString>> m_events;  // type, param
    QStringList m_seen;
    quint16 m_kamailioPort = 0;
    quint16 m_peerSipPort = 0;
    quint16 m_peerControlPort = 0;
    QString m_error;
};
