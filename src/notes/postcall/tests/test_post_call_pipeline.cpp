/*
 * Checks the way from transcript segments to a saved note, first through the pipeline alone and
 * then through the whole background job. Scripted clients and services replace the models, so the
 * results depend only on the segments and faults a test sets up. Files are real: they are written
 * below a temporary home and read back, as is the log, which shows which branch was taken. The
 * pipeline tests hand over a client and get a path, while the job tests build a job, adjust it and
 * then run it to its end. The tests share one home and one pair of segment lists, so file names
 * must differ between tests unless a test makes its own home.
 */
#include "base/logger.h"
#include "base/paths.h"
#include "notes/agent/agent_cli_client.h"
#include "notes/postcall/live_segments_past_recording.h"
#include "notes/postcall/meeting_processing_job.h"
#include "notes/postcall/post_call_pipeline.h"
#include "notes/providers/ollama_client.h"
#include "notes/providers/openai_client.h"
#include "notes/spooler/transcript_spooler.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace kelvra;

namespace {

// Start and end are seconds: a start of 1 appears in a note as [00:01]. The optional fields stay
// empty, so a speaker label seen in a note was put there by the scripted diarization.
TranscriptSegment seg(Speaker speaker, const char* text, double start, double end)
{
    return {speaker, QString::fromUtf8(text), start, end, std::nullopt, std::nullopt, false};
}

// A file that cannot be opened reads as empty text. A check for some content then fails by itself,
// but a check that content is absent would pass, so such a check needs another one that the file
// exists.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Flushes first, so that lines still held by the logger are in the file when it is read. The text
// is all that the file holds so far, not just the lines of the current test, which is why tests
// look for single lines in it.
QString log()
{
    KelvraLogger::flush();
    return readAll(Paths::appLog());
}

// What a scripted back end saw; it outlives the client, which the pipeline owns.
struct ClientRecord {
    // Prompts in the order of the calls, including those of calls that then fail.
    QStringList prompts;
    int shutdowns = 0;
};

// A recap back end that answers with a fixed text (or fails).
class ScriptedClient final : public TextGenerationClient {
public:
    // Without an answer, generate() fails. Without a record, the client writes to its own, so
    // m_record is not null and the methods need no check.
    explicit ScriptedClient(std::optional<QString> answer, ClientRecord* record = nullptr)
        : m_answer(std::move(answer)), m_record(record ? record : &m_ownRecord) {}
    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<std::optional<QString>> availabilityIssue() override { co_return std::nullopt; }
    QCoro::Task<Result<QString>> generate(QString prompt) override
    {
        // Recorded before the answer is looked at, so a failing call leaves its prompt too.
        m_record->prompts.append(prompt);
        if (!m_answer) co_return Error(QStringLiteral("Test"), 1, QStringLiteral("the model crashed"));
        co_return *m_answer;
    }
    QCoro::Task<> shutdown() override
    {
        ++m_record->shutdowns;
        co_return;
    }

private:
    std::optional<QString> m_answer;
    ClientRecord m_ownRecord;
    // May point at m_ownRecord inside this same object, so a copied or moved client would still
    // write to the old one. The tests keep the client behind a unique_ptr, where its address stays
    // the same.
    ClientRecord* m_record;
};

// A speech service the scripted file transcription never calls.
class IdleService final : public WhisperTranscribing {
public:
    QCoro::Task<Result<QVector<TranscriptSegment>>> transcribe(std::vector<float>) override { co_return QVector<TranscriptSegment>{}; }
};

// The words before the brace make the decoder find the object inside other text. The colon in the
// title shows the difference between heading and file name: the heading keeps it, the file name
// has a dash in its place. One section with one paragraph and no bullets gives the counts 1, 1 and
// 0 in the log.
const QString recapJSON = QStringLiteral(
    R"(Here you go: {"title": "Budget review: Q3", "sections": [{"heading": "Decisions", "paragraphs": [{"id": "p1", "text": "Ship on Friday."}], "bullets": []}]})");

// A fixed moment, so nothing made from it changes with the day of the run. The base name
// 260303-1405 spells the same moment, but tests pass it separately and it is not computed from
// this.
const QDateTime start(QDate(2026, 3, 3), QTime(14, 5), Qt::LocalTime);

// A recording's files in the default storage folder; its WAV files are named by the base name too.
RecordingFiles filesNamed(const QString& baseName) { return {StorageFolder::standard(), baseName, baseName, start}; }

} // namespace

// Qt Test runs the slots one after another on this one object, so the home, its log and the
// segment lists carry over from slot to slot. A slot that changes a list has to put it back, and
// one that needs an empty log or damages the folders makes a home of its own.
class PostCallTest : public QObject {
    Q_OBJECT

