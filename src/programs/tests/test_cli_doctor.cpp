// kelvra-cli doctor against the audio server of scripts/test-env, and without one.
#include "temp_home.h"
#include "test_environment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class CliDoctorTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString out;
    };

    // Without a server name the command inherits the environment as it is and so finds the
    // session's audio server; with one, PULSE_SERVER sends it there instead.
    static Run doctor(const QString& server = {})
    {
        QProcess process;
        if (!server.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PULSE_SERVER"), server);
            process.setProcessEnvironment(environment);
        }
        // Errors go straight to the test's own error stream, which is why Run has no field for
        // them. The report being checked comes on standard output.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KELVRA_CLI_PATH), {QStringLiteral("doctor")});
        process.waitForFinished(30'000);
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput())};
    }

private Q_SLOTS:
    void listsDevicesAndProbesSystemAudio()
    {
        KELVRA_REQUIRE_AUDIO_SERVER();
        kelvra::testing::TempHome home;
        const Run run = doctor();
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
        // The server is named as its users know it (PipeWire's pulse server reports a PulseAudio name).
        const QRegularExpression server(qgetenv("KELVRA_AUDIO_SERVER") == "pipewire"
                                            ? QStringLiteral("^Audio server: PipeWire [0-9.]+ through pipewire-pulse \\(PulseAudio [0-9.]+ protocol\\) at unix:/")
                                            : QStringLiteral("^Audio server: PulseAudio [0-9.]+ at unix:/"),
                                        QRegularExpression::MultilineOption);
        // The multiline option lets ^ match at the start of any line, so the server line need not
        // be the first.
        QVERIFY2(run.out.contains(server), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("  * Virtual_Microphone [virtual_mic]")), qPrintable(run.out));
        // PulseAudio gives each output a monitor source whose name ends in .monitor. These carry
        // what is played, not a microphone, so the list must leave them out.
        QVERIFY(!run.out.contains(QStringLiteral(".monitor]")));
        QVERIFY(run.out.contains(QStringLiteral("System audio: can be captured (output \"Speakers\" [sys_out])")));
    }

    void reportsAMissingServer()
    {
        kelvra::testing::TempHome home;
        // No socket exists at this path, so connecting fails. The report is still printed, naming
        // the address tried, and the exit code turns to 1.
        const Run run = doctor(QStringLiteral("unix:/nonexistent/kelvra-test/native"));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains(QStringLiteral("Audio server: not available at unix:/nonexistent/kelvra-test/native")), qPrintable(run.out));
    }
};

QTEST_GUILESS_MAIN(CliDoctorTest)
#include "test_cli_doctor.moc"
