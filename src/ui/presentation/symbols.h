#pragma once

#include <QString>

#include <optional>

namespace kelvra::Symbols {

// The icon-theme name (freedesktop naming) standing in for a symbol the screens name, such as
// "record.circle" -> "media-record"; absent when no standard name fits and only our bundled
// drawing serves. Every symbol the screens use has a bundled drawing as the fallback.
std::optional<QString> themeIconName(const QString& symbol);

// Every symbol the screens use.
QStringList all();

} // namespace kelvra::Symbols
