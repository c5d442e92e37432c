/*
 * Turns the application state, settings and theme into the texts, colours and flags an interface
 * shows, and passes the user's actions on to the coordinator. Nearly everything is computed afresh
 * on each call; only the notice text and a one-second timer are kept here. Changes from the
 * sources are merged into one changed signal, which also re-evaluates the timer, while
 * clockChanged covers the texts that move with time alone. The coordinator, its state and
 * settings, and the theme are held by reference and must outlive this object.
 */
#include "ui/models/app_status.h"

#include "app/app_coordinator.h"
#include "base/paths.h"
#include "transcription/engines/transcription_state.h"
#include "ui/presentation/duration_text.h"
#include "ui/presentation/screen_status.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace kelvra {
namespace {

const QString manualRecordingTitle = QStringLiteral("Manual Recording");

// Opens a file or web address with the user's default application.
void openWithSystem(const QString& target)
{
    // The path test comes first because a bare path parsed as a URL has no file scheme, and a
    // Windows drive letter would even be read as a scheme.
    const QUrl url = QDir::isAbsolutePath(target) ? QUrl::fromLocalFile(target) : QUrl(target);
    QDesktopServices::openUrl(url);
}

} // namespace

AppStatus::AppStatus(AppCoordinator& coordinator, Theme& theme, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_state(coordinator.appState()), m_settings(coordinator.settings()), m_theme(theme)
{
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &AppStatus::clockChanged);
    connect(&m_state, &AppState::changed, this, &AppStatus::changed);
    connect(&m_settings, &SettingsStore::configChanged, this, &AppStatus::changed);
    connect(&m_settings, &SettingsStore::persistErrorChanged, this, &AppStatus::changed);
    connect(&m_theme, &Theme::changed, this, &AppStatus::changed);
    // Every source signal above ends up here, so the timer follows each change. updateClock must
    // not emit changed itself, or the two would call each other without end.
    connect(this, &AppStatus::changed, this, &AppStatus::updateClock);
    // The state may already be recording or processing when this object is created, before any
    // change signal arrives.
    updateClock();
}

void AppStatus::updateClock()
{
    // The timer runs only while one of the two elapsed texts can move. It is started only when
    // inactive, because starting a running QTimer begins its interval again and frequent state
    // changes could keep delaying the tick.
    const bool ticking = isRecording() || m_state.processingStartedAt().has_value();
    if (ticking && !m_clock.isActive()) {
        m_clock.start();
    } else if (!ticking && m_clock.isActive()) {
        m_clock.stop();
    }
    Q_EMIT clockChanged(); // the state behind the clock texts may have changed
}

QString AppStatus::stateName() const
{
    // There is no default branch, so a compiler can warn when a new kind is added without a name;
    // idle leaves the switch and shares the final return.
    switch (m_state.state().kind) {
    case RecordingState::Kind::recording: return QStringLiteral("recording");
    case RecordingState::Kind::processing: return QStringLiteral("processing");
    case RecordingState::Kind::error: return QStringLiteral("error");
    case RecordingState::Kind::done: return QStringLiteral("done");
    case RecordingState::Kind::idle: break;
    }
    return QStringLiteral("idle");
}

bool AppStatus::isRecording() const { return m_state.state().isRecording(); }
bool AppStatus::isProcessing() const { return m_state.state().kind == RecordingState::Kind::processing; }
QString AppStatus::statusText() const { return m_state.statusText(); }
// The colour is resolved against the current palette on each call, which is why a theme change has
// to emit changed as well.
QColor AppStatus::statusColor() const { return resolve(themeColor(m_state.statusColor()), m_theme.palette()); }
QString AppStatus::panelTitle() const { return ScreenStatus::of(m_state.state()).panelTitle; }
QString AppStatus::panelSubtitle() const { return ScreenStatus::of(m_state.state()).panelSubtitle; }
QString AppStatus::windowLabel() const { return ScreenStatus::of(m_state.state()).windowLabel; }
QColor AppStatus::windowColor() const { return resolve(ScreenStatus::of(m_state.state()).windowColor, m_theme.palette()); }

