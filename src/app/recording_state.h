#pragma once

#include <QDateTime>
#include <QString>

namespace kelvra {

// How a recording was started: by the meeting watcher for a Zoom meeting (and stopped by it), or
// by the user, recording all system audio until the user stops it.
enum class RecordingScope { zoom, systemAudio };

QString recordingScopeName(RecordingScope scope);

// The colour the panel and main window give the state.
enum class StatusColor { vermilion, yellow, orange, secondary, green };

// The application's one status value.
struct RecordingState {
    enum class Kind { idle, recording, processing, error, done };

    Kind kind = Kind::idle;
    QDateTime startTime;   // recording
    QString meetingTitle;  // recording
    RecordingScope scope = RecordingScope::systemAudio; // recording
    QString text;          // processing: the status text; error: the message
    QString googleDocUrl;  // done: the Google Doc the note was exported to (empty: none)

    static RecordingState idle() { return {}; }
    static RecordingState done(QString googleDocUrl = {}) { return {Kind::done, {}, {}, RecordingScope::systemAudio, {}, std::move(googleDocUrl)}; }
    static RecordingState recording(QDateTime startTime, QString title, RecordingScope scope)
    {
        return {Kind::recording, std::move(startTime), std::move(title), scope, {}, {}};
    }
    static RecordingState processing(QString text) { return {Kind::processing, {}, {}, RecordingScope::systemAudio, std::move(text), {}}; }
    static RecordingState error(QString message) { return {Kind::error, {}, {}, RecordingScope::systemAudio, std::move(message), {}}; }

    bool isRecording() const { return kind == Kind::recording; }

    friend bool operator==(const RecordingState&, const RecordingState&) = default;

    // The status line, given how many meetings are being processed in the background.
    QString statusText(int backgroundProcessingCount) const;
    StatusColor color() const;
};

} // namespace kelvra
