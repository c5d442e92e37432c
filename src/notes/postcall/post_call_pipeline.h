#pragma once

#include "base/result.h"
#include "notes/note_settings.h"
#include "notes/postcall/text_generation_client_factory.h"
#include "transcript/transcript_segment.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace kelvra {

// Builds and saves the final note of a meeting from its two segment lists: a recap by the
// configured back end when it is available and answers usefully, else the transcript alone.
class PostCallPipeline {
public:
    using Progress = std::function<QCoro::Task<>(QString status)>;

    explicit PostCallPipeline(NoteSettings config);
    PostCallPipeline(NoteSettings config, std::unique_ptr<TextGenerationClient> client);

    // Returns the note's file, or nothing when it could not be written.
    QCoro::Task<std::optional<QString>> process(QVector<TranscriptSegment> micSegments, QVector<TranscriptSegment> systemSegments,
                                                QString meetingTitle, QDateTime startTime, QString artifactBaseName,
                                                int durationMinutes, Progress progress = {});

    // Why the last process() could not save the raw transcript (absent when it could).
    const std::optional<Error>& rawTranscriptFailure() const { return m_rawTranscriptFailure; }

private:
    NoteSettings m_config;
    std::optional<Error> m_rawTranscriptFailure;
    std::unique_ptr<TextGenerationClient> m_client;
};

} // namespace kelvra
