// What Whisper's audio work costs next to a recognition call, on one 30 s chunk (what whole-file
// transcription hands the service) of speech-like audio: 2.5 s of sound, then 0.4 s of silence.
//   analysis  cutting the chunk into windows at a pause, fitting segments to the sound and
//             splitting them at sentence pauses (our work alone; segments as Whisper would give them)
//   service   WhisperService::transcribe on the tiny generated Whisper-shaped model (the library's
//             feature extraction, encoder and decoder passes for every window, plus the above)
// Run from the build folder: ./bench/bench_whisper_audio

#include "base/logger.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/whisper_audio.h"
#include "transcription/engines/whisper_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace kelvra;

namespace {

std::vector<float> speechLike(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * whisperSampleRate));
    quint32 x = 11;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = std::fmod(static_cast<double>(i) / whisperSampleRate, 2.9);
        x = x * 1664525U + 1013904223U;
        samples[i] = t < 2.5 ? (static_cast<float>(x >> 8) / 16777216.0F - 0.5F) * 0.2F : 0.0F;
    }
    return samples;
}

double seconds(std::span<const float> audio) { return static_cast<double>(audio.size()) / whisperSampleRate; }

void BM_Analysis(benchmark::State& state)
{
    const auto chunk = speechLike(30.0);
    qsizetype pieces = 0;
    for (auto _ : state) {
        pieces = 0;
        for (const SampleRange window : whisperWindows(chunk)) {
            const std::span<const float> audio(chunk.data() + window.begin, window.end - window.begin);
            // Two-sentence segments of 5.8 s from 0.5 s on, the last left open.
            QVector<TranscriptSegment> segments;
            for (double start = 0.5; start < seconds(audio); start += 5.8) {
                TranscriptSegment segment;
                segment.text = QStringLiteral("We looked at the numbers again. They still do not add up for us.");
                segment.startTime = start;
                segment.endTime = std::min(start + 5.8, seconds(audio));
                segments.append(segment);
            }
            for (const TranscriptSegment& segment : fittedToSound(segments, audio)) {
                pieces += splitAtSentencePauses(segment, audio).size();
            }
        }
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["segments"] = static_cast<double>(pieces);
}

void BM_Service(benchmark::State& state)
{
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString folder = QDir(WhisperModelStorage::baseDirectory()).filePath(QStringLiteral("sherpa-onnx-whisper-tiny"));
    QDir().mkpath(folder);
    for (const char* name : {"tiny-encoder.onnx", "tiny-decoder.onnx", "tiny-tokens.txt"}) {
        QFile::copy(QDir(QStringLiteral(KELVRA_TINY_WHISPER_MODEL_DIR)).filePath(QString::fromLatin1(name)),
                    QDir(folder).filePath(QString::fromLatin1(name)));
    }
    WhisperService service(std::make_shared<SherpaRecognizerFactory>());
    service.setBenchmarkRecorder({});
    auto loaded = QCoro::waitFor(service.loadModel(WhisperModel::tiny));
    if (!loaded) {
        state.SkipWithError(qPrintable(loaded.error().description()));
        qputenv("HOME", previousHome);
        return;
    }
    const auto chunk = speechLike(30.0);
    qsizetype count = 0;
    for (auto _ : state) {
        auto segments = QCoro::waitFor(service.transcribe(chunk));
        count = segments ? segments->size() : -1;
    }
    state.counters["segments"] = static_cast<double>(count);
    KelvraLogger::flush();
    qputenv("HOME", previousHome);
}

} // namespace

BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Service)->Unit(benchmark::kMillisecond)->UseRealTime();
