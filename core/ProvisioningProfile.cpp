/*
 * Builds the XML provisioning document for one account from its account name, password and server
 * host. Each value is escaped for a double-quoted attribute before it is placed. The escaped
 * account and host also form the sip URI used in the user and provider elements.
 */
#include "ProvisioningProfile.h"

namespace profile {

// Replaces the five XML-special characters with entity references, so a value cannot end its
// attribute or open a tag: a"b<c becomes a&quot;b&lt;c. The reserve is only a lower bound.
QString escapeAttribute(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default: out += c; break;
        }
    }
    return out;
}

QString build(const QString& account, const QString& password, const QString& host)
{
    const QString acc = escapeAttribute(account);
    const QString pwd = escapeAttribute(password);
    const QString srv = escapeAttribute(host);
    const QString uri = QStringLiteral("sip:") + acc + QLatin1Char('@') + srv;
    // One template used twice, with the same host, once in the registrar role and once in the
    // proxy role.
    const QString sipsrv = QStringLiteral(
        "<sipsrv addr=\"%1\" protocol=\"UDP\" auth=\"digest\" role=\"%2\">"
        "<session party=\"first\" type=\"pc2ph\" /></sipsrv>");
    // The first arg() fills %1 and %2 with Key and the escaped account. The second fills the
    // remaining %3 with the expiry number.
    return QStringLiteral("<provision key=\"%1\" name=\"%2\" expires=\"%3\">").arg(Key, acc).arg(ExpirySeconds)
        + QStringLiteral("<user account=\"%1\" name=\"\" password=\"%2\" uri=\"%3\" /> ").arg(acc, pwd, uri)
        + sipsrv.arg(srv, QStringLiteral("registrar")) + sipsrv.arg(srv, QStringLiteral("proxy"))
        + QStringLiteral("<provider calldisplay=\"%1\" />").arg(uri) + QStringLiteral("</provision>");
}

}  // namespace profile
