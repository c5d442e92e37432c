// Pure parts of the runtime: ONNX file summaries, token tables, the library's JSON results and the
// owners of its handles.

#include "speech_runtime/model_files_check.h"
#include "speech_runtime/onnx_model_summary.h"
#include "speech_runtime/recognition_result.h"
#include "speech_runtime/sherpa_handles.h"
#include "speech_runtime/sherpa_onnx_runtime.h"
#include "speech_runtime/speech_runtime_error.h"

#include "onnx_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;

namespace {

using kelvra::testing::OnnxBytes::field;
using kelvra::testing::OnnxBytes::irVersion8;
using kelvra::testing::OnnxBytes::metadataEntry;

// ir_version 8, a producer name, a 300-byte graph (its content is skipped unread), metadata.
QByteArray model()
{
    // The metadata comes after the graph, so a parser finds it only by skipping the graph's exact
    // length. At 300 bytes that length no longer fits one varint byte (the limit is 127), so the
    // skip also exercises a two-byte length.
    return irVersion8() + field(2, "kelvra") + field(7, QByteArray(300, '\x01')) + metadataEntry("vocab_size", "8") +
           metadataEntry("model_type", "EncDecRNNTBPEModel");
}

} // namespace

class TestRuntimeParsing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A handle is freed exactly once, by the owner that holds it last; an empty one frees nothing.
    void handleOwnersFreeOnce()
    {
        // Static because a lambda that converts to a plain function pointer can't capture; the
        // clear on the next line keeps an earlier run's entries out.
        static QList<const int*> freed;
        freed.clear();
        // Records the address instead of releasing anything, since the handle is a local int that
        // must not really be freed.
        const auto destroy = [](const int* handle) { freed.append(handle); };
        const int handle = 7;
        {
            // The unary plus turns the lambda into a function pointer.
            sherpa::Owned<int> owner = sherpa::own(&handle, +destroy);
            sherpa::Owned<int> later = std::move(owner);
            QVERIFY(!owner && later.get() == &handle);
            sherpa::Owned<int> empty = sherpa::own<int>(nullptr, +destroy);
            QVERIFY(!empty);
            QVERIFY(freed.isEmpty());
        }
        // All three owners have now gone out of scope. One entry proves that the moved-from owner
        // and the empty one called nothing; a double free would show as two entries.
        QCOMPARE(freed, QList<const int*>{&handle});
    }

    // The environment's folder wins; an installed copy beside the program comes next, but only when
    // the library is really there; the build-time folder is the last resort.
    void choosesTheRuntimeFolder_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("environment first") << "/opt/runtime" << true << "/opt/runtime";
        // The word "prefix" is replaced by the temporary folder's path before the comparison,
        // because that path is known only at run time.
        QTest::newRow("installed copy") << "" << true << "prefix/lib/kelvra/sherpa-onnx";
        QTest::newRow("no installed copy") << "" << false << "/build/third_party";
    }
    void choosesTheRuntimeFolder()
    {
        QFETCH(QString, environment);
        QFETCH(bool, installed);
        QFETCH(QString, expected);
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
        const QString runtimeFolder = prefix.filePath(QStringLiteral("lib/kelvra/sherpa-onnx"));
        // The folder is made for every row, so the "no installed copy" row differs only in the
        // missing library file. A chooser that tested just the folder would fail there.
        QVERIFY(QDir().mkpath(runtimeFolder));
        if (installed) {
            QFile library(runtimeFolder + QStringLiteral("/libsherpa-onnx-c-api.so"));
            QVERIFY(library.open(QIODevice::WriteOnly));
        }
        // The third argument is relative to the program's folder: prefix/bin joined with
        // ../lib/kelvra/sherpa-onnx means prefix/lib/kelvra/sherpa-onnx. The comparison is on
        // strings, so a result that still held "bin/.." would not pass.
        const QString chosen = SherpaOnnxRuntime::chooseFolder(environment, prefix.filePath(QStringLiteral("bin")),
                                                               QStringLiteral("../lib/kelvra/sherpa-onnx"), QStringLiteral("/build/third_party"));
        QCOMPARE(chosen, QString(expected).replace(QStringLiteral("prefix"), prefix.path()));
    }

    void readsOnnxMetadata()
    {
        const QByteArray bytes = model();
        auto summary = OnnxModelSummary::parse(bytes.constData(), bytes.size());
        // QVERIFY returns from the test on failure, so the dereferences below are reached only
        // with a value.
        QVERIFY(summary);
        QCOMPARE(summary->irVersion, 8);
        QCOMPARE(summary->metadata.value(QStringLiteral("vocab_size")), QStringLiteral("8"));
        QCOMPARE(summary->metadata.value(QStringLiteral("model_type")), QStringLiteral("EncDecRNNTBPEModel"));
    }

    void refusesDamagedOnnx_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = model();
        // In protobuf encoding 13 bytes precede the graph's content: 2 for the version, 8 for the
        // producer and 3 for the graph's key and length. Forty bytes therefore keep 27 of the
        // promised 300.
        QTest::newRow("cut inside the graph") << whole.left(40);
        // Here the graph is whole and the last entry promises three bytes more than remain, so the
        // length check must hold after the graph too.
        QTest::newRow("cut inside metadata") << whole.left(whole.size() - 3);
        QTest::newRow("text file") << QByteArray("hello world, this is no model\n");
        // Well-formed fields throughout; it is refused only because a model needs a graph.
        QTest::newRow("no graph") << irVersion8() + metadataEntry("a", "b");
        // Zero bytes are a valid protobuf message without fields, so this too must be refused for
        // what it lacks.
        QTest::newRow("empty") << QByteArray();
    }
    void refusesDamagedOnnx()
    {
        QFETCH(QByteArray, bytes);
        auto summary = OnnxModelSummary::parse(bytes.constData(), bytes.size());
        QVERIFY(!summary);
        QVERIFY(summary.error().is<SpeechRuntimeError>(SpeechRuntimeError::Kind::invalidModel));
    }

    void readsTokenTables()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tokens.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The three escaped bytes are U+2581 in UTF-8. A hex escape runs on through following hex
        // digits, so the token after it must not start with one; the "h" ends it. The blank last
        // line must not count as a token.
        file.write("<unk> 0\n\xe2\x96\x81hello 1\n. 2\n<blk> 3\n\n");
        // Closing flushes the buffered bytes before the table is read by path, and lets the same
        // QFile be opened again below.
        file.close();
        auto table = TokenTable::read(path);
        QVERIFY(table);
        QCOMPARE(table->count, 4);
        QCOMPARE(table->idOf(QStringLiteral("<blk>")), 3);
        QCOMPARE(table->idOf(QStringLiteral("\u2581hello")), 1);

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("a 0\nb x\n");
        file.close();
        auto bad = TokenTable::read(path);
        QVERIFY(!bad);
        QVERIFY(bad.error().description().contains(QStringLiteral("line 2")));
    }

    void readsRecognitionResults()
    {
        const QByteArray json =
            "{\"lang\": \"\", \"emotion\": \"\", \"event\": \"\", \"text\": \" hello world\", \"timestamps\": [0.08, 0.40], \"durations\": [0.08, 0.16],"
            " \"tokens\":[\"\\u2581hello\", \"\\u2581world\"], \"ys_log_probs\": [], \"words\": [],"
            " \"segment_timestamps\": [0.00, 1.50], \"segment_durations\": [1.50, 0.75], \"segment_texts\": [\" Hi.\", \" There\"]}";
        auto result = RecognitionResult::fromJson(json);
        QVERIFY(result);
        QCOMPARE(result->text, QStringLiteral(" hello world"));
        QCOMPARE(result->tokens, (QStringList{QStringLiteral("\u2581hello"), QStringLiteral("\u2581world")}));
        // Vectors compare with exact equality, so these values must stay doubles all the way; 0.08
        // passed through a float would differ.
        QCOMPARE(result->timestamps, (std::vector<double>{0.08, 0.40}));
        QCOMPARE(result->durations, (std::vector<double>{0.08, 0.16}));
        QCOMPARE(result->segments.size(), std::size_t(2));
        QCOMPARE(result->segments[1].start, 1.5);
        QCOMPARE(result->segments[1].duration, 0.75);
        QCOMPARE(result->segments[1].text, QStringLiteral(" There"));
    }

    void toleratesPartialCharactersInTokens()
    {
        // A token holding the first two bytes of a three-byte character.
        QByteArray json = "{\"text\": \"日本\", \"timestamps\": [0.0], \"tokens\": [\"";
        // The explicit length appends just these two bytes, which leaves the document as a whole
        // invalid UTF-8.
        json += QByteArray("\xe6\x97", 2);
        json += "\"]}";
        auto result = RecognitionResult::fromJson(json);
        QVERIFY(result);
        QCOMPARE(result->text, QStringLiteral("日本"));
        // Only the count is fixed, not what the broken token turns into; the text beside it must
        // arrive intact.
        QCOMPARE(result->tokens.size(), 1);
    }

    void refusesInconsistentResults()
    {
        // Two timestamps for one token: the arrays are matched by index, so unequal lengths leave
        // no sound pairing. The next case has one segment start and text but no duration.
        QVERIFY(!RecognitionResult::fromJson("{\"text\": \"a\", \"timestamps\": [0.1, 0.2], \"tokens\": [\"a\"]}"));
        QVERIFY(!RecognitionResult::fromJson("{\"text\": \"a\", \"segment_timestamps\": [0.1], \"segment_durations\": [], \"segment_texts\": [\"a\"]}"));
        QVERIFY(!RecognitionResult::fromJson("not json"));
    }
};

QTEST_GUILESS_MAIN(TestRuntimeParsing)
#include "test_runtime_parsing.moc"