    testing::TempHome m_home;
    // The two segments neither overlap in time nor share words, so the merge is expected to keep
    // both: the job's log says segments=2 and echoSuppressedMicSegments=0.
    QVector<TranscriptSegment> m_mic{seg(Speaker::you, "Can everyone hear me?", 1, 2)};
    QVector<TranscriptSegment> m_system{seg(Speaker::other, "Yes, loud and clear.", 3, 4)};

    // Runs one pipeline to its end and returns the note's path. The pipeline and its client are
    // gone when this returns, so what a test wants to know about the client must be in a
    // ClientRecord outside it. Without a progress list the callback stays empty, which the
    // pipeline has to accept.
    std::optional<QString> runPipeline(std::unique_ptr<TextGenerationClient> client, const QString& base, QStringList* progress = nullptr)
    {
        NoteSettings config;
        PostCallPipeline pipeline(config, std::move(client));
        PostCallPipeline::Progress report;
        if (progress) {
            // The captured pointer lives in the function object and not in the coroutine, so the
            // object must last until the task is done. Here it is a local that outlives the
            // waitFor() below.
            report = [progress](QString status) -> QCoro::Task<> {
                progress->append(status);
                co_return;
            };
        }
        return QCoro::waitFor(pipeline.process(MergedTranscript::of(m_mic, m_system), QStringLiteral("Weekly sync"), filesNamed(base), 12, report));
    }

    // A job over two small files whose transcription, levels and diarization the test scripts.
    struct JobRun {
        // Empty until the job calls finish, which tells a job that never reported from one that
        // reported an error.
        std::optional<Result<QString>> result;
        // Counted because a job must report exactly once, on success and on failure; a second call
        // would otherwise just replace the result unseen.
        int finishes = 0;
        QStringList statuses;
    };

    // Builds a job in which each step succeeds. Tests change the returned job before they pass it
    // to run(), replacing a service or a setting to bring about the case they need. The folders
    // must exist already, as the two recordings are written here.
    std::shared_ptr<MeetingProcessingJob> makeJob(const QString& base)
    {
        auto job = std::make_shared<MeetingProcessingJob>();
        job->sessionID = QStringLiteral("session");
        job->title = QStringLiteral("Weekly sync");
        job->files = filesNamed(base);
        job->durationMinutes = 12;
        // The files have to exist because tests check whether the job deletes or keeps them. These
        // 44 bytes alone hold no sound: the short recording test adds 64000 bytes after the same
        // 44 to get two seconds.
        for (const QString& path : {job->files.micWav(), job->files.systemWav()}) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(44, '\0'));
        }
        // The scripted transcription ignores the service it is handed, but the job still holds
        // one; the case without an engine clears both this pointer and the function.
        job->transcriptionService = std::make_shared<IdleService>();
        job->services.transcribeFile = [this](std::shared_ptr<WhisperTranscribing>, QString, Speaker speaker, bool,
                                              JobServices::SegmentsCallback onUpdate) -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
            // The lists are read when the job runs and not when it is built, so a test may change
            // m_mic after makeJob(). The copy keeps the update and the result below the same.
            const auto list = speaker == Speaker::you ? m_mic : m_system;
            // Sends the full list as an update before returning it, so the job's handling of
            // updates runs as well.
            co_await onUpdate(list);
            co_return list;
        };
        // One level for each segment, as the result is matched to the segments by position. Both
        // channels get the same 0.1, so the levels favour neither side.
        job->services.rmsLevels = [](QVector<TranscriptSegment> segments, QString) -> QCoro::Task<Result<QVector<float>>> {
            co_return QVector<float>(segments.size(), 0.1F);
        };
        // Labels the segments it is given and reports its own status, which is how "Identifying
        // speakers..." comes to stand between the job's own messages in the expected list.
        job->services.diarize = [](QVector<TranscriptSegment> segments, QString, JobServices::Progress progress)
            -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
            co_await progress(QStringLiteral("Identifying speakers..."));
            for (auto& s : segments) s.speakerLabel = QStringLiteral("Other 1");
            co_return segments;
        };
        // Without a recap back end the job's note is the transcript alone, named after the
        // recording: base job-ok gives job-ok.md.
        job->services.makeTextClient = [](const NoteSettings&) { return std::make_unique<NoPolishClient>(); };
        return job;
    }

    // Attaches recording callbacks to the job, runs it to its end and returns what they saw. The
    // callbacks refer to the local outcome, so they are good for this one run only; running the
    // job again has to go through here, which sets new ones.
    JobRun run(const std::shared_ptr<MeetingProcessingJob>& job, QStringList* presentedDocs = nullptr)
    {
        JobRun outcome;
        job->setStatus = [&outcome](QString status) -> QCoro::Task<> {
            outcome.statuses.append(status);
            co_return;
        };
        // Does nothing, but is set so that the job has a task to await when it sends a preview.
        job->updatePreview = [](std::optional<QVector<TranscriptSegment>>, std::optional<QVector<TranscriptSegment>>) -> QCoro::Task<> { co_return; };
        job->presentGoogleDoc = [presentedDocs](QString url) -> QCoro::Task<> {
            if (presentedDocs) presentedDocs->append(url);
            co_return;
        };
        // Keeps the last result and counts the calls. Unlike the callbacks above it is a plain
        // function, so the job does not await it.
        job->finish = [&outcome](Result<QString> result) {
            outcome.result = result;
            ++outcome.finishes;
        };
        QCoro::waitFor(job->run());
        return outcome;
    }

