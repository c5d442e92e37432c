/*
 * Pins down which piece of a model's raw output counts as its structured answer. The extract()
 * table feeds whole outputs to AgentStructuredOutput::extract(): bare objects, objects amid prose,
 * envelopes with result or structured_output, and broken or very deep input. A separate test calls
 * firstJSONObject(), the plain brace scan, directly. Expected values are exact text, so they also
 * show whether a piece was copied verbatim or serialised again.
 */
#include "notes/agent_structured_output.h"

#include <QTest>

using namespace kelvra;

namespace {

using MaybeText = std::optional<QString>;

} // namespace

class StructuredOutputTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extract_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<MaybeText>("expected");
        const auto text = [](const char* t) { return MaybeText(QString::fromUtf8(t)); };
        // No value means nothing was found, which the comparison keeps apart from an empty string.
        const MaybeText none;

        QTest::newRow("empty") << QString() << none;
        QTest::newRow("only white space") << QStringLiteral(" \n\t ") << none;
        QTest::newRow("no object") << QStringLiteral("I could not find anything.") << none;
        QTest::newRow("prose around the object")
            << QStringLiteral("Here are the notes:\n{\"sections\": [], \"title\": \"A\"}\nLet me know if you need more.")
            << text("{\"sections\": [], \"title\": \"A\"}");
        // Only the outer white space goes; the odd spacing inside stays, since the text is copied
        // and not rebuilt.
        QTest::newRow("recap itself is returned verbatim, trimmed")
            << QStringLiteral("\n  {\"sections\" :  [ ],\n \"reconRequests\": []}  \n")
            << text("{\"sections\" :  [ ],\n \"reconRequests\": []}");
        QTest::newRow("live-notes state") << QStringLiteral("{\"state\": {\"title\": \"T\"}, \"x\": 1}")
                                          << text("{\"state\": {\"title\": \"T\"}, \"x\": 1}");
        // Once the envelope is parsed, result holds prose and a fence around {"sections":
        // [{"heading": "H"}]}, and only that object is returned.
        QTest::newRow("result envelope with prose and a fenced object")
            << QStringLiteral("{\"type\": \"result\", \"result\": \"Sure!\\n```json\\n{\\\"sections\\\": [{\\\"heading\\\": \\\"H\\\"}]}\\n```\"}")
            << text("{\"sections\": [{\"heading\": \"H\"}]}");
        // A string result without an object gives nothing; the envelope is not returned in its
        // place, unlike in the next row, where result is a number.
        QTest::newRow("result envelope without an object") << QStringLiteral("{\"result\": \"no notes today\"}") << none;
        QTest::newRow("result that is not a string falls back to the whole object")
            << QStringLiteral("{\"result\": 3}") << text("{\"result\": 3}");
        // structured_output wins over result. Being rebuilt from parsed JSON, it comes out
        // compact: "[ ]" turns into "[]".
        QTest::newRow("structured_output object is re-serialised")
            << QStringLiteral("{\"structured_output\": {\"sections\": [ ]}, \"result\": \"{\\\"other\\\": 1}\"}")
            << text("{\"sections\":[]}");
        QTest::newRow("structured_output array is re-serialised")
            << QStringLiteral("{\"structured_output\": [1, {\"a\": true}]}") << text("[1,{\"a\":true}]");
        // Neither the object inside the string nor the sections beside it is used.
        QTest::newRow("structured_output string ends the search")
            << QStringLiteral("{\"structured_output\": \"{\\\"sections\\\": []}\", \"sections\": []}") << none;
        QTest::newRow("structured_output null ends the search") << QStringLiteral("{\"structured_output\": null}") << none;
        // Braces in strings do not count. The depth goes 1 at the start, 2 at "n", then back to 1
        // and 0, so the last stray brace is left out.
        QTest::newRow("braces inside strings")
            << QStringLiteral("Result: {\"text\": \"a } b { c\", \"n\": {\"k\": \"}\"}} trailing }")
            << text("{\"text\": \"a } b { c\", \"n\": {\"k\": \"}\"}}");
        QTest::newRow("escaped quotes inside strings")
            << QStringLiteral("x {\"text\": \"say \\\"}\\\" now\", \"b\": \"\\\\\"} y")
            << text("{\"text\": \"say \\\"}\\\" now\", \"b\": \"\\\\\"}");
        QTest::newRow("JSON array yields its first object")
            << QStringLiteral("[{\"sections\": []}, {\"b\": 2}]") << text("{\"sections\": []}");
        QTest::newRow("JSON array without objects") << QStringLiteral("[1, 2, \"three\"]") << none;
        QTest::newRow("object that never closes") << QStringLiteral("Notes: {\"sections\": [{\"heading\": \"H\"}") << none;
        // The scan matches braces only: the first } closes the object although a [ is still open.
        QTest::newRow("malformed JSON still scanned") << QStringLiteral("{sections: [}] }") << text("{sections: [}");
        // Code that recursed once per bracket could exhaust the stack at this depth; the answer
        // must simply be none.
        QTest::newRow("deeply nested arrays") << QString(200000, QLatin1Char('[')) << none;
        QTest::newRow("deeply nested objects") << QString(200000, QLatin1Char('{')) << none;
        // Qt's JSON parser gives up beyond 1024 levels, so this text can only come from the brace
        // scan.
        QTest::newRow("deeply nested but closed")
            << QString(5000, QLatin1Char('{')) + QString(5000, QLatin1Char('}'))
            << MaybeText(QString(5000, QLatin1Char('{')) + QString(5000, QLatin1Char('}')));
    }

    void extract()
    {
        QFETCH(QString, output);
        QFETCH(MaybeText, expected);
        QCOMPARE(AgentStructuredOutput::extract(output), expected);
    }

    // With the quoted brace, the scan begins at the {, takes the next quote for the start of a
    // string and never sees a closing brace, so the {} after it is not found.
    void firstObjectStartsAtTheFirstBrace()
    {
        QCOMPARE(AgentStructuredOutput::firstJSONObject(QStringLiteral("a {b} {\"c\": 1}")), MaybeText(QStringLiteral("{b}")));
        // The scan starts at the first brace even when prose quotes it.
        QCOMPARE(AgentStructuredOutput::firstJSONObject(QStringLiteral("\"{\" {}")), MaybeText());
        // Closing braces before the first opening one are skipped and do not lower the depth.
        QCOMPARE(AgentStructuredOutput::firstJSONObject(QStringLiteral("}}} {}")), MaybeText(QStringLiteral("{}")));
        QCOMPARE(AgentStructuredOutput::firstJSONObject(QString()), MaybeText());
    }
};

QTEST_GUILESS_MAIN(StructuredOutputTest)
#include "test_structured_output.moc"
