#pragma once

#include <QString>
#include <QVector>

namespace kelvra {

// One displayed line of a note: its index, what kind of line it is, and its text without the marker.
struct MarkdownBlock {
    enum class Kind { heading, task, bullet, paragraph, blank };

    int id = 0;
    Kind kind = Kind::paragraph;
    int headingLevel = 0; // heading: the number of leading '#'
    bool done = false;    // task: checked
    QString text;

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;

    // One block per line feed-separated line, empty lines included. No nesting, numbered lists, code
    // blocks, tables or quotes: anything that is not a heading, task or bullet is a paragraph.
    static QVector<MarkdownBlock> parse(const QString& markdown);
};

} // namespace kelvra
