// The desktop program started with the session before the audio server: it waits for the server,
// and once one appears starts as it would have at once (speech model, meeting watcher, shortcut),
// then records a meeting into a note. The audio server is the test's own (audio_test_support.h),
// started a few seconds after the program; the speech model is the tiny generated one, installed
// where the program looks for the English Parakeet model, which hears loud noise as known words.
#include "audio/capture/tests/audio_test_support.h"
#include "temp_home.h"
#include "test_environment.h"
#include "tiny_speech_model_archive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <csignal>
#include <random>

using namespace kelvra::testing;

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The tiny model's files under the names of the English Parakeet package, in the models folder.
bool installTinySpeechModel(const QString& kelvraHome)
{
    const QString package = kelvraHome + QStringLiteral("/models/") + kTinyModelPackage + QLatin1Char('/');
    if (!QDir().mkpath(package)) return false;
    for (const auto& [tiny, installed] : {std::pair{"encoder.onnx", "encoder.int8.onnx"}, std::pair{"decoder.onnx", "decoder.int8.onnx"},
                                          std::pair{"joiner.onnx", "joiner.int8.onnx"}, std::pair{"tokens.txt", "tokens.txt"}}) {
        if (!QFile::copy(QStringLiteral(KELVRA_TINY_SPEECH_MODEL_DIR "/") + QLatin1String(tiny), package + QLatin1String(installed))) return false;
    }
    return true;
}

// Loud noise at 48 kHz, which the tiny model hears as "hello world. how are you?".
std::vector<float> noise(double seconds)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.15F, 0.15F);
    std::vector<float> samples(static_cast<std::size_t>(seconds * 48000));
    for (float& value : samples) value = sample(random);
    return samples;
}

} // namespace

class LateAudioServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        KELVRA_REQUIRE_DISPLAY();
        KELVRA_REQUIRE_TEST_SERVICE("session bus", !qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty());
    }

    void startsOnceTheAudioServerAppearsAndRecordsANote()
    {
        TempHome home;
        const QString log = home.kelvraHome() + QStringLiteral("/app.log");
        const auto logged = [&log](const QString& line) { return readAll(log).contains(line); };
        QVERIFY(installTinySpeechModel(home.kelvraHome()));
        QFile config(home.kelvraHome() + QStringLiteral("/config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Set up before; no speaker labelling (its models would be downloaded).
        config.write(R"({"hasCompletedOnboarding": true, "anonymousSpeakerAttributionEnabled": false})");
        config.close();

        // The server's address is known (the session names it) but nothing answers there yet.
        PrivateAudioServer server(speakersAndMicrophoneServerScript());
        ServerAddressOverride address(server.address());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("KELVRA_MODEL_BASE_URL"), QStringLiteral("http://127.0.0.1:9/")); // a download would fail

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(KELVRA_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        const auto stopApp = qScopeGuard([&app] {
            if (app.state() == QProcess::NotRunning) return;
            ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
            if (!app.waitForFinished(20'000)) app.kill();
        });
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("[app] Runtime activation waits for the audio server error=")), 30'000);
        QTest::qWait(3000);
        QVERIFY(!logged(QStringLiteral("Runtime activated")));

        QVERIFY2(server.start(), qPrintable(server.output()));
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("[app] Audio server available; activating the runtime")), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(
            logged(QStringLiteral("[app] Runtime activated after the audio server appeared transcriptionReady=true meetingWatcher=true hotkey=true")),
            60'000);
        QVERIFY(logged(QStringLiteral("[transcription] Parakeet recognizer ready")));
        QVERIFY(logged(QStringLiteral("[app] Hotkey registered")));

        // A meeting, started and finished the way a launcher's shortcut does it.
        const auto toggle = [&environment] {
            QProcess forwarded;
            forwarded.setProcessEnvironment(environment);
            forwarded.start(QStringLiteral(KELVRA_APP_PATH), {QStringLiteral("--toggle-recording")});
            return forwarded.waitForFinished(20'000) && forwarded.exitStatus() == QProcess::NormalExit && forwarded.exitCode() == 0;
        };
        QVERIFY(toggle());
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("[recording] Recorder started successfully")), 30'000);
        Player speakers(noise(6), QStringLiteral("speakers"));
        QVERIFY(speakers.waitForFinished());
        QTest::qWait(500);
        QVERIFY(toggle());
        // The job ends in a note, not in "No Parakeet model is loaded".
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("[processing] Notes ready output=")) || logged(QStringLiteral("[processing] Processing failed")),
                                 120'000);
        QVERIFY2(!logged(QStringLiteral("pass failed")) && !logged(QStringLiteral("Processing failed")), qPrintable(readAll(log)));

        const QRegularExpressionMatch output = QRegularExpression(QStringLiteral("Notes ready output=(\\S+\\.md)")).match(readAll(log));
        QVERIFY(output.hasMatch());
        const QString note = readAll(home.kelvraHome() + QStringLiteral("/notes/") + output.captured(1));
        QVERIFY2(note.startsWith(QStringLiteral("## ")), qPrintable(note));
        // The remote side's words come from the model loaded at the late activation.
        QSet<QString> heard;
        for (const QString& line : note.split(QLatin1Char('\n'))) {
            if (!line.contains(QStringLiteral("**Other"))) continue;
            for (const QString& word : line.section(QStringLiteral(":**"), 1).toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts)) {
                heard.insert(word);
            }
        }
        QVERIFY2(heard.intersects(QSet<QString>{QStringLiteral("hello"), QStringLiteral("world"), QStringLiteral("how"), QStringLiteral("are"),
                                                QStringLiteral("you")}),
                 qPrintable(note));
    }
};

QTEST_GUILESS_MAIN(LateAudioServerTest)
#include "test_late_audio_server.moc"
