/*
 * Drives the live transcript, the recent notes, the notes browser with its editor, and the desktop
 * animation setting directly, without a view. The tests feed in turns, application state, files or
 * D-Bus messages, let the event loop run until the model has caught up, and compare what it
 * exposes and, for notes, the bytes on disk. Loading a note is asynchronous: its text may be read
 * only after `loaded` or once loading() is false. Saving answers at once through its return value.
 */
#include "app/app_coordinator.h"
#include "temp_home.h"
#include "test_environment.h"
#include "ui/models/desktop_animations.h"
#include "ui/models/live_transcript_model.h"
#include "ui/models/notes_browser.h"
#include "ui/models/recent_notes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra;

namespace {

// The id is derived from speaker and start, so two calls that agree on both describe the same turn
// at different moments, and a different start makes a new one. `confirmed` counts characters from
// the front: 11 for "hello world" confirms the whole text.
TranscriptTurn turn(Speaker speaker, double start, double end, const QString& text, qsizetype confirmed, bool provisional)
{
    TranscriptTurn t;
    t.id = TranscriptTurn::makeID(speaker, start);
    t.speaker = speaker;
    t.startTime = start;
    t.endTime = end;
    t.text = text;
    t.confirmedTextCharacterCount = confirmed;
    t.isProvisional = provisional;
    return t;
}

// Replaces any existing content and then sets the modification time, by which the notes are
// ordered. A failing QVERIFY leaves only this helper, not the test that called it.
void writeNote(const QString& path, const QByteArray& content, const QDateTime& modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the content. The time is set on a second opening, since a later flush would
    // move it again.
    file.close();
    // ReadWrite keeps the content, whereas WriteOnly alone would truncate the file just written.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// A file that is missing or cannot be opened reads as empty, so an expected value needs content to
// prove that the file exists.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The desktop portal's settings, as a desktop would answer them.
class FakePortalSettings : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The parent is the object registered on the bus; Qt finds the adaptor as its child and
    // exports its slots under the interface named above.
    explicit FakePortalSettings(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    // Unsigned because the portal sends the colour scheme as a D-Bus "u"; a plain int would travel
    // as another type.
    uint colorScheme = 1;
    bool animations = false;

public Q_SLOTS:
    // Answers the two known pairs of group and key. For other pairs the value stays invalid.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        QVariant value;
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) value = colorScheme;
        if (group == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations")) value = animations;
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

} // namespace

class UiModelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempHome> m_home;

private Q_SLOTS:
    // QtTest calls this before every test function and every data row, with cleanup() after it, so
    // notes left by one test cannot turn up in the next.
    void init() { m_home = std::make_unique<testing::TempHome>(); }
    void cleanup() { m_home.reset(); }

    void growingTextIsTypedAndConfirmationIsNotRetyped()
    {
        LiveTranscriptModel model;
        model.setTurns({turn(Speaker::you, 1, 2, QStringLiteral("hello"), 0, true)});
        // Lets the first word finish, so that the timing below covers only the added text.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isTyping(), 2000);
        QCOMPARE(model.displayedText(0), QStringLiteral("hello"));

        QSignalSpy progress(&model, &LiveTranscriptModel::revealProgress);
        QElapsedTimer clock;
        clock.start();
        // Same speaker and start, so this is the same turn with a later end. The new text begins
        // with the shown one, so typing goes on from "hello" and adds only " world".
        model.setTurns({turn(Speaker::you, 1, 3, QStringLiteral("hello world"), 0, true)});
        QVERIFY(model.isTyping());
        QCOMPARE(model.displayedText(0), QStringLiteral("hello")); // nothing retyped, nothing skipped ahead
        QTRY_VERIFY_WITH_TIMEOUT(!model.isTyping(), 2000);
        // " world" has six characters, so at least 6 * 20 = 120 ms; the 5 ms off leaves room for
        // timer rounding. Only the lower bound is checked, as a busy machine may be slower.
        QVERIFY2(clock.elapsed() >= 6 * 20 - 5, "six characters, 20 ms before each");
        QCOMPARE(model.displayedText(0), QStringLiteral("hello world"));
        QVERIFY(progress.size() >= 2); // when "hello wo" is 8 characters long, and at the end

        // The text is unchanged and its 11 characters are now confirmed. The words move from the
        // provisional to the confirmed part without being typed again, and the cursor goes.
        model.setTurns({turn(Speaker::you, 1, 3, QStringLiteral("hello world"), 11, false)});
        QVERIFY(!model.isTyping());
        const QModelIndex row = model.index(0);
        QCOMPARE(model.data(row, LiveTranscriptModel::ConfirmedTextRole).toString(), QStringLiteral("hello world"));
        QCOMPARE(model.data(row, LiveTranscriptModel::ProvisionalTextRole).toString(), QString());
        QCOMPARE(model.data(row, LiveTranscriptModel::ShowsCursorRole).toBool(), false);
        // The time is the turn's start of 1 second, not its end.
        QCOMPARE(model.data(row, LiveTranscriptModel::AccessibleTextRole).toString(), QStringLiteral("You, [00:01], hello world"));
    }

    // "that budget review" does not start with "the budget": they part at the fourth character's
    // predecessor, "a" against "e". Typing can only extend what is shown, so a rewritten text
    // replaces it in one step.
    void aRevisionIsShownWhole()
    {
        LiveTranscriptModel model;
        model.setTurns({turn(Speaker::other, 0, 2, QStringLiteral("the budget"), 0, true)});
        QTRY_VERIFY_WITH_TIMEOUT(!model.isTyping(), 2000);
        model.setTurns({turn(Speaker::other, 0, 3, QStringLiteral("that budget review"), 0, true)});
        QVERIFY(!model.isTyping());
        QCOMPARE(model.displayedText(0), QStringLiteral("that budget review"));
    }

    void reducedMotionShowsTextAtOnce()
    {
        LiveTranscriptModel model;
        model.setReduceMotion(true);
        model.setTurns({turn(Speaker::you, 0, 2, QStringLiteral("hello world"), 0, true)});
        QVERIFY(!model.isTyping());
        QCOMPARE(model.displayedText(0), QStringLiteral("hello world"));
        // Turning it on while a row types shows the row whole at once.
        model.setReduceMotion(false);
        // The new text extends the shown "hello world", which would normally be typed. That gives
        // a row in the middle of typing for the switch below to interrupt.
        model.setTurns({turn(Speaker::you, 0, 2, QStringLiteral("hello world, and then some more words"), 0, true)});
        QVERIFY(model.isTyping());
        model.setReduceMotion(true);
        QVERIFY(!model.isTyping());
        QCOMPARE(model.displayedText(0), QStringLiteral("hello world, and then some more words"));
    }

    void onlyTheAnimationOwnerTypes()
    {
        // Both turns are provisional, but only one row may type at a time. The ends at 4.5 and 5.0
        // are 0.5 s apart, inside the 0.9 s, so row 0 types although row 1 ends later.
        LiveTranscriptModel model;
        // The remote turn is newer, but the user's own provisional turn ends within 0.9 s of it.
        model.setTurns({turn(Speaker::you, 0, 4.5, QStringLiteral("my words"), 0, true),
                        turn(Speaker::other, 1, 5.0, QStringLiteral("their words"), 0, true)});
        QCOMPARE(model.displayedText(1), QStringLiteral("their words")); // shown whole
        QVERIFY(model.isTyping());
        QCOMPARE(model.displayedText(0), QString()); // typing from the start
        QTRY_COMPARE_WITH_TIMEOUT(model.displayedText(0), QStringLiteral("my words"), 2000);
    }

    void updatesTouchOnlyChangedRows()
    {
        LiveTranscriptModel model;
        // Without this, typing would send dataChanged signals of its own and spoil the exact
        // counts below.
        model.setReduceMotion(true);
        QVector<TranscriptTurn> turns;
        for (int i = 0; i < 3000; ++i) {
            // Speakers alternate and starts are 2 s apart, so no two turns share an identity. Row
            // 2999 starts at 5998.
            turns.append(turn(i % 2 ? Speaker::other : Speaker::you, i * 2.0, i * 2.0 + 1.5, QStringLiteral("turn %1").arg(i), 6, false));
        }
        model.setTurns(turns);
        QCOMPARE(model.count(), 3000);

        // The spies come after the first fill, so its insertion is not counted.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Changes the last existing row, 2999, and the next line appends row 3000. One update must
        // therefore produce exactly one dataChanged and one insertion.
        turns.last().text += QStringLiteral(" grows");
        turns.append(turn(Speaker::you, 6001, 6002, QStringLiteral("new"), 0, true));
        model.setTurns(turns);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries parent, first and last, so argument 1 is the first new row.
        QCOMPARE(inserted.first().at(1).toInt(), 3000);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 2999);

        // A rebuilt turn in the middle (a new identity) is updated in place: rows are never removed
        // above the end, so a view scrolled back does not move.
        inserted.clear();
        changed.clear();
        // Row 2990 was the user's turn starting at 2990 * 2 = 5980. Starting at 5980.5 gives it a
        // new id, which a model matching rows by id would answer with a removal and an insertion.
        turns[2990] = turn(Speaker::you, 5980.5, 5982, QStringLiteral("rebuilt"), 7, false);
        model.setTurns(turns);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 2990);
        QCOMPARE(model.displayedText(2990), QStringLiteral("rebuilt"));

