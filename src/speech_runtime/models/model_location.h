#pragma once

#include <QString>
#include <QUrl>

namespace kelvra::ModelLocation {

// Where downloaded models live: ~/kelvra/models/<package>, for speech and speaker models alike.
// Folders whose name starts with a dot are work in progress of the installer and are never looked at.
QString modelsRoot();
void ensureModelsRootExists(); // errors are ignored; the download reports them

// Where to fetch a model file from: `releaseUrl`, or, when $KELVRA_MODEL_BASE_URL is set (a mirror
// of the releases, or a test server), that address followed by `fileName`.
QUrl downloadUrl(const QUrl& releaseUrl, const QString& fileName);

} // namespace kelvra::ModelLocation
