/*
 * Finds recordings that were left unfinished, then either sends them through processing or throws
 * them away. The list lives in the app state: find() replaces it, while process() and discard()
 * first take the chosen entries out, so a second request cannot pick them up from there. Both
 * claim a recording's marker, if it has one, before they touch its files. process() goes on to
 * repair the WAV headers, build a KeptRecording and await the hook, one recording at a time, and
 * searches again at the end.
 */
#include "app/unfinished_recordings.h"

#include "app/recording_files_claim.h"
#include "app/recording_recovery.h"
#include "audio/wav_file.h"
#include "audio/wav_header_repair.h"
#include "base/bounded_file.h"
#include "base/logger.h"
#include "transcript/transcript_markdown_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>

namespace kelvra {
namespace {

void logRecording(const QString& message) { KelvraLogger::log(QStringLiteral("recording"), message); }
void logProcessing(const QString& message) { KelvraLogger::log(QStringLiteral("processing"), message); }

} // namespace

UnfinishedRecordings::UnfinishedRecordings(AppState& state, SettingsStore& settings, Hooks hooks, QObject* parent)
    : QObject(parent), m_state(state), m_settings(settings), m_hooks(std::move(hooks))
{
}

// Matches either the base name or the recording stamp. An empty name selects nothing; without that
// test it would match the recordings that have no base name yet. The name is captured by value, so
// the selection can outlive the argument.
UnfinishedRecordings::Selection UnfinishedRecordings::named(const QString& name)
{
    return [name](const UnfinishedRecording& recording) {
        return !name.isEmpty() && (recording.files.baseName == name || recording.files.recordingStamp == name);
    };
}

// Splits the list in one pass, keeping the order on both sides, and stores the rest before
// returning. The caller now holds the only listed copy of the selected entries until find() runs
// again.
QVector<UnfinishedRecording> UnfinishedRecordings::takeSelected(const Selection& which)
{
    QVector<UnfinishedRecording> selected;
    QVector<UnfinishedRecording> others;
    for (const UnfinishedRecording& recording : m_state.unfinishedRecordings()) (which(recording) ? selected : others).append(recording);
    m_state.setUnfinishedRecordings(others);
    return selected;
}

void UnfinishedRecordings::find()
{
    const QVector<UnfinishedRecording> found = RecordingRecovery::find(m_settings.storage());
    if (!found.isEmpty()) {
        QStringList names;
        for (const UnfinishedRecording& recording : found) names.append(QFileInfo(recording.files.micWav()).fileName());
        logRecording(QStringLiteral("Unfinished recordings found count=%1 mic=%2").arg(found.size()).arg(names.join(QLatin1Char(','))));
    }
    m_state.setUnfinishedRecordings(found);
}

Result<KeptRecording> UnfinishedRecordings::prepare(const UnfinishedRecording& recording, std::shared_ptr<RecordingMarker> marker)
{
    KeptRecording kept{recording.files, recording.title, std::move(marker), {}, {}, 0};
    // A recording without a base name gets one claimed from its start time. This comes before the
    // transcript is read, and a failed claim is the only way this method returns an error.
    if (kept.files.baseName.isEmpty()) {
        Result<RecordingFiles> claimed = claimRecordingFiles(kept.files.storage, kept.files.startTime, QTimeZone::systemTimeZone());
        if (!claimed) {
            return claimed.error();
        }
        kept.files.baseName = claimed->baseName;
    }
    // What was spooled while it recorded stands in for the live transcript.
    const Result<QByteArray> spooled = BoundedFile::read(kept.files.rawTranscript());
    // A transcript that cannot be read is no error: both live lists just stay empty.
    if (spooled) {
        for (const TranscriptSegment& segment : TranscriptMarkdownReader::read(QString::fromUtf8(*spooled))) {
            (segment.speaker == Speaker::you ? kept.liveMicSegments : kept.liveSystemSegments).append(segment);
        }
    }
    const double seconds = std::max(WAVFile::duration(kept.files.micWav()).valueOr(0), WAVFile::duration(kept.files.systemWav()).valueOr(0));
    // The longer of the two tracks counts, with an unreadable one taken as 0. The cast drops the
    // fraction: 119 seconds give 1 minute, 45 seconds give 0.
    kept.durationMinutes = static_cast<int>(seconds / 60);
    return kept;
}

QCoro::Task<QVector<Result<QString>>> UnfinishedRecordings::process(Selection which)
{
    QPointer<UnfinishedRecordings> self(this);
    QVector<Result<QString>> results;
    const QVector<UnfinishedRecording> recordings = takeSelected(which); // answered: off the lists while their notes are made
    for (const UnfinishedRecording& recording : recordings) {
        std::shared_ptr<RecordingMarker> marker;
        if (recording.markerPath) {
            // A failed claim puts an error in the results and leaves the audio untouched; the loop
            // goes on with the next recording.
            Result<RecordingMarker> claimed = RecordingMarker::claim(*recording.markerPath);
            if (!claimed) {
                results.append(claimed.error());
                continue;
            }
            marker = std::make_shared<RecordingMarker>(std::move(claimed).value());
        }
        // Must come before prepare(), which reads the durations from these WAV files. A failed
        // repair is only logged and does not stop the processing.
        for (const QString& path : {recording.files.micWav(), recording.files.systemWav()}) {
            const Status<> repaired = WAVHeaderRepair::repair(path);
            logRecording(repaired ? QStringLiteral("Recording header repaired path=") + QFileInfo(path).fileName()
                                  : QStringLiteral("Recording header repair failed error=") + repaired.error().description());
        }
        Result<KeptRecording> kept = prepare(recording, std::move(marker));
        if (!kept) {
            results.append(kept.error());
            continue;
        }
        logProcessing(QStringLiteral("Processing unfinished recording title=%1 mic=%2 spooledSegments=%3")
                          .arg(kept->title, QFileInfo(kept->files.micWav()).fileName())
                          .arg(kept->liveMicSegments.size() + kept->liveSystemSegments.size()));
        const Result<QString> result = co_await m_hooks.process(std::move(kept).value());
        // The object may have been destroyed during the wait. From here only the coroutine's own
        // locals may be used, so it returns without searching again.
        if (!self) co_return results;
        results.append(result);
    }
    find(); // those that failed again are waiting once more
    co_return results;
}

void UnfinishedRecordings::discard(const Selection& which)
{
    const QVector<UnfinishedRecording> recordings = takeSelected(which);
    for (const UnfinishedRecording& recording : recordings) {
        std::optional<RecordingMarker> marker;
        if (recording.markerPath) {
            Result<RecordingMarker> claimed = RecordingMarker::claim(*recording.markerPath);
            if (!claimed) continue; // taken up elsewhere meanwhile
            marker.emplace(std::move(claimed).value());
        }
        m_hooks.trash(recording.files.micWav(), recording.files.systemWav());
        // Without a base name there are no transcript or note paths that belong to this recording.
        // Unlike the audio, these two are deleted outright, and one that does not exist is simply
        // passed over.
        if (!recording.files.baseName.isEmpty()) {
            QFile::remove(recording.files.rawTranscript());
            QFile::remove(recording.files.rawNote());
        }
        // Comes last, so the claim is held for as long as the recording's files are being moved
        // and deleted.
        if (marker) marker->remove();
        logRecording(QStringLiteral("Unfinished recording discarded (WAV files moved to Trash) mic=") + QFileInfo(recording.files.micWav()).fileName());
    }
}

} // namespace kelvra
