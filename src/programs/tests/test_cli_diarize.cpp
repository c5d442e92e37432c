// kelvra-cli diarize on the two-voice fixture with the tiny models: who spoke when, the error
// rate, and clear failures.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kCli = QStringLiteral(KELVRA_CLI);
const QString kModels = QStringLiteral(KELVRA_TINY_SPEAKER_MODELS);
const QString kFixture = QStringLiteral(KELVRA_TWO_SPEAKER_FIXTURE);

// The exit code keeps its -1 when the command crashed or had to be killed.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the command and collects both streams separately, since the tests read the segments from
// one and the summary or error from the other.
Run cli(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(kCli, arguments);
    if (!process.waitForFinished(120'000)) {
        // A killed process counts as a crash exit, so a run over two minutes returns -1. The
        // second wait lets the process end before its output is read.
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Takes the list by value and appends to that copy, so the caller's arguments stay as they were.
// Both models are given together because the command refuses one without the other, as
// failsClearly checks.
QStringList withModels(QStringList arguments)
{
    return arguments << QStringLiteral("--segmentation") << kModels + QStringLiteral("/segmentation.onnx") << QStringLiteral("--embedding")
                     << kModels + QStringLiteral("/embedding.onnx");
}

} // namespace

class TestCliDiarize : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so every run
    // starts from a fresh copy of the system environment with only HOME replaced.
    void init()
    {
        QVERIFY(m_home.isValid());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
    }

    // The rows feed the test function of the same name; all three modes have to meet the same
    // speaker count and error limit.
    void printsWhoSpokeWhenAndTheErrorRate_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("offline") << QStringList{};
        // With windows, a voice has to keep its label from one window to the next: the test still
        // wants exactly two labels over the whole recording.
        QTest::newRow("offline in 20 s windows")
            << QStringList{QStringLiteral("--window-seconds"), QStringLiteral("20"), QStringLiteral("--overlap-seconds"), QStringLiteral("5")};
        QTest::newRow("live") << QStringList{QStringLiteral("--live")};
    }

    void printsWhoSpokeWhenAndTheErrorRate()
    {
        QFETCH(QStringList, options);
        // Selects which summary is expected on the error stream at the end; the other checks are
        // the same for both modes.
        const bool live = options.contains(QStringLiteral("--live"));
        QStringList arguments{QStringLiteral("diarize"), kFixture + QStringLiteral("/two-speakers.wav"), QStringLiteral("--reference"),
                              kFixture + QStringLiteral("/two-speakers.reference")};
        arguments << options;
        const Run run = cli(withModels(arguments), m_environment);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Dropping empty parts removes the one after the final newline, so the last entry is the
        // error rate line.
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // More than 10 lines means at least 10 segments before the error rate line, and makes the
        // use of last() below valid.
        QVERIFY(lines.size() > 10);
        QSet<QString> speakers;
        // Each line but the last is start, end and speaker, parted by single spaces. A segment has
        // to end after it starts, so one of zero length fails too.
        for (const QString& line : lines.mid(0, lines.size() - 1)) {
            const QStringList parts = line.split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 3);
            QVERIFY(parts[0].toDouble() < parts[1].toDouble());
            speakers.insert(parts[2]);
        }
        // The set keeps each label once, so this counts distinct speakers however many segments
        // they have.
        QCOMPARE(speakers.size(), 2);
        // DER is the diarization error rate. The group captures the number with its one decimal,
        // so a line starting "DER 4.2% " gives 4.2. The pattern also fixes the speaker counts in
        // the command's own summary.
        static const QRegularExpression der(QStringLiteral("^DER (\\d+\\.\\d)% .*2 speakers found, 2 in the reference\\)$"));
        const auto match = der.match(lines.last());
        QVERIFY2(match.hasMatch(), qPrintable(lines.last()));
        // 9.9 passes and 10.0 fails.
        QVERIFY2(match.captured(1).toDouble() < 10.0, qPrintable(lines.last()));
        QVERIFY(run.err.contains(live ? QStringLiteral("Live diarization: 2 speakers") : QStringLiteral("Offline diarization: 2 speakers")));
    }

    // Goes from usage errors, which exit with 2, to failures of the run itself, which exit with 1
    // and say why on the error stream.
    void failsClearly()
    {
        const QString wav = kFixture + QStringLiteral("/two-speakers.wav");
        QCOMPARE(cli({QStringLiteral("diarize")}, m_environment).exitCode, 2);
        // A segmentation model without an embedding model is a usage error, whether or not the
        // file exists.
        QCOMPARE(cli({QStringLiteral("diarize"), wav, QStringLiteral("--segmentation"), QStringLiteral("only-one.onnx")}, m_environment).exitCode, 2);
        QCOMPARE(cli({QStringLiteral("diarize"), wav, QStringLiteral("--window-seconds"), QStringLiteral("-1")}, m_environment).exitCode, 2);

        // A copy, so that the changed variable does not reach the later runs. It points the speech
        // engine's folder at the temporary home, where this test puts no library.
        QProcessEnvironment noRuntime = m_environment;
        noRuntime.insert(QStringLiteral("KELVRA_SHERPA_ONNX_DIR"), m_home.path());
        const Run withoutRuntime = cli(withModels({QStringLiteral("diarize"), wav, QStringLiteral("--live")}), noRuntime);
        QCOMPARE(withoutRuntime.exitCode, 1);
        QVERIFY2(withoutRuntime.err.contains(QStringLiteral("Diarization failed: The speech engine is not installed")), qPrintable(withoutRuntime.err));

        // The file is never created. Only the start of the message is checked, as the rest depends
        // on how opening it fails.
        const Run missingFile = cli(withModels({QStringLiteral("diarize"), m_home.filePath(QStringLiteral("none.wav"))}), m_environment);
        QCOMPARE(missingFile.exitCode, 1);
        QVERIFY(missingFile.err.contains(QStringLiteral("Diarization failed: ")));

        // A reference that cannot be scored against stops the command before it diarizes.
        const QString absent = m_home.filePath(QStringLiteral("absent.reference"));
        const Run unreadable = cli(withModels({QStringLiteral("diarize"), wav, QStringLiteral("--reference"), absent}), m_environment);
        QCOMPARE(unreadable.exitCode, 1);
        QVERIFY2(unreadable.err.contains(QStringLiteral("Cannot read the reference %1.\n").arg(absent)), qPrintable(unreadable.err));
        const QString malformed = m_home.filePath(QStringLiteral("malformed.reference"));
        QFile file(malformed);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# start end speaker\n0.0 1.5 A\n1.5 two B\n");
        // Closing writes the buffered text to disk before the command reads it.
        file.close();
        const Run badLine = cli(withModels({QStringLiteral("diarize"), wav, QStringLiteral("--reference"), malformed}), m_environment);
        QCOMPARE(badLine.exitCode, 1);
        QVERIFY2(badLine.err.contains(QStringLiteral("%1 line 3 is not \"start end speaker\".\n").arg(malformed)), qPrintable(badLine.err));
    }

private:
    // Serves as HOME for each run in this class and is deleted with the test object.
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
};

QTEST_GUILESS_MAIN(TestCliDiarize)
#include "test_cli_diarize.moc"
