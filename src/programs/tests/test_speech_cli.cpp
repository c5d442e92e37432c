// kelvra-cli models / transcribe as a user runs them: the tiny model is published as the English
// Parakeet package by a local web server, downloaded, listed, used and deleted.

#include "temp_home.h"
#include "tiny_speech_model_archive.h"

#include <QEventLoop>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>


namespace {

const QString kTinyModel = QStringLiteral(KELVRA_TINY_SPEECH_MODEL_DIR);
// The name serves as the archive's file name on the server, in the progress text and as the
// directory under models, so the tests compare all three with this one constant.
const QString kPackage = kelvra::testing::kTinyModelPackage;

// The tiny model in the package's layout, as a .tar.bz2.
QByteArray packageArchive() { return kelvra::testing::tinySpeechModelArchive(kTinyModel); }

// A 16-bit WAV file with the given header: the plain 16-byte format chunk, or the extensible one
// (WAVE_FORMAT_EXTENSIBLE with the PCM subformat) that many tools write.
void writeWavFile(const QString& path, const QByteArray& data, quint32 rate, quint16 channels, bool extensible)
{
    // WAV numbers are little-endian whatever the machine, hence the explicit conversion for both
    // widths.
    const auto u32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    const auto u16 = [](quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; };
    // In order: format tag, channels, sample rate, bytes per second, bytes per frame, bits per
    // sample. Mono at 16000 Hz gives 32000 and 2; stereo gives 64000 and 4.
    QByteArray format = u16(extensible ? 0xFFFE : 1) + u16(channels) + u32(rate) + u32(rate * channels * 2) + u16(channels * 2) + u16(16);
    // The 22 counts the bytes after itself: 2 for the valid bits, 4 for the speaker mask and 16
    // for the subformat. The chunk grows from 16 to 40 bytes. The mask is 4, front centre, for
    // mono and 3, front left and right, otherwise.
    if (extensible) format += u16(22) + u16(16) + u32(channels == 1 ? 4 : 3) + QByteArray::fromHex("0100000000001000800000aa00389b71");
    QByteArray bytes = "WAVEfmt " + u32(static_cast<quint32>(format.size())) + format + "data" + u32(static_cast<quint32>(data.size())) + data;
    // The RIFF size counts all that follows it, so it can only be written once the rest is put
    // together. For three seconds of mono with the plain header that is 36 + 96000 = 96036.
    bytes.prepend("RIFF" + u32(static_cast<quint32>(bytes.size())));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// 16-bit mono 16 kHz: `loudSeconds` of noise, then silence.
void writeWav(const QString& path, double seconds, double loudSeconds, bool extensible = false)
{
    const int count = static_cast<int>(seconds * 16000);
    // Two zero bytes per sample, so whatever the loop below does not reach is already silence.
    QByteArray data(count * 2, '\0');
    // The fixed seed gives the same noise on each run and in both files written from it, which is
    // why the tests can compare transcripts word for word.
    quint32 x = 3;
    for (int i = 0; i < count && i < loudSeconds * 16000; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on; signed overflow
        // would be undefined.
        x = x * 1664525U + 1013904223U;
        // The upper 16 bits are folded into -3000 to 2999. The first step gives x = 1018897798,
        // its upper half is 15547, the remainder by 6000 is 3547, and so the first sample is 547.
        qToLittleEndian<qint16>(static_cast<qint16>((static_cast<int>(x >> 16) % 6000) - 3000), data.data() + 2 * i);
    }
    writeWavFile(path, data, 16000, 1, extensible);
}

// A code of -1 stands for a crash, as the commands tested here end with 0 or 1.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestSpeechCli : public QObject {
    Q_OBJECT
private:
    QHttpServer m_server;
    // Chosen in initTestCase. The cli helper builds the model address from it, so no command may
    // run before the server listens.
    quint16 m_port = 0;
    QTemporaryDir m_scratch;

    // Runs kelvra-cli while this process keeps serving HTTP.
    Run cli(const QStringList& arguments, const QString& home, const QStringList& extraEnvironment = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("KELVRA_MODEL_BASE_URL"), QStringLiteral("http://127.0.0.1:%1/models/").arg(m_port));
        for (const QString& pair : extraEnvironment) {
            // Splits at the first equals sign only, so the value may contain more of them.
            environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        }
        process.setProcessEnvironment(environment);
        QEventLoop loop;
        connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.start(QStringLiteral(KELVRA_CLI_PATH), arguments);
        // Entered only when the program has started; otherwise no finished signal would come and
        // the loop would sit out its full minute.
        if (process.waitForStarted(10000)) {
            // Ends the loop after 60 seconds if the program has not finished by then. The loop is
            // the timer's context, so a timer left over from a quick run does nothing.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray archive = packageArchive();
        QVERIFY(archive.size() > 1000);
        // The handler keeps its own copy of the archive, because it answers long after this
        // function has returned. Only the one package exists here; the 404 for other names is what
        // the failed download of the Japanese model needs.
        m_server.route(QStringLiteral("/models/<arg>"), [archive](const QString& file) {
            if (file == kPackage + QStringLiteral(".tar.bz2")) {
                return QHttpServerResponse("application/x-bzip2", archive);
            }
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        });
        // Port 0 lets the system pick a free one, so parallel runs do not collide. A result of 0
        // means that listening failed.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
        writeWav(m_scratch.filePath(QStringLiteral("speech.wav")), 3.0, 3.0);
        writeWav(m_scratch.filePath(QStringLiteral("extensible.wav")), 3.0, 3.0, true);
    }

    // The steps share one home and build on each other: the refusals need it empty, the listing
    // and the transcripts need the download, and the deletion comes last.
    void downloadListTranscribeDelete()
    {
        kelvra::testing::TempHome home;
        const QString wav = m_scratch.filePath(QStringLiteral("speech.wav"));

        Run missing = cli({QStringLiteral("transcribe"), wav}, home.path());
        QCOMPARE(missing.code, 1);
        QVERIFY2(missing.err.contains(QStringLiteral("The selected Parakeet model is not downloaded.")), qPrintable(missing.err));

        // Deleting what is not there names the model asked for.
        for (const auto& [name, message] : {std::pair{QStringLiteral("japanese"), QStringLiteral("The model japanese (Parakeet TDT \u2014 Japanese) is not downloaded.")},
                                            std::pair{QStringLiteral("tiny"), QStringLiteral("The model tiny (Whisper Tiny) is not downloaded.")}}) {
            Run absent = cli({QStringLiteral("models"), QStringLiteral("delete"), name}, home.path());
            QCOMPARE(absent.code, 1);
            QVERIFY2(absent.err.contains(message), qPrintable(absent.err));
        }

        Run failed = cli({QStringLiteral("models"), QStringLiteral("download"), QStringLiteral("japanese")}, home.path());
        QCOMPARE(failed.code, 1);
        QVERIFY2(failed.err.contains(QStringLiteral("the server answered 404")), qPrintable(failed.err));

        Run download = cli({QStringLiteral("models"), QStringLiteral("download"), QStringLiteral("english")}, home.path());
        QVERIFY2(download.code == 0, qPrintable(download.out + download.err));
        // Progress goes to standard error and the result to standard output, so the output can be
        // piped without the percentages.
        QVERIFY(download.err.contains(QStringLiteral("Downloading %1... 100%").arg(kPackage)));
        QVERIFY(download.out.contains(QStringLiteral("Ready: ")));

        Run list = cli({QStringLiteral("models")}, home.path());
        QCOMPARE(list.code, 0);
        QVERIFY(list.out.contains(QStringLiteral("Speech engine: sherpa-onnx ")));
        // value(0) gives an empty string when no row matches, so the next check fails and prints
        // the list instead of reading past the end.
        const QString englishRow = list.out.split(QLatin1Char('\n')).filter(QStringLiteral("parakeet  english ")).value(0);
        QVERIFY2(englishRow.startsWith(QLatin1Char('*')) && englishRow.contains(QStringLiteral("Ready")), qPrintable(list.out));

        Run transcribe = cli({QStringLiteral("transcribe"), wav, QStringLiteral("--rtf")}, home.path());
        QVERIFY2(transcribe.code == 0, qPrintable(transcribe.err));
        const QStringList lines = transcribe.out.trimmed().split(QLatin1Char('\n'));
        // Two segments and the timing line that --rtf adds. The count is checked first, so the
        // at() calls below stay in range.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("[00:00.16 - 00:00.56] hello world."));
        QCOMPARE(lines.at(1), QStringLiteral("[00:01.60 - 00:02.24] how are you?"));
        QVERIFY(lines.at(2).startsWith(QStringLiteral("audio 3.00 s, inference ")));
        // The same samples behind an extensible header read the same.
        Run extensible = cli({QStringLiteral("transcribe"), m_scratch.filePath(QStringLiteral("extensible.wav"))}, home.path());
        QVERIFY2(extensible.code == 0, qPrintable(extensible.err));
        // This run had no --rtf, so it is compared with the first two lines only.
        QCOMPARE(extensible.out.trimmed().split(QLatin1Char('\n')), lines.mid(0, 2));

        Run removed = cli({QStringLiteral("models"), QStringLiteral("delete"), QStringLiteral("english")}, home.path());
        QCOMPARE(removed.code, 0);
        QVERIFY(!QFileInfo::exists(home.kelvraHome() + QStringLiteral("/models/") + kPackage));
    }

    // The speech commands read only what they can: a regular file (not /dev/zero, not behind a
    // link), 16-bit mono 16 kHz; anything else is refused at once with the reason, before any
    // model is loaded.
    void speechCommandsRefuseWhatTheyCannotRead_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        // Four rows each for transcribe and diarize and three for benchmark, eleven in all.
        for (const char* command : {"transcribe", "benchmark", "diarize"}) {
            // benchmark takes only names ending in ".wav": the link stands in for the device there.
            if (QByteArray(command) != "benchmark") QTest::addRow("%s: a device", command) << command << "/dev/zero" << "it is not a regular file";
            QTest::addRow("%s: a link to a device", command) << command << "zero-link.wav" << "it is not a regular file";
            QTest::addRow("%s: 8 kHz", command) << command << "narrow.wav" << "found format 1, 1 channels, 8000 Hz, 16 bits";
            // The stereo file is written with the extensible header, yet the message must say
            // format 1: the reader has to report the PCM subformat and not the outer tag.
            QTest::addRow("%s: stereo", command) << command << "stereo.wav" << "found format 1, 2 channels, 16000 Hz, 16 bits";
        }
    }
    void speechCommandsRefuseWhatTheyCannotRead()
    {
        QFETCH(QString, command);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        // The scratch directory is shared by the rows, so from the second row on the link exists
        // already and this call just returns false.
        QFile::link(QStringLiteral("/dev/zero"), m_scratch.filePath(QStringLiteral("zero-link.wav")));
        // One second of sound in each file: 16000 bytes at 8000 Hz mono and 64000 bytes at 16000
        // Hz stereo, with two bytes per sample.
        writeWavFile(m_scratch.filePath(QStringLiteral("narrow.wav")), QByteArray(16000, '\1'), 8000, 1, false);
        writeWavFile(m_scratch.filePath(QStringLiteral("stereo.wav")), QByteArray(64000, '\1'), 16000, 2, true);
        const QString path = file.startsWith(QLatin1Char('/')) ? file : m_scratch.filePath(file);
        kelvra::testing::TempHome home;
        // No model was downloaded into this home. Getting the file's own reason instead of the
        // missing-model message shows that the file is checked first.
        const Run run = cli({command, path}, home.path());
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(path) && run.err.contains(reason), qPrintable(run.err));
    }

    void withoutTheRuntimeTheProgramStillRuns()
    {
        kelvra::testing::TempHome home;
        // The directory is never created, so the program finds no engine in it.
        const QStringList noRuntime{QStringLiteral("KELVRA_SHERPA_ONNX_DIR=") + m_scratch.filePath(QStringLiteral("nowhere"))};
        Run list = cli({QStringLiteral("models")}, home.path(), noRuntime);
        QCOMPARE(list.code, 0);
        QVERIFY2(list.out.contains(QStringLiteral("Speech engine: not installed")), qPrintable(list.out));

        // Downloading works without the engine, and it is needed here: with no model, the
        // transcription below could fail for that reason instead of the missing engine.
        QVERIFY(cli({QStringLiteral("models"), QStringLiteral("download"), QStringLiteral("english")}, home.path(), noRuntime).code == 0);
        Run transcribe = cli({QStringLiteral("transcribe"), m_scratch.filePath(QStringLiteral("speech.wav"))}, home.path(), noRuntime);
        QCOMPARE(transcribe.code, 1);
        QVERIFY2(transcribe.err.contains(QStringLiteral("The speech engine is not installed")), qPrintable(transcribe.err));
    }
};

QTEST_GUILESS_MAIN(TestSpeechCli)
#include "test_speech_cli.moc"
