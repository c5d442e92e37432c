// kelvra-cli models / transcribe as a user runs them: the tiny model is published as the English
// Parakeet package by a local web server, downloaded, listed, used and deleted.

#include "temp_home.h"
#include "test_archive.h"

#include <QEventLoop>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>


namespace {

const QString kTinyModel = QStringLiteral(KELVRA_TINY_SPEECH_MODEL_DIR);
const QString kPackage = QStringLiteral("sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tiny model in the package's layout, as a .tar.bz2.
QByteArray packageArchive()
{
    const QList<std::pair<QString, QString>> files{{QStringLiteral("encoder.onnx"), QStringLiteral("encoder.int8.onnx")},
                                                   {QStringLiteral("decoder.onnx"), QStringLiteral("decoder.int8.onnx")},
                                                   {QStringLiteral("joiner.onnx"), QStringLiteral("joiner.int8.onnx")},
                                                   {QStringLiteral("tokens.txt"), QStringLiteral("tokens.txt")}};
    QList<kelvra::testing::ArchiveEntry> entries;
    for (const auto& [source, name] : files) {
        entries << kelvra::testing::fileEntry((kPackage + QLatin1Char('/') + name).toUtf8(), readAll(QDir(kTinyModel).filePath(source)));
    }
    return kelvra::testing::makeTarBz2(entries);
}

// 16-bit mono 16 kHz: `loudSeconds` of noise, then silence.
void writeWav(const QString& path, double seconds, double loudSeconds)
{
    const int count = static_cast<int>(seconds * 16000);
    QByteArray data(count * 2, '\0');
    quint32 x = 3;
    for (int i = 0; i < count && i < loudSeconds * 16000; ++i) {
        x = x * 1664525U + 1013904223U;
        qToLittleEndian<qint16>(static_cast<qint16>((static_cast<int>(x >> 16) % 6000) - 3000), data.data() + 2 * i);
    }
    QByteArray header("RIFF");
    const auto u32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    const auto u16 = [](quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; };
    header += u32(36 + static_cast<quint32>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(16000) + u32(32000) + u16(2) + u16(16) +
              "data" + u32(static_cast<quint32>(data.size()));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(header + data);
}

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
            environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        }
        process.setProcessEnvironment(environment);
        QEventLoop loop;
        connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.start(QStringLiteral(KELVRA_CLI_PATH), arguments);
        if (process.waitForStarted(10000)) {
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
        m_server.route(QStringLiteral("/models/<arg>"), [archive](const QString& file) {
            if (file == kPackage + QStringLiteral(".tar.bz2")) {
                return QHttpServerResponse("application/x-bzip2", archive);
            }
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
        writeWav(m_scratch.filePath(QStringLiteral("speech.wav")), 3.0, 3.0);
    }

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
        QVERIFY(download.err.contains(QStringLiteral("Downloading %1... 100%").arg(kPackage)));
        QVERIFY(download.out.contains(QStringLiteral("Ready: ")));

        Run list = cli({QStringLiteral("models")}, home.path());
        QCOMPARE(list.code, 0);
        QVERIFY(list.out.contains(QStringLiteral("Speech engine: sherpa-onnx ")));
        const QString englishRow = list.out.split(QLatin1Char('\n')).filter(QStringLiteral("parakeet  english ")).value(0);
        QVERIFY2(englishRow.startsWith(QLatin1Char('*')) && englishRow.contains(QStringLiteral("Ready")), qPrintable(list.out));

        Run transcribe = cli({QStringLiteral("transcribe"), wav, QStringLiteral("--rtf")}, home.path());
        QVERIFY2(transcribe.code == 0, qPrintable(transcribe.err));
        const QStringList lines = transcribe.out.trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("[00:00.16 - 00:00.56] hello world."));
        QCOMPARE(lines.at(1), QStringLiteral("[00:01.60 - 00:02.24] how are you?"));
        QVERIFY(lines.at(2).startsWith(QStringLiteral("audio 3.00 s, inference ")));

        Run removed = cli({QStringLiteral("models"), QStringLiteral("delete"), QStringLiteral("english")}, home.path());
        QCOMPARE(removed.code, 0);
        QVERIFY(!QFileInfo::exists(home.kelvraHome() + QStringLiteral("/models/") + kPackage));
    }

    void withoutTheRuntimeTheProgramStillRuns()
    {
        kelvra::testing::TempHome home;
        const QStringList noRuntime{QStringLiteral("KELVRA_SHERPA_ONNX_DIR=") + m_scratch.filePath(QStringLiteral("nowhere"))};
        Run list = cli({QStringLiteral("models")}, home.path(), noRuntime);
        QCOMPARE(list.code, 0);
        QVERIFY2(list.out.contains(QStringLiteral("Speech engine: not installed")), qPrintable(list.out));

        QVERIFY(cli({QStringLiteral("models"), QStringLiteral("download"), QStringLiteral("english")}, home.path(), noRuntime).code == 0);
        Run transcribe = cli({QStringLiteral("transcribe"), m_scratch.filePath(QStringLiteral("speech.wav"))}, home.path(), noRuntime);
        QCOMPARE(transcribe.code, 1);
        QVERIFY2(transcribe.err.contains(QStringLiteral("The speech engine is not installed")), qPrintable(transcribe.err));
    }
};

QTEST_GUILESS_MAIN(TestSpeechCli)
#include "test_speech_cli.moc"
