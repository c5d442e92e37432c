// Model archives from a local web server: progress, success, server errors, truncated and unsafe
// archives. Whatever fails leaves nothing behind.

#include "speech_runtime/models/archive_extractor.h"
#include "speech_runtime/models/model_archive_installer.h"
#include "speech_runtime/models/model_install_error.h"
#include "temp_home.h"
#include "test_archive.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <utime.h>


using namespace kelvra;

namespace {

using Entry = kelvra::testing::ArchiveEntry;
using kelvra::testing::fileEntry;
using kelvra::testing::folderEntry;
using kelvra::testing::hardlinkEntry;
using kelvra::testing::symlinkEntry;

// Every archive served here is built in memory in tar.bz2 form, so the tests need no archive files
// on disk.
QByteArray makeArchive(const QList<Entry>& entries) { return kelvra::testing::makeTarBz2(entries); }

// Packs the archive used by the success tests. It unpacks to exactly four paths: the folder, two
// files and a link. Tests that expect a size of 4 from everythingUnder rely on that count.
QByteArray goodArchive()
{
    // Incompressible-ish content so the archive is large enough for several progress reports.
    QByteArray weights;
    // A fixed seed gives the same bytes on each run. The product wraps modulo 2^32, which is well
    // defined for unsigned arithmetic, and the top byte is taken because the low bits of such a
    // generator repeat after short periods.
    quint32 x = 12345;
    for (int i = 0; i < 400000; ++i) {
        x = x * 1664525U + 1013904223U;
        weights.append(static_cast<char>(x >> 24));
    }
    // The link target is relative and stays inside model-a, so this archive also shows that
    // harmless links are accepted, in contrast to the links in the refused archives.
    return makeArchive({folderEntry("model-a/"),
                        fileEntry("model-a/tokens.txt", "a 0\n"),
                        fileEntry("model-a/weights.bin", weights),
                        symlinkEntry("model-a/tokens-link", "tokens.txt")});
}

// Lists paths relative to the folder, sorted because QDirIterator promises no order. Hidden
// entries must be included: work files such as .download-… and .extract-… start with a dot and
// would otherwise escape the "nothing left behind" checks. System makes broken links show up too.
QStringList everythingUnder(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(folder).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

} // namespace

// One local server, filled with routes in initTestCase, answers all the tests that download. Each
// test installs into its own temporary folder and compares the resulting tree, so tests share only
// the server, its port and the bytes of the good archive.
class TestArchiveInstaller : public QObject {
    Q_OBJECT
private:
    QHttpServer m_server;
    // Zero until listen() succeeds, so url() gives a usable address only from then on.
    quint16 m_port = 0;
    QByteArray m_good;

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

