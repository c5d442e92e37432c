/*
 * Turns a growing transcript into a structured note by sending batches of turns to an agent and
 * applying the patches it returns. start() settles where the note goes, updateTurns() stores the
 * transcript and arms an update, and runStructureTurn() takes one batch through prompt, patch and
 * rendering. m_state is the note itself, and m_lastSentEndTime marks how far the agent has read.
 * Late work is recognised by two numbers, a generation for update callbacks and a turn number for
 * answers. finalize() overrides a waiting turn, does the last agent work and writes the local
 * note.
 */
#include "notes/live/agent_live_notes_session.h"

#include "base/artifact_naming.h"
#include "base/atomic_file.h"
#include "base/file_system_error.h"
#include "base/graphemes.h"
#include "base/logger.h"
#include "notes/agent/agent_cli_error.h"
#include "notes/live_note_markdown_renderer.h"
#include "notes/one_shot_note.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace kelvra {
namespace {

// Absorbs tiny shifts in a turn's end time between two transcripts. With 12.50 as the last sent
// end, a turn now ending at 12.505 still counts as sent, while one ending at 12.52 is new.
constexpr double sentEndTimeTolerance = 0.01;

// The live and final notes' folder is made again when it went missing.
Status<> writeAtomically(const QString& path, const QString& text)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists, so this fails only when there is no
    // folder to write into.
    if (!QDir().mkpath(folder)) return FileSystemError(FileSystemError::Kind::createFolder, folder, QString());
    if (auto written = AtomicFile::writeUtf8(path, text); !written) return written.error();
    return Ok{};
}

} // namespace

// The timer and the runner must not be null, as they are used without a check; documents,
// reconQueue and onPresentation may be. m_settings is declared first and therefore initialised
// first, which lets m_destinationURL and m_state read from it.
AgentLiveNotesSession::AgentLiveNotesSession(LiveNotesSessionSettings settings, std::shared_ptr<AgentLiveNotesRunning> runner,
                                             std::shared_ptr<LiveNoteDocuments> documents, std::shared_ptr<ReconQueue> reconQueue,
                                             std::function<void(const LiveNotesPresentation&)> onPresentation, std::unique_ptr<UpdateTimer> timer,
                                             QObject* parent)
    : QObject(parent),
      m_settings(std::move(settings)),
      m_runner(std::move(runner)),
      m_documents(std::move(documents)),
      m_reconQueue(std::move(reconQueue)),
      m_onPresentation(std::move(onPresentation)),
      m_timer(std::move(timer)),
      m_destinationURL(m_settings.fallbackPath),
      m_state{m_settings.meetingTitle, {}}
{
}

AgentLiveNotesSession::~AgentLiveNotesSession()
{
    m_timer->stop();
}

void AgentLiveNotesSession::log(const QString& message) { KelvraLogger::log(QStringLiteral("live-notes"), message); }

// An answer that arrived but holds no usable patch or note is reported like an empty one, under
// the name of the configured backend.
Error AgentLiveNotesSession::undecodableAnswer() const { return AgentCLIError::emptyResponse(m_settings.backend); }

Status<> AgentLiveNotesSession::writeInitialNote() const
{
    // Does not touch m_lastRenderedState, so the first render() writes even if the note has not
    // changed since.
    return writeAtomically(m_settings.fallbackPath, LiveNoteMarkdownRenderer::render(LiveNoteState{m_settings.meetingTitle, {}}));
}

void AgentLiveNotesSession::present(const QString& status, bool isUpdating, std::optional<QString> error)
{
    const LiveNotesPresentation presentation{m_destination, m_destinationURL, status, isUpdating, std::move(error)};
    // Stored before the callback runs, so an observer that asks lastPresentation() from inside it
    // gets the new value. The callback receives the local copy, which a nested present() cannot
    // replace.
    m_lastPresentation = presentation;
    if (m_onPresentation) m_onPresentation(presentation);
}

