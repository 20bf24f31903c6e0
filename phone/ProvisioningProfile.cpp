#include "phone/ProvisioningProfile.h"

#include <QXmlStreamWriter>

namespace profile {

namespace {

void writeSipServer(QXmlStreamWriter& xml, const QString& host, const QString& role)
{
    xml.writeStartElement(QStringLiteral("sipsrv"));
    xml.writeAttribute(QStringLiteral("addr"), host);
    xml.writeAttribute(QStringLiteral("protocol"), QStringLiteral("UDP"));
    xml.writeAttribute(QStringLiteral("auth"), QStringLiteral("digest"));
    xml.writeAttribute(QStringLiteral("role"), role);
    xml.writeEmptyElement(QStringLiteral("session"));
    xml.writeAttribute(QStringLiteral("party"), QStringLiteral("first"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("pc2ph"));
    xml.writeEndElement();
}

}  // namespace

QString build(const QString& account, const QString& password, const QString& host)
{
    // Every value goes through the writer, which escapes it for a double-quoted
    // attribute; nothing a user typed is ever read as markup or as a placeholder.
    const QString uri = QStringLiteral("sip:") + account + QLatin1Char('@') + host;
    QString text;
    QXmlStreamWriter xml(&text);
    xml.writeStartElement(QStringLiteral("provision"));
    xml.writeAttribute(QStringLiteral("key"), Key);
    xml.writeAttribute(QStringLiteral("name"), account);
    xml.writeAttribute(QStringLiteral("expires"), QString::number(ExpirySeconds));
    xml.writeEmptyElement(QStringLiteral("user"));
    xml.writeAttribute(QStringLiteral("account"), account);
    xml.writeAttribute(QStringLiteral("name"), QString());
    xml.writeAttribute(QStringLiteral("password"), password);
    xml.writeAttribute(QStringLiteral("uri"), uri);
    xml.writeCharacters(QStringLiteral(" "));
    writeSipServer(xml, host, QStringLiteral("registrar"));
    writeSipServer(xml, host, QStringLiteral("proxy"));
    xml.writeEmptyElement(QStringLiteral("provider"));
    xml.writeAttribute(QStringLiteral("calldisplay"), uri);
    xml.writeEndElement();
    // A character XML cannot carry at all (a control character) makes no profile.
    if (xml.hasError())
        return QString();
    // The form this profile has always had, which the writer leaves to us: " />"
    // to close an empty element, and an apostrophe escaped like the other four
    // special characters. Both are safe on the whole text: the writer escapes
    // every ">" in a value, and the markup itself has no apostrophe.
    text.replace(QLatin1String("/>"), QLatin1String(" />"));
    text.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return text;
}

}  // namespace profile