    // Runs one complete installation and blocks until it ends. The URL, root and folder name in
    // the request are overwritten here; a caller can set only the other fields, such as validate
    // and singleFileName.
    Result<QString> install(const QString& path, const QString& root, ModelArchiveRequest request = {}, QList<qint64>* progress = nullptr)
    {
        QNetworkAccessManager network;
        ModelArchiveInstaller installer(&network);
        if (progress != nullptr) {
            // The lambda writes through the caller's pointer. That list outlives the installer,
            // which is destroyed when this method returns and takes the connection with it.
            connect(&installer, &ModelArchiveInstaller::downloadProgress, this, [progress](qint64 received, qint64) { progress->append(received); });
        }
        request.url = url(path);
        request.destinationRoot = root;
        request.folderName = QStringLiteral("model-a");
        // The server lives in this same thread, so the wait has to keep the event loop running; a
        // plain blocking wait would stop the server from ever answering. The network manager and
        // installer stay alive as locals until the task is done.
        return QCoro::waitFor(installer.install(std::move(request)));
    }

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the routes and the port are ready for all
    // of them.
    void initTestCase()
    {
        m_good = goodArchive();
        // Handlers run long after this function has returned, so they capture their own copy of
        // the bytes. QByteArray shares its data, which keeps such copies cheap.
        const QByteArray good = m_good;
        m_server.route(QStringLiteral("/good.tar.bz2"), [good] { return QHttpServerResponse("application/x-bzip2", good); });
        m_server.route(QStringLiteral("/missing.tar.bz2"), [] { return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound); });
        m_server.route(QStringLiteral("/server-error.tar.bz2"), [] { return QHttpServerResponse(QHttpServerResponder::StatusCode::InternalServerError); });
        // The response is complete for its shortened body, so the transfer itself succeeds and the
        // damage shows only when the archive is unpacked. The expected kind is therefore
        // damagedArchive and not a network error.
        m_server.route(QStringLiteral("/truncated.tar.bz2"), [good] { return QHttpServerResponse("application/x-bzip2", good.left(good.size() / 2)); });
        // Redirects: to a plain address elsewhere (refused), and to this machine (followed).
        m_server.route(QStringLiteral("/to-plain.tar.bz2"), [] {
            // The target lies in a range reserved for documentation, so no real host is meant to
            // be there.
            QHttpServerResponse response(QHttpServerResponder::StatusCode::Found);
            response.setHeader("Location", "http://192.0.2.1/good.tar.bz2");
            return response;
        });
        // The address is built when the request arrives: at registration m_port is still 0, and a
        // URL made then would lead nowhere.
        m_server.route(QStringLiteral("/to-local.tar.bz2"), [this] {
            QHttpServerResponse response(QHttpServerResponder::StatusCode::Found);
            response.setHeader("Location", url(QStringLiteral("/good.tar.bz2")).toEncoded());
            return response;
        });
        // Sent with a success status, as a maintenance page often is, so only the content can
        // reveal that this is no archive.
        m_server.route(QStringLiteral("/not-an-archive.tar.bz2"), [] { return QHttpServerResponse("text/html", QByteArray("<html>maintenance</html>")); });
        // Each list holds one way out of the extraction folder. In model-a/../../escaped.txt the
        // first ".." returns to the extraction folder and the second leaves it. The link to
        // ../../.. starts from model-a and leaves in the same way. In the absolute link case a
        // later entry tries to write through the link. Three lists start with a harmless file, so
        // the refusal may come after something has already been unpacked.
        const QList<std::pair<QString, QList<Entry>>> unsafe{
            {QStringLiteral("/dotdot.tar.bz2"), {fileEntry("model-a/tokens.txt", "a 0\n"), fileEntry("model-a/../../escaped.txt", "gotcha")}},
            {QStringLiteral("/absolute.tar.bz2"), {fileEntry("model-a/tokens.txt", "a 0\n"), fileEntry("/tmp/kelvra-absolute-escape.txt", "gotcha")}},
            {QStringLiteral("/symlink-out.tar.bz2"), {fileEntry("model-a/tokens.txt", "a 0\n"), symlinkEntry("model-a/evil", "../../..")}},
            {QStringLiteral("/symlink-absolute.tar.bz2"), {symlinkEntry("model-a/evil", "/etc"), fileEntry("model-a/evil/passwd", "x")}},
            {QStringLiteral("/hardlink-out.tar.bz2"), {hardlinkEntry("model-a/evil", "/etc/passwd")}},
        };
        for (const auto& [path, entries] : unsafe) {
            // Built once per route and captured by value, because the loop variables are gone when
            // a request comes in.
            const QByteArray bytes = makeArchive(entries);
            m_server.route(path, [bytes] { return QHttpServerResponse("application/x-bzip2", bytes); });
        }
        // Port 0 lets the system choose a free port, so parallel test runs do not collide. A
        // return value of 0 means that listening failed.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void installsAWholeFolderWithProgress()
    {
        QTemporaryDir root;
        QList<qint64> progress;
        bool validated = false;
        ModelArchiveRequest request;
        // Capturing by reference works because install() does not return before the callback can
        // no longer run. The flag becomes true only if the callback is given a folder that already
        // holds the unpacked tokens.txt.
        request.validate = [&](const QString& folder) -> Status<> {
            validated = QFileInfo::exists(QDir(folder).filePath(QStringLiteral("tokens.txt")));
            return Ok{};
        };
        auto installed = install(QStringLiteral("/good.tar.bz2"), root.path(), request, &progress);
        // The message may be evaluated even when the check passes, so error() is asked for only
        // when there is one.
        QVERIFY2(installed, qPrintable(installed ? QString() : installed.error().description()));
        QCOMPARE(installed.value(), QDir(root.path()).filePath(QStringLiteral("model-a")));
        QVERIFY(validated);
        // An exact comparison, hidden entries included, also proves that neither the downloaded
        // archive nor a work folder remains next to the model.
        QCOMPARE(everythingUnder(root.path()),
                 (QStringList{QStringLiteral("model-a"), QStringLiteral("model-a/tokens-link"), QStringLiteral("model-a/tokens.txt"),
                              QStringLiteral("model-a/weights.bin")}));
        QCOMPARE(QFileInfo(QDir(root.path()).filePath(QStringLiteral("model-a/weights.bin"))).size(), 400000);
        QVERIFY(!progress.isEmpty());
        // Progress counts compressed bytes received, so it must end at the archive's size and not
        // at the size of the unpacked files.
        QCOMPARE(progress.last(), qint64(m_good.size()));
        // Equal neighbours are allowed; a report must merely never go backwards.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }

    // With singleFileName set, the download is not unpacked: the bytes are stored under that name
    // inside folderName, and the result is a model folder like any other.
    void installsASingleFileAsAFolder()
    {
        QTemporaryDir root;
        const QByteArray model("a bare model file");
        // The server is already listening; it is enough that the route exists before the request
        // below.
        m_server.route(QStringLiteral("/bare.onnx"), [model] { return QHttpServerResponse("application/octet-stream", model); });
        ModelArchiveRequest request;
        request.singleFileName = QStringLiteral("bare.onnx");
        QString checked;
        request.validate = [&](const QString& folder) -> Status<> {
            checked = folder;
            return Ok{};
        };
        auto installed = install(QStringLiteral("/bare.onnx"), root.path(), request);
        QVERIFY2(installed, qPrintable(installed ? QString() : installed.error().description()));
        QVERIFY(!checked.isEmpty());
        QCOMPARE(everythingUnder(root.path()), (QStringList{QStringLiteral("model-a"), QStringLiteral("model-a/bare.onnx")}));
        QFile file(QDir(root.path()).filePath(QStringLiteral("model-a/bare.onnx")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), model);

        // A name that climbs out, one with a subfolder and a hidden one are all refused as
        // fileSystem errors. Each gets a fresh folder, so the empty listing speaks for that name
        // alone.
        for (const QString& unsafe : {QStringLiteral("../bare.onnx"), QStringLiteral("sub/bare.onnx"), QStringLiteral(".hidden")}) {
            QTemporaryDir other;
            request.singleFileName = unsafe;
            auto refused = install(QStringLiteral("/bare.onnx"), other.path(), request);
            QVERIFY(!refused);
            QVERIFY(refused.error().is<ModelInstallError>(ModelInstallError::Kind::fileSystem));
            QCOMPARE(everythingUnder(other.path()), QStringList{});
        }
    }

    void replacesAnOldCopyInOneStep()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("model-a"));
        QFile stale(QDir(root.path()).filePath(QStringLiteral("model-a/stale.bin")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QVERIFY(install(QStringLiteral("/good.tar.bz2"), root.path()));
        // The old folder is replaced as a whole, not merged with the new one: a file that exists
        // only in the old copy must disappear.
        QVERIFY(!QFileInfo::exists(stale.fileName()));
        QCOMPARE(everythingUnder(root.path()).size(), 4);
    }

    // A model folder that is a link is replaced by the new copy; what it pointed to stays as it was.
    void replacingALinkedCopyKeepsItsTarget()
    {
        QTemporaryDir root;
        QTemporaryDir outside;
        QFile precious(QDir(outside.path()).filePath(QStringLiteral("precious.txt")));
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.close();
        // QFile::link takes the target first and the link's own path second.
        QVERIFY(QFile::link(outside.path(), QDir(root.path()).filePath(QStringLiteral("model-a"))));
        QVERIFY(install(QStringLiteral("/good.tar.bz2"), root.path()));
        // Had the old copy been emptied through the link, this file would be gone.
        QVERIFY(QFileInfo::exists(precious.fileName()));
        QVERIFY(!QFileInfo(QDir(root.path()).filePath(QStringLiteral("model-a"))).isSymLink());
        QCOMPARE(everythingUnder(root.path()).size(), 4);
    }

    void workLeftByACrashIsCleanedUp()
    {
        QTemporaryDir root;
        const QString stale = QDir(root.path()).filePath(QStringLiteral(".extract-model-a-OLD123"));
        // The inner folder makes the leftover non-empty, so removing it takes a recursive delete.
        QDir().mkpath(stale + QStringLiteral("/model-a"));
        QFile old(QDir(root.path()).filePath(QStringLiteral(".download-model-a-OLD123")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        const QDateTime lastWeek = QDateTime::currentDateTime().addDays(-7);
        // Qt sets file times only on an open file, hence before close().
        QVERIFY(old.setFileTime(lastWeek, QFileDevice::FileModificationTime));
        old.close();
        const utimbuf times{lastWeek.toSecsSinceEpoch(), lastWeek.toSecsSinceEpoch()};
        // A folder cannot be opened as a QFile, so its time is set through utime. This has to
        // follow mkpath, since creating the inner folder updates the outer one's modification
        // time.
        QCOMPARE(utime(QFile::encodeName(stale).constData(), &times), 0);
        QVERIFY(install(QStringLiteral("/good.tar.bz2"), root.path()));
        QCOMPARE(everythingUnder(root.path()).filter(QStringLiteral("OLD123")), QStringList{});
    }

    // Qt Test runs failuresLeaveNothingBehind once for each row. The error kind travels as an int
    // and is cast back there.
    void failuresLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::newRow("404") << "/missing.tar.bz2" << int(ModelInstallError::Kind::httpStatus);
        QTest::newRow("500") << "/server-error.tar.bz2" << int(ModelInstallError::Kind::httpStatus);
        QTest::newRow("truncated") << "/truncated.tar.bz2" << int(ModelInstallError::Kind::damagedArchive);
        QTest::newRow("not an archive") << "/not-an-archive.tar.bz2" << int(ModelInstallError::Kind::damagedArchive);
        QTest::newRow("dot dot") << "/dotdot.tar.bz2" << int(ModelInstallError::Kind::unsafeArchive);
        QTest::newRow("absolute") << "/absolute.tar.bz2" << int(ModelInstallError::Kind::unsafeArchive);
        QTest::newRow("symlink out") << "/symlink-out.tar.bz2" << int(ModelInstallError::Kind::unsafeArchive);
        QTest::newRow("symlink absolute") << "/symlink-absolute.tar.bz2" << int(ModelInstallError::Kind::unsafeArchive);
        QTest::newRow("hardlink out") << "/hardlink-out.tar.bz2" << int(ModelInstallError::Kind::unsafeArchive);
        // The first URL is plain HTTP as well but on this machine; what is refused is the target
        // of the redirect.
        QTest::newRow("redirect to plain HTTP") << "/to-plain.tar.bz2" << int(ModelInstallError::Kind::insecureUrl);
    }
    void failuresLeaveNothingBehind()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QTemporaryDir outer;
        // This folder does not exist yet. The installer may create it and leave it, so the
        // expected listing is "models" and nothing more. Listing its parent also catches files
        // that escape to a place beside it.
        const QString root = QDir(outer.path()).filePath(QStringLiteral("models"));
        auto installed = install(path, root);
        QVERIFY(!installed);
        QVERIFY2(installed.error().is<ModelInstallError>(static_cast<ModelInstallError::Kind>(kind)), qPrintable(installed.error().description()));
        QCOMPARE(everythingUnder(outer.path()), QStringList{QStringLiteral("models")});
        // This path lies outside the temporary folder, so the listing above could not show it.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/kelvra-absolute-escape.txt")));
    }

    // Counterpart of the refused redirect: plain HTTP is accepted as a redirect target while it
    // stays on the local machine.
    void aRedirectOnThisMachineIsFollowed()
    {
        QTemporaryDir root;
        const auto installed = install(QStringLiteral("/to-local.tar.bz2"), root.path());
        QVERIFY2(installed.hasValue(), qPrintable(installed.hasValue() ? QString() : installed.error().description()));
    }

    void aFailedCheckInstallsNothing()
    {
        QTemporaryDir root;
        ModelArchiveRequest request;
        // The error must reach the caller with its own kind, and the folder that was already
        // unpacked for the check must be gone afterwards.
        request.validate = [](const QString&) -> Status<> { return ModelInstallError(ModelInstallError::Kind::invalidContent, QStringLiteral("no encoder")); };
        auto installed = install(QStringLiteral("/good.tar.bz2"), root.path(), request);
        QVERIFY(!installed);
        QVERIFY(installed.error().is<ModelInstallError>(ModelInstallError::Kind::invalidContent));
        QVERIFY(everythingUnder(root.path()).isEmpty());
    }

    // Sets up the installer by hand because the install() helper would replace the URL with one on
    // the local server, where plain HTTP is allowed.
    void refusesInsecureUrls()
    {
        QTemporaryDir root;
        QNetworkAccessManager network;
        ModelArchiveInstaller installer(&network);
        ModelArchiveRequest request;
        request.url = QUrl(QStringLiteral("http://example.com/model.tar.bz2"));
        request.destinationRoot = root.path();
        request.folderName = QStringLiteral("model-a");
        auto installed = QCoro::waitFor(installer.install(request));
        QVERIFY(!installed);
        QVERIFY(installed.error().is<ModelInstallError>(ModelInstallError::Kind::insecureUrl));
    }
};

// Starts a QCoreApplication, which gives the event loop the server and downloads need without
// requiring a display.
QTEST_GUILESS_MAIN(TestArchiveInstaller)
#include "test_archive_installer.moc"
