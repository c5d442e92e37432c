// Installs the build into a fresh prefix with `cmake --install` and runs the installed programs
// from there: the files land where desktops look for them, and the programs find the speech
// runtime beside themselves rather than in the source tree.

#include "temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(240'000)) {
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

class TestInstallTree : public QObject {
    Q_OBJECT

    QTemporaryDir m_prefix;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const Run install = run(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(KELVRA_BINARY_DIR), QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.out + install.err));
    }

    void filesLandInTheUsualPlaces()
    {
        const QString lib = QStringLiteral(KELVRA_INSTALL_LIBDIR);
        for (const QString& path : {QStringLiteral("bin/kelvra"), QStringLiteral("bin/kelvra-cli"), lib + QStringLiteral("/kelvra/sherpa-onnx/libsherpa-onnx-c-api.so"),
                                    lib + QStringLiteral("/kelvra/sherpa-onnx/libonnxruntime.so"), QStringLiteral("share/applications/kelvra.desktop"),
                                    QStringLiteral("share/metainfo/app.lumra.kelvra.metainfo.xml"), QStringLiteral("share/icons/hicolor/scalable/apps/kelvra.svg"),
                                    QStringLiteral("share/icons/hicolor/256x256/apps/kelvra.png"), QStringLiteral("share/man/man1/kelvra-cli.1")}) {
            QVERIFY2(QFileInfo(m_prefix.filePath(path)).size() > 0, qPrintable(path));
        }
        QVERIFY(QFileInfo(m_prefix.filePath(QStringLiteral("bin/kelvra-cli"))).isExecutable());
        const QImage png(m_prefix.filePath(QStringLiteral("share/icons/hicolor/256x256/apps/kelvra.png")));
        QCOMPARE(png.size(), QSize(256, 256)); // the hicolor folder promises that size
    }

    // Outside the source tree's knowledge: the build-time folder is hidden by moving HOME and by
    // pointing nothing at it; the installed program reports the copy in its own prefix.
    void installedProgramFindsItsSpeechRuntime()
    {
        kelvra::testing::TempHome home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("KELVRA_SHERPA_ONNX_DIR"));
        const QString cli = m_prefix.filePath(QStringLiteral("bin/kelvra-cli"));

        const Run version = run(cli, {QStringLiteral("--version")}, environment);
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out.trimmed(), QStringLiteral("kelvra-cli " KELVRA_VERSION));

        const Run models = run(cli, {QStringLiteral("models")}, environment);
        QVERIFY2(models.exitCode == 0, qPrintable(models.err));
        const QString runtimeFolder = QDir(m_prefix.path()).canonicalPath() + QLatin1Char('/') + QStringLiteral(KELVRA_INSTALL_LIBDIR) +
                                      QStringLiteral("/kelvra/sherpa-onnx");
        QVERIFY2(models.out.contains(QStringLiteral("Speech engine: sherpa-onnx " KELVRA_SHERPA_ONNX_VERSION " (") + runtimeFolder + QLatin1Char(')')),
                 qPrintable(models.out));

        // The environment's folder still comes first.
        environment.insert(QStringLiteral("KELVRA_SHERPA_ONNX_DIR"), home.path());
        const Run overridden = run(cli, {QStringLiteral("models")}, environment);
        QVERIFY2(overridden.out.contains(QStringLiteral("Speech engine: not installed")), qPrintable(overridden.out));
    }
};

QTEST_GUILESS_MAIN(TestInstallTree)
#include "test_install_tree.moc"
