/*
 * Times one recording on the engine and model chosen in the application's settings and prints
 * where the report went. The file is checked first, then the chosen service is loaded, and
 * runFileBenchmark() drives it. Timing samples reach the shared logger through a recorder
 * callback, and the logger's writes are awaited before the command ends. The coroutines are run to
 * their end one after another with QCoro::waitFor, which spins an event loop meanwhile.
 */
#include "cli_command.h"

#include "app/kelvra_config.h"
#include "app/settings_store.h"
#include "audio/wav_layout.h"
#include "base/paths.h"
#include "transcription/engines/model_catalog.h"
#include "transcription/engines/parakeet_service.h"
#include "transcription/engines/speech_recognizer.h"
#include "transcription/engines/transcription_benchmark_logger.h"
#include "transcription/engines/whisper_service.h"
#include "transcription/file/transcription_benchmark_report.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>

namespace kelvra::cli {
namespace {

const QString kDetails = QStringLiteral(
    "Transcribes a retained recording (16 kHz mono WAV) with the selected engine and model, as the\n"
    "post-call pass does, and writes a Markdown report into the storage folder's \"benchmarks\".");

// Returns the exit code, so a caller can report and leave in one statement.
int fail(const QString& description)
{
    printError(QStringLiteral("Benchmark failed: ") + description);
    return 1;
}

int benchmark(const QStringList& arguments)
{
    // Exactly one argument, which must end in .wav in any case. An option such as --fast is a
    // usage error with exit code 2, not a failed benchmark.
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1String("--")) ||
        !arguments.first().endsWith(QLatin1String(".wav"), Qt::CaseInsensitive)) {
        return usageError();
    }
    const QString wav = QFileInfo(arguments.first()).absoluteFilePath();
    // The same check as transcribe: another rate or channel count would be timed and measured wrongly.
    if (auto readable = WAVLayoutReader::inspect16kMono(wav); !readable) {
        return fail(readable.error().description());
    }

    // Engine, model and storage folder all come from these settings; the command line cannot
    // override them.
    SettingsStore settings{KelvraConfig::load()};
    const KelvraConfig config = settings.config();
    const TranscriptionEngine engine = config.transcriptionEngine;

    // Both services exist and share one recognizer factory, but only the selected one loads a
    // model below.
    auto factory = std::make_shared<SherpaRecognizerFactory>();
    WhisperService whisper(factory);
    ParakeetService parakeet(factory, nullptr);
    const BenchmarkRecorder recorder = [](const TranscriptionBenchmarkSample& sample) {
        TranscriptionBenchmarkLogger::shared().record(sample.engine, sample.model, sample.audioSeconds, sample.inferenceSeconds,
                                                      sample.segmentCount);
    };
    // Set before loading, so that no later inference of either service goes unrecorded.
    whisper.setBenchmarkRecorder(recorder);
    parakeet.setBenchmarkRecorder(recorder);

    // Loaded (and, for Whisper, warmed up) as the application prepares the engine before a benchmark.
    WhisperTranscribing* service = nullptr;
    Status<> loaded;
    QString modelLabel;
    if (engine == TranscriptionEngine::whisper) {
        loaded = QCoro::waitFor(whisper.loadModel(config.whisperModel));
        // Warming up needs a loaded model. After a failed load it is skipped, and the check after
        // both branches reports the error.
        if (loaded) {
            QCoro::waitFor(whisper.warmUp());
        }
        service = &whisper;
        modelLabel = displayName(config.whisperModel);
    } else {
        loaded = QCoro::waitFor(parakeet.loadModel(config.parakeetModel, false));
        service = &parakeet;
        modelLabel = displayName(config.parakeetModel);
    }
    if (!loaded) {
        // The hint needs the raw model name, as an argument for the download command; the display
        // name serves the report.
        const QString model = engine == TranscriptionEngine::whisper ? rawValue(config.whisperModel) : rawValue(config.parakeetModel);
        // The code is kept so that the hint is printed after the error it belongs to.
        const int code = fail(loaded.error().description());
        printError(QStringLiteral("(download it with: kelvra-cli models download %1)").arg(model));
        return code;
    }

    const QString engineLabel = displayName(engine);
    printLine(QStringLiteral("Benchmarking ") + engineLabel + QStringLiteral("..."));
    // The services live on this stack for the whole run; the request only borrows one.
    const std::shared_ptr<WhisperTranscribing> borrowed(std::shared_ptr<void>(), service);
    // The borrowed pointer owns nothing, so dropping its last copy deletes nothing. Waiting here
    // keeps the stack-held services alive until the run is over.
    const Result<QString> report =
        QCoro::waitFor(runFileBenchmark({wav, engine, engineLabel, modelLabel, borrowed, settings.storage().benchmarks()}));
    // Comes before the check of the result, so samples of a failed run are written out too before
    // the process ends.
    TranscriptionBenchmarkLogger::shared().waitForWrites();
    if (!report) {
        return fail(report.error().description());
    }
    printLine(QStringLiteral("Report: ") + *report);
    return 0;
}

// The constructor adds the command before main() starts. Statics of one file are initialised from
// top to bottom, so kDetails has to stay above this.
const CommandRegistration registration{{
    QStringLiteral("benchmark"),
    QStringLiteral("benchmark FILE.wav"),
    QStringLiteral("transcribe a recording with the selected model and write a benchmark report"),
    benchmark,
    kDetails,
}};

} // namespace
} // namespace kelvra::cli
