// The diarization of the pass after the call on a long recording with the tiny generated speaker
// models: prints how much memory the pass needs beyond what the process held before it (the loaded
// models included in that baseline) and how long it takes.
//
// The recording is silence by default (the library still segments every second of it), or, with
// --speech, the two-voice fixture over and over, scored against its reference (DER with a 0.25 s
// collar). --window-seconds 0 diarizes the whole file in one piece, as the pass did before it
// worked in windows.
//
//   bench_long_diarization [--hours H] [--speech] [--window-seconds W] [--overlap-seconds O]
//     (defaults: 2 hours of silence in the pass's own windows)
#include "audio/wav_file.h"
#include "audio/wav_writer.h"
#include "transcript/speakers/diarization_error_rate.h"
#include "transcript/speakers/sherpa/sherpa_speaker_diarizer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using namespace kelvra;

namespace {

const QString kModels = QStringLiteral(KELVRA_TINY_SPEAKER_MODELS);
const QString kFixture = QStringLiteral(KELVRA_TWO_SPEAKER_FIXTURE);
// Converts between seconds and samples throughout: a one-second piece is 16,000 samples, an hour
// 57.6 million.
constexpr int kRate = 16000;

// A figure of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMegabytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            // Skips the key and one more character, then takes the first field, which the kernel
            // gives in kB. "VmRSS:", a tab and "204800 kB" yield 204800, so 200 MB. An unreadable
            // file or an absent key gives -1.
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// Starts the peak (VmHWM) again from the present resident size.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // A 5 written to clear_refs asks the kernel for this reset. On false main stops, since the old
    // peak could still come from loading the models.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Each line holds start, end and speaker, while the interval wants the speaker first: "0.5 3.2 A"
// becomes {A, 0.5, 3.2}. Lines without exactly three fields are skipped, and a file that cannot be
// opened gives an empty list.
QVector<DiarizedSpeakerInterval> readReference()
{
    QVector<DiarizedSpeakerInterval> turns;
    QFile file(kFixture + QStringLiteral("/two-speakers.reference"));
    if (!file.open(QIODevice::ReadOnly)) return turns;
    while (!file.atEnd()) {
        const QStringList parts = QString::fromUtf8(file.readLine()).simplified().split(QLatin1Char(' '));
        if (parts.size() == 3) turns.append({parts[2], parts[0].toDouble(), parts[1].toDouble()});
    }
    return turns;
}

struct Options {
    double hours = 2;
    bool speech = false;
    // Taken from a default-constructed options object instead of being repeated as numbers, so a
    // run without flags follows the diarizer's defaults if they change.
    DiarizationWindowing windows = SherpaSpeakerDiarizerOptions{}.offlineWindows;
};

// The speech flag stands alone; every other option takes the next argument as its value. A
// missing, non-numeric or negative value, or an unknown name, gives nullopt and main prints the
// usage. Zero is accepted, as a window length of 0 has a meaning.
std::optional<Options> parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--speech")) {
            options.speech = true;
            continue;
        }
        if (i + 1 >= arguments.size()) return std::nullopt;
        bool ok = false;
        const double value = arguments[++i].toDouble(&ok);
        if (!ok || value < 0) return std::nullopt;
        if (argument == QLatin1String("--hours")) options.hours = value;
        else if (argument == QLatin1String("--window-seconds")) options.windows.windowSeconds = value;
        else if (argument == QLatin1String("--overlap-seconds")) options.windows.overlapSeconds = value;
        else return std::nullopt;
    }
    return options;
}

