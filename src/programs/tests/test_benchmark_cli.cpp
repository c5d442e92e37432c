// kelvra-cli benchmark as a user runs it, on the real speech library with the generated tiny
// model installed as the English Parakeet model.

#include "audio/wav_writer.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using namespace kelvra;

namespace {

const QString kTinyModel = QStringLiteral(KELVRA_TINY_SPEECH_MODEL_DIR);
const QString kPackage = QStringLiteral("sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8");

// A code of -1 stands for a run that crashed or never gave an exit status, so it cannot be taken
// for the 0, 1 and 2 the tests compare with.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the command to its end with HOME pointing at the given folder, so the models, reports and
// logs of a test stay apart from the user's own. The other variables are inherited.
Run cli(const QStringList& arguments, const QString& home)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVRA_CLI_PATH), arguments);
    process.waitForFinished(120000);
    return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
               QString::fromUtf8(process.readAllStandardError())};
}

// A file that cannot be opened gives empty bytes, so a missing report shows up as a failed text
// check in the caller.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts the tiny model where the program looks for the real package. QFile::copy does not
// overwrite, so a second call for the same home returns false.
bool installTinyModel(const QString& kelvraHome)
{
    const QString folder = kelvraHome + QStringLiteral("/models/") + kPackage;
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // Source name first, installed name second: the three networks take on the .int8.onnx names of
    // the real package, and the token table keeps its own.
    const QList<std::pair<QString, QString>> files{{QStringLiteral("encoder.onnx"), QStringLiteral("encoder.int8.onnx")},
                                                   {QStringLiteral("decoder.onnx"), QStringLiteral("decoder.int8.onnx")},
                                                   {QStringLiteral("joiner.onnx"), QStringLiteral("joiner.int8.onnx")},
                                                   {QStringLiteral("tokens.txt"), QStringLiteral("tokens.txt")}};
    for (const auto& [source, name] : files) {
        if (!QFile::copy(QDir(kTinyModel).filePath(source), QDir(folder).filePath(name))) {
            return false;
        }
    }
    return true;
}

// Loud noise throughout: the tiny model says "hello world." and "how are you?" at the start of
// every chunk it hears.
void writeNoise(const QString& path, double seconds)
{
    auto writer = WAVWriter::open(path);
    // The fixed seed gives the same samples on every run, which the exact transcript checked below
    // depends on.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.09f, 0.09f);
    // One channel at 16000 samples a second: 40 seconds make 640000 samples.
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (float& s : samples) {
        s = noise(random);
    }
    (void)(*writer)->write(samples);
    (void)(*writer)->finalize();
}

} // namespace

// Each test makes its own TempHome, so the model installed by one is absent in the other.
class BenchmarkCliTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesTheReportIntoTheStorageFolder()
    {
        testing::TempHome home;
        QTemporaryDir scratch;
        const QString wav = scratch.filePath(QStringLiteral("260105-0930-system.wav"));
        writeNoise(wav, 40);

        // This run has to come before installTinyModel: it shows that a missing model ends the
        // command with 1 and a message naming the cause.
        Run missing = cli({QStringLiteral("benchmark"), wav}, home.path());
        QCOMPARE(missing.code, 1);
        QVERIFY2(missing.err.contains(QStringLiteral("Benchmark failed: The selected Parakeet model is not downloaded.")), qPrintable(missing.err));

        QVERIFY(installTinyModel(home.kelvraHome()));
        Run run = cli({QStringLiteral("benchmark"), wav}, home.path());
        QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
        QVERIFY(run.out.startsWith(QStringLiteral("Benchmarking Parakeet (sherpa-onnx)...\n")));
        // The file name joins the recording's base name, the engine and the model title, with the
        // title's spaces and dash turned into single hyphens: "Parakeet V2 — English" becomes
        // Parakeet-V2-English.
        const QString report = home.kelvraHome() + QStringLiteral("/benchmarks/260105-0930-system-parakeet-Parakeet-V2-English.md");
        QVERIFY2(run.out.contains(QStringLiteral("Report: ") + report), qPrintable(run.out));

        // Chunks at 0 and 25 s; each hears both sentences at its start.
        const QString text = QString::fromUtf8(readAll(report));
        // The compared text stops just before the transcription time, which differs from run to
        // run.
        QVERIFY2(text.startsWith(QStringLiteral("# lumra. transcription benchmark\n\n- Engine: Parakeet (sherpa-onnx)\n"
                                                "- Model: Parakeet V2 — English\n- Source: 260105-0930-system.wav\n"
                                                "- Audio represented in transcript: 40.00 seconds\n- End-to-end transcription time: ")),
                 qPrintable(text));
        // Two chunks with two sentences each give 4 segments; "hello world." has 2 words and "how
        // are you?" has 3, so 2 × 5 = 10.
        QVERIFY(text.contains(QStringLiteral("- Transcript segments: 4\n- Whitespace-delimited words: 10\n")));
        // Times count from the start of the recording, not of the chunk: the second chunk's
        // sentences at 0 and 1 s are shifted by 25 s to 00:25 and 00:26.
        QVERIFY(text.endsWith(QStringLiteral("## Transcript\n\n[00:00] hello world.\n[00:01] how are you?\n"
                                             "[00:25] hello world.\n[00:26] how are you?")));

        // Each engine call left a line in the benchmark log.
        const QList<QByteArray> lines = readAll(home.kelvraHome() + QStringLiteral("/transcription-benchmarks.jsonl")).trimmed().split('\n');
        // One line for each chunk. The trim above matters: the newline at the end of the log would
        // otherwise add an empty third entry.
        QCOMPARE(lines.size(), 2);
        const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(first.value(QStringLiteral("engine")).toString(), QStringLiteral("sherpa-onnx-parakeet"));
        QCOMPARE(first.value(QStringLiteral("model")).toString(), QStringLiteral("parakeet-v2-en"));
        // The first chunk is 30 s long although the next one starts at 25 s, so neighbours share 5
        // s of audio: 0 to 30, then 25 to 40.
        QCOMPARE(first.value(QStringLiteral("audioSeconds")).toDouble(), 30.0);
        QCOMPARE(first.value(QStringLiteral("segmentCount")).toInt(), 2);
    }

    void refusesWhatIsNotARecording()
    {
        testing::TempHome home;
        QCOMPARE(cli({QStringLiteral("benchmark")}, home.path()).code, 2);
        // A wrong argument gives 2, a recording that fails gives 1. The test creates neither
        // notes.md nor gone.wav, yet their codes differ, so a name that is not a recording's is
        // refused as a usage error.
        QCOMPARE(cli({QStringLiteral("benchmark"), QStringLiteral("notes.md")}, home.path()).code, 2);
        Run missing = cli({QStringLiteral("benchmark"), home.path() + QStringLiteral("/gone.wav")}, home.path());
        QCOMPARE(missing.code, 1);
        QVERIFY2(missing.err.startsWith(QStringLiteral("Benchmark failed: ")) && missing.err.contains(QStringLiteral("gone.wav")),
                 qPrintable(missing.err));
    }
};

QTEST_GUILESS_MAIN(BenchmarkCliTest)
#include "test_benchmark_cli.moc"