bool AppStatus::showsDismiss() const
{
    const auto kind = m_state.state().kind;
    return kind == RecordingState::Kind::done || kind == RecordingState::Kind::error;
}

bool AppStatus::showsStartButton() const { return !isRecording() && m_coordinator.canStartNewRecording(); }

bool AppStatus::showsLiveTranscript() const
{
    // The namespace prefix is needed: inside the class the plain name finds this method, which
    // takes no arguments, and hides the free function. The same holds for processingElapsedText
    // and statusIssue below.
    return kelvra::showsLiveTranscript(m_state.state(), m_state.backgroundProcessingCount(), !m_state.liveTranscriptTurns().isEmpty());
}

QString AppStatus::elapsedText() const
{
    if (!isRecording()) return {};
    // The time is measured from the stored start rather than by counting ticks, so a late or
    // missed tick causes no drift. Milliseconds become fractional seconds: 61500 gives 61.5.
    return DurationText::string(static_cast<double>(m_state.state().startTime.msecsTo(QDateTime::currentDateTime())) / 1000.0);
}

QString AppStatus::processingElapsedText() const
{
    const auto& started = m_state.processingStartedAt();
    // Only the start time decides here, not the state's kind, which matches the condition that
    // keeps the timer running in updateClock.
    if (!started) return {};
    return kelvra::processingElapsedText(static_cast<double>(started->msecsTo(QDateTime::currentDateTime())) / 1000.0);
}

QString AppStatus::providerChipText() const { return ProviderChip::of(m_state.postProcessingProvider()).text; }
QString AppStatus::providerChipSymbol() const { return ProviderChip::of(m_state.postProcessingProvider()).symbol; }
bool AppStatus::showsGoogleDocsChip() const { return m_settings.config().createGoogleDoc && m_settings.googleDocsConfigured(); }

QString AppStatus::statusIssue() const
{
    // A failure to save the settings takes precedence over an issue from loading them; the load
    // issue shows only when there is no save error.
    const std::optional<QString>& settingsIssue = m_settings.persistError() ? m_settings.persistError() : m_settings.loadIssue();
    return kelvra::statusIssue(settingsIssue, m_state.postProcessingProvider(), m_state.postProcessingAvailable(),
                               m_state.postProcessingIssue())
        .value_or(QString());
}

bool AppStatus::offersLiveNotes() const
{
    const KelvraConfig& config = m_settings.config();
    // Live notes need the agent provider, the Google Doc option and a finished Google Docs
    // configuration together; the live mode alone is not enough.
    const bool supportsLiveNotes = config.postProcessingProvider == PostProcessingProvider::agentCLI && config.createGoogleDoc &&
                                   m_settings.googleDocsConfigured();
    return supportsLiveNotes && config.liveNotesMode == LiveNotesMode::live;
}

bool AppStatus::hasLiveNotes() const { return m_state.liveNotesPresentation().has_value(); }

QString AppStatus::liveNotesTitle() const
{
    const auto& p = m_state.liveNotesPresentation();
    if (!p) return {};
    return p->kind == LiveNotesPresentation::Kind::googleDoc ? QStringLiteral("Open collaborative notes") : QStringLiteral("Open live Markdown");
}

QString AppStatus::liveNotesStatus() const
{
    const auto& p = m_state.liveNotesPresentation();
    return p ? p->status : QString();
}

QString AppStatus::liveNotesSymbol() const
{
    const auto& p = m_state.liveNotesPresentation();
    // Without a presentation this falls back to the document symbol, unlike the title, status and
    // help, which become empty.
    return p && p->kind == LiveNotesPresentation::Kind::googleDoc ? QStringLiteral("person.2.fill") : QStringLiteral("doc.text");
}

QColor AppStatus::liveNotesTint() const
{
    const auto& p = m_state.liveNotesPresentation();
    // The test is whether an error is present, not what it says, so even an empty error text gives
    // the orange tint.
    return p && p->error ? m_theme.orange() : m_theme.vermilion();
}

