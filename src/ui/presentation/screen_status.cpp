/*
 * Translates application state into the words, colours and symbol names that the screens display.
 * Status colours take two steps: a state or StatusColor gives a ThemeColor role, and resolve()
 * looks that role up in the current palette, so a status need not know the appearance. The
 * remaining functions choose texts for the provider and for problems. They are all plain functions
 * of their arguments, so callers ask again when the state changes.
 */
#include "ui/presentation/screen_status.h"

#include "ui/presentation/duration_text.h"

namespace kelvra {

// The switch has no default, which lets a compiler warn when a role is added without a case; the
// return after it covers a value outside the enum.
QColor resolve(ThemeColor color, const LumraPalette& palette)
{
    switch (color) {
    case ThemeColor::vermilion: return palette.vermilion;
    case ThemeColor::yellow: return palette.yellow;
    case ThemeColor::orange: return palette.orange;
    case ThemeColor::green: return palette.green;
    case ThemeColor::muted: return palette.muted;
    case ThemeColor::secondary: return palette.secondary;
    }
    return palette.muted;
}

// Roles keep their names across the two enums. ThemeColor::muted has no counterpart here; it is
// used for the idle status instead.
ThemeColor themeColor(StatusColor color)
{
    switch (color) {
    case StatusColor::vermilion: return ThemeColor::vermilion;
    case StatusColor::yellow: return ThemeColor::yellow;
    case StatusColor::orange: return ThemeColor::orange;
    case StatusColor::green: return ThemeColor::green;
    case StatusColor::secondary: return ThemeColor::secondary;
    }
    return ThemeColor::secondary;
}

// Recording takes its title from the meeting and its subtitle from the scope; processing and error
// pass the state's own text through as the subtitle. Done uses fixed wording and ignores that
// text.
ScreenStatus ScreenStatus::of(const RecordingState& state)
{
    switch (state.kind) {
    case RecordingState::Kind::recording:
        return {state.meetingTitle.toUpper(),
                state.scope == RecordingScope::zoom ? QStringLiteral("Zoom audio + microphone \u00B7 transcribing live")
                                                    : QStringLiteral("All system audio + microphone \u00B7 transcribing live"),
                QStringLiteral("RECORDING"), ThemeColor::vermilion};
    case RecordingState::Kind::processing:
        return {QStringLiteral("FINISHING YOUR NOTES"), state.text, QStringLiteral("PROCESSING"), ThemeColor::orange};
    case RecordingState::Kind::error:
        // Shares vermilion with recording, so the window label is what tells the two apart.
        return {QStringLiteral("LUMRA. NEEDS ATTENTION"), state.text, QStringLiteral("ATTENTION"), ThemeColor::vermilion};
    case RecordingState::Kind::done:
        return {QStringLiteral("NOTES ARE READY"), QStringLiteral("The final note was saved to your Notes folder"),
                QStringLiteral("NOTES READY"), ThemeColor::green};
    // Idle leaves the switch for the final return, which also gives every path a value.
    case RecordingState::Kind::idle:
        break;
    }
    return {QStringLiteral("READY TO RECORD"), QStringLiteral("Auto-records Zoom \u00B7 click Start for anything else"),
            QStringLiteral("READY"), ThemeColor::muted};
}

// Recording is enough by itself, even before the first turn. Background processing also needs
// turns, so an empty transcript is not kept on screen once recording has stopped.
bool showsLiveTranscript(const RecordingState& state, int backgroundProcessingCount, bool hasTurns)
{
    return state.isRecording() || (backgroundProcessingCount >= 1 && hasTurns);
}

// The symbols are names from the table in Symbols, so a new one needs a row there. The offline
// provider breaks out to the last return.
ProviderChip ProviderChip::of(PostProcessingProvider provider)
{
    switch (provider) {
    case PostProcessingProvider::none: return {QStringLiteral("On-device transcript"), QStringLiteral("lock.shield")};
    case PostProcessingProvider::openAI: return {QStringLiteral("Polished via OpenAI"), QStringLiteral("cloud")};
    case PostProcessingProvider::agentCLI: return {QStringLiteral("Agent CLI (developer)"), QStringLiteral("terminal")};
    case PostProcessingProvider::offline: break;
    }
    return {QStringLiteral("On-device AI polish"), QStringLiteral("lock.shield")};
}

QString providerShortName(PostProcessingProvider provider)
{
    switch (provider) {
    case PostProcessingProvider::none: return QStringLiteral("No AI polish");
    case PostProcessingProvider::openAI: return QStringLiteral("Online (OpenAI API)");
    case PostProcessingProvider::agentCLI: return QStringLiteral("Agent CLI");
    case PostProcessingProvider::offline: break;
    }
    return QStringLiteral("Local (Ollama)");
}

// Gives one issue at most, and a failed settings write hides a provider problem. The provider must
// be one other than none, be unavailable and have a reason; the result is then its short name, a
// colon and that reason. Unavailable without a reason yields no banner.
std::optional<QString> statusIssue(const std::optional<QString>& persistError, PostProcessingProvider provider,
                                   bool postProcessingAvailable, const std::optional<QString>& postProcessingIssue)
{
    if (persistError) {
        return persistError;
    }
    if (provider != PostProcessingProvider::none && !postProcessingAvailable && postProcessingIssue) {
        return providerShortName(provider) + QStringLiteral(": ") + *postProcessingIssue;
    }
    return std::nullopt;
}

QString processingElapsedText(double seconds)
{
    return QStringLiteral("Elapsed ") + DurationText::string(seconds) + QStringLiteral(" \u00B7 raw note already saved");
}

} // namespace kelvra
