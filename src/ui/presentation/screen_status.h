#pragma once

#include "app/recording_state.h"
#include "notes/note_settings.h"
#include "ui/presentation/lumra_theme.h"

#include <QString>

#include <optional>

namespace kelvra {

// A colour of the palette, named by its role.
enum class ThemeColor { vermilion, yellow, orange, green, muted, secondary };

QColor resolve(ThemeColor color, const LumraPalette& palette);
ThemeColor themeColor(StatusColor color);

// What the panel's header and the main window's header say about the state.
struct ScreenStatus {
    QString panelTitle;    // upper-cased for display
    QString panelSubtitle;
    QString windowLabel;
    ThemeColor windowColor;

    static ScreenStatus of(const RecordingState& state);
};

// The live transcript is shown while recording, and while the last meeting's note is being built.
bool showsLiveTranscript(const RecordingState& state, int backgroundProcessingCount, bool hasTurns);

// The chip that says where the note is written.
struct ProviderChip {
    QString text;
    QString symbol;
    static ProviderChip of(PostProcessingProvider provider);
};

// The provider's short name in the issue banner.
QString providerShortName(PostProcessingProvider provider);

// The issue banner's text: a settings file that could not be written, else why the chosen provider
// cannot be used; absent when there is nothing to say.
std::optional<QString> statusIssue(const std::optional<QString>& persistError, PostProcessingProvider provider,
                                   bool postProcessingAvailable, const std::optional<QString>& postProcessingIssue);

// "Elapsed 1:15 · raw note already saved".
QString processingElapsedText(double seconds);

} // namespace kelvra