// Start ---------------------------------------------------------------------------------------

QCoro::Task<> AgentLiveNotesSession::start()
{
    if (m_stopped) co_return;
    if (m_settings.mode == LiveNotesMode::oneShot) {
        // Ready, but with no update armed: in this mode updateTurns() only stores the transcript
        // for finalize().
        m_sessionReady = true;
        present(QStringLiteral("Notes will be generated after the meeting"), false);
        co_return;
    }
    present(QStringLiteral("Starting live notes\u2026"), true);
    if (!m_documents) {
        m_destination = LiveNotesPresentation::Kind::localMarkdown;
        m_destinationURL = m_settings.fallbackPath;
        present(QStringLiteral("Live notes saved locally"), false);
    } else {
        QPointer<AgentLiveNotesSession> self(this);
        const std::shared_ptr<LiveNoteDocuments> documents = m_documents;
        const Result<LiveNoteDocuments::Created> created = co_await documents->createDocument(m_settings.genericTitle);
        // self has to be tested first, because m_stopped is itself a member of the object that may
        // be gone. The same order holds after the other awaits.
        if (!self || m_stopped) co_return;
        if (created) {
            m_docId = created->id;
            m_destination = LiveNotesPresentation::Kind::googleDoc;
            m_destinationURL = created->url;
            // m_lastRenderedState stays empty whether this succeeds or not, so the first structure
            // turn renders the whole note again and makes up for a failure here.
            const Status<> rendered = co_await documents->render(m_state, created->id); // a failure here is only logged
            if (!self || m_stopped) co_return;
            if (!rendered) log(QStringLiteral("Initial Google Doc render failed: ") + rendered.error().description());
            present(QStringLiteral("Collaborative Google Doc ready"), false);
        } else {
            // A failed creation does not end the session. From here on render() and
            // currentDocumentText() use the local file.
            m_docId.reset();
            m_destination = LiveNotesPresentation::Kind::localMarkdown;
            m_destinationURL = m_settings.fallbackPath;
            present(QStringLiteral("Google Doc unavailable \u2014 writing notes locally"), false, created.error().description());
            log(QStringLiteral("Google Doc creation failed: ") + created.error().description());
        }
    }
    // Set last, since scheduling is refused until then. Turns that arrived while the document was
    // being made were only stored; the call below picks them up without the usual delay.
    m_sessionReady = true;
    scheduleUpdateIfNeeded(true);
}

// Scheduling ----------------------------------------------------------------------------------

void AgentLiveNotesSession::updateTurns(QVector<TranscriptTurn> turns)
{
    if (m_stopped) return;
    // Replaces the list instead of appending to it, so the caller has to pass the complete
    // transcript each time. What is new is worked out from the end times.
    m_latestTurns = std::move(turns);
    if (m_settings.mode == LiveNotesMode::live) scheduleUpdateIfNeeded(false);
}

QVector<TranscriptTurn> AgentLiveNotesSession::unsentTurns() const
{
    QVector<TranscriptTurn> unsent;
    for (const TranscriptTurn& turn : m_latestTurns) {
        // Compares with the last sent end time and not with a count of turns, so the list may be
        // rebuilt or regrouped between two calls.
        if (turn.endTime > m_lastSentEndTime + sentEndTimeTolerance) unsent.append(turn);
    }
    return unsent;
}

bool AgentLiveNotesSession::hasUnsentTurns() const
{
    // The same test as in unsentTurns(), without copying the turns. Both have to change together,
    // or updates would be armed for empty batches or not armed for new turns.
    return std::any_of(m_latestTurns.cbegin(), m_latestTurns.cend(),
                       [this](const TranscriptTurn& turn) { return turn.endTime > m_lastSentEndTime + sentEndTimeTolerance; });
}

