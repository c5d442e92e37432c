/*
 * Diarizes one WAV file, either whole as after a call or piece by piece as during one, and
 * optionally scores the outcome against a reference. parse() turns the arguments into Options,
 * diarizerFor() builds the diarizer from them, and diarizeWholeFile() or diarizeLive() drives it;
 * both return the same list of intervals, so printing and scoring are shared. Intervals and the
 * score go to standard output, while the timing summary and errors go to standard error.
 * Everything runs on the calling thread's event loop, which QCoro::waitFor keeps turning.
 */
#include "cli_command.h"

#include "audio/wav_layout.h"
#include "transcript/speakers/diarization_error_rate.h"
#include "transcript/speakers/live_speaker_attributor.h"
#include "transcript/speakers/sherpa/downloading_speaker_models.h"
#include "transcript/speakers/sherpa/sherpa_speaker_diarizer.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace kelvra::cli {
namespace {

const QString kDetails = QStringLiteral(
    "Full form: diarize FILE.wav [--live [--identity-threshold S]] [--reference FILE]\n"
    "                            [--segmentation MODEL.onnx --embedding MODEL.onnx]\n"
    "                            [--window-seconds W [--overlap-seconds O]]\n"
    "Tells the speakers of a 16 kHz mono WAV file apart and prints one line per stretch of speech:\n"
    "start and end in seconds and the speaker. By default the file is diarized as after a call, in\n"
    "windows of 600 s overlapping by 30 s with speakers linked across them (--window-seconds and\n"
    "--overlap-seconds change them; --window-seconds 0 takes the whole file in one piece); --live\n"
    "diarizes it in 10 s chunks as during a recording (a last piece shorter than 10 s is left\n"
    "out). The models come from ~/kelvra/models (downloaded on first use) unless\n"
    "both model files are given. --reference FILE (lines \"start end speaker\") adds the diarization\n"
    "error rate, scored with a 0.25 s collar over the part that was diarized. --identity-threshold\n"
    "sets the cosine similarity at which a chunk's speaker is taken for one heard before (default 0.4).");

// Used for the scoring and printed with the score, so the figure shown is the one applied.
constexpr double kCollar = 0.25;

// A reference file that cannot be scored against: unreadable, or a line not of the form
// "start end speaker".
class ReferenceFileError {
public:
    static constexpr const char* domain = "ReferenceFileError";
    enum class Kind { unreadable, malformedLine };

