/*
 * Prints the timed segments of a WAV file, recognized either by the model in a given folder or by
 * the engine chosen in the settings. The arguments are parsed and the file's layout inspected
 * first, then a chunk reader is handed to one of two routes. Both routes send their chunks through
 * the same loop, which carries the position in the file from the reader to the segment times, and
 * they differ in how a chunk is recognized and what is timed. Segments are gathered for the whole
 * file and printed at the end, so a failure in a late chunk prints the error and no segments.
 */
#include "cli_command.h"
#include "speech_cli_support.h"

#include "app/kelvra_config.h"
#include "app/settings_store.h"
#include "audio/wav_layout.h"
#include "transcription/engines/model_catalog.h"
#include "transcription/engines/model_storage.h"
#include "transcription/engines/parakeet_service.h"
#include "transcription/engines/segment_building.h"
#include "transcription/engines/speech_recognizer.h"
#include "transcription/engines/whisper_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>

namespace kelvra::cli {
namespace {

const QString kDetails = QStringLiteral(
    "  FILE.wav:           16-bit PCM, mono, 16000 Hz\n"
    "  --rtf:              also print the real-time factor (audio seconds / inference seconds)\n"
    "  --model-folder DIR: use the sherpa-onnx model in DIR instead of the selected engine's model");

constexpr std::int64_t kChunkSamples = 30 * 16000; // Whisper hears at most 30 s at a time

// The file's samples 30 s at a time, read as they are needed: a long recording is never held whole.
class ChunkReader {
public:
    ChunkReader(QString path, WAVLayout layout) : m_path(std::move(path)), m_layout(layout) {}
    // The next chunk and the sample it starts at; an empty chunk at the end.
    Result<std::vector<float>> next(std::int64_t& start)
    {
        // Taken before the position moves, so it names the first sample of this chunk. A 70 s file
        // yields starts of 0, 480000 and 960000, the last chunk holding 160000 samples.
        start = m_next;
        auto chunk = WAVLayoutReader::readSamples(m_path, m_layout, m_next, kChunkSamples);
        // Moves by what was read, not by kChunkSamples, so a short last chunk leaves the position
        // right behind its last sample. A failed read leaves it where it was.
        if (chunk) m_next += static_cast<std::int64_t>(chunk->size());
        return chunk;
    }
    double seconds() const { return m_layout.seconds(); }

private:
    QString m_path;
    WAVLayout m_layout;
    std::int64_t m_next = 0;
};

// Every chunk of the file through `hear`, its segments moved to where the chunk lies in the file.
template <typename Hear>
Result<QVector<TranscriptSegment>> transcribeChunks(ChunkReader& reader, Hear hear)
{
    QVector<TranscriptSegment> all;
    for (;;) {
        std::int64_t start = 0;
        auto chunk = reader.next(start);
        if (!chunk) return chunk.error();
        // The empty chunk is the one successful way out. A file without samples ends here at once
        // with an empty list, and `hear` is not called.
        if (chunk->empty()) return all;
        const Result<QVector<TranscriptSegment>> segments = hear(std::move(chunk).value());
        if (!segments) return segments.error();
        for (const TranscriptSegment& segment : segments.value()) {
            // Segment times count from the start of their chunk. In the chunk that starts at
            // sample 960000, a segment at 2.5 s is moved by 60 s to 62.5 s.
            all.append(segment.shiftedBy(static_cast<double>(start) / 16000.0));
        }
    }
}

void printSegments(const QVector<TranscriptSegment>& segments)
{
    for (const auto& segment : segments) {
        printLine(QStringLiteral("[%1 - %2] %3").arg(clockTime(segment.startTime), clockTime(segment.endTime), segment.text));
    }
}

void printRealTimeFactor(double audioSeconds, double inferenceSeconds)
{
    // 60 s of audio in 4 s of inference prints 15.0x, so higher is faster. An inference time of
    // zero prints 0.0 instead of dividing by it.
    printLine(QStringLiteral("audio %1 s, inference %2 s, real-time factor %3x")
                  .arg(audioSeconds, 0, 'f', 2)
                  .arg(inferenceSeconds, 0, 'f', 3)
                  .arg(inferenceSeconds > 0 ? audioSeconds / inferenceSeconds : 0.0, 0, 'f', 1));
}

QString firstFile(const QString& folder, const QStringList& patterns)
{
    // The order of the patterns is the order of preference: a later one is tried when the earlier
    // ones match nothing. Several matches of one pattern are settled by name order, and no match
    // at all gives an empty string.
    for (const QString& pattern : patterns) {
        const QStringList found = QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
        if (!found.isEmpty()) {
            return QDir(folder).filePath(found.first());
        }
    }
    return {};
}

// The recognizer family of a sherpa-onnx model folder, from its file names.
RecognizerModelFiles filesInFolder(const QString& folder)
{
    // The Whisper layout is tested first; a folder that fails the test is then sorted by whether
    // it has a joiner file.
    if (WhisperModelStorage::isValidModelDirectory(folder)) {
        return WhisperModelStorage::modelFiles(folder);
    }
    RecognizerModelFiles files;
    files.tokens = firstFile(folder, {QStringLiteral("tokens.txt"), QStringLiteral("*tokens.txt")});
    files.joiner = firstFile(folder, {QStringLiteral("joiner*.int8.onnx"), QStringLiteral("joiner*.onnx")});
    // A joiner marks a transducer, which needs an encoder and a decoder beside it; without one the
    // folder is taken for a CTC model in a single file. Names that are not found stay empty and
    // are handed to the recognizer factory like that. The int8 patterns come first, so a folder
    // with both variants uses the int8 one.
    if (!files.joiner.isEmpty()) {
        files.kind = RecognizerModelFiles::Kind::nemoTransducer;
        files.encoder = firstFile(folder, {QStringLiteral("encoder*.int8.onnx"), QStringLiteral("encoder*.onnx")});
        files.decoder = firstFile(folder, {QStringLiteral("decoder*.int8.onnx"), QStringLiteral("decoder*.onnx")});
    } else {
        files.kind = RecognizerModelFiles::Kind::nemoCtc;
        files.model = firstFile(folder, {QStringLiteral("model*.int8.onnx"), QStringLiteral("model*.onnx")});
    }
    return files;
}

int transcribeWithFolder(ChunkReader& reader, const QString& folder, bool showRealTimeFactor)
{
    const RecognizerModelFiles files = filesInFolder(folder);
    auto recognizer = SherpaRecognizerFactory().create(files);
    if (!recognizer) {
        printError(recognizer.error().description());
        return 1;
    }
    double inferenceSeconds = 0;
    const auto all = transcribeChunks(reader, [&](std::vector<float> chunk) -> Result<QVector<TranscriptSegment>> {
        // A new timer for each chunk, read right after recognize(), keeps file reading and segment
        // building out of the sum.
        QElapsedTimer timer;
        timer.start();
        auto result = recognizer.value()->recognize(chunk);
        inferenceSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (!result) return result.error();
        // The chunk's own length, as the last one is usually shorter: 160000 samples are 10 s.
        const double seconds = static_cast<double>(chunk.size()) / 16000.0;
        // Both nemo kinds take the Parakeet path, with ParakeetModel::english passed whatever the
        // folder holds.
        return files.kind == RecognizerModelFiles::Kind::whisper ? whisperSegments(result.value(), seconds)
                                                                 : parakeetSegments(result.value(), ParakeetModel::english, seconds);
    });
    if (!all) {
        printError(all.error().description());
        return 1;
    }
    printSegments(all.value());
    if (showRealTimeFactor) {
        printRealTimeFactor(reader.seconds(), inferenceSeconds);
    }
    return 0;
}

int transcribeWithSelectedEngine(ChunkReader& reader, bool showRealTimeFactor)
{
    SettingsStore settings{KelvraConfig::load()};
    // A reference into `settings`, which therefore has to live as long as `config` is used.
    const KelvraConfig& config = settings.config();
    auto factory = std::make_shared<SherpaRecognizerFactory>();
    // Both services are built on one shared factory, but only the configured one loads a model.
    // `engine` points at one of these locals, so it must not outlive this function.
    WhisperService whisper(factory);
    ParakeetService parakeet(factory, nullptr);
    WhisperTranscribing* engine = nullptr;
    Status<> loaded;
    if (config.transcriptionEngine == TranscriptionEngine::whisper) {
        loaded = QCoro::waitFor(whisper.loadModel(config.whisperModel));
        engine = &whisper;
    } else {
        loaded = QCoro::waitFor(parakeet.loadModel(config.parakeetModel, false));
        engine = &parakeet;
    }
    if (!loaded) {
        // The raw value is put into the hint because it is a name that modelNamed() accepts.
        const QString model = config.transcriptionEngine == TranscriptionEngine::whisper ? rawValue(config.whisperModel) : rawValue(config.parakeetModel);
        printError(loaded.error().description() + QStringLiteral(" (kelvra-cli models download %1)").arg(model));
        return 1;
    }
    // Started after the model is loaded, so loading does not count. Unlike the folder route, this
    // one timer spans the whole loop and includes reading the file.
    QElapsedTimer timer;
    timer.start();
    const auto all = transcribeChunks(reader, [engine](std::vector<float> chunk) {
        // Named, not a temporary of the co_await: g++ 12 mishandles those.
        auto transcribing = engine->transcribe(std::move(chunk));
        return QCoro::waitFor(transcribing);
    });
    if (!all) {
        printError(all.error().description());
        return 1;
    }
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    printSegments(all.value());
    if (showRealTimeFactor) {
        printRealTimeFactor(reader.seconds(), elapsed);
    }
    return 0;
}

int transcribe(const QStringList& arguments)
{
    QString file;
    QString folder;
    bool showRealTimeFactor = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--rtf")) {
            showRealTimeFactor = true;
        } else if (argument == QLatin1String("--model-folder") && i + 1 < arguments.size()) {
            folder = arguments.at(++i);
        } else if (!argument.startsWith(QLatin1String("--")) && file.isEmpty()) {
            file = argument;
        } else {
            // Also reached by a second file name, an unknown option, and --model-folder as the
            // last argument with no folder behind it.
            return usageError();
        }
    }
    if (file.isEmpty()) {
        return usageError();
    }
    // Inspected before either route loads a model, so an unsuitable file is reported without that
    // wait.
    const Result<WAVLayout> layout = WAVLayoutReader::inspect16kMono(file);
    if (!layout) {
        printError(layout.error().description());
        return 1;
    }
    ChunkReader reader(file, *layout);
    return folder.isEmpty() ? transcribeWithSelectedEngine(reader, showRealTimeFactor) : transcribeWithFolder(reader, folder, showRealTimeFactor);
}

// Has to stay below kDetails: objects at namespace scope in one file are initialized from top to
// bottom, and this one reads that string.
const CommandRegistration registration{{
    QStringLiteral("transcribe"),
    QStringLiteral("transcribe FILE.wav [--rtf] [--model-folder DIR]"),
    QStringLiteral("print the segments of a 16 kHz WAV file with their times"),
    transcribe,
    kDetails,
}};

} // namespace
} // namespace kelvra::cli
