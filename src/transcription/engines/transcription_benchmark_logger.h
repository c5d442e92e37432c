#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QThreadPool>

#include <functional>

namespace kelvra {

// Appends one JSON line per speech-engine call to ~/kelvra/transcription-benchmarks.jsonl:
// {"timestamp", "engine", "model", "audioSeconds", "inferenceSeconds", "realtimeFactor",
// "segmentCount"}, the timestamp in seconds since 2001-01-01 00:00:00 UTC. Lines are written in
// call order by one background writer, so record() may be called from any thread, never blocks on
// the disk and never reports a failure (a line that cannot be written is lost).
class TranscriptionBenchmarkLogger {
public:
    struct Entry {
        QDateTime timestamp;
        QString engine;
        QString model;
        double audioSeconds = 0;
        double inferenceSeconds = 0;
        double realtimeFactor = 0; // audioSeconds / inferenceSeconds, 0 when no time was measured
        int segmentCount = 0;

        // The compact JSON object followed by a newline.
        QByteArray jsonLine() const;
    };

    using Clock = std::function<QDateTime()>;
    using FileLocation = std::function<QString()>;

    // The application's logger, writing to Paths::transcriptionBenchmarks().
    static TranscriptionBenchmarkLogger& shared();

    explicit TranscriptionBenchmarkLogger(FileLocation file, Clock clock = &QDateTime::currentDateTimeUtc);
    ~TranscriptionBenchmarkLogger();
    TranscriptionBenchmarkLogger(const TranscriptionBenchmarkLogger&) = delete;
    TranscriptionBenchmarkLogger& operator=(const TranscriptionBenchmarkLogger&) = delete;

    void record(const QString& engine, const QString& model, double audioSeconds, double inferenceSeconds, int segmentCount);

    // Waits until every line recorded before the call has been written. For tests and orderly exit.
    void waitForWrites();

    static Entry makeEntry(QDateTime timestamp, const QString& engine, const QString& model, double audioSeconds,
                           double inferenceSeconds, int segmentCount);

private:
    FileLocation m_file;
    Clock m_clock;
    QThreadPool m_writer; // one thread: lines are written in the order they were recorded
};

} // namespace kelvra
