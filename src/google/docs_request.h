#pragma once

#include <QString>

#include <variant>

namespace kelvra {

// One edit of a Google Doc's body. Positions count UTF-16 code units; the body's first character
// is at index 1; ranges are half-open [start, end).
namespace DocsEdit {

struct InsertText {
    int index = 0;
    QString text;
    friend bool operator==(const InsertText&, const InsertText&) = default;
};

// Removes list bullets from the paragraphs in the range.
struct DeleteBullets {
    int start = 0;
    int end = 0;
    friend bool operator==(const DeleteBullets&, const DeleteBullets&) = default;
};

// A named paragraph style and, when indentPT > 0, an indentation in points.
struct ParagraphStyle {
    int start = 0;
    int end = 0;
    QString namedStyle;
    double indentPT = 0;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Makes the paragraphs in the range a bulleted list.
struct Bullets {
    int start = 0;
    int end = 0;
    QString preset;
    friend bool operator==(const Bullets&, const Bullets&) = default;
};

// Makes the text in the range a hyperlink.
struct Link {
    int start = 0;
    int end = 0;
    QString url;
    friend bool operator==(const Link&, const Link&) = default;
};

} // namespace DocsEdit

using DocsRequest = std::variant<DocsEdit::InsertText, DocsEdit::DeleteBullets, DocsEdit::ParagraphStyle, DocsEdit::Bullets, DocsEdit::Link>;

} // namespace kelvra