void AgentLiveNotesSession::scheduleUpdateIfNeeded(bool immediate)
{
    // An armed update is not moved by later turns. With the default delay, turns arriving at 0 s
    // and 60 s both go out at 90 s, so steady talk cannot push the update back forever.
    if (m_stopped || !m_sessionReady || m_updateArmed) return;
    if (!hasUnsentTurns()) return;
    m_updateArmed = true;
    // Each arming gets its own number, which the callback carries, so that onUpdateDue() can tell
    // it from an update that has since been disarmed.
    const int generation = ++m_updateGeneration;
    QPointer<AgentLiveNotesSession> self(this);
    if (immediate) {
        // Goes through the event loop instead of calling directly, so the caller finishes its own
        // work before the turn starts.
        QTimer::singleShot(0, this, [this, generation] { onUpdateDue(generation); });
    } else {
        m_timer->start(m_settings.updateDelay, [self, generation] {
            if (self) self->onUpdateDue(generation);
        });
    }
}

void AgentLiveNotesSession::onUpdateDue(int generation)
{
    // Drops a callback whose update was disarmed or has already been started.
    if (m_stopped || !m_updateArmed || generation != m_updateGeneration) return;
    if (isTurnRunning()) {
        // Never two turns at once: this one runs as soon as the running one ends.
        m_updateDueWhileRunning = true;
        return;
    }
    // Not awaited: the turn goes on by itself after this returns and reports its end through
    // endTurn().
    runStructureTurn(UpdateReason::scheduled);
}

void AgentLiveNotesSession::disarmUpdate()
{
    m_updateArmed = false;
    m_updateDueWhileRunning = false;
    // Stopping the timer does not reach a zero-delay callback that is already queued; the new
    // generation makes that one harmless.
    ++m_updateGeneration;
    m_timer->stop();
}

void AgentLiveNotesSession::endTurn(int turn)
{
    // A superseded turn that ends late must not clear the number of the turn that replaced it.
    if (m_runningTurn != turn) return;
    // Cleared before the signal, so a slot connected to turnEnded() already sees isTurnRunning()
    // as false.
    m_runningTurn = 0;
    Q_EMIT turnEnded();
    if (m_updateDueWhileRunning && !m_stopped) {
        m_updateDueWhileRunning = false;
        // Keeps the current generation, because this is the same armed update tried again. A
        // disarmUpdate() before the callback runs still cancels it.
        const int generation = m_updateGeneration;
        QTimer::singleShot(0, this, [this, generation] { onUpdateDue(generation); });
    }
}

// Structure turn ------------------------------------------------------------------------------

