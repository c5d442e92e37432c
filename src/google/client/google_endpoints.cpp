/*
 * Builds the five addresses the Google client talks to, either on Google's own hosts or all under
 * one base address. fromEnvironment() chooses: it reads the variable, checks the address and hands
 * it to at(), which appends the fixed paths through withPath(). A value that fails the check is
 * kept in the error so that description() can quote it.
 */
#include "google/client/google_endpoints.h"

#include <QHostAddress>

namespace kelvra {
namespace {

// Trailing slashes are cut first so that joining does not double one: base path "/" and "/token"
// give "/token", "/google/" gives "/google/token".
QUrl withPath(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    url.setPath(basePath + path);
    return url;
}

bool isThisMachine(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Text that is not a numeric IP address leaves this null, so any host name other than
    // localhost is refused without a lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString GoogleEndpointsError::description() const
{
    switch (m_kind) {
    case Kind::unusableBaseURL:
        return QStringLiteral("%1 must be an https address, or an http address on this machine; it is \"%2\".")
            .arg(QString::fromLatin1(GoogleEndpoints::environmentVariable), m_value);
    }
    return {};
}

GoogleEndpoints GoogleEndpoints::google()
{
    return GoogleEndpoints{
        QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
        QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
        QUrl(QStringLiteral("https://docs.googleapis.com")),
        QUrl(QStringLiteral("https://www.googleapis.com")),
        QUrl(QStringLiteral("https://docs.google.com")),
    };
}

GoogleEndpoints GoogleEndpoints::at(const QUrl& base)
{
    return GoogleEndpoints{withPath(base, QStringLiteral("/o/oauth2/v2/auth")), withPath(base, QStringLiteral("/token")),
                           withPath(base, QString()), withPath(base, QString()), withPath(base, QString())};
}

Result<GoogleEndpoints> GoogleEndpoints::fromEnvironment()
{
    const QString value = qEnvironmentVariable(environmentVariable).trimmed();
    if (value.isEmpty()) {
        return google();
    }
    const QUrl base(value, QUrl::StrictMode);
    const bool secure = base.scheme() == QLatin1String("https");
    const bool local = base.scheme() == QLatin1String("http") && isThisMachine(base.host());
    // withPath() copies the whole base, so a query, fragment or user name accepted here would end
    // up in each endpoint.
    if (!base.isValid() || base.host().isEmpty() || base.hasQuery() || base.hasFragment() || !base.userInfo().isEmpty() || !(secure || local)) {
        return GoogleEndpointsError(GoogleEndpointsError::Kind::unusableBaseURL, value);
    }
    return at(base);
}

} // namespace kelvra