        // Turns that merge shrink the list at its end.
        turns.removeLast();
        model.setTurns(turns);
        QCOMPARE(removed.size(), 1);
        // Row 3000 is the one appended earlier; the 3000 rows before it stay untouched.
        QCOMPARE(removed.first().at(1).toInt(), 3000);
        QCOMPARE(model.count(), 3000);
    }

    void recentNotesShowTheFirstFew()
    {
        AppState state;
        QVector<NoteFile> notes;
        // Note i is i hours old, newest first, so row 2 must read "2 hours ago".
        for (int i = 0; i < 8; ++i) notes.append({QStringLiteral("/n/%1.md").arg(i), QStringLiteral("Note %1").arg(i), QDateTime::currentDateTime().addSecs(-i * 3600)});
        state.setRecentNotes(notes);
        // Created after the state is filled, so the first three notes come from its initial read.
        // Emptying the state below shows that it follows later changes too.
        RecentNotes recent(state, 3);
        QCOMPARE(recent.model()->count(), 3);
        QCOMPARE(recent.model()->data(recent.model()->index(0), NoteListModel::TitleRole).toString(), QStringLiteral("Note 0"));
        QCOMPARE(recent.model()->data(recent.model()->index(2), NoteListModel::HelpRole).toString(), QStringLiteral("Open Note 2"));
        QCOMPARE(recent.model()->data(recent.model()->index(2), NoteListModel::RelativeDateRole).toString(), QStringLiteral("2 hours ago"));
        state.setRecentNotes({});
        QCOMPARE(recent.model()->count(), 0);
    }

    void browserSearchesSelectsAndSaves()
    {
        const QString notes = m_home->kelvraHome() + QStringLiteral("/notes");
        QVERIFY(QDir().mkpath(notes));
        const QDateTime now = QDateTime::currentDateTime();
        writeNote(notes + QStringLiteral("/weekly.md"), "# Weekly sync\n- item\n", now.addSecs(-60));
        writeNote(notes + QStringLiteral("/budget.md"), "# Budget\nnumbers\n", now.addSecs(-3600));
        // The newest of the three files, yet it must be left out: the browser lists two notes and
        // selects weekly.md instead.
        writeNote(notes + QStringLiteral("/budget-raw.md"), "# raw\n", now);

        AppCoordinator coordinator(CoordinatorEnvironment{}, KelvraConfig{});
        // Fills the application state's list from the folder before the browser is built on it.
        coordinator.refreshRecentNotes();
        Theme theme;
        NotesBrowser browser(coordinator, theme);
        QCOMPARE(browser.results()->count(), 2);
        QCOMPARE(browser.selectedPath(), notes + QStringLiteral("/weekly.md")); // the newest, when nothing was selected
        // The browser has already started loading when this spy is attached. That works because
        // the signal arrives only once the event loop runs.
        QSignalSpy loaded(browser.document(), &NoteDocument::loaded);
        QVERIFY(loaded.wait(2000));
        QCOMPARE(browser.document()->text(), QStringLiteral("# Weekly sync\n- item\n"));
        QCOMPARE(browser.document()->fileLabel(), QStringLiteral("WEEKLY"));

        // The query is trimmed and case is ignored. "sync" occurs in the note's heading but not in
        // the name weekly.md, so the search looks beyond file names.
        browser.setSearchQuery(QStringLiteral(" SYNC\n"));
        QCOMPARE(browser.results()->count(), 1);
        browser.setSearchQuery(QStringLiteral("quarterly"));
        QCOMPARE(browser.results()->count(), 0);
        QCOMPARE(browser.emptyListText(), QStringLiteral("No notes match \u201Cquarterly\u201D."));
        QCOMPARE(browser.emptyListSymbol(), QStringLiteral("magnifyingglass"));
        browser.setSearchQuery(QString());
        QCOMPARE(browser.results()->count(), 2);
        QCOMPARE(browser.emptyListText(), QString());

        // The panel asks to show a note: the window takes it over, whatever was selected, and clears the request.
        coordinator.appState().setSelectedNotePath(notes + QStringLiteral("/budget.md"));
        QCOMPARE(browser.selectedPath(), notes + QStringLiteral("/budget.md"));
        QVERIFY(!coordinator.appState().selectedNotePath());
        // Waits for budget.md to arrive, so that the edit below starts from its loaded text.
        QVERIFY(loaded.wait(2000));

        // Edit and save: written in place, "Saved", and the lists see the new modification date.
        NoteDocument& document = *browser.document();
        document.setEditing(true);
        document.setText(QStringLiteral("# Budget\nnumbers, revised\n"));
        QSignalSpy saved(&document, &NoteDocument::saved);
        QVERIFY(document.save());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(document.statusMessage(), QStringLiteral("Saved"));
        QVERIFY(document.isEditing());
        QFile file(notes + QStringLiteral("/budget.md"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("# Budget\nnumbers, revised\n"));
        // Weekly.md is a minute old and budget.md was an hour old. The save gives budget.md the
        // current time, which must move it to the front here and in the browser without a manual
        // refresh.
        QCOMPARE(coordinator.appState().recentNotes().first().path, notes + QStringLiteral("/budget.md"));
        QCOMPARE(browser.results()->notes().first().path, notes + QStringLiteral("/budget.md"));

        // Selecting another note drops unsaved edits and the status.
        document.setText(QStringLiteral("unsaved"));
        // The load is still under way when the next two checks run, so the status and the editing
        // mode have to be reset by the selection itself.
        browser.select(notes + QStringLiteral("/weekly.md"));
        QVERIFY(document.statusMessage().isEmpty());
        QVERIFY(!document.isEditing());
        QVERIFY(loaded.wait(2000));
        QCOMPARE(document.text(), QStringLiteral("# Weekly sync\n- item\n"));
    }

    void aNewerSelectionReplacesAnOlderLoad()
    {
        QTemporaryDir folder;
        QVector<QString> paths;
        for (int i = 0; i < 20; ++i) {
            paths.append(folder.filePath(QStringLiteral("n%1.md").arg(i)));
            writeNote(paths.last(), QByteArray("# note ") + QByteArray::number(i), QDateTime::currentDateTime());
        }
        Theme theme;
        NoteDocument document(theme);
        QSignalSpy loaded(&document, &NoteDocument::loaded);
        // Sets twenty paths without returning to the event loop, so the later ones arrive while
        // earlier loads are still pending.
        for (const QString& path : paths) document.setPath(path);
        QTRY_VERIFY_WITH_TIMEOUT(!document.loading(), 10000);
        // Gives late results of the replaced loads time to arrive; without the pause the count
        // below could be right merely because it was read too early.
        QTest::qWait(50);
        QCOMPARE(loaded.size(), 1); // only the last load counted
        QCOMPARE(document.text(), QStringLiteral("# note 19"));
    }

    void aFailedSaveShowsTheReasonAndChangesNothingElse()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("gone/note.md")); // its folder does not exist
        Theme theme;
        NoteDocument document(theme);
        document.setPath(path);
        // A file that cannot be read must still end the loading state.
        QTRY_VERIFY_WITH_TIMEOUT(!document.loading(), 10000);
        QCOMPARE(document.text(), QString()); // unreadable: empty
        // The text is accepted: a missing file leaves the document editable, unlike the unreadable
        // content in the next test.
        document.setText(QStringLiteral("text"));
        QSignalSpy saved(&document, &NoteDocument::saved);
        QVERIFY(!document.save());
        QCOMPARE(saved.size(), 0);
        // The reason depends on the system, so the test only requires that there is one and that
        // it is not "Saved".
        QVERIFY(!document.statusMessage().isEmpty());
        QVERIFY(document.statusMessage() != QStringLiteral("Saved"));
        // The typed text survives the failure, so it can still be saved elsewhere or copied.
        QCOMPARE(document.text(), QStringLiteral("text"));
    }

    // A note the editor cannot show as it is on disk is read-only and says why: a save would
    // replace the file with less than it holds.
    void aNoteThatCannotBeShownWholeIsNeverSavedOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("size"); // the file is extended (sparsely) to it
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("notice");
        // In UTF-8 the byte E9 opens a three-byte sequence, but a line break follows, so it
        // decodes to the replacement character U+FFFD. Saving the shown text would write that
        // character in place of the original byte. Size 0 means the file is not extended.
        QTest::newRow("not UTF-8") << QByteArray("# Caf\xe9\nnotes\n") << qint64(0) << QStringLiteral("# Caf\uFFFD\nnotes\n")
                                   << QStringLiteral("This note is not UTF-8 text; it is shown read-only so that saving cannot change it.");
        // 64 * 1024 * 1024 + 1 is 67,108,865 bytes, one more than the limit. Nothing is shown, so
        // a save would replace the file with an empty one.
        QTest::newRow("larger than a note may be") << QByteArray("# Big\n") << qint64(64 * 1024 * 1024 + 1) << QString()
                                                   << QStringLiteral("This note could not be read (the file is larger than 64 MB); it cannot be edited here.");
    }
    void aNoteThatCannotBeShownWholeIsNeverSavedOver()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, size);
        QFETCH(QString, shown);
        QFETCH(QString, notice);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("note.md"));
        writeNote(path, content, QDateTime::currentDateTime());
        if (size > 0) QVERIFY(QFile::resize(path, size));
        // Taken after the resize, so it holds the exact bytes, including the extension, that must
        // still be there at the end.
        const QByteArray before = readBytes(path);

        Theme theme;
        NoteDocument document(theme);
        document.setPath(path);
        QTRY_VERIFY_WITH_TIMEOUT(!document.loading(), 10000);
        QCOMPARE(document.text(), shown);
        QVERIFY(document.isReadOnly());
        QCOMPARE(document.readOnlyNotice(), notice);
        // Three ways towards a save are tried in turn: entering the editing mode, setting text
        // directly and calling save(). Refusing only the first would leave the file open to the
        // other two.
        document.setEditing(true);
        QVERIFY(!document.isEditing());
        document.setText(QStringLiteral("typed"));
        QCOMPARE(document.text(), shown);
        QSignalSpy saved(&document, &NoteDocument::saved);
        QVERIFY(!document.save());
        QCOMPARE(saved.size(), 0);
        QVERIFY(readBytes(path) == before);

        // Another note is editable again.
        const QString other = folder.filePath(QStringLiteral("other.md"));
        writeNote(other, "# Other\n", QDateTime::currentDateTime());
        // Read-only belongs to the loaded note, not to the document object, so the next load has
        // to clear both the flag and the notice.
        document.setPath(other);
        QTRY_VERIFY_WITH_TIMEOUT(!document.loading(), 10000);
        QVERIFY(!document.isReadOnly());
        QCOMPARE(document.readOnlyNotice(), QString());
    }

    // A note changed on disk while it is open is not saved over without asking: the user keeps
    // theirs, keeps theirs and saves the edit as a copy beside it, or overwrites it.
    void aNoteChangedOnDiskIsNotSavedOverUnasked()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("weekly.md"));
        // Dated a minute back, so the rewrite below gives the file a clearly different
        // modification time.
        writeNote(path, "# Weekly\n", QDateTime::currentDateTime().addSecs(-60));
        Theme theme;
        NoteDocument document(theme);
        // These two spies serve the whole test and are not cleared, so the saved counts below are
        // running totals.
        QSignalSpy loaded(&document, &NoteDocument::loaded);
        QSignalSpy saved(&document, &NoteDocument::saved);
        document.setPath(path);
        QVERIFY(loaded.wait(10000));
        document.setEditing(true);

        // Written again as it was (a sync tool, a touch): no change.
        writeNote(path, "# Weekly\n", QDateTime::currentDateTime());
        document.setText(QStringLiteral("# Weekly\nmine\n"));
        // The file's time has moved by about a minute but its bytes are those that were loaded. A
        // time difference alone must not be taken for a conflict.
        QVERIFY(document.save());
        QVERIFY(!document.hasConflict());

        // Changed outside: nothing is written until the user chooses.
        writeNote(path, "# Weekly\ntheirs\n", QDateTime::currentDateTime());
        document.setText(QStringLiteral("# Weekly\nmine, again\n"));
        // The file now holds neither what was loaded nor what was last saved. save() refuses,
        // raises the conflict and leaves the other text in place.
        QVERIFY(!document.save());
        QVERIFY(document.hasConflict());
        QVERIFY(!document.save()); // still waiting for the answer
        QCOMPARE(readBytes(path), QByteArray("# Weekly\ntheirs\n"));
        // Only the first save counts so far; the two refused ones emitted nothing.
        QCOMPARE(saved.size(), 1);
        // Drops the edit and loads the file again, which is asynchronous, hence the wait before
        // the text is compared. Editing stays on.
        document.keepTheirs();
        QVERIFY(loaded.wait(10000));
        QVERIFY(!document.hasConflict());
        QCOMPARE(document.text(), QStringLiteral("# Weekly\ntheirs\n"));
        QVERIFY(document.isEditing());

        // Mine as a copy, at the first free name beside it.
        writeNote(folder.filePath(QStringLiteral("weekly 2.md")), "taken", QDateTime::currentDateTime());
        writeNote(path, "# Weekly\ntheirs, again\n", QDateTime::currentDateTime());
        document.setText(QStringLiteral("# Weekly\nmine as a copy\n"));
        QVERIFY(!document.save());
        // "weekly 2.md" is taken, so the copy goes to "weekly 3.md". The occupied file and the
        // note itself must both keep their content.
        QVERIFY(document.keepMineAsCopy());
        QCOMPARE(readBytes(folder.filePath(QStringLiteral("weekly 3.md"))), QByteArray("# Weekly\nmine as a copy\n"));
        QCOMPARE(readBytes(folder.filePath(QStringLiteral("weekly 2.md"))), QByteArray("taken"));
        QCOMPARE(readBytes(path), QByteArray("# Weekly\ntheirs, again\n"));
        QCOMPARE(document.statusMessage(), QStringLiteral("Saved as weekly 3.md"));
        // Saving a copy counts as a save too, which makes two.
        QCOMPARE(saved.size(), 2);
        // After the copy is written, the document returns to the note itself and loads the other
        // text.
        QVERIFY(loaded.wait(10000));
        QCOMPARE(document.text(), QStringLiteral("# Weekly\ntheirs, again\n"));

        // Removed on disk is changed too; overwriting writes it again. The next save is plain.
        QVERIFY(QFile::remove(path));
        document.setText(QStringLiteral("# Weekly\nmine over theirs\n"));
        // The file is gone, so there is nothing to lose by writing, but the removal was someone's
        // change and is still put to the user.
        QVERIFY(!document.save());
        QVERIFY(document.overwrite());
        QVERIFY(!document.hasConflict());
        QCOMPARE(readBytes(path), QByteArray("# Weekly\nmine over theirs\n"));
        QCOMPARE(document.statusMessage(), QStringLiteral("Saved"));
        document.setText(QStringLiteral("# Weekly\nmine, last\n"));
        // Overwriting makes the written text the new basis for comparison. If the old one were
        // kept, this save would report a conflict with the document's own output.
        QVERIFY(document.save());
        QCOMPARE(readBytes(path), QByteArray("# Weekly\nmine, last\n"));
    }

    void followsTheDesktopsAnimationSetting()
    {
        // What follows needs a session bus, so this stands before the first connection.
        KELVRA_REQUIRE_SESSION_BUS();
        // The portal lives on a connection of its own, as another process's would.
        QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
        QObject portal;
        // Owned by `portal` and deleted with it.
        new FakePortalSettings(&portal);
        // The object is registered before the service name, so whoever sees the name can already
        // reach the object.
        QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
        QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        DesktopAnimations animations;
        // The fake starts with animations off. It answers from this same thread, so the reply can
        // only come while the event loop runs, which the waiting macro takes care of.
        QTRY_VERIFY_WITH_TIMEOUT(animations.reduceMotion(), 3000);

        // The user turns animations back on: the portal announces it.
        const auto announce = [&](const QString& group, const QString& key, const QVariant& value) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                             QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
            // The value is wrapped in one variant here, while Read() wraps it in two; the reader
            // has to cope with both forms.
            signal << group << key << QVariant::fromValue(QDBusVariant(value));
            QVERIFY(portalBus.send(signal));
        };
        announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(2)); // not ours
        // The fake's own `animations` field stays false, so the new state can only come from the
        // value carried by the signal.
        announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
        QTRY_VERIFY_WITH_TIMEOUT(!animations.reduceMotion(), 3000);

        // Undoes the registration in reverse: first the name, then the object, then the named
        // connection, all before `portal` goes out of scope.
        portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

};

// Creates a GUI application, so unlike a guiless test this one needs a Qt platform plugin to
// start.
QTEST_MAIN(UiModelsTest)
#include "test_ui_models.moc"