QCoro::Task<> AgentLiveNotesSession::runStructureTurn(UpdateReason reason)
{
    // The armed update is the one running now.
    m_updateArmed = false;
    m_updateDueWhileRunning = false;
    if (m_stopped || !m_sessionReady) co_return;
    // Turn numbers are not reused, so an old turn cannot take a newer one for itself when it
    // compares numbers after an await.
    const int turn = ++m_turnCounter;
    m_runningTurn = turn;
    QPointer<AgentLiveNotesSession> self(this);
    // After every await: gone, stopped, or superseded by the final turn means this turn's work is dropped.
    const auto dropped = [&self, turn] { return !self || self->m_stopped || self->m_runningTurn != turn; };

    // Taking the links empties the queue, so they are held in m_pendingResolvedLinks until a patch
    // has been applied. A failed turn leaves them there for the next one.
    const QVector<ResolvedLink> drained = m_reconQueue ? m_reconQueue->takeResolved() : QVector<ResolvedLink>{};
    if (!drained.isEmpty()) {
        m_pendingResolvedLinks += drained;
        log(QStringLiteral("recon: drained %1 link(s); pool=%2").arg(drained.size()).arg(m_pendingResolvedLinks.size()));
    }
    const QVector<TranscriptTurn> batch = boundedBatch(unsentTurns(), batchCharacterLimit);
    // Links alone are reason enough for a turn, since the agent can attach them to content that is
    // already in the note.
    if (batch.isEmpty() && m_pendingResolvedLinks.isEmpty()) {
        endTurn(turn);
        co_return;
    }
    qsizetype characters = 0;
    for (const TranscriptTurn& t : batch) characters += Graphemes::count(t.text);
    const bool small = characters < smallBatchCharacters;
    // With 239 characters and no links a scheduled turn waits for another full delay; with 240 it
    // goes ahead. The final turn skips this test, as no later update would pick up its material.
    if (reason == UpdateReason::scheduled && small && m_pendingResolvedLinks.isEmpty()) {
        endTurn(turn);
        scheduleUpdateIfNeeded(false); // short material waits for more
        co_return;
    }

    present(QStringLiteral("Updating live notes\u2026"), true);
    const QString readback = co_await currentDocumentText();
    if (dropped()) co_return;
    // Built after the read-back, so the prompt shows what the document holds now, edits by people
    // included. It counts as the first turn until an answer has been decoded, so a failed first
    // attempt is repeated as a first turn.
    const QString prompt = structurePrompt(m_state, readback, m_pendingResolvedLinks, batch, !m_startedStructureTurn);
    const std::shared_ptr<AgentLiveNotesRunning> runner = m_runner;
    const Result<QString> output = co_await runner->run(prompt, std::nullopt, true);
    if (dropped()) co_return;

    std::optional<Error> failure;
    // Two ways to fail: the run gave an error, or it gave text that is not a patch. Either way the
    // note, the links and the sent mark stay unchanged, and the same turns are sent again.
    const std::optional<NotePatch> patch = output ? NotePatch::decode(output.value()) : std::nullopt;
    if (!output) {
        failure = output.error();
    } else if (!patch) {
        failure = undecodableAnswer();
    } else {
        m_startedStructureTurn = true;
        apply(*patch);
        // The pool was last filled at the start of this turn, so only links that the agent has
        // been shown are cleared.
        m_pendingResolvedLinks.clear();
        if (!patch->reconRequests.isEmpty()) {
            QStringList entities;
            for (const ReconRequest& request : patch->reconRequests) entities.append(request.entity);
            log(QStringLiteral("recon: enqueued %1 request(s): %2").arg(patch->reconRequests.size()).arg(entities.join(QStringLiteral("; "))));
            if (m_reconQueue) m_reconQueue->enqueue(patch->reconRequests);
        }
        // Moved before rendering, because the batch is already part of m_state. If rendering
        // fails, the turns are not sent twice; the next render() writes the changes they brought.
        // A batch with turns ending at 40.0 and 55.2 moves the mark to 55.2.
        for (const TranscriptTurn& t : batch) m_lastSentEndTime = std::max(m_lastSentEndTime, t.endTime);
        const Status<> rendered = co_await render();
        if (dropped()) co_return;
        if (!rendered) failure = rendered.error();
    }

    if (failure) {
        present(QStringLiteral("Live-note update delayed; transcript is safe"), false, failure->description());
        log(QStringLiteral("Structure turn failed: ") + failure->description());
        endTurn(turn);
        // Tries again after the normal delay, and only when unsent turns remain. If just the
        // rendering failed and nothing new was said, nothing is armed until more transcript
        // arrives.
        if (reason == UpdateReason::scheduled) scheduleUpdateIfNeeded(false);
        co_return;
    }
    present(m_destination == LiveNotesPresentation::Kind::googleDoc ? QStringLiteral("Google Doc updated") : QStringLiteral("Local live notes updated"),
            false);
    // Ended before the next update is scheduled, so that one does not find this turn still
    // running. What did not fit into the batch follows at once, unless an update was already armed
    // during the turn; then it goes out with that one.
    endTurn(turn);
    // The final turn is followed by the polish, not by more updates.
    if (reason == UpdateReason::scheduled) scheduleUpdateIfNeeded(hasUnsentTurns());
}

