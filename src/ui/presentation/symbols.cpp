/*
 * Maps the symbol names used by the screens to freedesktop icon names. One constant table serves
 * both functions: themeIconName() searches it by name, and all() lists its first column. A row
 * with a null second entry is still a known symbol, but it has no theme icon. A new symbol
 * therefore needs a row even when just the bundled drawing exists.
 */
#include "ui/presentation/symbols.h"

#include <QStringList>

#include <array>
#include <utility>

namespace kelvra::Symbols {
namespace {

// Symbol name -> freedesktop icon name (nullptr: bundled drawing only).
constexpr std::array<std::pair<const char*, const char*>, 39> table{{
    {"record.circle", "media-record"},
    {"stop.fill", "media-playback-stop"},
    {"trash", "user-trash"},
    {"xmark.circle.fill", "window-close"},
    {"doc.text", "text-x-generic"},
    {"doc.richtext", "x-office-document"},
    {"pencil", "document-edit"},
    {"arrow.up.forward.app", "document-open"},
    {"folder", "folder"},
    {"gearshape", "preferences-system"},
    {"power", "application-exit"},
    {"macwindow", "window-new"},
    {"magnifyingglass", "edit-find"},
    {"exclamationmark.triangle.fill", "dialog-warning"},
    {"lock.shield", "security-high"},
    {"cloud", "weather-overcast"},
    {"terminal", "utilities-terminal"},
    {"wand.and.stars", nullptr},
    {"person.2.fill", "system-users"},
    {"arrow.down", "go-down"},
    {"checkmark.square", nullptr},
    {"square", nullptr},
    {"sparkles.rectangle.stack", nullptr},
    {"circle.fill", nullptr},
    {"waveform", nullptr},
    {"waveform.and.mic", nullptr},
    {"hammer", nullptr},
    {"hammer.fill", nullptr},
    {"checkmark.circle.fill", "emblem-ok"},
    {"ellipsis.circle", "view-more"},
    {"lock.fill", "changes-prevent"},
    {"cloud.fill", nullptr},
    {"largecircle.fill.circle", nullptr},
    {"circle", nullptr},
    {"hand.raised.fill", nullptr},
    {"mic.fill", "audio-input-microphone"},
    {"speaker.wave.2.fill", "audio-volume-high"},
    {"text.bubble.fill", nullptr},
    {"clock.fill", nullptr},
}};

} // namespace

// The match is exact and case-sensitive. An unknown symbol and one without a theme icon both come
// back absent, so callers cannot tell them apart by this result.
std::optional<QString> themeIconName(const QString& symbol)
{
    for (const auto& [name, icon] : table) {
        if (symbol == QLatin1String(name)) {
            // The null test must come before the conversion: fromLatin1 would turn a null pointer
            // into an empty name, and the result would look present.
            return icon ? std::optional<QString>(QString::fromLatin1(icon)) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Names come in table order. The array size must equal the number of rows, since a larger size
// would leave null entries at the end and add empty names here.
QStringList all()
{
    QStringList names;
    for (const auto& [name, icon] : table) names.append(QString::fromLatin1(name));
    return names;
}

} // namespace kelvra::Symbols
