/*
 * Lists, downloads, deletes and selects speech models. The entry point checks the argument count
 * and turns a model name into a variant of Whisper or Parakeet model, which download and remove
 * then branch on. Listing and selecting work from the saved settings, while download and remove
 * leave those alone and act on the model files. Asynchronous work is run to its end with
 * QCoro::waitFor, so each sub-command finishes before its exit code is returned.
 */
#include "cli_command.h"
#include "speech_cli_support.h"

#include "app/kelvra_config.h"
#include "app/settings_store.h"
#include "speech_runtime/models/model_location.h"
#include "speech_runtime/sherpa_onnx_runtime.h"
#include "transcription/engines/model_catalog.h"
#include "transcription/engines/model_downloader.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/parakeet_service.h"
#include "transcription/engines/speech_recognizer.h"
#include "transcription/engines/transcription_models_coordinator.h"
#include "transcription/engines/transcription_state.h"
#include "transcription/engines/whisper_model_manager.h"
#include "transcription/engines/whisper_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QNetworkAccessManager>

namespace kelvra::cli {
namespace {

// Must stay above the registration at the end: objects in one source file are initialized from top
// to bottom, and the registration reads this string.
const QString kDetails = QStringLiteral(
    "  models [list]          the speech runtime, the models folder and every model with its state\n"
    "  models download MODEL  download a model\n"
    "  models delete MODEL    delete a downloaded model\n"
    "  models select MODE     choose the transcription mode (engine and model)\n"
    "MODEL: tiny, base, small, distilLargeV3Turbo, largeTurbo (Whisper); english, europeanMultilingual, japanese (Parakeet)\n"
    "MODE:  english, europeanMultilingual, japanese, bilingualEnglishJapanese");

// A missing runtime is printed as a finding and does not fail the listing.
void printRuntime()
{
    auto runtime = SherpaOnnxRuntime::shared();
    if (runtime) {
        printLine(QStringLiteral("Speech engine: sherpa-onnx %1 (%2)").arg(runtime.value()->version(), runtime.value()->folder()));
    } else {
        printLine(QStringLiteral("Speech engine: not installed: ") + runtime.error().description());
    }
}

int list()
{
    SettingsStore settings{KelvraConfig::load()};
    const KelvraConfig& config = settings.config();
    const TranscriptionMode mode = selectedMode(config.transcriptionEngine, config.parakeetModel);
    printRuntime();
    printLine(QStringLiteral("Models folder: ") + ModelLocation::modelsRoot());
    printLine(QStringLiteral("Selected mode: %1 (%2)").arg(rawValue(mode), displayName(mode)));
    printLine(QString());
    // One scan serves all the Whisper rows below and also gives each model's location; Parakeet
    // models are asked about one by one.
    const auto detected = WhisperModelStorage::detectedDownloadedModels(WhisperModelStorage::scanRoots());
    // Pads the columns to fixed widths. leftJustified does not cut longer text, so a name above 21
    // characters shifts the rest of its row; `europeanMultilingual`, with 20, still fits. All six
    // values go into one arg call, so a percent sign inside a path is not taken for a placeholder.
    const auto row = [](bool selected, const QString& engine, const QString& name, const QString& display, const QString& stage,
                        const QString& where) {
        printLine(QStringLiteral("%1 %2 %3 %4 %5 %6")
                      .arg(selected ? QStringLiteral("*") : QStringLiteral(" "), engine.leftJustified(9), name.leftJustified(21),
                           display.leftJustified(38), stage.leftJustified(15), where));
    };
    for (ParakeetModel model : kParakeetModels) {
        const bool downloaded = ParakeetService::isDownloaded(model);
        // The engine has to match as well as the model, since the settings hold a model for each
        // engine and both would otherwise get a star.
        row(config.transcriptionEngine == TranscriptionEngine::parakeet && config.parakeetModel == model, QStringLiteral("parakeet"),
            rawValue(model), displayName(model),
            (downloaded ? WhisperModelStage::ready() : WhisperModelStage::notDownloaded()).statusText(),
            downloaded ? ParakeetModelStorage::folder(model) : packageFor(model).name() + QStringLiteral(" (") + packageFor(model).approximateSize + QLatin1Char(')'));
    }
    for (WhisperModel model : kWhisperModels) {
        const auto found = detected.find(model);
        const bool downloaded = found != detected.end();
        // The last column is the place on disk for a downloaded model, otherwise the package name
        // and its approximate size.
        row(config.transcriptionEngine == TranscriptionEngine::whisper && config.whisperModel == model, QStringLiteral("whisper"),
            rawValue(model), displayName(model),
            (downloaded ? WhisperModelStage::ready() : WhisperModelStage::notDownloaded()).statusText(),
            downloaded ? found->second : packageFor(model).name() + QStringLiteral(" (") + packageFor(model).approximateSize + QLatin1Char(')'));
    }
    return 0;
}

int download(const NamedModel& model)
{
    QNetworkAccessManager network;
    ArchiveModelDownloader downloader(&network);
    int lastPercent = -1;
    // Connected before the download starts, and run while waitFor below is processing events; the
    // captured locals outlive that wait.
    QObject::connect(&downloader, &ModelDownloader::progress, [&](const QString& package, qint64 received, qint64 total) {
        const int percent = total > 0 ? static_cast<int>(received * 100 / total) : -1;
        // With a known total, a line appears only when the whole percentage has changed and is a
        // multiple of 5. For 360 of 800 bytes that is 45, printed once; 370 of 800 gives 46 after
        // integer division and is skipped.
        if (percent != lastPercent && (percent < 0 || percent % 5 == 0)) {
            lastPercent = percent;
            printError(percent >= 0 ? QStringLiteral("Downloading %1... %2%").arg(package).arg(percent)
                                    : QStringLiteral("Downloading %1... %2 MB").arg(package).arg(received / 1000000));
        }
    });
    QObject::connect(&downloader, &ModelDownloader::extracting, [](const QString& package) { printError(QStringLiteral("Extracting %1...").arg(package)); });
    // The explicit return type makes both kinds of model yield the same reference type, so the
    // package is not copied.
    const SpeechModelPackage& package = std::visit([](auto m) -> const SpeechModelPackage& { return packageFor(m); }, model);
    printLine(QStringLiteral("Downloading %1 from %2").arg(package.name(), ArchiveModelDownloader::archiveUrl(package).toString()));
    const Status<> fetched = QCoro::waitFor(downloader.download(package));
    if (!fetched) {
        printError(fetched.error().description());
        return 1;
    }
    printLine(QStringLiteral("Ready: ") + QDir(ModelLocation::modelsRoot()).filePath(package.name()));
    return 0;
}

QString notDownloaded(const QString& name, const QString& display)
{
    return QStringLiteral("The model %1 (%2) is not downloaded.").arg(name, display);
}

// Each engine has its own storage, so the two branches differ, but both refuse a model that is not
// there before trying to delete it.
int remove(const NamedModel& model)
{
    if (const auto* whisper = std::get_if<WhisperModel>(&model)) {
        if (!WhisperModelStorage::isModelDownloaded(*whisper)) {
            printError(notDownloaded(rawValue(*whisper), QStringLiteral("Whisper ") + displayName(*whisper)));
            return 1;
        }
        WhisperModelManager manager(nullptr);
        // The manager was created just for this call, so its states are brought up to date before
        // it is asked to delete.
        manager.refreshModelStates();
        const Status<> deleted = manager.deleteModel(*whisper);
        if (!deleted) {
            printError(deleted.error().description());
            return 1;
        }
    } else {
        ParakeetService service(nullptr, nullptr);
        // Relies on the variant holding nothing but these two kinds of model; with a third,
        // std::get would throw here.
        const ParakeetModel parakeet = std::get<ParakeetModel>(model);
        // A folder that exists without counting as downloaded can still be deleted, so the
        // leftovers of an incomplete model do not get stuck.
        if (!ParakeetService::isDownloaded(parakeet) && !QFileInfo::exists(ParakeetModelStorage::folder(parakeet))) {
            printError(notDownloaded(rawValue(parakeet), displayName(parakeet)));
            return 1;
        }
        const Status<> deleted = QCoro::waitFor(service.deleteModel(parakeet));
        if (!deleted) {
            printError(deleted.error().description());
            return 1;
        }
    }
    printLine(QStringLiteral("Deleted"));
    return 0;
}

// The name must equal a mode's raw value exactly, including case. An unknown name ends in the
// usage error before settings are loaded or services built.
int select(const QString& name)
{
    std::optional<TranscriptionMode> mode;
    for (TranscriptionMode candidate : kTranscriptionModes) {
        if (rawValue(candidate) == name) {
            mode = candidate;
        }
    }
    if (!mode) {
        return usageError();
    }
    SettingsStore settings{KelvraConfig::load()};
    auto factory = std::make_shared<SherpaRecognizerFactory>();
    TranscriptionState state;
    WhisperModelManager manager(nullptr);
    WhisperService whisper(factory);
    ParakeetService parakeet(factory, nullptr);
    // Holds pointers to the objects above, so it is declared last and destroyed first.
    TranscriptionModelsCoordinator coordinator(&manager, &whisper, &parakeet, &state, &settings, [] { return false; });
    QCoro::waitFor(coordinator.selectModeNow(*mode));
    // The exit code depends on whether the choice could be saved. The state of the chosen model
    // does not change it and appears only in the status text below.
    if (settings.persistError()) {
        printError(*settings.persistError());
        return 1;
    }
    printLine(QStringLiteral("Selected %1: %2").arg(displayName(*mode), coordinator.selectedModeStatusText()));
    return 0;
}

int models(const QStringList& arguments)
{
    // A bare `models` means the same as `models list`.
    if (arguments.isEmpty() || (arguments.size() == 1 && arguments.first() == QLatin1String("list"))) {
        return list();
    }
    if (arguments.size() == 2 && arguments.first() == QLatin1String("select")) {
        return select(arguments.at(1));
    }
    // Both actions take a model name, so it is resolved once here and an unknown one is rejected
    // before either starts.
    if (arguments.size() == 2 && (arguments.first() == QLatin1String("download") || arguments.first() == QLatin1String("delete"))) {
        const auto model = modelNamed(arguments.at(1));
        if (!model) {
            return usageError(QStringLiteral("unknown model \"%1\"").arg(arguments.at(1)));
        }
        return arguments.first() == QLatin1String("download") ? download(*model) : remove(*model);
    }
    return usageError();
}

const CommandRegistration registration{{
    QStringLiteral("models"),
    QStringLiteral("models [list|download MODEL|delete MODEL|select MODE]"),
    QStringLiteral("list, download, delete and select speech models"),
    models,
    kDetails,
}};

} // namespace
} // namespace kelvra::cli