void AgentLiveNotesSession::apply(const NotePatch& patch)
{
    // A patch without a title leaves both titles alone. m_generatedTitle is kept apart from the
    // note's title because its presence decides whether the document is renamed and how the final
    // file is named.
    if (patch.title) {
        m_generatedTitle = ArtifactNaming::generatedNoteTitle(patch.title, m_settings.meetingTitle);
        m_state.title = ArtifactNaming::generatedNoteTitle(patch.title, m_state.title);
    }
    // Applied in the order given, so a later operation can refer to content that an earlier one in
    // the same patch has added.
    for (const NotePatchOp& op : patch.ops) m_state.apply(op);
}

QCoro::Task<Status<>> AgentLiveNotesSession::render()
{
    // A patch that changed nothing costs no file write and no call to the document service.
    if (m_lastRenderedState == m_state) co_return Ok{};
    // A copy, so that what is recorded as rendered below is exactly what was sent, even if m_state
    // changes during the awaits.
    const LiveNoteState state = m_state;
    if (m_destination == LiveNotesPresentation::Kind::localMarkdown) {
        const Status<> written = writeAtomically(m_settings.fallbackPath, LiveNoteMarkdownRenderer::render(state));
        if (!written) co_return written;
    } else if (m_documents && m_docId) {
        QPointer<AgentLiveNotesSession> self(this);
        const std::shared_ptr<LiveNoteDocuments> documents = m_documents;
        const QString docId = *m_docId;
        // Renames only for a title from the agent, and only when it differs from the last one
        // rendered. A failure returns before m_lastRenderedState is set, so the next render()
        // tries both the rename and the content again.
        if (m_generatedTitle && (!m_lastRenderedState || m_lastRenderedState->title != state.title)) {
            const Status<> renamed = co_await documents->renameDocument(docId, *m_generatedTitle);
            if (!renamed) co_return renamed;
            if (!self) co_return Ok{};
        }
        const Status<> rendered = co_await documents->render(state, docId);
        if (!rendered) co_return rendered;
        if (!self) co_return Ok{};
    }
    m_lastRenderedState = state;
    co_return Ok{};
}

