#pragma once

#include "base/recording_files.h"
#include "base/result.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvra {

// What a recording's marker says about it: enough to make its note after a crash.
struct RecordingMarkerInfo {
    QString title;
    QDateTime startTime;
    QString baseName;   // of its notes and raw transcript
    QString micFile;    // names inside the recordings folder
    QString systemFile;
    // How it was started ("zoom", "systemAudio"); empty in markers written before it was kept.
    QString scope;
    // Why its note could not be made, once its post-call job failed; absent while it records or
    // when it was interrupted.
    std::optional<QString> failure;

    // What the marker of a recording with these files says.
    static RecordingMarkerInfo of(const QString& title, const RecordingFiles& files);

    friend bool operator==(const RecordingMarkerInfo&, const RecordingMarkerInfo&) = default;
};

// A small file beside a recording's WAV files (RecordingFiles::marker()) that exists from its
// start until its note is made (or it is discarded). Left behind, it marks a recording that was
// interrupted (the program was killed, the power failed) and says what it was. Its holder keeps it
// locked (flock), so the recording of another running program, or one whose notes it is still
// making, is never taken for an interrupted one; the system drops the lock however the holder ends.
class RecordingMarker {
public:
    // Writes the marker at `path` and holds it.
    static Result<RecordingMarker> create(const QString& path, const RecordingMarkerInfo& info);
    // Takes the marker at `path` over (to make or drop the recording's note); fails when its
    // holder still runs.
    static Result<RecordingMarker> claim(const QString& path);
    // What the marker at `path` says; an error when it is unreadable or not a marker.
    static Result<RecordingMarkerInfo> read(const QString& path);

    RecordingMarker(RecordingMarker&& other) noexcept;
    RecordingMarker& operator=(RecordingMarker&& other) noexcept;
    RecordingMarker(const RecordingMarker&) = delete;
    RecordingMarker& operator=(const RecordingMarker&) = delete;
    // Releases the marker and leaves its file.
    ~RecordingMarker();

    // The recording is done with (its note made, or it was discarded): the file goes.
    void remove();
    // The recording's note could not be made: the marker says why and is released, so the
    // recording waits, found like an interrupted one, until it is processed again or discarded.
    Status<> releaseAsFailed(const QString& failure);
    const QString& path() const { return m_path; }

private:
    RecordingMarker(int descriptor, QString path) : m_descriptor(descriptor), m_path(std::move(path)) {}

    int m_descriptor = -1;
    QString m_path;
};

// Another program holds the marker: its recording is still running or being processed.
class RecordingMarkerError {
public:
    static constexpr const char* domain = "RecordingMarkerError";
    enum class Kind { inUse };

    explicit RecordingMarkerError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const { return QStringLiteral("The recording is still in use by another program."); }

private:
    Kind m_kind;
};

} // namespace kelvra
