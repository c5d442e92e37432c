#pragma once

#include "base/result.h"

#include <QString>
#include <QUrl>

namespace kelvra {

// The two model files of the speaker diarizer.
struct SpeakerModelFiles {
    QString segmentation; // a pyannote segmentation model (who speaks when, in 10 s windows)
    QString embedding;    // a speaker-embedding model of the wespeaker or 3d-speaker kind
};

// One downloadable model of the sherpa-onnx project and where it lives once installed:
// <models root>/<folder>/<file>.
struct SpeakerModelPackage {
    const char* url;
    bool isArchive;   // a tar.bz2 holding the folder, or the bare model file
    const char* folder;
    const char* file;
    const char* approximateSize;

    QUrl archiveUrl() const { return QUrl(QString::fromLatin1(url)); }
    QString folderName() const { return QString::fromLatin1(folder); }
    QString fileName() const { return QString::fromLatin1(file); }
};

namespace SpeakerModelCatalog {

// pyannote segmentation 3.0 as converted by the sherpa-onnx project (5.7 MB; MIT licence).
const SpeakerModelPackage& segmentation();
// 3D-Speaker CAM++ trained on VoxCeleb (English), 512-dimensional embeddings (28 MB).
const SpeakerModelPackage& embedding();

// The installed files under `modelsRoot` (~/kelvra/models by default).
SpeakerModelFiles filesIn(const QString& modelsRoot);

} // namespace SpeakerModelCatalog

// Checks the model files before the speech library sees them. The library reads its settings from
// the models' metadata and ends the whole process when one is missing or unsupported, so every
// key it reads is checked here: present, and with a value it can work with.
Status<> checkSegmentationModel(const QString& path);
Status<> checkEmbeddingModel(const QString& path);
Status<> checkSpeakerModelFiles(const SpeakerModelFiles& files);

} // namespace kelvra