QCoro::Task<QString> AgentLiveNotesSession::currentDocumentText()
{
    if (m_destination == LiveNotesPresentation::Kind::localMarkdown) {
        QFile file(m_settings.fallbackPath);
        // An unreadable file or document gives an empty read-back instead of an error; the turn
        // goes on from the outline alone.
        co_return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    if (!m_documents || !m_docId) co_return QString();
    const std::shared_ptr<LiveNoteDocuments> documents = m_documents;
    const Result<QString> text = co_await documents->readPlainText(*m_docId);
    co_return text ? text.value() : QString();
}

// Finishing -----------------------------------------------------------------------------------

std::optional<QString> AgentLiveNotesSession::writeLocalNote()
{
    // Built from m_state and the stored turns, not from the document, so it needs neither the
    // agent nor the document service. An empty transcript leaves out the heading too.
    QString text = LiveNoteMarkdownRenderer::render(m_state);
    const QString transcript = transcriptMarkdown(m_latestTurns);
    if (!transcript.isEmpty()) text += QStringLiteral("\n## Transcript\n\n") + transcript + QStringLiteral("\n");
    const QFileInfo defaultNote(m_settings.notePath);
    QString path = m_settings.notePath;
    // The file is named after a generated title if there is one, otherwise notePath is used as it
    // is. Both lie in the same folder.
    if (m_generatedTitle) {
        const QString folder = defaultNote.absolutePath();
        path = folder + QLatin1Char('/') + ArtifactNaming::generatedNoteFileBaseName(m_generatedTitle, defaultNote.completeBaseName(), folder) +
               QStringLiteral(".md");
    }
    const Status<> written = writeAtomically(path, text);
    if (!written) {
        log(QStringLiteral("Local note write failed: ") + written.error().description());
        return std::nullopt;
    }
    return path;
}

QCoro::Task<std::optional<QString>> AgentLiveNotesSession::finalize(QVector<TranscriptTurn> finalTurns)
{
    // A second call, or one after cancel(), returns here without writing.
    if (m_stopped) co_return std::nullopt;
    m_latestTurns = std::move(finalTurns);
    // Comes before the running turn is ended: it clears m_updateDueWhileRunning, so endTurn() does
    // not queue another update.
    disarmUpdate();
    // A scheduled turn still waiting for the agent is superseded: its answer is dropped and its
    // turns are sent again by the final turn.
    if (isTurnRunning()) endTurn(m_runningTurn);
    QPointer<AgentLiveNotesSession> self(this);
    // What the note is finished with stays alive even if the session goes away meanwhile.
    const std::shared_ptr<ReconQueue> reconQueue = m_reconQueue;

    if (m_settings.mode == LiveNotesMode::oneShot) {
        const std::optional<QString> path = co_await runOneShot();
        // Uses the local pointer, as the session may have been destroyed while the note was being
        // built.
        if (reconQueue) reconQueue->cancel();
        if (self) m_stopped = true;
        co_return path;
    }

    // start() has not got as far as settling a destination. The agent is left out, and the local
    // note is still written below.
    if (!m_sessionReady) {
        present(QStringLiteral("Final note ready; live agent was unavailable"), false,
                QStringLiteral("Install and authenticate the selected Agent CLI to enable collaborative notes."));
    } else {
        present(QStringLiteral("Polishing the collaborative note\u2026"), true);
        // Awaited, unlike a scheduled turn, so the polish works on a note that already includes
        // this batch. A failed turn does not prevent the polish.
        co_await runStructureTurn(UpdateReason::final);
        if (!self) co_return std::nullopt;
        if (!m_stopped) {
            std::optional<Error> failure;
            const QString readback = co_await currentDocumentText();
            if (!self) co_return std::nullopt;
            const std::shared_ptr<AgentLiveNotesRunning> runner = m_runner;
            const Result<QString> output = co_await runner->run(finalizePrompt(m_state, readback, m_pendingResolvedLinks), std::nullopt, true);
            if (!self) co_return std::nullopt;
            if (!output) {
                failure = output.error();
            } else if (!m_stopped) {
                m_startedStructureTurn = true;
                // Its link requests come too late; an answer without a patch is no failure here.
                if (const std::optional<NotePatch> patch = NotePatch::decode(output.value())) {
                    apply(*patch);
                    m_pendingResolvedLinks.clear();
                }
                // Runs even without a patch, because the final turn may have changed the note and
                // then failed to render it. If that rendering worked, nothing is left to do here.
                const Status<> rendered = co_await render();
                if (!self) co_return std::nullopt;
                if (!rendered) failure = rendered.error();
            }
            if (failure) {
                present(QStringLiteral("Final transcript saved; collaborative cleanup failed"), false, failure->description());
                log(QStringLiteral("Final cleanup failed: ") + failure->description());
            } else {
                present(QStringLiteral("Collaborative notes finalized"), false);
            }
        }
    }
    if (reconQueue) reconQueue->cancel();
    // Reached after a failed polish as well, so the transcript is saved whatever the agent did.
    const std::optional<QString> path = writeLocalNote();
    m_stopped = true;
    co_return path;
}

QCoro::Task<std::optional<QString>> AgentLiveNotesSession::runOneShot()
{
    QPointer<AgentLiveNotesSession> self(this);
    present(QStringLiteral("Generating notes\u2026"), true);
    const QString transcript = transcriptMarkdown(m_latestTurns);
    // Without a transcript the agent is not asked at all; the local note then has just its title
    // and any sections already in the state.
    if (transcript.isEmpty()) {
        present(QStringLiteral("No transcript to summarize"), false);
        co_return writeLocalNote();
    }
    const std::shared_ptr<AgentLiveNotesRunning> runner = m_runner;
    const Result<QString> output = co_await runner->run(OneShotNote::prompt(m_settings.meetingTitle, transcript), std::nullopt, true);
    if (!self) co_return std::nullopt;
    std::optional<OneShotNote> note;
    std::optional<Error> failure;
    // Separates a failed run from an answer that cannot be decoded. Neither touches m_state, so
    // the local note is still written from the old state, with the transcript below it.
    if (!output) {
        failure = output.error();
    } else if (note = OneShotNote::decode(output.value()); !note) {
        failure = undecodableAnswer();
    }
    if (failure) {
        m_destination = LiveNotesPresentation::Kind::localMarkdown;
        present(QStringLiteral("Notes generation failed; transcript saved locally"), false, failure->description());
        log(QStringLiteral("one-shot build failed: ") + failure->description());
    } else {
        // A blank title counts as none, and the meeting title stays in use.
        if (note->title && !note->title->trimmed().isEmpty()) {
            m_generatedTitle = ArtifactNaming::generatedNoteTitle(note->title->trimmed(), m_settings.meetingTitle);
        }
        m_state = LiveNoteState{m_generatedTitle.value_or(m_settings.meetingTitle), note->sections};
        if (!note->reconRequests.isEmpty() && m_reconQueue) {
            present(QStringLiteral("Finding relevant links\u2026"), true);
            log(QStringLiteral("one-shot recon: %1 request(s)").arg(note->reconRequests.size()));
            const std::shared_ptr<ReconQueue> reconQueue = m_reconQueue;
            // Suspends until the queue is done with the requests. Links are looked up before the
            // document is created, so its first rendering can already include them.
            m_pendingResolvedLinks = co_await reconQueue->enqueueAndWait(note->reconRequests);
            if (!self) co_return std::nullopt;
        }
        if (!m_pendingResolvedLinks.isEmpty()) {
            const Result<QString> placed =
                co_await runner->run(structurePrompt(m_state, QString(), m_pendingResolvedLinks, {}, false), std::nullopt, true);
            if (!self) co_return std::nullopt;
            if (placed) {
                if (const std::optional<NotePatch> patch = NotePatch::decode(placed.value())) apply(*patch);
            }
            m_pendingResolvedLinks.clear();
        }
        if (m_documents) {
            const std::shared_ptr<LiveNoteDocuments> documents = m_documents;
            // Created only now, when the title is known, so no rename follows as it does for a
            // live document.
            const Result<LiveNoteDocuments::Created> created = co_await documents->createDocument(m_generatedTitle.value_or(m_settings.meetingTitle));
            if (!self) co_return std::nullopt;
            std::optional<Error> docFailure;
            if (created) {
                m_docId = created->id;
                m_destination = LiveNotesPresentation::Kind::googleDoc;
                m_destinationURL = created->url;
                const Status<> rendered = co_await documents->render(m_state, created->id);
                if (!self) co_return std::nullopt;
                // A document that was created but could not be filled counts as a failure too, and
                // the result falls back to the local file.
                if (!rendered) docFailure = rendered.error();
            } else {
                docFailure = created.error();
            }
            if (docFailure) {
                m_destination = LiveNotesPresentation::Kind::localMarkdown;
                log(QStringLiteral("one-shot Google Doc failed: ") + docFailure->description());
            }
        } else {
            m_destination = LiveNotesPresentation::Kind::localMarkdown;
        }
        present(m_destination == LiveNotesPresentation::Kind::localMarkdown ? QStringLiteral("Notes saved locally") : QStringLiteral("Notes ready"),
                false);
    }
    const std::optional<QString> path = writeLocalNote();
    // The file name may come from the generated title, so the path is known only after writing. If
    // writing failed, the earlier destination stays.
    if (m_destination == LiveNotesPresentation::Kind::localMarkdown && path) m_destinationURL = *path;
    co_return path;
}

void AgentLiveNotesSession::cancel()
{
    m_stopped = true;
    disarmUpdate();
    // No turn has the number 0, so one still waiting for its answer finds a mismatch and drops it.
    m_runningTurn = 0;
    if (m_reconQueue) m_reconQueue->cancel();
}

} // namespace kelvra
