/*
 * Exercises the autostart entry with real files below a temporary home: the quoting of Exec
 * arguments, then writing, rewriting and removing the file, the fallback folder and the failures.
 * The tests that touch files first make a TempHome and then point XDG_CONFIG_HOME with a
 * ConfigHome. The environment is shared by the whole process, so both objects must live until the
 * last check of their test, and the variable is put back before the home goes.
 */
#include "app/autostart/xdg_autostart_entry.h"

#include "temp_home.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace kelvra;

namespace {

// A file that cannot be opened reads as empty, so a contains() check on it simply fails.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Points XDG_CONFIG_HOME somewhere for the object's life (empty: unset).
class ConfigHome {
public:
    // The old value is saved in the initializer, before the body overwrites it.
    explicit ConfigHome(const QString& path) : m_previous(qgetenv("XDG_CONFIG_HOME"))
    {
        if (path.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
    }
    ~ConfigHome()
    {
        // A variable that was set but empty comes back unset; entryPath() treats the two alike.
        if (m_previous.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", m_previous);
    }

private:
    QByteArray m_previous;
};

} // namespace

class TestXdgAutostartEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quotesExecArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/usr/bin/kelvra" << "/usr/bin/kelvra";
        QTest::newRow("space") << "/home/a b/kelvra" << "\"/home/a b/kelvra\"";
        // Quoting puts one backslash before each of the three characters, and the string escape
        // then doubles it, so each ends up behind two.
        QTest::newRow("quote, dollar, backtick") << "/x/\"$`/k" << "\"/x/\\\\\"\\\\$\\\\`/k\"";
        // One backslash becomes two by quoting and four by the string escape.
        QTest::newRow("backslash") << "/x\\y" << "\"/x\\\\\\\\y\"";
        // The percent sign is doubled but is not a reserved character, so no quotes appear.
        QTest::newRow("percent") << "/100%/kelvra" << "/100%%/kelvra";
    }
    void quotesExecArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QCOMPARE(XdgAutostartEntry::execArgument(argument), std::optional<QString>(expected));
    }

    void refusesPathsAnEntryCannotCarry()
    {
        QVERIFY(!XdgAutostartEntry::execArgument(QStringLiteral("/tmp/a\nb")));
        testing::TempHome home;
        ConfigHome config(home.path() + QStringLiteral("/config"));
        QVERIFY(!XdgAutostartEntry(QStringLiteral("/tmp/a\nb")).apply(true));
        // The text is built before the disk is touched, so a refused path leaves no file.
        QVERIFY(!QFileInfo::exists(XdgAutostartEntry::entryPath()));
    }

    void writesKeepsAndRemovesTheEntry()
    {
        testing::TempHome home;
        ConfigHome config(home.path() + QStringLiteral("/config"));
        const QString path = home.path() + QStringLiteral("/config/autostart/kelvra.desktop");
        QCOMPARE(XdgAutostartEntry::entryPath(), path);

        QVERIFY(XdgAutostartEntry(QStringLiteral("/opt/lumra app/kelvra")).apply(true));
        // The line feeds on both sides pin the whole line, so a stray extra argument would fail
        // here.
        QVERIFY(readAll(path).contains("\nExec=\"/opt/lumra app/kelvra\"\n"));

        // The session's own validator accepts what we write.
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        // The wait also returns false when the tool could not be started, which is what the
        // message is about.
        QVERIFY2(validate.waitForFinished(30'000), "desktop-file-validate (desktop-file-utils) must be installed");
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());

        // Another program path (a moved or newly installed program) rewrites the entry.
        QVERIFY(XdgAutostartEntry(QStringLiteral("/usr/bin/kelvra")).apply(true));
        QVERIFY(readAll(path).contains("\nExec=/usr/bin/kelvra\n"));

        QVERIFY(XdgAutostartEntry(QStringLiteral("/usr/bin/kelvra")).apply(false));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(XdgAutostartEntry(QStringLiteral("/usr/bin/kelvra")).apply(false)); // nothing to remove
    }

    void fallsBackToTheHomeConfigFolder()
    {
        testing::TempHome home;
        ConfigHome unset(QString{});
        QCOMPARE(XdgAutostartEntry::entryPath(), home.path() + QStringLiteral("/.config/autostart/kelvra.desktop"));
        // Nested in the first object's life: it is destroyed first and returns to the unset state,
        // then the first one restores the original value.
        ConfigHome relative(QStringLiteral("relative/config"));
        QCOMPARE(XdgAutostartEntry::entryPath(), home.path() + QStringLiteral("/.config/autostart/kelvra.desktop"));
    }

    void reportsAFolderThatCannotBeMade()
    {
        testing::TempHome home;
        // A plain file in the way stops the folder from being made even for root, whom folder
        // permissions would not stop.
        QFile blocker(home.path() + QStringLiteral("/config"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        ConfigHome config(blocker.fileName());
        const Status<> applied = XdgAutostartEntry(QStringLiteral("/usr/bin/kelvra")).apply(true);
        QVERIFY(!applied);
        QVERIFY2(applied.error().description().startsWith(QStringLiteral("Could not create the folder")),
                 qPrintable(applied.error().description()));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestXdgAutostartEntry)
#include "test_xdg_autostart_entry.moc"
