#pragma once

#include "notes/note_patch_op.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

#include <optional>

namespace kelvra {

// A link attached to a paragraph or bullet.
struct Ref {
    QString label;
    QString url;

    friend bool operator==(const Ref&, const Ref&) = default;

    QJsonObject toJson() const;
    static std::optional<Ref> fromJson(const QJsonValue& value);
};

struct NoteParagraph {
    QString id;
    QString text;
    QVector<Ref> refs;

    friend bool operator==(const NoteParagraph&, const NoteParagraph&) = default;

    QJsonObject toJson() const;
    static std::optional<NoteParagraph> fromJson(const QJsonValue& value);
};

struct Bullet {
    QString id;
    QString text;
    QVector<Ref> refs;
    QVector<Bullet> children;

    // Written out: a defaulted comparison cannot see through the container of its own type.
    friend bool operator==(const Bullet& a, const Bullet& b);

    QJsonObject toJson() const;
    static std::optional<Bullet> fromJson(const QJsonValue& value);
};

// A section is identified by its exact heading.
struct NoteSection {
    QString heading;
    QVector<NoteParagraph> paragraphs;
    QVector<Bullet> bullets;

    friend bool operator==(const NoteSection&, const NoteSection&) = default;

    bool hasContent() const { return !paragraphs.isEmpty() || !bullets.isEmpty(); }

    QJsonObject toJson() const;
    static std::optional<NoteSection> fromJson(const QJsonValue& value);
};

// Bullets nest at most this deep (top level = 1). Deeper "children" in decoded JSON are dropped as
// malformed, and a bullet at this depth takes no children from `add`, so every walk over the tree
// has a small, fixed recursion depth whatever an agent sends.
inline constexpr int kMaxBulletDepth = 32;

// The live note: a title and sections of prose paragraphs and nested bullets. Agents change it
// only through NotePatchOp; ids are unique across all paragraphs and bullets.
//
// JSON: every type is an object with exactly its field names as keys. Required: title, sections,
// heading, id, text, label, url. "paragraphs", "bullets", "refs" and "children" decode as empty
// when absent or malformed (the rest of the object still decodes). A decoded ref whose url is not
// a web link (WebLink::isValid) is dropped. Encoding writes every key.
struct LiveNoteState {
    QString title;
    QVector<NoteSection> sections;

    friend bool operator==(const LiveNoteState&, const LiveNoteState&) = default;

    QJsonObject toJson() const;
    static std::optional<LiveNoteState> fromJson(const QJsonValue& value);

    // Changes the document by one operation; an operation that does not meet its conditions
    // (missing field, unknown id, text already present, invalid link) changes nothing.
    void apply(const NotePatchOp& op);

    // Every paragraph and bullet with its id, for prompts; "(empty)" when nothing has content.
    QString outline() const;

    // `candidate` when it is non-empty and unused, else prefix + the first free number counting up
    // from (number of ids in use + 1).
    QString uniqueID(const std::optional<QString>& candidate, const QString& prefix) const;

    // Whether some paragraph or bullet (any depth) has this text, ignoring surrounding white space
    // and letter case.
    bool hasContent(const QString& text) const;

    // Appends an empty section with this exact heading unless one exists.
    void ensureSection(const QString& heading);
};

} // namespace kelvra