    // The line number matters only for malformedLine; an unreadable file leaves it at 0.
    ReferenceFileError(Kind kind, QString path, int lineNumber = 0) : m_kind(kind), m_path(std::move(path)), m_lineNumber(lineNumber) {}
    Kind kind() const { return m_kind; }
    QString description() const
    {
        switch (m_kind) {
        case Kind::unreadable:
            return QStringLiteral("Cannot read the reference %1.").arg(m_path);
        case Kind::malformedLine:
            return QStringLiteral("%1 line %2 is not \"start end speaker\".").arg(m_path).arg(m_lineNumber);
        }
        // Reached only if m_kind holds no listed value. Without a default label, compilers can
        // warn when a new Kind is not handled above.
        return {};
    }

private:
    Kind m_kind;
    QString m_path;
    int m_lineNumber;
};

struct Options {
    QString wav;
    bool live = false;
    QString reference;
    QString segmentation;
    QString embedding;
    // This default and the next come from the library's own types, so a change there reaches the
    // command too. The help text states the numbers separately and must be kept in step.
    double identityThreshold = SpeakerIdentityTracker::kDefaultSimilarityThreshold;
    DiarizationWindowing windows = SherpaSpeakerDiarizerOptions{}.offlineWindows;
};

// Gives no value for any wrong command line, and the caller then prints the usage. Options may
// come before or after the file; a repeated option overwrites its earlier value, but a second file
// is refused.
std::optional<Options> parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Moves i on to the value, so the loop does not read it again as an argument. For
        // "--reference r.txt a.wav", i goes from 0 to 1 here and the loop continues at 2 with
        // a.wav. Call it once per option. Whatever follows is taken, even if it starts with "--".
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size()) {
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (argument == QLatin1String("--live")) {
            options.live = true;
        } else if (argument == QLatin1String("--identity-threshold")) {
            const auto given = value();
            bool ok = false;
            // A missing value leaves ok false, so the placeholder 0 is never accepted as a
            // threshold.
            options.identityThreshold = given ? given->toDouble(&ok) : 0;
            // The threshold is a cosine similarity, which lies between -1 and 1.
            if (!ok || options.identityThreshold < -1 || options.identityThreshold > 1) {
                return std::nullopt;
            }
        } else if (argument == QLatin1String("--window-seconds") || argument == QLatin1String("--overlap-seconds")) {
            const auto given = value();
            bool ok = false;
            const double seconds = given ? given->toDouble(&ok) : -1;
            // Zero is allowed, because a window of 0 seconds means the whole file in one piece.
            if (!ok || seconds < 0) {
                return std::nullopt;
            }
            (argument == QLatin1String("--window-seconds") ? options.windows.windowSeconds : options.windows.overlapSeconds) = seconds;
        } else if (argument == QLatin1String("--reference") || argument == QLatin1String("--segmentation") ||
                   argument == QLatin1String("--embedding")) {
            const auto given = value();
            if (!given) {
                return std::nullopt;
            }
            (argument == QLatin1String("--reference") ? options.reference
                                                      : argument == QLatin1String("--segmentation") ? options.segmentation : options.embedding) = *given;
        } else if (argument.startsWith(QLatin1String("--")) || !options.wav.isEmpty()) {
            // Either an unknown option or a second file name.
            return std::nullopt;
        } else {
            options.wav = argument;
        }
    }
    // The two model files go together. With only --segmentation given, the test compares false
    // with true and refuses.
    if (options.wav.isEmpty() || options.segmentation.isEmpty() != options.embedding.isEmpty()) {
        return std::nullopt;
    }
    return options;
}

Result<QVector<DiarizedSpeakerInterval>> readReference(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return ReferenceFileError(ReferenceFileError::Kind::unreadable, path);
    }
    QVector<DiarizedSpeakerInterval> turns;
    int lineNumber = 0;
    while (!file.atEnd()) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the file.
        ++lineNumber;
        // Tabs and runs of spaces become single spaces and the line break goes, so the split below
        // yields no empty parts: "0.0\t 1.5  A" gives "0.0", "1.5" and "A".
        const QString line = QString::fromUtf8(file.readLine()).simplified();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList parts = line.split(QLatin1Char(' '));
        bool startOk = false;
        bool endOk = false;
        // value() returns an empty string for a missing part, so a short line fails the conversion
        // instead of reading past the list.
        const double start = parts.value(0).toDouble(&startOk);
        const double end = parts.value(1).toDouble(&endOk);
        // "1.0 2.0" has two good numbers but only two parts, and a speaker name with a space gives
        // four; both are refused.
        if (parts.size() != 3 || !startOk || !endOk) {
            return ReferenceFileError(ReferenceFileError::Kind::malformedLine, path, lineNumber);
        }
        // The speaker comes first in the interval but last in the file.
        turns.append({parts[2], start, end});
    }
    return turns;
}

std::shared_ptr<SpeakerDiarizer> diarizerFor(const Options& options)
{
    SherpaSpeakerDiarizerOptions settings;
    settings.identityThreshold = options.identityThreshold;
    settings.offlineWindows = options.windows;
    std::shared_ptr<SpeakerModelSource> models;
    // parse() has made sure that both model files are given or neither, so looking at one is
    // enough.
    if (options.segmentation.isEmpty()) {
        models = std::make_shared<DownloadingSpeakerModels>();
    } else {
        models = std::make_shared<FixedSpeakerModels>(
            SpeakerModelFiles{QFileInfo(options.segmentation).absoluteFilePath(), QFileInfo(options.embedding).absoluteFilePath()});
    }
    return std::make_shared<SherpaSpeakerDiarizer>(models, &SherpaOnnxRuntime::shared, settings);
}

