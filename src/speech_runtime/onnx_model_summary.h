#pragma once

#include "base/result.h"

#include <QHash>
#include <QString>

namespace kelvra {

// What an ONNX model file says about itself without loading it: its IR version and its metadata
// (key/value strings). Reading walks only the top level of the protobuf message, so it is cheap even
// for models of several hundred megabytes, and it notices a truncated or non-ONNX file: the speech
// library would otherwise abort the whole program on such a file.
struct OnnxModelSummary {
    qint64 irVersion = 0;
    QHash<QString, QString> metadata;

    static Result<OnnxModelSummary> read(const QString& path);
    static Result<OnnxModelSummary> parse(const char* data, qint64 size);
};

} // namespace kelvra