// Writes the recording in one-second pieces; with speech, also its reference.
bool writeRecording(const QString& path, const Options& options, QVector<DiarizedSpeakerInterval>& reference)
{
    // Two hours make 115,200,000 samples. A 32-bit count would overflow at a little over 37 hours,
    // hence the 64-bit type.
    const auto total = static_cast<std::int64_t>(options.hours * 3600 * kRate);
    std::vector<float> pattern(kRate, 0.0f);
    if (options.speech) {
        auto fixture = WAVFile::loadSamples(kFixture + QStringLiteral("/two-speakers.wav"));
        if (!fixture || fixture->empty()) return false;
        pattern = std::move(*fixture);
        const QVector<DiarizedSpeakerInterval> turns = readReference();
        const double length = double(pattern.size()) / kRate;
        // Each repetition of the fixture shifts its turns by the length of those before it, and a
        // turn is listed only if it ends within the recording. With a 20 s fixture and 30 s in
        // total, a turn from 4 to 9 s is listed again at 24 to 29 s, but one from 8 to 12 s is not
        // repeated, as it would end at 32 s.
        for (double offset = 0; offset * kRate < double(total); offset += length) {
            for (const auto& turn : turns) {
                if ((offset + turn.endTime) * kRate <= double(total)) {
                    reference.append({turn.speakerID, turn.startTime + offset, turn.endTime + offset});
                }
            }
        }
    }
    auto writer = WAVWriter::open(path);
    if (!writer) return false;
    // Carries on from one piece to the next and wraps at the end of the pattern, so the fixture
    // repeats without a gap even when its length is no whole number of seconds.
    std::size_t position = 0;
    std::vector<float> piece(kRate);
    for (std::int64_t written = 0; written < total; written += kRate) {
        // Only the last piece can be shorter: 2.5 s, or 40,000 samples, are written as 16,000,
        // 16,000 and 8,000.
        piece.resize(std::size_t(std::min<std::int64_t>(kRate, total - written)));
        for (float& sample : piece) {
            sample = pattern[position];
            position = (position + 1) % pattern.size();
        }
        if (!(*writer)->write(piece)) return false;
    }
    return (*writer)->finalize().hasValue();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto options = parse(app.arguments());
    if (!options) {
        std::fprintf(stderr, "usage: bench_long_diarization [--hours H] [--speech] [--window-seconds W] [--overlap-seconds O]\n");
        return 2;
    }
    // Deleted with its contents when main returns, so the WAV file is still there for the pass
    // further down.
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("system.wav"));
    QVector<DiarizedSpeakerInterval> reference;
    if (!writeRecording(wav, *options, reference)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(wav));
        return 1;
    }

    SherpaSpeakerDiarizerOptions settings;
    settings.offlineWindows = options->windows;
    SherpaSpeakerDiarizer diarizer(
        std::make_shared<FixedSpeakerModels>(SpeakerModelFiles{kModels + QStringLiteral("/segmentation.onnx"), kModels + QStringLiteral("/embedding.onnx")}),
        &SherpaOnnxRuntime::shared, settings);
    const auto offline = diarizer.makeOfflineDiarizer();
    // Done before the baseline is taken, so that the memory of the loaded models counts as held
    // before the pass and not as part of its extra.
    const auto prepared = QCoro::waitFor(offline->prepareModels());
    if (!prepared) {
        std::fprintf(stderr, "%s\n", qPrintable(prepared.error().description()));
        return 1;
    }

    // The order matters from here on: reset the peak, read the resident size, run the pass, read
    // the peak. Without the reset, a higher peak from writing the recording or loading the models
    // would be charged to the pass.
    if (!resetPeak()) {
        std::fprintf(stderr, "cannot reset the peak resident size (/proc/self/clear_refs)\n");
        return 1;
    }
    const double baseline = statusMegabytes("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    const auto intervals = QCoro::waitFor(offline->process(wav));
    const double seconds = double(clock.elapsed()) / 1000;
    // Read straight after the pass, before the speaker set and the scoring below allocate memory
    // of their own.
    const double peak = statusMegabytes("VmHWM:");
    if (!intervals) {
        std::fprintf(stderr, "%s\n", qPrintable(intervals.error().description()));
        return 1;
    }

    QSet<QString> speakers;
    for (const auto& interval : *intervals) speakers.insert(interval.speakerID);
    // Used for the printed description only; the diarizer received the window length itself
    // through its settings.
    const bool whole = options->windows.windowSeconds <= 0;
    std::printf("%.2f h of %s, %s\n", options->hours, options->speech ? "the two-voice fixture repeated" : "silence",
                whole ? "whole file in one piece"
                      : qPrintable(QStringLiteral("windows of %1 s overlapping by %2 s")
                                       .arg(options->windows.windowSeconds)
                                       .arg(options->windows.overlapSeconds)));
    // The lower bound of 0.001 keeps the division defined when the clock reads 0 ms. Two hours
    // done in 60 s print as 120x.
    std::printf("time: %.1f s (%.0fx real time)\n", seconds, options->hours * 3600 / std::max(seconds, 0.001));
    std::printf("memory: %.1f MB before the pass (models loaded), peak %.1f MB, extra %.1f MB\n", baseline, peak, peak - baseline);
    std::printf("found: %d speakers, %d intervals\n", int(speakers.size()), int(intervals->size()));
    // Silence has an empty reference, so there is nothing to score. With speech, reference and
    // result are both in seconds from the start of the same recording, whose length is passed
    // along with them.
    if (options->speech) {
        const DiarizationScore score = scoreDiarization(reference, *intervals, options->hours * 3600, 0.25);
        std::printf("DER: %.2f%% (missed %.1f s, false alarm %.1f s, confusion %.1f s of %.1f s)\n", score.errorRate() * 100, score.missed,
                    score.falseAlarm, score.confusion, score.referenceSpeech);
    }
    return 0;
}