QString AppStatus::liveNotesHelp() const
{
    const auto& p = m_state.liveNotesPresentation();
    if (!p) return {};
    // An error replaces the address in the help text, so the user sees the reason first.
    return p->error.value_or(p->url);
}

bool AppStatus::liveNotesUpdating() const
{
    const auto& p = m_state.liveNotesPresentation();
    return p && p->isUpdating;
}

bool AppStatus::needsOnboarding() const { return m_state.needsOnboarding(); }

QString AppStatus::googleDocUrl() const
{
    // The address is given out only in the done state, so openGoogleDoc does nothing in any other
    // state.
    return m_state.state().kind == RecordingState::Kind::done ? m_state.state().googleDocUrl : QString();
}

void AppStatus::startRecording()
{
    m_coordinator.startRecording(std::nullopt, manualRecordingTitle, RecordingScope::systemAudio);
}

void AppStatus::stopRecording() { m_coordinator.stopRecording(); }
void AppStatus::discardRecording() { m_coordinator.discardRecording(); }
QString AppStatus::recoveryNotice() const { return RecordingRecovery::notice(RecordingRecovery::interruptedCount(m_state.unfinishedRecordings())); }
QString AppStatus::modelNotice() const
{
    const TranscriptionState& transcription = m_state.transcription();
    // A running download is checked first, so its text wins even if the model also counts as not
    // downloaded. After that, the wording depends on whether a recording is in progress.
    if (transcription.selectedModelDownloading()) return QStringLiteral("Downloading the speech model\u2026");
    if (!transcription.selectedModelNotDownloaded()) return {};
    if (isRecording()) return QStringLiteral("No speech model: the audio is kept, and this recording\u2019s note waits until the model is downloaded.");
    return QStringLiteral("No speech model yet: recordings keep their audio, and their notes wait until it is downloaded.");
}

bool AppStatus::offersModelDownload() const { return m_state.transcription().selectedModelNotDownloaded(); }

// Processing and discarding pass the same selector, so both act on the same group of unfinished
// recordings.
void AppStatus::processUnfinishedRecordings() { m_coordinator.unfinishedRecordings().process(&UnfinishedRecordings::interrupted); }
void AppStatus::discardUnfinishedRecordings() { m_coordinator.unfinishedRecordings().discard(&UnfinishedRecordings::interrupted); }
void AppStatus::dismissStatus() { m_coordinator.dismissStatus(); }
void AppStatus::refreshRecentNotes() { m_coordinator.refreshRecentNotes(); }

void AppStatus::openNote(const QString& path)
{
    // The path is set before the signal, so whoever shows the window in response already finds the
    // note selected.
    m_state.setSelectedNotePath(path);
    Q_EMIT mainWindowRequested();
}

void AppStatus::openLiveNotes()
{
    const auto& p = m_state.liveNotesPresentation();
    if (p && !p->url.isEmpty()) openWithSystem(p->url);
}

void AppStatus::openGoogleDoc()
{
    if (const QString url = googleDocUrl(); !url.isEmpty()) openWithSystem(url);
}

void AppStatus::openNotesFolder()
{
    const QString notes = m_coordinator.settings().storage().notes();
    // Creates the folder along with any missing parents, since the system cannot open a folder
    // that does not exist yet; an existing one is left as it is.
    QDir().mkpath(notes);
    openWithSystem(notes);
}

void AppStatus::showMainWindow() { Q_EMIT mainWindowRequested(); }

void AppStatus::quit() { QCoreApplication::quit(); }

void AppStatus::setNotice(const QString& notice)
{
    // Setting the same text again stays silent, and the new value is stored before the signal so
    // that listeners read it. Qt treats null and empty strings as equal, so clearing an already
    // empty notice emits nothing.
    if (notice != m_notice) {
        m_notice = notice;
        Q_EMIT noticeChanged();
    }
}

} // namespace kelvra
