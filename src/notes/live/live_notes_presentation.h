#pragma once

#include <QString>

#include <optional>

namespace kelvra {

// What the live notes of a recording look like to the user: where the note lives, a status line,
// whether an update is running, and the last failure.
struct LiveNotesPresentation {
    enum class Kind { googleDoc, localMarkdown };

    Kind kind = Kind::localMarkdown;
    QString url; // the Google Doc's address or the local file
    QString status;
    bool isUpdating = false;
    std::optional<QString> error;

    friend bool operator==(const LiveNotesPresentation&, const LiveNotesPresentation&) = default;
};

} // namespace kelvra
