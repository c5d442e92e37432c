#pragma once

#include "base/result.h"
#include "speech_runtime/offline_speech_recognizer.h"

namespace kelvra {

// Checks a model's files before the speech library sees them: every file is present and not empty,
// every ONNX file is whole and carries the metadata its recognizer family reads, and the token table
// fits the model. The library does not return an error for these faults: it ends the process.
Status<> checkModelFiles(const RecognizerModelFiles& files);

// Number of entries in a token table ("symbol id" per line), and the id of `symbol` (-1 if absent).
struct TokenTable {
    int count = 0;
    int idOf(const QString& symbol) const;
    QHash<QString, int> ids;
    static Result<TokenTable> read(const QString& path);
};

} // namespace kelvra
