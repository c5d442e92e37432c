#pragma once

#include "base/result.h"
#include "notes/live/agent_live_notes_runner.h"
#include "notes/live/live_note_documents.h"
#include "notes/live/live_notes_presentation.h"
#include "notes/live/note_patch.h"
#include "notes/live/recon_queue.h"
#include "notes/live/resolved_link.h"
#include "notes/live/update_timer.h"
#include "notes/live_note_state.h"
#include "notes/note_settings.h"
#include "transcript/transcript_turn.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace kelvra {

// What one recording's live notes are made with.
struct LiveNotesSessionSettings {
    QString meetingTitle;  // the recording's title
    QString genericTitle;  // the artifact base name: the first title of a live Google Doc
    QDateTime startTime;
    QString fallbackPath;  // the local live-notes file, <base>-live.md
    QString notePath;      // the default final note, <base>.md in the same folder
    std::chrono::milliseconds updateDelay{std::chrono::seconds(90)};
    LiveNotesMode mode = LiveNotesMode::live;
    // Named in the error when an answer cannot be decoded (the runner does not say which tool it ran).
    AgentCLIBackend backend = AgentCLIBackend::codex;
};

// Keeps one recording's structured note up to date while it is recorded, and finishes the final
// note from it after the call.
//
// The coordinator hands it the growing list of display turns (updateTurns). New transcript arms one
// update, 90 s later; the update sends the unsent turns (at most 7,000 characters, see
// boundedBatch) with an outline of the note, what the document shows now and the verified links
// waiting to be placed, to the agent, which answers with a patch. The patch is applied to the note
// and the note rendered into its destination: a Google Doc, or the local Markdown file when no
// document could be made. Fewer than 240 new characters wait for more. finalize() runs one last
// turn and a polishing turn and writes the local note (note outline plus the whole transcript).
// In one-shot mode nothing happens while recording and finalize() builds the note in one go.
//
// An actor on the main thread: its state changes only between awaits, and `stopped` is checked
// again after every await. At most one update is armed; a turn never runs beside another (an
// update that falls due while a turn runs waits for it, and finalize() supersedes a running
// turn, whose answer is then dropped). After cancel() or finalize(), nothing is written,
// presented or applied any more. Every await keeps what it uses alive, so the session may be
// destroyed while an agent or the document service is still answering.
class AgentLiveNotesSession : public QObject {
    Q_OBJECT
public:
    enum class UpdateReason { scheduled, final };

    static constexpr qsizetype batchCharacterLimit = 7000;
    static constexpr qsizetype smallBatchCharacters = 240;

    AgentLiveNotesSession(LiveNotesSessionSettings settings, std::shared_ptr<AgentLiveNotesRunning> runner,
                          std::shared_ptr<LiveNoteDocuments> documents, std::shared_ptr<ReconQueue> reconQueue,
                          std::function<void(const LiveNotesPresentation&)> onPresentation,
                          std::unique_ptr<UpdateTimer> timer = std::make_unique<QtUpdateTimer>(), QObject* parent = nullptr);
    ~AgentLiveNotesSession() override;

    // Writes the Markdown of the initial note (the meeting title, no sections) to the fallback
    // file, atomically. The coordinator does this before start(); no session runs without it.
    Status<> writeInitialNote() const;

    // Settles the destination and arms the first update.
    QCoro::Task<> start();
    // The whole transcript so far; in live mode arms an update when it holds something new.
    void updateTurns(QVector<TranscriptTurn> turns);
    // The final turn and the local note; the note's path, or nullopt when it could not be written
    // or the session had already stopped.
    QCoro::Task<std::optional<QString>> finalize(QVector<TranscriptTurn> finalTurns);
    // Stops everything; no note is written and nothing more is presented.
    void cancel();