// Expects an absolute path from its caller and returns either the intervals or the first error.
Result<QVector<DiarizedSpeakerInterval>> diarizeWholeFile(SpeakerDiarizer& diarizer, const QString& wav)
{
    const auto offline = diarizer.makeOfflineDiarizer();
    // Preparing the models first lets a failed load or download end the run before any audio is
    // processed.
    if (auto prepared = QCoro::waitFor(offline->prepareModels()); !prepared) {
        return prepared.error();
    }
    return QCoro::waitFor(offline->process(wav));
}

// Hands the attributor a live diarizer loaded beforehand, so a failure to load is reported here.
class LoadedDiarizer : public SpeakerDiarizer {
public:
    explicit LoadedDiarizer(std::shared_ptr<LiveSpeakerDiarizing> live) : m_live(std::move(live)) {}
    QCoro::Task<Result<std::shared_ptr<LiveSpeakerDiarizing>>> makeLiveDiarizer() override
    {
        // Each call hands out the same loaded instance, so the attributor loads nothing a second
        // time.
        const std::shared_ptr<LiveSpeakerDiarizing> live = m_live;
        co_return live;
    }
    // The wrapper serves only the live way; diarizeWholeFile() gets the real diarizer.
    std::unique_ptr<OfflineSpeakerDiarizing> makeOfflineDiarizer() override { return nullptr; }

private:
    std::shared_ptr<LiveSpeakerDiarizing> m_live;
};

// The file through the live attributor in 100 ms pieces, no faster than chunks are diarized.
Result<QVector<DiarizedSpeakerInterval>> diarizeLive(SpeakerDiarizer& diarizer, const std::vector<float>& samples)
{
    // Loaded outside the attributor because the attributor's prepare() is awaited below without a
    // result to check.
    auto live = QCoro::waitFor(diarizer.makeLiveDiarizer());
    if (!live) {
        return live.error();
    }
    LiveSpeakerAttributor attributor(std::make_shared<LoadedDiarizer>(live.value()), {});
    QCoro::waitFor(attributor.prepare());
    // A tenth of a second, which is 1600 samples at 16 kHz.
    const std::size_t piece = LiveSpeakerAttributor::kSampleRate / 10;
    // Keeps the task of each piece, so that all of them can be awaited after the loop.
    std::vector<QCoro::Task<>> pending;
    for (std::size_t start = 0; start < samples.size(); start += piece) {
        // Once a whole chunk is waiting, events are processed until the attributor has taken it;
        // otherwise the entire file would pile up in its buffer. WaitForMoreEvents sleeps until
        // something happens instead of spinning.
        while (attributor.bufferedSampleCount() >= LiveSpeakerAttributor::kChunkSamples) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // The last piece may be shorter: 4000 samples go in as 0-1600, 1600-3200 and 3200-4000.
        // The time passed along is the end of the piece, here 0.1, 0.2 and 0.25 s.
        const std::size_t end = std::min(samples.size(), start + piece);
        pending.push_back(attributor.appendAudio(std::vector<float>(samples.begin() + std::ptrdiff_t(start), samples.begin() + std::ptrdiff_t(end)),
                                                 double(end) / LiveSpeakerAttributor::kSampleRate));
    }
    // The intervals are complete only when the last appended piece has been dealt with, so this
    // must come before they are read.
    for (auto& task : pending) {
        QCoro::waitFor(task);
    }
    return attributor.intervals();
}

