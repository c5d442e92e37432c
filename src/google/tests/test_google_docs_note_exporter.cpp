// A finished Markdown note read back into a structured note, and the new document's name.
#include "google/google_docs_note_exporter.h"

#include "notes/live_note_markdown_renderer.h"
#include "notes/markdown_exporter.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimeZone>

using namespace kelvra;

namespace {

QStringList texts(const QVector<NoteParagraph>& paragraphs)
{
    QStringList list;
    for (const auto& p : paragraphs) list.append(p.text);
    return list;
}

// The suffix makes a nested bullet differ from its plain text, so comparing with plain texts also
// proves that the list is flat.
QStringList texts(const QVector<Bullet>& bullets)
{
    QStringList list;
    for (const auto& b : bullets) {
        list.append(b.children.isEmpty() ? b.text : b.text + QStringLiteral(" (with children)"));
    }
    return list;
}

QStringList headings(const LiveNoteState& state)
{
    QStringList list;
    for (const auto& s : state.sections) list.append(s.heading);
    return list;
}

} // namespace

class GoogleDocsNoteExporterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheFixedLayoutNote()
    {
        MeetingNote note;
        note.title = QStringLiteral("Weekly Sync");
        note.date = QDateTime(QDate(2026, 3, 5), QTime(10, 0), QTimeZone::systemTimeZone());
        note.durationMinutes = 42;
        note.summary = QStringLiteral("We agreed to ship.");
        note.keyDecisions = QStringList{QStringLiteral("Ship on Friday")};
        // The transcript carries a line that looks like a bullet. If the reader did not leave the
        // transcript out, that line would turn up among the bullets or as a section of its own
        // below.
        note.transcriptText = QStringLiteral("**You** (0:00): Hello there\n\n- not a bullet of ours\n");
        const QString markdown = MarkdownExporter::exportNote(note);
        QVERIFY(markdown.startsWith(QStringLiteral("## Weekly Sync \u2014 ")));

        // The heading written is "## Weekly Sync", a dash and more text; the title is what stands
        // before the dash. The fallback differs from it, so a title that was not recognised would
        // show.
        const LiveNoteState state = GoogleDocsNoteExporter::state(markdown, QStringLiteral("260305-1000"));
        QCOMPARE(state.title, QStringLiteral("Weekly Sync"));
        QCOMPARE(headings(state), (QStringList{QStringLiteral("Outcome"), QStringLiteral("Decisions")}));
        QCOMPARE(texts(state.sections[0].paragraphs), QStringList{QStringLiteral("We agreed to ship.")});
        QVERIFY(state.sections[0].bullets.isEmpty());
        QCOMPARE(texts(state.sections[1].bullets), QStringList{QStringLiteral("Ship on Friday")});
        QVERIFY(state.sections[1].paragraphs.isEmpty());
    }

    void readsTheTitledLayoutWithIndentedBullets()
    {
        // What becomes of each line: the text before the first heading is dropped, "  - b" becomes
        // a sibling of "a" and not its child, the level-4 heading stays a paragraph with its
        // marks, the duration line is left out, inline markup is kept as typed, and the transcript
        // is skipped with its heading.
        const QString markdown = QStringLiteral(
            "# Weekly Sync\n\n"
            "Text before any heading.\n\n"
            "## Plan\n\n"
            "- a\n"
            "  - b\n"
            "#### Deep heading is content\n"
            "**Duration:** 3 min\n"
            "Some [link](https://example.com) and **bold**\n\n"
            "## Transcript\n\n"
            "**You** (0:01): said something\n");
        const LiveNoteState state = GoogleDocsNoteExporter::state(markdown, QStringLiteral("fallback"));
        QCOMPARE(state.title, QStringLiteral("Weekly Sync"));
        QCOMPARE(headings(state), QStringList{QStringLiteral("Plan")});
        QCOMPARE(texts(state.sections[0].bullets), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(texts(state.sections[0].paragraphs),
                 (QStringList{QStringLiteral("#### Deep heading is content"), QStringLiteral("Some [link](https://example.com) and **bold**")}));

        QSet<QString> ids;
        // Two bullets and two paragraphs must give four different ids, unique across both kinds.
        // The pattern takes capitals only and no braces, so the plain form of QUuid::toString()
        // would not match.
        static const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        for (const auto& b : state.sections[0].bullets) ids.insert(b.id);
        for (const auto& p : state.sections[0].paragraphs) ids.insert(p.id);
        QCOMPARE(ids.size(), 4);
        for (const QString& id : ids) QVERIFY2(uuid.match(id).hasMatch(), qPrintable(id));
    }

    void titleRules_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("headings");

        // A level-2 heading is the title only when it has a dash; "## Notes" has none, so it is a
        // section and the title falls back.
        QTest::newRow("level-2 heading first without a dash opens a section")
            << QStringLiteral("## Notes\nkept\n") << QStringLiteral("fallback") << QStringList{QStringLiteral("Notes")};
        // "### First" has already opened a section, so the dash no longer makes a title, and the
        // later heading keeps its full text, dash included.
        QTest::newRow("fixed-layout title only before any heading")
            << QStringLiteral("### First\nx\n## Late \u2014 March 5\ny\n") << QStringLiteral("fallback")
            << QStringList{QStringLiteral("First"), QStringLiteral("Late \u2014 March 5")};
        QTest::newRow("the first dash ends the title")
            << QStringLiteral("## A \u2014 B \u2014 C\n### S\nz\n") << QStringLiteral("A") << QStringList{QStringLiteral("S")};
        // "# Two" replaces the title even after a section has begun, and opens no section itself.
        QTest::newRow("a later title line wins") << QStringLiteral("# One\n## S\nx\n# Two\n") << QStringLiteral("Two") << QStringList{QStringLiteral("S")};
        // A carriage return left on the line would show in the title or the heading, as "T\r" or
        // "S\r".
        QTest::newRow("CRLF and blank-only lines") << QStringLiteral("# T\r\n\r\n## S\r\n   \r\n- x\r\n") << QStringLiteral("T")
                                                   << QStringList{QStringLiteral("S")};
        QTest::newRow("empty file") << QString() << QStringLiteral("fallback") << QStringList{};
    }

    void titleRules()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, title);
        QFETCH(QStringList, headings);
        const LiveNoteState state = GoogleDocsNoteExporter::state(markdown, QStringLiteral("fallback"));
        QCOMPARE(state.title, title);
        // The fetched variable hides the helper of the same name, hence the leading colons.
        QCOMPARE(::headings(state), headings);
    }

    void readsBackWhatTheLiveNoteRendererWrites()
    {
        // The rocket lies outside the basic plane and takes two UTF-16 units, so the title also
        // checks that such a pair survives the round trip. The ids are not compared, as the reader
        // hands out its own.
        const LiveNoteState original{
            QStringLiteral("Roadmap \U0001F680"),
            {NoteSection{QStringLiteral("Plan"),
                         {NoteParagraph{QStringLiteral("p1"), QStringLiteral("We ship."), {}}},
                         {Bullet{QStringLiteral("b1"), QStringLiteral("Alpha"), {}, {}}, Bullet{QStringLiteral("b2"), QStringLiteral("Beta"), {}, {}}}},
             NoteSection{QStringLiteral("Empty"), {}, {}},
             NoteSection{QStringLiteral("Risks"), {NoteParagraph{QStringLiteral("p2"), QStringLiteral("None."), {}}}, {}}}};
        const LiveNoteState read = GoogleDocsNoteExporter::state(LiveNoteMarkdownRenderer::render(original), QStringLiteral("fallback"));
        QCOMPARE(read.title, original.title);
        // "Empty" does not come back, so "Risks" moves up from index 2 to 1. This shows the round
        // trip as a whole, not whether the renderer or the reader drops the section.
        QCOMPARE(headings(read), (QStringList{QStringLiteral("Plan"), QStringLiteral("Risks")}));
        QCOMPARE(texts(read.sections[0].paragraphs), QStringList{QStringLiteral("We ship.")});
        QCOMPARE(texts(read.sections[0].bullets), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
        QCOMPARE(texts(read.sections[1].paragraphs), QStringList{QStringLiteral("None.")});
    }

    void documentName_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("name");

        // state() does find the title "Weekly Sync" here, yet the name is the fallback: only a "#
        // " line counts for the document's name.
        QTest::newRow("fixed layout has no title line")
            << QStringLiteral("## Weekly Sync \u2014 March 5, 2026\n### Outcome\nx\n") << QStringLiteral("260305-1000.md") << QStringLiteral("260305-1000");
        // Runs of spaces shrink to one and the ends are trimmed, which gives "Budget review".
        QTest::newRow("titled note under its own name")
            << QStringLiteral("#   Budget   review  \n## S\nx\n") << QStringLiteral("Budget review.md") << QStringLiteral("Budget review");
        // A file still named after the fallback outranks the title line.
        QTest::newRow("titled note whose file bears the fallback")
            << QStringLiteral("# Budget review\n") << QStringLiteral("260305-1000.md") << QStringLiteral("260305-1000");
        // The file name differs from the fallback, so the indentation alone decides this row.
        QTest::newRow("title line must start the untrimmed line")
            << QStringLiteral("  # Indented\n") << QStringLiteral("other.md") << QStringLiteral("260305-1000");
        // A title of nothing but two quote characters counts as blank.
        QTest::newRow("a blank title falls back") << QStringLiteral("# \"\"\n") << QStringLiteral("other.md") << QStringLiteral("260305-1000");
        // Cut at its first dot, this file name would equal the fallback and give "260305-1000".
        // The expected "Plan" shows that ".v2" still counts as part of the name.
        QTest::newRow("dots in the file name") << QStringLiteral("# Plan\n") << QStringLiteral("260305-1000.v2.md") << QStringLiteral("Plan");
    }

    void documentName()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, fileName);
        QFETCH(QString, name);
        const QString fallback = QStringLiteral("260305-1000");
        const LiveNoteState state = GoogleDocsNoteExporter::state(markdown, fallback);
        // Both calls get the same fallback; documentName() needs it to compare with the file name
        // as well as to return it.
        QCOMPARE(GoogleDocsNoteExporter::documentName(markdown, state.title, fileName, fallback), name);
    }
};

QTEST_GUILESS_MAIN(GoogleDocsNoteExporterTest)
#include "test_google_docs_note_exporter.moc"
