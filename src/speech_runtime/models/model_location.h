#pragma once

#include "base/result.h"

#include <QString>
#include <QUrl>

namespace kelvra::ModelLocation {

// Where downloaded models live: ~/kelvra/models/<package>, for speech and speaker models alike.
// Folders whose name starts with a dot are work in progress of the installer and are never looked at.
QString modelsRoot();
void ensureModelsRootExists(); // errors are ignored; the download reports them

// Removes one model's folder and nothing else. A folder that is a link loses the link, never what
// it points to; a real folder goes with its contents (links inside lose only themselves) when it
// lies inside the models folder and is not the models folder itself, else the removal is refused.
Status<> removeModelFolder(const QString& folder);

// Where to fetch a model file from: `releaseUrl`, or, when $KELVRA_MODEL_BASE_URL is set (a mirror
// of the releases, or a test server), that address followed by `fileName`.
QUrl downloadUrl(const QUrl& releaseUrl, const QString& fileName);

} // namespace kelvra::ModelLocation
