// The cost our wrapper adds to one recognition call, next to the raw sherpa-onnx calls, on the
// tiny generated transducer (so the model's own work is small and the overhead shows):
//   raw        create stream, accept samples, decode, read the JSON result, free (the C API only)
//   recognizer OfflineSpeechRecognizer::recognize (the same calls plus reading the JSON)
//   service    ParakeetService::transcribe (plus the thread-pool hop, the coroutine, segments,
//              the benchmark log line)
// Run from the build folder: ./bench/bench_speech_call_overhead

#include "base/logger.h"
#include "speech_runtime/offline_speech_recognizer.h"
#include "speech_runtime/sherpa_onnx_runtime.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/parakeet_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kelvra;

namespace {

// The folder comes from the build as a macro, so the tiny model must exist at that path when the
// benchmark runs.
const QString kTinyModel = QStringLiteral(KELVRA_TINY_SPEECH_MODEL_DIR);

// Only the three network files take the suffix: ".onnx" gives encoder.onnx, while tokens.txt keeps
// its name. The paths are only put together here; nothing checks that the files exist.
RecognizerModelFiles tinyFiles(const QString& folder, const QString& suffix)
{
    const QDir dir(folder);
    return RecognizerModelFiles{RecognizerModelFiles::Kind::nemoTransducer, dir.filePath(QStringLiteral("encoder") + suffix),
                                dir.filePath(QStringLiteral("decoder") + suffix), dir.filePath(QStringLiteral("joiner") + suffix), {},
                                dir.filePath(QStringLiteral("tokens.txt"))};
}

// Shared by all three benchmarks, so a difference between them can't come from the thread count.
RecognizerOptions oneThread()
{
    RecognizerOptions options;
    options.numThreads = 1;
    return options;
}

// The generator starts from a fixed value, so each call with the same length gives the same
// samples, at 16 kHz: 5 seconds make 80000.
std::vector<float> noise(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    quint32 x = 11;
    for (float& s : samples) {
        // Unsigned overflow wraps, which the generator relies on. The top 24 bits divided by 2^24
        // give a value from 0 up to 1, then shifted and scaled to -0.1 to 0.1. The first step
        // gives x = 1032213998, so the sample is about -0.052.
        x = x * 1664525U + 1013904223U;
        s = (static_cast<float>(x >> 8) / 16777216.0F - 0.5F) * 0.2F;
    }
    return samples;
}

// Opened on the first call and kept for the whole process. A failure is kept too, so later calls
// return null without trying again.
std::shared_ptr<const SherpaOnnxRuntime> runtime()
{
    static auto opened = SherpaOnnxRuntime::shared();
    return opened ? opened.value() : nullptr;
}

std::shared_ptr<OfflineSpeechRecognizer> recognizer()
{
    // The runtime is tested first, so create() never gets a null one. Null from this function
    // therefore means that either the runtime or the model failed.
    static auto created = runtime() ? OfflineSpeechRecognizer::create(runtime(), tinyFiles(kTinyModel, QStringLiteral(".onnx")), oneThread())
                                    : Result<std::shared_ptr<OfflineSpeechRecognizer>>(Error());
    return created ? created.value() : nullptr;
}

void rawLibraryCall(benchmark::State& state)
{
    // This recognizer isn't used in the loop. Its success also proves that runtime() is not null,
    // which the lines below rely on.
    const auto model = recognizer();
    if (!model) {
        state.SkipWithError("speech runtime not installed");
        return;
    }
    // A second recognizer made straight from our config struct, so the loop below uses only the C API.
    const OfflineRecognizerConfigHolder holder(tinyFiles(kTinyModel, QStringLiteral(".onnx")), oneThread());
    const auto& api = runtime()->offlineAsr();
    const auto* handle = api.createOfflineRecognizer(&holder.config());
    const auto samples = noise(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        // A new stream for each pass, as one recognition call needs. The JSON and the stream are
        // both released inside the loop, so their cost is counted and memory doesn't grow.
        const auto* stream = api.createOfflineStream(handle);
        api.acceptWaveformOffline(stream, 16000, samples.data(), static_cast<int32_t>(samples.size()));
        api.decodeOfflineStream(handle, stream);
        const char* json = api.getOfflineStreamResultAsJson(stream);
        benchmark::DoNotOptimize(json[0]);
        api.destroyOfflineStreamResultJson(json);
        api.destroyOfflineStream(stream);
    }
    // The handle was made by the C API directly, so nothing else releases it.
    api.destroyOfflineRecognizer(handle);
}

void wrapperCall(benchmark::State& state)
{
    const auto model = recognizer();
    if (!model) {
        state.SkipWithError("speech runtime not installed");
        return;
    }
    const auto samples = noise(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        auto result = model->recognize(samples);
        benchmark::DoNotOptimize(result);
    }
}

void serviceCall(benchmark::State& state)
{
    // Only the runtime is checked here, because the service loads its own model through the
    // factory.
    if (!runtime()) {
        state.SkipWithError("speech runtime not installed");
        return;
    }
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    // HOME changes before the storage folder is asked for; the order matters if that path follows
    // HOME.
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString folder = ParakeetModelStorage::folder(ParakeetModel::english);
    QDir().mkpath(folder);
    for (const char* part : {"encoder", "decoder", "joiner"}) {
        // The copy is renamed on the way, encoder.onnx becoming encoder.int8.onnx. QFile::copy
        // doesn't create folders, hence the mkpath before it.
        QFile::copy(QDir(kTinyModel).filePath(QString::fromLatin1(part) + QStringLiteral(".onnx")),
                    QDir(folder).filePath(QString::fromLatin1(part) + QStringLiteral(".int8.onnx")));
    }
    QFile::copy(QDir(kTinyModel).filePath(QStringLiteral("tokens.txt")), QDir(folder).filePath(QStringLiteral("tokens.txt")));
    {
        // The inner block destroys the service before the log is flushed, HOME is restored and the
        // temporary folder is removed.
        ParakeetService service(std::make_shared<SherpaRecognizerFactory>(oneThread()), nullptr);
        if (!QCoro::waitFor(service.loadModel(ParakeetModel::english, false))) {
            state.SkipWithError("tiny model did not load");
        } else {
            const auto samples = noise(static_cast<double>(state.range(0)));
            for (auto _ : state) {
                // Waiting for the coroutine is part of each measured pass, while loading the model
                // is not.
                auto segments = QCoro::waitFor(service.transcribe(samples));
                benchmark::DoNotOptimize(segments);
            }
        }
    }
    KelvraLogger::flush();
    qputenv("HOME", previousHome);
}

} // namespace

// The arguments are seconds of audio. A gap between the benchmarks that stays the same from 1 to 5
// seconds is a fixed cost per call; one that grows depends on the audio length.
BENCHMARK(rawLibraryCall)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(wrapperCall)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(serviceCall)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);