    // Observers.
    const LiveNoteState& state() const { return m_state; }
    LiveNotesPresentation::Kind destination() const { return m_destination; }
    const QString& destinationURL() const { return m_destinationURL; }
    const std::optional<LiveNotesPresentation>& lastPresentation() const { return m_lastPresentation; }
    bool isStopped() const { return m_stopped; }
    bool isTurnRunning() const { return m_runningTurn != 0; }
    bool isUpdateArmed() const { return m_updateArmed; }
    const LiveNotesSessionSettings& settings() const { return m_settings; }

    // Pure helpers.
    // Speaker name of a turn: "You", else its label, else "Other".
    static QString speakerName(const TranscriptTurn& turn);
    // "[mm:ss] **Name:** text" lines for notes.
    static QString transcriptMarkdown(const QVector<TranscriptTurn>& turns);
    // The leading turns whose cost (characters of text and speaker name, plus 16) fits within
    // `maximumCharacters`; the first turn always goes. Characters are grapheme clusters.
    static QVector<TranscriptTurn> boundedBatch(const QVector<TranscriptTurn>& turns, qsizetype maximumCharacters);
    static QString structurePrompt(const LiveNoteState& state, const QString& documentReadback, const QVector<ResolvedLink>& resolvedLinks,
                                   const QVector<TranscriptTurn>& turns, bool isFirstTurn);
    static QString finalizePrompt(const LiveNoteState& state, const QString& documentReadback, const QVector<ResolvedLink>& resolvedLinks);
    // Compact JSON array of the links (keys sorted), or "(none yet)".
    static QString encodeLinks(const QVector<ResolvedLink>& links);

Q_SIGNALS:
    // A structure turn ended (applied, failed or dropped); for observers such as tests.
    void turnEnded();

private:
    void present(const QString& status, bool isUpdating, std::optional<QString> error = std::nullopt);
    void scheduleUpdateIfNeeded(bool immediate);
    void onUpdateDue(int generation);
    void disarmUpdate();
    bool hasUnsentTurns() const;
    QVector<TranscriptTurn> unsentTurns() const;
    QCoro::Task<> runStructureTurn(UpdateReason reason);
    // Ends the running turn `turn` (when it still is the running one).
    void endTurn(int turn);
    void apply(const NotePatch& patch);
    QCoro::Task<Status<>> render();
    QCoro::Task<QString> currentDocumentText();
    std::optional<QString> writeLocalNote();
    QCoro::Task<std::optional<QString>> runOneShot();
    Error undecodableAnswer() const;
    static void log(const QString& message);

    LiveNotesSessionSettings m_settings;
    std::shared_ptr<AgentLiveNotesRunning> m_runner;
    std::shared_ptr<LiveNoteDocuments> m_documents;
    std::shared_ptr<ReconQueue> m_reconQueue;
    std::function<void(const LiveNotesPresentation&)> m_onPresentation;
    std::unique_ptr<UpdateTimer> m_timer;

    LiveNotesPresentation::Kind m_destination = LiveNotesPresentation::Kind::localMarkdown;
    QString m_destinationURL;
    std::optional<QString> m_docId;
    LiveNoteState m_state;
    std::optional<LiveNoteState> m_lastRenderedState;
    std::optional<QString> m_generatedTitle;
    QVector<ResolvedLink> m_pendingResolvedLinks;
    QVector<TranscriptTurn> m_latestTurns;
    double m_lastSentEndTime = std::numeric_limits<double>::lowest();
    std::optional<LiveNotesPresentation> m_lastPresentation;

    // The armed update: pending on the timer, or due while a turn still runs.
    bool m_updateArmed = false;
    bool m_updateDueWhileRunning = false;
    int m_updateGeneration = 0;
    // The running structure turn (0: none); a newer number supersedes it.
    int m_runningTurn = 0;
    int m_turnCounter = 0;

    bool m_sessionReady = false;
    bool m_startedStructureTurn = false;
    bool m_stopped = false;
};

} // namespace kelvra
