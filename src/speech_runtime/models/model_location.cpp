#include "speech_runtime/models/model_location.h"

#include "base/paths.h"

#include <QDir>

namespace kelvra::ModelLocation {

QString modelsRoot()
{
    return QDir(Paths::kelvraHome()).filePath(QStringLiteral("models"));
}

void ensureModelsRootExists()
{
    QDir().mkpath(modelsRoot());
}

QUrl downloadUrl(const QUrl& releaseUrl, const QString& fileName)
{
    QString base = qEnvironmentVariable("KELVRA_MODEL_BASE_URL");
    if (base.isEmpty()) {
        return releaseUrl;
    }
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return QUrl(base + fileName);
}

} // namespace kelvra::ModelLocation
