#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvra {

// One decoding result of the offline recognizer. Times are seconds from the first sample.
struct RecognitionResult {
    struct Segment { // Whisper with segment timestamps
        double start = 0;
        double duration = 0;
        QString text;
    };

    QString text;
    QStringList tokens;              // as the model's vocabulary spells them ("▁" marks a word start)
    std::vector<double> timestamps;  // start of each token; empty when the model gives none
    std::vector<double> durations;   // length of each token (TDT models); may be empty
    std::vector<Segment> segments;

    // Reads the library's JSON form. Bytes that are not UTF-8 (a token may hold part of a
    // multi-byte character) become U+FFFD instead of spoiling the whole answer.
    static Result<RecognitionResult> fromJson(const QByteArray& json);
};

} // namespace kelvra