private Q_SLOTS:
    // Runs once before the other slots and makes the folders that makeJob() and the pipeline write
    // into. A slot with its own TempHome has to repeat this call, as its new home starts without
    // them.
    void initTestCase() { QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue()); }

    // With no back end there is no recap step, so the only status is the one for saving and the
    // note takes the recording's base name.
    void noProviderWritesTheTranscriptOnlyNote()
    {
        QStringList progress;
        const auto path = runPipeline(std::make_unique<NoPolishClient>(), QStringLiteral("260303-1405"), &progress);
        QVERIFY(path);
        QCOMPARE(*path, StorageFolder::standard().notes() + QStringLiteral("/260303-1405.md"));
        const QString note = readAll(*path);
        // Only the start of the heading is compared; what follows the dash is left open.
        QVERIFY2(note.startsWith(QStringLiteral("## Weekly sync \u2014 ")), qPrintable(note));
        // This form has a third-level transcript heading and no newline at its end, while the
        // recap note has a second-level heading and ends with a newline.
        QVERIFY(note.endsWith(QStringLiteral("### Transcript\n[00:01] **You:** Can everyone hear me?\n[00:03] **Other:** Yes, loud and clear.")));
        QVERIFY(!QFile::exists(filesNamed(QStringLiteral("260303-1405")).rawTranscript())); // the spooler's, not the note's
        QCOMPARE(progress, QStringList{QStringLiteral("Saving final note...")});
        const QString text = log();
        QVERIFY(text.contains(QStringLiteral("[pipeline] Starting post-call pipeline title=Weekly sync micSegments=1 systemSegments=1")));
        // This client gives no reason for being unavailable (the factory test sees its issue as
        // nullopt), so the log shows the plain word "unavailable".
        QVERIFY(text.contains(QStringLiteral("[pipeline] Adaptive note build skipped because provider unavailable issue=unavailable")));
        QVERIFY(text.contains(QStringLiteral("[pipeline] Exported markdown path=260303-1405.md")));
    }

    // Follows one answer through decoding, rendering and naming, then repeats it to meet a name
    // that is already taken.
    void aRecapIsRenderedAndNamedFromItsTitle()
    {
        ClientRecord record;
        QStringList progress;
        const auto path = runPipeline(std::make_unique<ScriptedClient>(recapJSON, &record), QStringLiteral("260303-1500"), &progress);
        QVERIFY(path);
        QCOMPARE(*path, StorageFolder::standard().notes() + QStringLiteral("/Budget review \u2013 Q3.md"));
        // Compares the whole file, so blank lines and the final newline count. The heading is the
        // recap's title and not the "Weekly sync" that was passed in as the meeting title.
        QCOMPARE(readAll(*path), QStringLiteral("# Budget review: Q3\n\n## Decisions\n\nShip on Friday.\n\n## Transcript\n\n"
                                                "[00:01] **You:** Can everyone hear me?\n[00:03] **Other:** Yes, loud and clear.\n"));
        QCOMPARE(progress, QStringList({QStringLiteral("Building a readable recap..."), QStringLiteral("Saving final note...")}));
        QCOMPARE(record.prompts.size(), 1);
        // The other side's words are in the prompt, so the merged transcript was sent and not just
        // the microphone's part.
        QVERIFY(record.prompts.first().contains(QStringLiteral("Yes, loud and clear.")));
        // Read after the pipeline and its client are gone, which is why the count lives outside
        // the client. The client must be shut down once, neither skipped nor repeated.
        QCOMPARE(record.shutdowns, 1);
        QVERIFY(log().contains(QStringLiteral("[pipeline] Adaptive note finished sections=1 paragraphs=1 topLevelBullets=0")));

        // The same recap title for another meeting gets that meeting's base name added.
        const auto second = runPipeline(std::make_unique<ScriptedClient>(recapJSON), QStringLiteral("260304-0900"));
        // Depends on the first note still lying in the same folder; without it the plain name
        // would be free and no base name would be added.
        QCOMPARE(*second, StorageFolder::standard().notes() + QStringLiteral("/Budget review \u2013 Q3 \u2013 260304-0900.md"));
    }

    // Three ways to get no usable recap: an object that decodes but has no sections, text without
    // an object, and a request that itself fails. All three must end in the same fallback.
    void unusableRecapsFallBackToTheTranscript_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        // The title is present on purpose: the note must still be named after the recording and
        // not "x.md".
        QTest::newRow("no sections") << std::optional<QString>(QStringLiteral(R"({"title": "x", "sections": []})"));
        QTest::newRow("not JSON") << std::optional<QString>(QStringLiteral("Sorry, I cannot help."));
        // The empty optional makes ScriptedClient return its error instead of a text.
        QTest::newRow("generation fails") << std::optional<QString>();
    }

    void unusableRecapsFallBackToTheTranscript()
    {
        QFETCH(std::optional<QString>, answer);
        // Each row gets its own file name, since the rows share a folder: "no sections" becomes
        // fallback-no-sections.
        const QString base = QStringLiteral("fallback-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const auto path = runPipeline(std::make_unique<ScriptedClient>(answer), base);
        QVERIFY(path);
        // The plain base name also shows that no title from the unusable answer was used.
        QCOMPARE(*path, StorageFolder::standard().notes() + QLatin1Char('/') + base + QStringLiteral(".md"));
        QVERIFY(log().contains(QStringLiteral("[pipeline] Adaptive note build failed; preserving raw transcript error=")));
    }

    // The failure comes back as an empty optional and a log line. It uses its own home because the
    // notes folder is destroyed here, and later slots still need theirs.
    void anUnwritableNotesFolderGivesNoNote()
    {
        testing::TempHome home;
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue());
        QVERIFY(QDir(StorageFolder::standard().notes()).removeRecursively());
        // A plain file in the folder's place stops both creating the folder and writing below it.
        // Removing write permission would not stop a run as root, so the block does not rely on
        // it.
        QFile blocker(StorageFolder::standard().notes());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!runPipeline(std::make_unique<NoPolishClient>(), QStringLiteral("blocked")));
        QVERIFY(log().contains(QStringLiteral("[pipeline] Markdown export failed error=")));
    }

    // Changes one settings object step by step and checks the type and the settings of the client
    // built from it. The casts to the concrete type come first, because the getters are called
    // through the same cast and would otherwise work on a null pointer.
    void theFactoryBuildsTheConfiguredClient()
    {
        NoteSettings config;
        config.ollamaHost = QStringLiteral("http://10.0.0.5:11434");
        config.ollamaModel = QStringLiteral("llama3:8b");
        config.openAIModel = QStringLiteral("gpt-5.6-sol");
        config.agentCLIBackend = AgentCLIBackend::claude;
        config.postProcessingProvider = PostProcessingProvider::none;
        QVERIFY(dynamic_cast<NoPolishClient*>(makeTextGenerationClient(config).get()));
        // Having no provider is a choice and not a problem, so there is no issue to report.
        QCOMPARE(QCoro::waitFor(makeTextGenerationClient(config)->availabilityIssue()), std::nullopt);
        config.postProcessingProvider = PostProcessingProvider::offline;
        const auto ollama = makeTextGenerationClient(config);
        QVERIFY(dynamic_cast<OllamaClient*>(ollama.get()));
        QCOMPARE(dynamic_cast<OllamaClient*>(ollama.get())->host(), config.ollamaHost);
        QCOMPARE(dynamic_cast<OllamaClient*>(ollama.get())->model(), config.ollamaModel);
        config.postProcessingProvider = PostProcessingProvider::agentCLI;
        const auto agent = makeTextGenerationClient(config);
        QVERIFY(dynamic_cast<AgentCLIClient*>(agent.get()));
        QCOMPARE(dynamic_cast<AgentCLIClient*>(agent.get())->preferredBackend(), AgentCLIBackend::claude);
        // 600'000 milliseconds are ten minutes for one run of the tool.
        QCOMPARE(dynamic_cast<AgentCLIClient*>(agent.get())->timeout(), std::chrono::milliseconds(600'000));
        // The agent tool works in the storage folder it is given, else only in its private folder.
        QCOMPARE(dynamic_cast<AgentCLIClient*>(agent.get())->workingFolder(), QString());
        // The third value of the environment becomes the working folder; the call without an
        // environment above leaves it empty.
        const auto inStorage = makeTextGenerationClient(config, RecapProviderEnvironment{nullptr, QString(), QStringLiteral("/srv/meetings")});
        QCOMPARE(dynamic_cast<AgentCLIClient*>(inStorage.get())->workingFolder(), QStringLiteral("/srv/meetings"));

        // The OpenAI address: the public API unless another one is named; one that would not keep
        // the key safe is refused, and nothing is sent anywhere (no fall-back to the public API).
        config.postProcessingProvider = PostProcessingProvider::openAI;
        // Marks the rows whose address must be turned down; the loop compares with it to choose
        // which checks to make.
        const QString refused;
        const QList<std::pair<QByteArray, QString>> addresses{
            {QByteArray(), QStringLiteral("https://api.openai.com/v1")},
            {"https://proxy.example.com/openai/v1/", QStringLiteral("https://proxy.example.com/openai/v1")},
            {"http://127.0.0.1:8080/v1", QStringLiteral("http://127.0.0.1:8080/v1")},
            {"http://localhost:8080/v1", QStringLiteral("http://localhost:8080/v1")},
            {"http://proxy.example.com/v1", refused}, // the key would travel in clear text
            {"http://10.1.2.3", refused},
            {"https://user:pw@proxy.example.com/v1", refused},
            {"ftp://127.0.0.1/v1", refused},
        };
        for (const auto& [variable, expected] : addresses) {
            // The row without a value removes the variable instead of setting it to nothing, so it
            // stands for a machine where it was never defined.
            if (variable.isEmpty()) qunsetenv("KELVRA_OPENAI_BASE_URL");
            else qputenv("KELVRA_OPENAI_BASE_URL", variable);
            // Built anew in each round, after the variable has changed, so that no client carries
            // an address over from the row before.
            const auto openAI = makeTextGenerationClient(config);
            if (expected == refused) {
                QVERIFY2(!dynamic_cast<OpenAIClient*>(openAI.get()), variable.constData());
                // A refused address still gives a client and not a null pointer. Its generate()
                // returns an error that names the variable, and availabilityIssue() gives the same
                // text, so a caller learns the reason whether it asks first or just tries.
                const Result<QString> answer = QCoro::waitFor(openAI->generate(QStringLiteral("prompt")));
                QVERIFY(!answer.hasValue());
                QVERIFY(answer.error().description().startsWith(QStringLiteral("KELVRA_OPENAI_BASE_URL is refused")));
                QCOMPARE(QCoro::waitFor(openAI->availabilityIssue()).value_or(QString()), answer.error().description());
                continue;
            }
            QVERIFY2(dynamic_cast<OpenAIClient*>(openAI.get()), variable.constData());
            QCOMPARE(dynamic_cast<OpenAIClient*>(openAI.get())->baseURL(), expected);
            QCOMPARE(dynamic_cast<OpenAIClient*>(openAI.get())->model(), config.openAIModel);
        }
        // The environment belongs to the whole process, so the last row's value would otherwise
        // reach the slots that follow.
        qunsetenv("KELVRA_OPENAI_BASE_URL");
    }

    // The full run without a fault: each step's trace is checked in the note, the raw files, the
    // statuses and the log.
    void jobSucceedsAndDeletesTheRecordings()
    {
        auto job = makeJob(QStringLiteral("job-ok"));
        job->config.deleteRecordingsAfterProcessing = true;
        const JobRun outcome = run(job);
        QCOMPARE(outcome.finishes, 1);
        QVERIFY(outcome.result && outcome.result->hasValue());
        QCOMPARE(outcome.result->value(), StorageFolder::standard().notes() + QStringLiteral("/job-ok.md"));
        QVERIFY(readAll(outcome.result->value()).contains(QStringLiteral("**Other 1:** Yes, loud and clear.")));
        // The raw transcript and raw note hold the same one merge as the note.
        const QString merged = QStringLiteral("[00:01] **You:** Can everyone hear me?\n[00:03] **Other 1:** Yes, loud and clear.");
        // Compared as a whole, so the raw transcript has neither a heading nor a final newline.
        // The two notes put a heading before the same text and are compared by their ends.
        QCOMPARE(readAll(job->files.rawTranscript()), merged);
        QVERIFY(readAll(job->files.rawNote()).endsWith(QStringLiteral("### Transcript\n") + merged));
        QVERIFY(readAll(outcome.result->value()).endsWith(QStringLiteral("### Transcript\n") + merged));
        QVERIFY(!QFile::exists(job->files.micWav()) && !QFile::exists(job->files.systemWav()));
        // The order is part of the check. The second status comes from the scripted diarization
        // and the last from the pipeline. The third ends in the single ellipsis character while
        // the others have three dots, so they must not be made alike here alone.
        QCOMPARE(outcome.statuses, QStringList({QStringLiteral("Transcribing audio..."), QStringLiteral("Identifying speakers..."),
                                                QStringLiteral("Generating notes\u2026"), QStringLiteral("Saving final note...")}));
        const QString text = log();
        // Each line is looked for by itself, so their order in the log is not checked. One segment
        // from each side gives segments=2, and only the system side is labelled, hence 1 of 1.
        // Files appear by name, without their folders.
        for (const char* line : {"[processing] Background transcription started micURL=job-ok-mic.wav systemURL=job-ok-system.wav",
                                 "[processing] Corrected mic WAV transcription finished segments=1",
                                 "[diarization] Applied anonymous speaker labels labeledSegments=1 totalSystemSegments=1",
                                 "[processing] Merged transcript segments=2 echoSuppressedMicSegments=0",
                                 "[processing] Raw markdown note saved title=Weekly sync",
                                 "[processing] Building notes via provider-neutral pipeline provider=none",
                                 "[processing] Deleted WAV recordings after successful processing",
                                 "[processing] Notes ready output=job-ok.md"}) {
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
        }
    }

    void jobKeepsRecordingsWhenAsked()
    {
        auto job = makeJob(QStringLiteral("job-keep"));
        job->config.deleteRecordingsAfterProcessing = false;
        // The 9 must turn up again in the log line below, which shows that the line reports this
        // setting.
        job->config.recordingRetentionDays = 9;
        QVERIFY(run(job).result->hasValue());
        QVERIFY(QFile::exists(job->files.micWav()) && QFile::exists(job->files.systemWav()));
        QVERIFY(log().contains(QStringLiteral("Retained WAV recordings for 9 days mic=job-keep-mic.wav system=job-keep-system.wav")));
    }

    // In the last two rows one condition is false and the rest are true, so each shows that this
    // condition alone is enough to stop the export.
    void googleDocsExportIsOptional_data()
    {
        QTest::addColumn<bool>("switchedOn");
        QTest::addColumn<bool>("usable");    // an account is connected and a client id exists
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("exported") << true << true << true;
        QTest::newRow("export fails") << true << true << false;
        QTest::newRow("switched off") << false << true << true;
        QTest::newRow("no account") << true << false << true;
    }

    // The export is an extra: whatever happens to it, the job succeeds and reports once. The
    // checks that a log line is absent need a log without lines from other rows, hence the
    // separate home.
    void googleDocsExportIsOptional()
    {
        QFETCH(bool, switchedOn);
        QFETCH(bool, usable);
        QFETCH(bool, succeeds);
        testing::TempHome home;
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue());
        auto job = makeJob(QStringLiteral("job-docs"));
        job->config.createGoogleDoc = switchedOn;
        QStringList asked;
        QStringList exported;
        // Called to get the export function; an empty one means that no export is possible. The
        // local lists are captured by reference, which holds because the job is run to its end
        // inside this slot.
        job->services.googleDocExport = [&](const NoteSettings& config) -> JobServices::GoogleDocExport {
            // Noted before anything else, so the test can tell a job that did not ask from one
            // that asked and got nothing.
            asked.append(config.createGoogleDoc ? QStringLiteral("on") : QStringLiteral("off"));
            if (!usable) return {};
            return [&exported, succeeds](QString notePath, QString fallbackTitle) -> QCoro::Task<Result<QUrl>> {
                // Joins both arguments in one text. The expected "job-docs.md|job-docs" shows that
                // the fallback title is the recording's base name and not the meeting's title.
                exported.append(QFileInfo(notePath).fileName() + QLatin1Char('|') + fallbackTitle);
                if (!succeeds) co_return Error(QStringLiteral("Test"), 4, QStringLiteral("Google said no"));
                co_return QUrl(QStringLiteral("https://docs.example.com/document/d/abc/edit"));
            };
        };

        QStringList presented;
        const JobRun outcome = run(job, &presented);
        QCOMPARE(outcome.finishes, 1);
        QVERIFY(outcome.result && outcome.result->hasValue());
        QVERIFY(QFile::exists(outcome.result->value())); // the local note stays either way
        QCOMPARE(asked, switchedOn ? QStringList{QStringLiteral("on")} : QStringList{});
        // A failing export is listed too, as it was tried; only the address to present needs a
        // success.
        QCOMPARE(exported, switchedOn && usable ? QStringList{QStringLiteral("job-docs.md|job-docs")} : QStringList{});
        QCOMPARE(presented, switchedOn && usable && succeeds ? QStringList{QStringLiteral("https://docs.example.com/document/d/abc/edit")} : QStringList{});
        // Comparing with the condition checks both directions: the line must be there in the
        // failing row and must be missing in the other three.
        QCOMPARE(log().contains(QStringLiteral("[processing] Optional Google Docs export failed error=Google said no")), switchedOn && usable && !succeeds);
        QCOMPARE(log().contains(QStringLiteral("[processing] Exported note to Google Docs: https://docs.example.com/document/d/abc/edit")),
                 switchedOn && usable && succeeds);
    }

    // The recording's file ends early (the disk filled up) while the live transcription heard on:
    // the corrected pass covers what the file holds and the live segments keep the rest.
    void theCorrectedPassKeepsTheLiveEndTheFileLost()
    {
        auto job = makeJob(QStringLiteral("job-short"));
        // Replaces the recording made by makeJob(), as opening for writing empties the file first.
        // The 2 * 16000 * 2 = 64000 bytes after the 44 give the 2.0 seconds seen in the log.
        QFile mic(job->files.micWav());
        QVERIFY(mic.open(QIODevice::WriteOnly));
        mic.write(QByteArray(44 + 2 * 16000 * 2, '\0')); // two seconds
        mic.close();
        // What the corrected pass will return, ending at 1.9 and so within the two seconds.
        // Setting it after makeJob() works because the list is read during the run.
        m_mic = {seg(Speaker::you, "Corrected start.", 0.2, 1.9)};
        // The first live segment ends at 1.9, inside the recording, and gives way to the corrected
        // one. The second starts at 2.4, after the end at 2.0, and is the only copy of those
        // words, so it is kept.
        job->initialMicSegments = {seg(Speaker::you, "Live start.", 0.2, 1.9), seg(Speaker::you, "Live lost end.", 2.4, 5.0)};
        job->captureFailure = Error(QStringLiteral("Test"), 4, QStringLiteral("No space left on device"));
        const JobRun outcome = run(job);
        // Put back before the checks, because a failed check leaves the slot at once and the later
        // slots would then get the wrong segments.
        m_mic = {seg(Speaker::you, "Can everyone hear me?", 1, 2)};
        QVERIFY(outcome.result && outcome.result->hasValue());
        const QString note = readAll(outcome.result->value());
        QVERIFY2(note.contains(QStringLiteral("Corrected start.")) && note.contains(QStringLiteral("Live lost end.")), qPrintable(note));
        QVERIFY2(!note.contains(QStringLiteral("Live start.")), qPrintable(note));
        // The 2 is the length of the combined list, one corrected and one live segment, since only
        // one live segment lies past the end.
        QVERIFY(log().contains(QStringLiteral("[processing] Kept live segments past the end of the recording path=job-short-mic.wav recordedSeconds=2.0 segments=2")));
    }

    // All rows are for a recording of 10 seconds, with corrected segments a from 0 to 4 and b from
    // 4 to 9.6 except in the last row.
    void liveSegmentsPastTheRecording_data()
    {
        QTest::addColumn<QVector<TranscriptSegment>>("corrected");
        QTest::addColumn<QVector<TranscriptSegment>>("live");
        QTest::addColumn<QStringList>("expected");
        const auto a = seg(Speaker::other, "a", 0, 4);
        const auto b = seg(Speaker::other, "b", 4, 9.6);
        // The live segment ends at 10.8, only 0.8 past the end, and that is not enough to replace
        // the corrected text.
        QTest::newRow("the file holds everything") << QVector{a, b} << QVector{seg(Speaker::other, "live", 0, 10.8)} << QStringList{"a", "b"};
        // x lies wholly inside the recording and is dropped; tail starts right at the end, at 10,
        // and is added after b.
        QTest::newRow("the end is only live") << QVector{a, b} << QVector{seg(Speaker::other, "x", 0, 4), seg(Speaker::other, "tail", 10, 14)}
                                             << QStringList{"a", "b", "tail"};
        // The live sentence runs from 5 to 13. It overlaps b, which is therefore removed, while a
        // is already over at 4 and stays.
        QTest::newRow("a live sentence across the end wins over its cut copy")
            << QVector{a, b} << QVector{seg(Speaker::other, "whole", 5, 13)} << QStringList{"a", "whole"};
        QTest::newRow("no corrected segments") << QVector<TranscriptSegment>{} << QVector{seg(Speaker::other, "tail", 10, 14)} << QStringList{"tail"};
    }

    // Compares the texts as a list, so the order of the segments counts as well as which ones are
    // kept.
    void liveSegmentsPastTheRecording()
    {
        QFETCH(QVector<TranscriptSegment>, corrected);
        QFETCH(QVector<TranscriptSegment>, live);
        QFETCH(QStringList, expected);
        QStringList texts;
        for (const TranscriptSegment& segment : withLiveSegmentsPastRecording(corrected, live, 10.0)) texts.append(segment.text);
        QCOMPARE(texts, expected);
    }

    // The fault is a key that the slot below turns into a broken service or setting, so a new row
    // needs a branch there. Both texts may be shortened: the failure is compared with the start of
    // the error, and the log line is looked for anywhere in the log.
    void jobFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("failure"); // empty: the job succeeds
        QTest::addColumn<QString>("logLine");
        QTest::newRow("mic pass fails, live segments kept") << "mic fails with live" << ""
                                                           << "Corrected mic pass failed; keeping live transcript error=engine exploded";
        QTest::newRow("mic pass fails, nothing live") << "mic fails" << "Microphone transcription failed: engine exploded" << "";
        QTest::newRow("system pass fails, nothing live") << "system fails" << "System audio transcription failed: engine exploded" << "";
        QTest::newRow("no engine, no live segments") << "no service" << "Transcription engine failed: No Parakeet model is loaded for transcription." << "";
        QTest::newRow("diarization fails") << "diarization fails" << ""
                                           << "Anonymous speaker attribution failed; keeping generic Other labels error=no models";
        QTest::newRow("levels fail") << "levels fail" << "" << "Audio-backed echo suppression unavailable; using transcript matching error=unreadable";
        // Only the fixed beginning is given, as the rest depends on the error met while writing.
        QTest::newRow("no note can be written") << "notes unwritable" << "Note export failed: " << "";
        QTest::newRow("recording cut short") << "capture failed" << "" << "Retained WAV recordings because a step failed steps=Recording ";
    }

    // Runs one job with one fault. A step the job can do without costs only quality: the job
    // succeeds and the log tells what was used instead. A side with neither a transcription nor
    // live segments, or a note that cannot be written, fails the job. The recording must outlast
    // both outcomes.
    void jobFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, failure);
        QFETCH(QString, logLine);
        testing::TempHome home;
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue());
        auto job = makeJob(QStringLiteral("job-fault"));
        // Switched on here so that the diarization row reaches its fault whatever the default is.
        job->config.anonymousSpeakerAttributionEnabled = true;
        // Deletion is asked for, so recordings that are still there afterwards were kept because
        // of the fault and not because of the setting.
        job->config.deleteRecordingsAfterProcessing = true;
        const Error exploded(QStringLiteral("Test"), 1, QStringLiteral("engine exploded"));
        // Builds a transcription that fails for one side and gives a short segment for the other,
        // so the error can only come from the chosen side. Both values are captured by copy, as
        // the returned function lives on after this call.
        auto failFor = [exploded](Speaker failing) {
            return [exploded, failing](std::shared_ptr<WhisperTranscribing>, QString, Speaker speaker, bool,
                                       JobServices::SegmentsCallback) -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
                if (speaker == failing) co_return exploded;
                co_return QVector<TranscriptSegment>{seg(speaker, "fine", 0, 1)};
            };
        };
        if (fault == QLatin1String("mic fails with live")) {
            job->services.transcribeFile = failFor(Speaker::you);
            // The one live segment is the whole difference from the next case: with it the job
            // goes on, without it the job fails.
            job->initialMicSegments = {seg(Speaker::you, "heard live", 0, 1)};
        } else if (fault == QLatin1String("mic fails")) {
            job->services.transcribeFile = failFor(Speaker::you);
        } else if (fault == QLatin1String("system fails")) {
            job->services.transcribeFile = failFor(Speaker::other);
        } else if (fault == QLatin1String("no service")) {
            job->services.transcribeFile = {};
            // A live segment for the microphone alone does not save the job, because the system
            // side has nothing to fall back on.
            job->initialMicSegments = {seg(Speaker::you, "only the mic", 0, 1)};
        } else if (fault == QLatin1String("diarization fails")) {
            job->services.diarize = [](QVector<TranscriptSegment>, QString, JobServices::Progress) -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
                co_return Error(QStringLiteral("Test"), 2, QStringLiteral("no models"));
            };
        } else if (fault == QLatin1String("levels fail")) {
            job->services.rmsLevels = [](QVector<TranscriptSegment>, QString) -> QCoro::Task<Result<QVector<float>>> {
                co_return Error(QStringLiteral("Test"), 3, QStringLiteral("unreadable"));
            };
        } else if (fault == QLatin1String("notes unwritable")) {
            QVERIFY(QDir(StorageFolder::standard().notes()).removeRecursively());
            // The file is closed at the end of this branch but stays on disk, so it still blocks
            // the folder when the job runs.
            QFile blocker(StorageFolder::standard().notes());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else if (fault == QLatin1String("capture failed")) {
            // All later steps work and a note is made; the incomplete recording alone is reason
            // enough to keep the files.
            job->captureFailure = Error(QStringLiteral("Test"), 4, QStringLiteral("No space left on device"));
        }
        if (fault == QLatin1String("no service")) {
            job->transcriptionService.reset();
        }

        const JobRun outcome = run(job);
        QCOMPARE(outcome.finishes, 1);
        QVERIFY(outcome.result);
        if (failure.isEmpty()) {
            // The error is read only when there is no value. The macro may build its message even
            // when the check passes, so the message has to be valid in both cases.
            QVERIFY2(outcome.result->hasValue(), qPrintable(outcome.result->hasValue() ? QString() : outcome.result->error().description()));
            // A step failed, so the recordings stay although the settings ask to delete them.
            QVERIFY(QFile::exists(job->files.micWav()) && QFile::exists(job->files.systemWav()));
            QVERIFY(log().contains(QStringLiteral("[processing] Retained WAV recordings because a step failed steps=")));
        } else {
            QVERIFY(!outcome.result->hasValue());
            QVERIFY2(outcome.result->error().description().startsWith(failure), qPrintable(outcome.result->error().description()));
            // A failed job never deletes the recordings.
            QVERIFY(QFile::exists(job->files.micWav()));
        }
        // Rows without a line are those where the job fails, and there the error text checked
        // above already tells the cause.
        if (!logLine.isEmpty()) {
            QVERIFY2(log().contains(logLine), qPrintable(logLine));
        }
    }
};

// Starts a QCoreApplication without a window system, which gives waitFor() an event loop to run.
// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(PostCallTest)
#include "test_post_call_pipeline.moc"
