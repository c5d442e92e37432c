#pragma once

#include "base/result.h"
#include "transcript/transcript_segment.h"
#include "transcription/whisper_transcribing.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

// Whole-file transcription of a recording file (16 kHz mono 16-bit WAV, header not needed), and the
// loudness and length of such files.
namespace kelvra::WAVFileTranscriber {

using SegmentsCallback = std::function<QCoro::Task<>(QVector<TranscriptSegment>)>;

// Cuts the file into chunks, transcribes each with `whisperService` one after another, places the
// chunk's segments on the file's timeline (stamped with `speaker`) and merges them into one list
// without repeats, the way the live transcript is merged. Standard chunks are `chunkDuration` long
// and overlap by `overlapDuration`; in bilingual mode chunks of 2–12 s follow each other, cut at
// pauses. Silent chunks are not transcribed. `onSegmentsUpdated`, when set, receives the merged
// list after each chunk. Each chunk is read from the file when its turn comes, so memory stays
// small for recordings of any length. A read error or an engine error ends the call with that error.
QCoro::Task<Result<QVector<TranscriptSegment>>> transcribeFile(QString path, Speaker speaker,
                                                              std::shared_ptr<WhisperTranscribing> whisperService,
                                                              int sampleRate = 16000, double chunkDuration = 30.0,
                                                              double overlapDuration = 5.0, bool bilingualMode = false,
                                                              SegmentsCallback onSegmentsUpdated = {});

// The root-mean-square level of each segment's stretch of the file, read span by span. A segment
// of no samples, or past the end of the file, has level 0. Reads the file: call it off the main
// thread.
Result<QVector<float>> rmsLevels(const QVector<TranscriptSegment>& segments, const QString& path, int sampleRate = 16000);

// The length in seconds from the file's size.
Result<double> audioDuration(const QString& path, int sampleRate = 16000);

} // namespace kelvra::WAVFileTranscriber
