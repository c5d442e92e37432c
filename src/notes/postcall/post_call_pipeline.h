#pragma once

#include "base/recording_files.h"
#include "notes/note_settings.h"
#include "notes/postcall/text_generation_client_factory.h"
#include "transcript/merged_transcript.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelvra {

// Builds and saves the final note of a meeting from its merged transcript: a recap by the
// configured back end when it is available and answers usefully, else the transcript alone. Writes
// the note only; the raw transcript and raw note are the spooler's.
class PostCallPipeline {
public:
    using Progress = std::function<QCoro::Task<>(QString status)>;

    explicit PostCallPipeline(NoteSettings config);
    PostCallPipeline(NoteSettings config, std::unique_ptr<TextGenerationClient> client);

    // Returns the note's file (the recording's note, or a name made from the recap's title in its
    // notes folder), or nothing when it could not be written.
    QCoro::Task<std::optional<QString>> process(MergedTranscript transcript, QString meetingTitle, RecordingFiles files, int durationMinutes,
                                                Progress progress = {});

private:
    NoteSettings m_config;
    std::unique_ptr<TextGenerationClient> m_client;
};

} // namespace kelvra