int diarize(const QStringList& arguments)
{
    // No value means a wrong command line, which ends with exit code 2; the failures further down
    // return 1.
    const auto options = parse(arguments);
    if (!options) {
        return usageError();
    }
    // The same check as transcribe: another rate or channel count would give wrong times.
    const Result<WAVLayout> layout = WAVLayoutReader::inspect16kMono(options->wav);
    if (!layout) {
        printError(QStringLiteral("Diarization failed: ") + layout.error().description());
        return 1;
    }
    // Only the live way needs the samples here; the pass after the call reads the file itself, a
    // window at a time.
    std::vector<float> samples;
    // The layout that was just checked tells readSamples() how far to read, from the first sample
    // to the last.
    if (options->live) {
        auto read = WAVLayoutReader::readSamples(options->wav, *layout, 0, layout->sampleCount());
        if (!read) {
            printError(QStringLiteral("Diarization failed: ") + read.error().description());
            return 1;
        }
        samples = std::move(*read);
    }
    std::optional<QVector<DiarizedSpeakerInterval>> reference;
    if (!options->reference.isEmpty()) {
        // Read before the diarization, so a bad reference line shows up at once and not after a
        // long run.
        auto read = readReference(options->reference);
        if (!read) {
            printError(read.error().description());
            return 1;
        }
        reference = read.value();
    }

    const auto diarizer = diarizerFor(*options);
    QElapsedTimer clock;
    // Started after the files are read, but the time still includes loading the models and, on
    // first use, downloading them.
    clock.start();
    auto intervals = options->live ? diarizeLive(*diarizer, samples) : diarizeWholeFile(*diarizer, QFileInfo(options->wav).absoluteFilePath());
    const double seconds = static_cast<double>(clock.elapsed()) / 1000;
    if (!intervals) {
        printError(QStringLiteral("Diarization failed: ") + intervals.error().description());
        return 1;
    }

    // One speaker usually has several intervals; the set counts each ID once for the summary.
    QSet<QString> speakers;
    for (const auto& interval : *intervals) {
        speakers.insert(interval.speakerID);
        // Start, end, speaker is the form readReference() takes, so saved lines can serve as a
        // reference if the IDs hold no spaces. The ID is filled in last, so a "%1" inside it is
        // not mistaken for a marker.
        printLine(QStringLiteral("%1 %2 %3").arg(interval.startTime, 0, 'f', 3).arg(interval.endTime, 0, 'f', 3).arg(interval.speakerID));
    }
    const auto sampleCount = static_cast<std::size_t>(layout->sampleCount());
    const double duration = double(sampleCount) / LiveSpeakerAttributor::kSampleRate;
    // The live way drops an unfinished last chunk, so only whole chunks are scored, or speech in
    // the dropped part would count as missed. The integer division rounds down: with 10 s chunks,
    // 25 s of audio is 400000 / 160000 = 2 chunks, so 20 s are scored.
    const double scored = options->live
                              ? double(sampleCount / LiveSpeakerAttributor::kChunkSamples * LiveSpeakerAttributor::kChunkSamples) /
                                    LiveSpeakerAttributor::kSampleRate
                              : duration;
    // Goes to standard error so that redirected output holds only the intervals and the score.
    printError(QStringLiteral("%1 diarization: %2 speakers, %3 intervals, %4 s for %5 s of audio")
                   .arg(options->live ? QStringLiteral("Live") : QStringLiteral("Offline"))
                   .arg(speakers.size())
                   .arg(intervals->size())
                   .arg(seconds, 0, 'f', 1)
                   .arg(duration, 0, 'f', 1));
    if (reference) {
        // The reference is the first argument and the found intervals the second; swapping them
        // would exchange missed speech and false alarms.
        const DiarizationScore score = scoreDiarization(*reference, *intervals, scored, kCollar);
        // Each arg() fills the lowest marker still left, so the calls must keep the order of the
        // numbers. The error rate is a fraction and is multiplied by 100 for the percentage.
        printLine(QStringLiteral("DER %1% (missed %2 s, false alarm %3 s, confusion %4 s of %5 s scored; collar %6 s; %7 speakers found, %8 in the reference)")
                      .arg(score.errorRate() * 100, 0, 'f', 1)
                      .arg(score.missed, 0, 'f', 2)
                      .arg(score.falseAlarm, 0, 'f', 2)
                      .arg(score.confusion, 0, 'f', 2)
                      .arg(score.referenceSpeech, 0, 'f', 2)
                      .arg(kCollar)
                      .arg(score.hypothesisSpeakers)
                      .arg(score.referenceSpeakers));
    }
    return 0;
}

// Runs before main() and copies kDetails, which therefore has to be defined earlier in this file.
const CommandRegistration registration{{
    QStringLiteral("diarize"),
    QStringLiteral("diarize FILE.wav [--live] [--window-seconds W [--overlap-seconds O]] [--reference FILE]"),
    QStringLiteral("tell the speakers of a recording apart (and score against a reference)"),
    diarize,
    kDetails,
}};

} // namespace
} // namespace kelvra::cli
