// A meeting recorded through the command-line program against the test audio server: remote speech
// plays through the speakers and leaks, quieter and later, into the microphone, while a second
// voice speaks into the microphone in between. PocketSphinx stands in for the speech models.
#include "audio/wav_file.h"
#include "temp_home.h"
#include "test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

namespace {

const QString remoteFirst = QStringLiteral("Thanks everyone for joining today. Let us review the budget for the next quarter.");
const QString remoteSecond = QStringLiteral("The marketing team needs two more engineers before the launch.");
const QString localSentence = QStringLiteral("I think we should ship the release on Friday after the final review.");

QSet<QString> wordsOf(const QString& text)
{
    QSet<QString> words;
    for (const QString& word : text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts)) {
        words.insert(word);
    }
    return words;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Whether the process `pid` catches `signalNumber` (its handler is installed), from /proc.
bool catchesSignal(qint64 pid, int signalNumber)
{
    const QString status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
    const QRegularExpressionMatch caught = QRegularExpression(QStringLiteral("SigCgt:\\s*([0-9a-f]+)")).match(status);
    return caught.hasMatch() && (caught.captured(1).toULongLong(nullptr, 16) >> (signalNumber - 1) & 1U) != 0;
}

} // namespace

class RecordEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_fixtures;
    QString m_speakers; // what the remote side says, as the speakers play it
    QString m_microphone; // the local voice plus the loudspeaker echo

    QString fixture(const QString& name) const { return m_fixtures.filePath(name); }

    bool sox(const QStringList& arguments) { return run(QStringLiteral("sox"), arguments); }

    // Waits until the program's log says the recorder runs.
    static bool waitForRecording(const QString& home)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30'000) {
            if (readAll(home + QStringLiteral("/kelvra/app.log")).contains(QStringLiteral("Recorder started successfully"))) {
                return true;
            }
            QTest::qWait(100);
        }
        return false;
    }

    QList<QProcess*> play()
    {
        QList<QProcess*> players;
        for (const auto& [device, file] : {std::pair{QStringLiteral("sys_out"), m_speakers}, std::pair{QStringLiteral("mic_feed"), m_microphone}}) {
            auto* player = new QProcess(this);
            player->start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=100"), QStringLiteral("--device=") + device, file});
            players.append(player);
        }
        return players;
    }

    // The raw transcript of the one recording in `recordings` (empty from the start until the
    // first spooled write).
    static QString spooledTranscript(const QString& recordings)
    {
        const QStringList names = QDir(recordings).entryList({QStringLiteral("*-raw.txt")}, QDir::Files);
        return names.isEmpty() ? QString() : readAll(recordings + QLatin1Char('/') + names.first());
    }

    static void writeConfig(const QString& home)
    {
        QDir().mkpath(home + QStringLiteral("/kelvra"));
        QFile config(home + QStringLiteral("/kelvra/config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // No speaker labelling: it would try to fetch its models from the internet.
        config.write(R"({"anonymousSpeakerAttributionEnabled": false})");
    }

    // The tiny generated speaker models where the program looks for its own, so it downloads nothing.
    static void installTinySpeakerModels(const QString& kelvraHome)
    {
        const QString models = kelvraHome + QStringLiteral("/models/");
        for (const auto& [tiny, installed] : {std::pair{QStringLiteral("segmentation.onnx"), QStringLiteral("sherpa-onnx-pyannote-segmentation-3-0/model.onnx")},
                                              std::pair{QStringLiteral("embedding.onnx"),
                                                        QStringLiteral("3dspeaker_speech_campplus_sv_en_voxceleb_16k/3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx")}}) {
            QVERIFY(QDir().mkpath(QFileInfo(models + installed).path()));
            QVERIFY(QFile::copy(QStringLiteral(KELVRA_TINY_SPEAKER_MODELS "/") + tiny, models + installed));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        KELVRA_REQUIRE_AUDIO_SERVER();
        // Timeline: remote speech at 1.0 s, the local voice at 6.8 s, remote again at 12.0 s.
        QVERIFY(run(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), remoteFirst, QStringLiteral("-o"), fixture(QStringLiteral("r1.wav"))}));
        QVERIFY(run(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), remoteSecond, QStringLiteral("-o"), fixture(QStringLiteral("r2.wav"))}));
        QVERIFY(run(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("rms"), QStringLiteral("-t"), localSentence, QStringLiteral("-o"), fixture(QStringLiteral("l1.wav"))}));
        QVERIFY(sox({fixture(QStringLiteral("r1.wav")), fixture(QStringLiteral("r1p.wav")), QStringLiteral("pad"), QStringLiteral("1.0"), QStringLiteral("12")}));
        QVERIFY(sox({fixture(QStringLiteral("r2.wav")), fixture(QStringLiteral("r2p.wav")), QStringLiteral("pad"), QStringLiteral("12.0"), QStringLiteral("2")}));
        QVERIFY(sox({fixture(QStringLiteral("l1.wav")), fixture(QStringLiteral("l1p.wav")), QStringLiteral("pad"), QStringLiteral("6.8"), QStringLiteral("6")}));
        m_speakers = fixture(QStringLiteral("speakers.wav"));
        QVERIFY(sox({QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("1"), fixture(QStringLiteral("r1p.wav")), QStringLiteral("-v"),
                     QStringLiteral("1"), fixture(QStringLiteral("r2p.wav")), m_speakers}));
        // The loudspeaker echo: 14 dB quieter and 60 ms late.
        QVERIFY(sox({m_speakers, fixture(QStringLiteral("echo.wav")), QStringLiteral("vol"), QStringLiteral("0.2"), QStringLiteral("pad"), QStringLiteral("0.06")}));
        m_microphone = fixture(QStringLiteral("microphone.wav"));
        QVERIFY(sox({QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("1"), fixture(QStringLiteral("echo.wav")), QStringLiteral("-v"),
                     QStringLiteral("1"), fixture(QStringLiteral("l1p.wav")), m_microphone}));
    }

    void recordsAMeetingIntoANote()
    {
        kelvra::testing::TempHome home;
        writeConfig(home.path());
        QProcess cli;
        cli.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("30"),
                                                             QStringLiteral("--title"), QStringLiteral("Budget sync")});
        QVERIFY(cli.waitForStarted());
        QVERIFY(waitForRecording(home.path()));
        const auto players = play();

        // While the meeting runs, the transcript heard so far is on disk (a live pass lags behind
        // the audio on a loaded machine, so the recording runs long enough to wait for it).
        const QString recordings = home.kelvraHome() + QStringLiteral("/recordings");
        QTRY_VERIFY_WITH_TIMEOUT(spooledTranscript(recordings).contains(QStringLiteral("**Other:**")), 28'000);
        QCOMPARE(cli.state(), QProcess::Running);

        QVERIFY(cli.waitForFinished(180'000));
        for (QProcess* player : players) player->waitForFinished(5'000);
        const QString output = QString::fromUtf8(cli.readAllStandardOutput());
        QVERIFY2(cli.exitCode() == 0, qPrintable(output + QString::fromUtf8(cli.readAllStandardError())));

        const QRegularExpressionMatch notePath = QRegularExpression(QStringLiteral("Note: (.+\\.md)")).match(output);
        QVERIFY2(notePath.hasMatch(), qPrintable(output));
        const QString note = readAll(notePath.captured(1));
        QVERIFY(notePath.captured(1).startsWith(home.kelvraHome() + QStringLiteral("/notes/")));
        QVERIFY2(note.startsWith(QStringLiteral("## Budget sync \u2014 ")), qPrintable(note));

        QString you;
        QString other;
        for (const QString& line : note.split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("**You:**"))) you += line.section(QStringLiteral(":**"), 1) + QLatin1Char(' ');
            if (line.contains(QStringLiteral("**Other"))) other += line.section(QStringLiteral(":**"), 1) + QLatin1Char(' ');
        }
        const QSet<QString> local = wordsOf(localSentence);
        const QSet<QString> remote = wordsOf(remoteFirst + QLatin1Char(' ') + remoteSecond);
        const QSet<QString> remoteOnly = remote - local;
        const QSet<QString> youWords = wordsOf(you);
        const QSet<QString> otherWords = wordsOf(other);
        // Recognition makes mistakes: most words, not all, must be found on the right side.
        QVERIFY2((youWords & local).size() * 2 >= local.size(), qPrintable(note));
        QVERIFY2((otherWords & remote).size() * 2 >= remote.size(), qPrintable(note));
        // The echo of the remote speech never becomes the user's words.
        QVERIFY2((youWords & remoteOnly).size() <= 2, qPrintable(note));

        // The recordings were deleted once the note existed.
        QVERIFY(QDir(recordings).entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty());
        const QString log = readAll(home.kelvraHome() + QStringLiteral("/app.log"));
        for (const char* line : {"[recording] Start requested title=Budget sync scope=systemAudio", "transcriptionReady=true",
                                 "[recording] Recorder started successfully title=Budget sync scope=systemAudio",
                                 "[processing] Stop requested title=Budget sync", "[processing] Live transcriber flush complete micSegments=",
                                 "[processing] Corrected mic WAV transcription finished segments=", "[spool] Persisted raw transcript chars=",
                                 "[processing] Merged transcript segments=", "[pipeline] Adaptive note build skipped because provider unavailable issue=unavailable",
                                 "[processing] Deleted WAV recordings after successful processing", "[processing] Notes ready output="}) {
            QVERIFY2(log.contains(QString::fromUtf8(line)), line);
        }
    }

    // Two remote voices taking turns (the first six turns of the two-voice fixture, with the
    // loudspeaker echo in the microphone) end as two speakers in the note, each over their own
    // sentences; the speaker models are the tiny ones already in the models folder, and nothing is
    // downloaded.
    void twoRemoteVoicesGetTheirOwnLabels()
    {
        // The fixture's turns (tools/make-two-speaker-fixture), slt and rms by turns.
        const QStringList voiceA{QStringLiteral("Good morning everyone, thanks for joining the weekly planning meeting today."),
                                 QStringLiteral("Great, please go ahead and tell us what changed since last week."),
                                 QStringLiteral("That sounds reasonable. Did the team agree on the new date already?")};
        const QStringList voiceB{QStringLiteral("Thanks. I have a quick update about the release schedule and the testing plan."),
                                 QStringLiteral("We moved the release by two days because the installer needed more work."),
                                 QStringLiteral("Yes, everyone agreed on Thursday, and support has been told about it.")};
        const QString speakers = fixture(QStringLiteral("two-voices.wav"));
        QVERIFY(sox({QStringLiteral(KELVRA_TWO_SPEAKER_FIXTURE "/two-speakers.wav"), speakers, QStringLiteral("trim"), QStringLiteral("0"),
                     QStringLiteral("27.5"), QStringLiteral("pad"), QStringLiteral("1.0"), QStringLiteral("1.0")}));
        const QString echo = fixture(QStringLiteral("two-voices-echo.wav"));
        QVERIFY(sox({speakers, echo, QStringLiteral("vol"), QStringLiteral("0.2"), QStringLiteral("pad"), QStringLiteral("0.06")}));

        kelvra::testing::TempHome home;
        installTinySpeakerModels(home.kelvraHome());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELVRA_MODEL_BASE_URL"), QStringLiteral("http://127.0.0.1:9/")); // a download would fail
        QProcess cli;
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("36"),
                                                             QStringLiteral("--title"), QStringLiteral("Planning")});
        QVERIFY(cli.waitForStarted());
        QVERIFY(waitForRecording(home.path()));
        QList<QProcess*> players;
        for (const auto& [device, file] : {std::pair{QStringLiteral("sys_out"), speakers}, std::pair{QStringLiteral("mic_feed"), echo}}) {
            auto* player = new QProcess(this);
            player->start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=100"), QStringLiteral("--device=") + device, file});
            players.append(player);
        }
        QVERIFY(cli.waitForFinished(300'000));
        for (QProcess* player : players) player->waitForFinished(5'000);
        const QString output = QString::fromUtf8(cli.readAllStandardOutput());
        QVERIFY2(cli.exitCode() == 0, qPrintable(output + QString::fromUtf8(cli.readAllStandardError())));
        const QRegularExpressionMatch notePath = QRegularExpression(QStringLiteral("Note: (.+\\.md)")).match(output);
        QVERIFY2(notePath.hasMatch(), qPrintable(output));
        const QString note = readAll(notePath.captured(1));

        // The words of each remote line, under the label it carries.
        QHash<QString, QSet<QString>> wordsUnder;
        static const QRegularExpression remoteLine(QStringLiteral("\\*\\*(Other[^:]*):\\*\\*(.*)"));
        for (const QString& line : note.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = remoteLine.match(line);
            if (match.hasMatch()) wordsUnder[match.captured(1)] += wordsOf(match.captured(2));
        }
        const QSet<QString> wordsA = wordsOf(voiceA.join(QLatin1Char(' ')));
        const QSet<QString> wordsB = wordsOf(voiceB.join(QLatin1Char(' ')));
        const QSet<QString> onlyA = wordsA - wordsB;
        const QSet<QString> onlyB = wordsB - wordsA;
        QVERIFY2(!wordsUnder.contains(QStringLiteral("Other")), qPrintable(note)); // every remote line has a speaker
        QVERIFY2(wordsUnder.size() == 2, qPrintable(note));
        // Each voice's label is the one most of its own words are under; the two differ, and few
        // words of the other voice are under either.
        const auto labelOf = [&](const QSet<QString>& own) {
            QString best;
            for (auto it = wordsUnder.cbegin(); it != wordsUnder.cend(); ++it) {
                if (best.isEmpty() || (it.value() & own).size() > (wordsUnder.value(best) & own).size()) best = it.key();
            }
            return best;
        };
        const QString labelA = labelOf(onlyA);
        const QString labelB = labelOf(onlyB);
        QVERIFY2(labelA != labelB, qPrintable(note));
        QVERIFY2((wordsUnder[labelA] & onlyA).size() * 2 >= onlyA.size(), qPrintable(note));
        QVERIFY2((wordsUnder[labelB] & onlyB).size() * 2 >= onlyB.size(), qPrintable(note));
        QVERIFY2((wordsUnder[labelA] & onlyB).size() <= 2 && (wordsUnder[labelB] & onlyA).size() <= 2, qPrintable(note));
        QCOMPARE(labelA, QStringLiteral("Other 1")); // numbered in the order first heard

        const QString log = readAll(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY2(log.contains(QStringLiteral("[diarization] Offline diarization finished speakers=2 ")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("Speaker model download")), qPrintable(log));
    }

    // A recording killed outright (SIGKILL, a power cut) leaves readable files with zero headers and
    // its spooled transcript; the next start says so, and `recover` makes its note.
    void aKilledRecordingIsRecovered()
    {
        kelvra::testing::TempHome home;
        writeConfig(home.path());
        QProcess cli;
        cli.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("60")});
        QVERIFY(cli.waitForStarted());
        QVERIFY(waitForRecording(home.path()));
        const auto players = play();
        const QString recordings = home.kelvraHome() + QStringLiteral("/recordings");
        // Killed once the first spooled write is on disk.
        QTRY_VERIFY_WITH_TIMEOUT(spooledTranscript(recordings).contains(QStringLiteral("**Other:**")), 50'000);
        QTest::qWait(1'000);
        ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
        QVERIFY(cli.waitForFinished(10'000));
        for (QProcess* player : players) player->kill();

        const QStringList wavs = QDir(recordings).entryList({QStringLiteral("*.wav")}, QDir::Files);
        QCOMPARE(wavs.size(), 2);
        for (const QString& name : wavs) {
            const QString path = recordings + QLatin1Char('/') + name;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.read(44), QByteArray(44, '\0')); // never finalized: the header is still zero
            const auto samples = kelvra::WAVFile::sampleCount(path);
            QVERIFY(samples.hasValue());
            QVERIFY2(samples.value() > 16000 * 5, qPrintable(name)); // several seconds, all readable
        }
        const QString rawTranscript = spooledTranscript(recordings);
        QVERIFY2(rawTranscript.contains(QStringLiteral("**Other:**")), qPrintable(rawTranscript));

        // The next start is not disturbed by what was left behind, and says that it is there.
        QProcess again;
        again.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("2")});
        QVERIFY(again.waitForFinished(120'000));
        const QString told = QString::fromUtf8(again.readAllStandardError());
        QVERIFY2(again.exitCode() == 0, qPrintable(told));
        QVERIFY(QString::fromUtf8(again.readAllStandardOutput()).contains(QStringLiteral("Note: ")));
        QVERIFY2(told.contains(QStringLiteral("A recording was interrupted before its notes were made. Run \"kelvra-cli recover\"")), qPrintable(told));
        for (const QString& name : wavs) QVERIFY2(QFile::exists(recordings + QLatin1Char('/') + name), qPrintable(name));

        // `recover` makes the killed recording's note, with the speech heard before the kill.
        QProcess recover;
        recover.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("recover")});
        QVERIFY(recover.waitForFinished(180'000));
        const QString output = QString::fromUtf8(recover.readAllStandardOutput());
        QVERIFY2(recover.exitCode() == 0, qPrintable(output + QString::fromUtf8(recover.readAllStandardError())));
        const QRegularExpressionMatch notePath = QRegularExpression(QStringLiteral("Note: (.+\\.md)")).match(output);
        QVERIFY2(notePath.hasMatch(), qPrintable(output));
        const QString note = readAll(notePath.captured(1));
        QVERIFY2(note.startsWith(QStringLiteral("## Manual Recording \u2014 ")), qPrintable(note));
        const QSet<QString> first = wordsOf(remoteFirst);
        QVERIFY2((wordsOf(note) & first).size() * 2 >= first.size(), qPrintable(note));
        // Its files are finished WAV files now (or deleted with the note made, as the settings ask).
        for (const QString& name : wavs) {
            QFile file(recordings + QLatin1Char('/') + name);
            QVERIFY2(!file.exists() || (file.open(QIODevice::ReadOnly) && file.read(4) == "RIFF"), qPrintable(name));
        }
        QVERIFY(QDir(recordings).entryList({QStringLiteral("*-recording.json")}, QDir::Files).isEmpty());

        QProcess nothingLeft;
        nothingLeft.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("recover")});
        QVERIFY(nothingLeft.waitForFinished(60'000));
        QCOMPARE(nothingLeft.exitCode(), 0);
        QVERIFY(QString::fromUtf8(nothingLeft.readAllStandardOutput()).contains(QStringLiteral("No unfinished recordings.")));
    }

    // The program users run, without a speech model: the meeting records, its note cannot be made,
    // and the recording waits with why; `recover` lists it and, with an engine, makes its note by name.
    void aRecordingWithoutTheModelWaitsForRecover()
    {
        kelvra::testing::TempHome home;
        writeConfig(home.path());
        QProcess cli;
        cli.start(QStringLiteral(KELVRA_CLI_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("16"),
                                                     QStringLiteral("--title"), QStringLiteral("Budget sync")});
        QVERIFY(cli.waitForStarted());
        QVERIFY(waitForRecording(home.path()));
        const auto players = play();
        QVERIFY(cli.waitForFinished(120'000));
        for (QProcess* player : players) player->waitForFinished(5'000);
        QVERIFY2(cli.exitCode() != 0, qPrintable(QString::fromUtf8(cli.readAllStandardOutput())));
        const QString log = readAll(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY2(log.contains(QStringLiteral("No speech model is downloaded; the audio is kept and the note waits until the model is downloaded title=Budget sync")),
                 qPrintable(log));

        QProcess listing;
        listing.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("recover"), QStringLiteral("--list")});
        QVERIFY(listing.waitForFinished(60'000));
        const QString listed = QString::fromUtf8(listing.readAllStandardOutput());
        const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("^(\\S+)  Budget sync  \\(not transcribed: .+\\)$"),
                                                                QRegularExpression::MultilineOption).match(listed);
        QVERIFY2(line.hasMatch(), qPrintable(listed));

        QProcess recover;
        recover.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("recover"), line.captured(1)});
        QVERIFY(recover.waitForFinished(180'000));
        const QString output = QString::fromUtf8(recover.readAllStandardOutput());
        QVERIFY2(recover.exitCode() == 0, qPrintable(output + QString::fromUtf8(recover.readAllStandardError())));
        const QRegularExpressionMatch notePath = QRegularExpression(QStringLiteral("Note: (.+\\.md)")).match(output);
        QVERIFY2(notePath.hasMatch(), qPrintable(output));
        const QString note = readAll(notePath.captured(1));
        QVERIFY2(note.startsWith(QStringLiteral("## Budget sync \u2014 ")), qPrintable(note));
        const QSet<QString> remote = wordsOf(remoteFirst);
        QVERIFY2((wordsOf(note) & remote).size() * 2 >= remote.size(), qPrintable(note));
        QVERIFY(QDir(home.kelvraHome() + QStringLiteral("/recordings")).entryList({QStringLiteral("*-recording.json")}, QDir::Files).isEmpty());
    }

    // A file-size limit stands in for a full disk: once a recording file reaches it, writing
    // fails. The program says so at once, stops the recording keeping what was written, writes the
    // note with the speech heard before, keeps the WAV files, and exits with 1.
    void aFullDiskStopsTheRecordingAndKeepsWhatWasWritten()
    {
        kelvra::testing::TempHome home;
        writeConfig(home.path());
        constexpr rlim_t fileLimit = 44 + 12 * 16000 * 2; // twelve seconds of one channel
        QProcess cli;
        cli.setChildProcessModifier([] {
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("90")});
        QVERIFY(cli.waitForStarted());
        QVERIFY(waitForRecording(home.path()));
        const auto players = play();
        QVERIFY2(cli.waitForFinished(80'000), "the recording did not stop when its files could not be written");
        for (QProcess* player : players) player->waitForFinished(20'000);
        const QString output = QString::fromUtf8(cli.readAll());
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 1, qPrintable(output));

        // Said at once, before the notes are made, naming the file and the reason.
        const qsizetype told = output.indexOf(QStringLiteral("Recording failed: Could not write ") + home.kelvraHome() + QStringLiteral("/recordings/"));
        QVERIFY2(told >= 0 && output.indexOf(QStringLiteral("File too large"), told) > told, qPrintable(output));
        QVERIFY2(told < output.indexOf(QStringLiteral("Stopping; writing the notes...")), qPrintable(output));

        // Both files are kept, finished and as long as the limit allowed.
        const QString recordings = home.kelvraHome() + QStringLiteral("/recordings");
        const QStringList wavs = QDir(recordings).entryList({QStringLiteral("*.wav")}, QDir::Files);
        QCOMPARE(wavs.size(), 2);
        for (const QString& name : wavs) {
            QFile file(recordings + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.read(4), QByteArray("RIFF"));
            QVERIFY2(file.size() <= static_cast<qint64>(fileLimit) && file.size() > static_cast<qint64>(fileLimit) - 16000 * 2, qPrintable(name));
        }

        // The note holds the speech from before the limit.
        const QRegularExpressionMatch notePath = QRegularExpression(QStringLiteral("Note: (.+\\.md)")).match(output);
        QVERIFY2(notePath.hasMatch(), qPrintable(output));
        const QSet<QString> heard = wordsOf(readAll(notePath.captured(1)));
        const QSet<QString> first = wordsOf(remoteFirst);
        QVERIFY2((heard & first).size() * 2 >= first.size(), qPrintable(readAll(notePath.captured(1))));
        const QString log = readAll(home.kelvraHome() + QStringLiteral("/app.log"));
        QVERIFY(log.contains(QStringLiteral("[recording] Recording write failed; stopping the recording error=Could not write ")));
        QVERIFY(log.contains(QStringLiteral("[processing] Retained WAV recordings because a step failed steps=Recording")));
    }

    // A hang-up while the program is still starting (before the recorder runs) ends it in order:
    // nothing is recorded, no file is left half-written, and the exit code says it did not record.
    void aHangUpDuringStartUpEndsCleanly()
    {
        kelvra::testing::TempHome home;
        writeConfig(home.path());
        QProcess cli;
        cli.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("60")});
        QVERIFY(cli.waitForStarted());
        // As soon as the program takes hang-ups, one comes.
        QElapsedTimer clock;
        clock.start();
        while (!catchesSignal(cli.processId(), SIGHUP) && clock.elapsed() < 30'000 && cli.state() == QProcess::Running) {
            QThread::usleep(500);
        }
        QVERIFY2(!readAll(home.kelvraHome() + QStringLiteral("/app.log")).contains(QStringLiteral("Recorder started successfully")),
                 "hang-ups are taken only once the recorder runs");
        ::kill(static_cast<pid_t>(cli.processId()), SIGHUP);
        QVERIFY(cli.waitForFinished(60'000));
        const QString errors = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 1, qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("Stopped before the recording started; nothing was recorded.")), qPrintable(errors));
        const QStringList left = QDir(home.kelvraHome() + QStringLiteral("/recordings")).entryList({QStringLiteral("*.wav"), QStringLiteral("*-raw.txt")}, QDir::Files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        QVERIFY(QDir(home.kelvraHome() + QStringLiteral("/notes")).entryList({QStringLiteral("*.md")}, QDir::Files).isEmpty());
    }

    // One recording at a time per storage folder: a second run meanwhile is refused, says why on
    // standard error and records nothing; the first one goes on to its note.
    void aSecondRecorderIsRefused()
    {
        kelvra::testing::TempHome home;
        writeConfig(home.path());
        QProcess first;
        first.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("60")});
        QVERIFY(first.waitForStarted());
        QVERIFY(waitForRecording(home.path()));
        const QDir recordings(home.kelvraHome() + QStringLiteral("/recordings"));
        const QStringList wavs = recordings.entryList({QStringLiteral("*.wav")}, QDir::Files);
        QCOMPARE(wavs.size(), 2);

        QProcess second;
        second.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("2")});
        QVERIFY(second.waitForFinished(60'000));
        const QString refusal = QString::fromUtf8(second.readAllStandardError());
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(refusal.contains(QStringLiteral("Recording failed: Another recording is already running in this storage folder.")), qPrintable(refusal));
        QCOMPARE(recordings.entryList({QStringLiteral("*.wav")}, QDir::Files), wavs);

        ::kill(static_cast<pid_t>(first.processId()), SIGINT);
        QVERIFY(first.waitForFinished(120'000));
        QVERIFY2(first.exitCode() == 0, qPrintable(QString::fromUtf8(first.readAllStandardError())));
        QVERIFY(QString::fromUtf8(first.readAllStandardOutput()).contains(QStringLiteral("Note: ")));
    }

    // Ctrl-C, a termination request and a hang-up (a closed terminal, a dropped SSH connection,
    // which may also take away whoever read the output) all end the recording the same way: the
    // note is written and the exit code is 0.
    void everyStopSignalWritesTheNote_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("outputReaderGone");
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        QTest::newRow("SIGHUP, output reader gone") << SIGHUP << true;
    }
    void everyStopSignalWritesTheNote()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, outputReaderGone);
        kelvra::testing::TempHome home;
        writeConfig(home.path());
        QProcess cli;
        QProcess reader; // the output goes through a pipe to `cat`, which the hang-up may end first
        if (outputReaderGone) {
            cli.setStandardOutputProcess(&reader);
            reader.start(QStringLiteral("cat"), QStringList{});
        }
        cli.start(QStringLiteral(KELVRA_CLI_TESTING_PATH), {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("60")});
        QVERIFY(cli.waitForStarted());
        QVERIFY(waitForRecording(home.path()));
        QTest::qWait(1'000);
        if (outputReaderGone) {
            reader.kill();
            QVERIFY(reader.waitForFinished(10'000));
        }
        ::kill(static_cast<pid_t>(cli.processId()), signalNumber);
        QVERIFY(cli.waitForFinished(120'000));
        const QString output = outputReaderGone ? QString() : QString::fromUtf8(cli.readAllStandardOutput());
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, qPrintable(output + QString::fromUtf8(cli.readAllStandardError())));

        const QDir notes(home.kelvraHome() + QStringLiteral("/notes"));
        const QStringList rawNotes = notes.entryList({QStringLiteral("*-raw.md")}, QDir::Files);
        QCOMPARE(rawNotes.size(), 1);
        QCOMPARE(notes.entryList({QStringLiteral("*.md")}, QDir::Files).size(), 2); // the raw note and the note
        const QString note = notes.filePath(rawNotes.first().chopped(7) + QStringLiteral(".md"));
        QVERIFY2(readAll(note).startsWith(QStringLiteral("## Manual Recording \u2014 ")), qPrintable(note));
        if (!outputReaderGone) QVERIFY2(output.contains(QStringLiteral("Note: ") + note), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(RecordEndToEndTest)
#include "test_record_end_to_end.moc"
