#pragma once

#include "base/recording_files.h"
#include "base/result.h"
#include "transcript/merged_transcript.h"
#include "transcript/transcript_segment.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <optional>

namespace kelvra {

// Keeps the transcript heard so far on disk while a recording runs: the raw transcript (one line
// per turn) in the recordings folder and the raw note (the fixed note layout) in the notes folder.
// Every change of either channel's segments schedules a write; writes happen at most once per
// `writeDelay` and the last change is always written. After the call it writes the final
// transcript, so it is the one writer of both files for the whole recording. An actor on the main
// thread; the merging and file writing run on a worker thread.
class TranscriptSpooler : public QObject {
    Q_OBJECT
public:
    struct Options {
        RecordingFiles files; // its raw transcript and raw note are the files written
        std::chrono::milliseconds writeDelay{10'000};
    };

    // What the final write wrote: the one merge of the recording's transcript, and whether both files
    // reached the disk (the first failure otherwise; the previous files stay as they were).
    struct FinalWrite {
        MergedTranscript transcript;
        Status<> written;
    };

    TranscriptSpooler(QString title, QDateTime startTime, Options options, QObject* parent = nullptr);

    const QString& rawTranscriptPath() const { return m_rawTranscriptPath; }
    const QString& rawNotePath() const { return m_rawNotePath; }

    QCoro::Task<> replaceMicSegments(QVector<TranscriptSegment> segments, int durationMinutes);
    QCoro::Task<> replaceSystemSegments(QVector<TranscriptSegment> segments, int durationMinutes);

    // Writes both files now (cancelling a pending delayed write) and returns when they are written,
    // or with the first failure (the previous files stay as they were).
    QCoro::Task<Status<>> persist();

    // The recording's final transcript: takes both lists, merges them once, writes both files now
    // (cancelling a pending delayed write) and returns the merge with the outcome.
    QCoro::Task<FinalWrite> persistFinal(QVector<TranscriptSegment> micSegments, QVector<TranscriptSegment> systemSegments, int durationMinutes);

    // Cancels a pending write and deletes both files.
    QCoro::Task<> cleanup();

    bool writePending() const { return m_timer.isActive(); }

Q_SIGNALS:
    // After each write that reached the disk, for observers and tests.
    void persisted(int mergedSegments);
    // A write failed (a full disk, a folder that cannot be written); the previous files stay.
    void writeFailed(kelvra::Error error);
    // After every write, whatever its outcome.
    void writeEnded();

private:
    void schedule();
    QCoro::Task<FinalWrite> write(int durationMinutes);

    QString m_title;
    QDateTime m_startTime;
    QString m_rawTranscriptPath;
    QString m_rawNotePath;
    QVector<TranscriptSegment> m_micSegments;
    QVector<TranscriptSegment> m_systemSegments;
    int m_latestDurationMinutes = 0;
    QTimer m_timer;
    bool m_writing = false;
    bool m_cleanedUp = false;
};

} // namespace kelvra
