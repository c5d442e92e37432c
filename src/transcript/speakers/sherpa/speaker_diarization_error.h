#pragma once

#include <QString>

namespace kelvra {

// Misuse of a diarizer that the speech library itself would not report.
class SpeakerDiarizationError {
public:
    static constexpr const char* domain = "SpeakerDiarizationError";
    enum class Kind {
        notPrepared,           // process() before prepareModels() succeeded
        released,              // the live diarizer was cleaned up
        unsupportedSampleRate, // audio at another rate than the models'
        downloadStopped,       // the model source went away while fetching
    };

    SpeakerDiarizationError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace kelvra
