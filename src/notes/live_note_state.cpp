/*
 * Implements the live note's document: its JSON form, the lookups over sections, paragraphs and
 * nested bullets, and the operations that change it. An operation first checks its fields, then
 * finds its target by id or heading, then changes the sections in place. Lookups return pointers
 * or references into the nested vectors, so a result must be used before the vector holding it is
 * changed. Paragraphs and bullets draw their ids from one common pool, and duplicate texts are
 * looked for across both.
 */
#include "notes/live_note_state.h"

#include "notes/json_fields.h"
#include "notes/web_link.h"

#include <QSet>
#include <algorithm>
#include <QStringList>

namespace kelvra {
namespace {

// Leading and trailing blanks and tabs removed; line breaks are kept.
QString trimmedBlanks(const QString& text)
{
    // Separator_Space takes in the no-break space and its relatives; the tab is a control
    // character and needs its own test. QString::trimmed() would not do here, since it strips line
    // breaks as well.
    const auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Surrounding white space and line breaks removed, lower-cased: the form in which texts count as
// the same content.
QString normalised(const QString& text)
{
    return text.trimmed().toLower();
}

// ---- JSON -------------------------------------------------------------------------------------

QJsonArray encodeRefs(const QVector<Ref>& refs)
{
    return json::encodeArray(refs, [](const Ref& ref) { return ref.toJson(); });
}

QVector<Ref> decodeRefs(const QJsonObject& object)
{
    // Two levels of tolerance: a list that fails to decode becomes empty, while in a decoded list
    // only the refs with an invalid url go and the others stay.
    std::optional<QVector<Ref>> refs = json::decodeArray<Ref>(object.value(QLatin1String("refs")), &Ref::fromJson);
    if (!refs) {
        return {};
    }
    refs->removeIf([](const Ref& ref) { return !WebLink::isValid(ref.url); });
    return *refs;
}

// Declared ahead because decodeBullets and decodeBullet call each other, one round per nesting
// level.
std::optional<Bullet> decodeBullet(const QJsonValue& value, int depth);

QVector<Bullet> decodeBullets(const QJsonValue& value, int depth)
{
    // `depth` is the level of the bullets in this list, 1 for a section's own. A bullet at level
    // 32 asks for its children with 33 and gets an empty list, so the recursion ends there and the
    // bullet itself is kept.
    if (depth > kMaxBulletDepth) {
        return {};
    }
    return json::decodeArray<Bullet>(value, [depth](const QJsonValue& element) { return decodeBullet(element, depth); })
        .value_or(QVector<Bullet>());
}

std::optional<Bullet> decodeBullet(const QJsonValue& value, int depth)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    std::optional<QString> id = json::requiredString(object, QLatin1String("id"));
    std::optional<QString> text = json::requiredString(object, QLatin1String("text"));
    if (!id || !text) {
        return std::nullopt;
    }
    // Refs and children cannot make the bullet fail: both fall back to empty lists, whereas a
    // missing id or text has already rejected it above.
    return Bullet{std::move(*id), std::move(*text), decodeRefs(object),
                  decodeBullets(object.value(QLatin1String("children")), depth + 1)};
}

// ---- Tree walks (depth is bounded by kMaxBulletDepth) --------------------------------------

struct BulletMatch {
    // Null means no match; `depth` is then meaningless. The depth counts from 1, as
    // kMaxBulletDepth does, so that `add` can compare the two directly.
    Bullet* bullet = nullptr;
    int depth = 0;
};

// Depth first, a bullet before its children.
BulletMatch findBullet(QVector<Bullet>& bullets, const QString& id, int depth)
{
    // Iterating the non-const vector detaches it from any copy that shares its data, so the
    // pointer returned leads into this note's own bullets and a write through it does not reach
    // other copies.
    for (Bullet& bullet : bullets) {
        if (bullet.id == id) {
            return {&bullet, depth};
        }
        if (BulletMatch match = findBullet(bullet.children, id, depth + 1); match.bullet) {
            return match;
        }
    }
    return {};
}

// Searches the sections in order, each one's top-level bullets counting as depth 1. The first
// match ends the search.
BulletMatch findBullet(QVector<NoteSection>& sections, const QString& id)
{
    for (NoteSection& section : sections) {
        if (BulletMatch match = findBullet(section.bullets, id, 1); match.bullet) {
            return match;
        }
    }
    return {};
}

// Null when no paragraph has the id. The pointer holds until its section's paragraphs, or the list
// of sections, change.
NoteParagraph* findParagraph(QVector<NoteSection>& sections, const QString& id)
{
    for (NoteSection& section : sections) {
        for (NoteParagraph& paragraph : section.paragraphs) {
            if (paragraph.id == id) {
                return &paragraph;
            }
        }
    }
    return nullptr;
}

// One level first, then each bullet's children in the same way.
bool removeBullet(QVector<Bullet>& bullets, const QString& id)
{
    for (qsizetype i = 0; i < bullets.size(); ++i) {
        if (bullets.at(i).id == id) {
            // The bullet's children go with it. Returning at once matters, as the removal shifts
            // the later indexes.
            bullets.removeAt(i);
            return true;
        }
    }
    // Reached only when this level has no match; the first success travels up as true and stops
    // the callers from searching on.
    for (Bullet& bullet : bullets) {
        if (removeBullet(bullet.children, id)) {
            return true;
        }
    }
    return false;
}

// Calls `visit` on a parent before its children, which gives reading order. `depth` is the level
// of the given list and grows by one per step down.
template <typename Visit>
void forEachBullet(const QVector<Bullet>& bullets, int depth, const Visit& visit)
{
    for (const Bullet& bullet : bullets) {
        visit(bullet, depth);
        forEachBullet(bullet.children, depth + 1, visit);
    }
}

// Reduces paragraphs and bullets to id and text, so that uniqueID and hasContent need not know the
// two apart. For each section, paragraphs come before bullets.
template <typename Visit>
void forEachItem(const QVector<NoteSection>& sections, const Visit& visit)
{
    for (const NoteSection& section : sections) {
        for (const NoteParagraph& paragraph : section.paragraphs) {
            visit(paragraph.id, paragraph.text);
        }
        forEachBullet(section.bullets, 1, [&](const Bullet& bullet, int) { visit(bullet.id, bullet.text); });
    }
}

// Labels only, without urls: refs labelled A and B become "  {A, B}", and an item without refs
// gets no suffix.
QString outlineRefs(const QVector<Ref>& refs)
{
    if (refs.isEmpty()) {
        return {};
    }
    QStringList labels;
    for (const Ref& ref : refs) {
        labels.append(ref.label);
    }
    return QStringLiteral("  {") + labels.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The link an add operation carries, when it has one that is a web link.
QVector<Ref> refsOf(const NotePatchOp& op)
{
    // An invalid url costs the new item its link, not its place: the add still goes through with
    // empty refs.
    if (op.label && op.url && WebLink::isValid(*op.url)) {
        return {Ref{*op.label, *op.url}};
    }
    return {};
}

bool hasUsableText(const NotePatchOp& op)
{
    // Trimming serves the test alone; the add operations store the text as it came, outer blanks
    // included.
    return op.text && !trimmedBlanks(*op.text).isEmpty();
}

} // namespace

// ---- JSON -----------------------------------------------------------------------------------------

QJsonObject Ref::toJson() const
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("url"), url}};
}

std::optional<Ref> Ref::fromJson(const QJsonValue& value)
{
    // toObject() yields an empty object for any other kind of value, so the fields can be read
    // before the isObject() check below decides. The other decoders written this way rely on the
    // same.
    const QJsonObject object = value.toObject();
    std::optional<QString> label = json::requiredString(object, QLatin1String("label"));
    std::optional<QString> url = json::requiredString(object, QLatin1String("url"));
    if (!value.isObject() || !label || !url) {
        return std::nullopt;
    }
    return Ref{std::move(*label), std::move(*url)};
}

QJsonObject NoteParagraph::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("text"), text}, {QStringLiteral("refs"), encodeRefs(refs)}};
}

std::optional<NoteParagraph> NoteParagraph::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    std::optional<QString> id = json::requiredString(object, QLatin1String("id"));
    std::optional<QString> text = json::requiredString(object, QLatin1String("text"));
    if (!value.isObject() || !id || !text) {
        return std::nullopt;
    }
    return NoteParagraph{std::move(*id), std::move(*text), decodeRefs(object)};
}

bool operator==(const Bullet& a, const Bullet& b)
{
    // The comparison of `children` comes back to this operator for each pair of bullets. Order
    // counts: the same children in another sequence make the bullets unequal.
    return a.id == b.id && a.text == b.text && a.refs == b.refs && a.children == b.children;
}

QJsonObject Bullet::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("text"), text},
            {QStringLiteral("refs"), encodeRefs(refs)},
            {QStringLiteral("children"), json::encodeArray(children, [](const Bullet& child) { return child.toJson(); })}};
}

std::optional<Bullet> Bullet::fromJson(const QJsonValue& value)
{
    // Starts at level 1, so a bullet decoded by itself may nest as deep as one at the top of a
    // section.
    return decodeBullet(value, 1);
}

QJsonObject NoteSection::toJson() const
{
    return {{QStringLiteral("heading"), heading},
            {QStringLiteral("paragraphs"), json::encodeArray(paragraphs, [](const NoteParagraph& p) { return p.toJson(); })},
            {QStringLiteral("bullets"), json::encodeArray(bullets, [](const Bullet& b) { return b.toJson(); })}};
}

std::optional<NoteSection> NoteSection::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    std::optional<QString> heading = json::requiredString(object, QLatin1String("heading"));
    if (!value.isObject() || !heading) {
        return std::nullopt;
    }
    // Once the heading is there the section decodes; an unusable paragraph or bullet list leaves
    // that list empty and does not affect the other.
    return NoteSection{
        std::move(*heading),
        json::decodeArray<NoteParagraph>(object.value(QLatin1String("paragraphs")), &NoteParagraph::fromJson)
            .value_or(QVector<NoteParagraph>()),
        decodeBullets(object.value(QLatin1String("bullets")), 1),
    };
}

QJsonObject LiveNoteState::toJson() const
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("sections"), json::encodeArray(sections, [](const NoteSection& s) { return s.toJson(); })}};
}

std::optional<LiveNoteState> LiveNoteState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    std::optional<QString> title = json::requiredString(object, QLatin1String("title"));
    std::optional<QVector<NoteSection>> decodedSections =
        json::decodeArray<NoteSection>(object.value(QLatin1String("sections")), &NoteSection::fromJson);
    // Stricter than the lists inside a section: when the sections fail to decode, there is no note
    // at all instead of an empty one.
    if (!value.isObject() || !title || !decodedSections) {
        return std::nullopt;
    }
    return LiveNoteState{std::move(*title), std::move(*decodedSections)};
}

// ---- Queries ------------------------------------------------------------------------------------

QString LiveNoteState::outline() const
{
    QStringList lines;
    for (const NoteSection& section : sections) {
        if (!section.hasContent()) {
            continue;
        }
        lines.append(QStringLiteral("# ") + section.heading);
        for (const NoteParagraph& paragraph : section.paragraphs) {
            lines.append(QStringLiteral("  [") + paragraph.id + QStringLiteral("] prose: ") + paragraph.text + outlineRefs(paragraph.refs));
        }
        // Depth starts at 1, so a top-level bullet has two blanks, level with the paragraphs, and
        // its child has four, as in "    [b2] text".
        forEachBullet(section.bullets, 1, [&](const Bullet& bullet, int depth) {
            lines.append(QString(2 * depth, QLatin1Char(' ')) + QLatin1Char('[') + bullet.id + QStringLiteral("] ") + bullet.text
                         + outlineRefs(bullet.refs));
        });
    }
    // Sections that have a heading but no items add no lines, so a note made only of those also
    // reads "(empty)".
    return lines.isEmpty() ? QStringLiteral("(empty)") : lines.join(QLatin1Char('\n'));
}

QString LiveNoteState::uniqueID(const std::optional<QString>& candidate, const QString& prefix) const
{
    // Collects the ids of paragraphs and bullets alike, whatever their prefix. With p1, b2 and b4
    // in use and prefix "b", counting starts at 3 + 1 = 4; b4 is taken, so the result is b5.
    QSet<QString> used;
    forEachItem(sections, [&](const QString& id, const QString&) { used.insert(id); });
    // A candidate already in use is replaced by a generated id, not refused, so the item is still
    // added.
    if (candidate && !candidate->isEmpty() && !used.contains(*candidate)) {
        return *candidate;
    }
    // At most used.size() numbers can be taken, so this ends within that many steps.
    for (qsizetype number = used.size() + 1;; ++number) {
        QString id = prefix + QString::number(number);
        if (!used.contains(id)) {
            return id;
        }
    }
}

bool LiveNoteState::hasContent(const QString& text) const
{
    // Both sides are normalised, so "  Ship It" matches an existing "ship it". The whole text must
    // match; a part of it does not count.
    const QString wanted = normalised(text);
    bool found = false;
    // The walk cannot be cut short, but once `found` is set the remaining texts are no longer
    // normalised.
    forEachItem(sections, [&](const QString&, const QString& existing) { found = found || normalised(existing) == wanted; });
    return found;
}

void LiveNoteState::ensureSection(const QString& heading)
{
    // as_const keeps this search from detaching a vector that shares its data with a copy of the
    // note.
    for (const NoteSection& section : std::as_const(sections)) {
        if (section.heading == heading) {
            return;
        }
    }
    // A new section goes last, which also makes it the target of later adds that name no section.
    // Naming an existing section does not move it, so that target stays the same.
    sections.append(NoteSection{heading, {}, {}});
}

// ---- Operations ---------------------------------------------------------------------------------

void LiveNoteState::apply(const NotePatchOp& op)
{
    // Picks the heading for an add: the operation's own section, else the last section, else
    // `fallback`, which therefore matters only while the note has no sections.
    const auto targetHeading = [&](const QString& fallback) {
        if (op.section) {
            return trimmedBlanks(*op.section);
        }
        return sections.isEmpty() ? fallback : sections.constLast().heading;
    };
    // ensureSection must run before the loop: it may append and so move the sections in memory,
    // which would leave an earlier reference dangling. It also guarantees a match, which is why
    // the end cannot be reached. The returned reference holds until `sections` changes again.
    const auto sectionNamed = [&](const QString& heading) -> NoteSection& {
        ensureSection(heading);
        for (NoteSection& section : sections) {
            if (section.heading == heading) {
                return section;
            }
        }
        Q_UNREACHABLE();
    };

    switch (op.op) {
    case NotePatchOp::Kind::section: {
        if (!op.section) {
            return;
        }
        const QString heading = trimmedBlanks(*op.section);
        if (!heading.isEmpty()) {
            ensureSection(heading);
        }
        return;
    }
    case NotePatchOp::Kind::addParagraph: {
        // These checks come before sectionNamed, so a refused add does not leave a new, empty
        // section behind.
        if (!hasUsableText(op) || hasContent(*op.text)) {
            return;
        }
        // The id is chosen while the paragraph is still outside the note, so it is compared with
        // existing items only.
        NoteParagraph paragraph{uniqueID(op.id, QStringLiteral("p")), *op.text, refsOf(op)};
        sectionNamed(targetHeading(QStringLiteral("Recap"))).paragraphs.append(std::move(paragraph));
        return;
    }
    case NotePatchOp::Kind::add: {
        if (!hasUsableText(op) || hasContent(*op.text)) {
            return;
        }
        Bullet bullet{uniqueID(op.id, QStringLiteral("b")), *op.text, refsOf(op), {}};
        if (op.parentId) {
            const BulletMatch parent = findBullet(sections, *op.parentId);
            // A parent at depth 31 may take a child, which lands on 32; a parent at 32 may not.
            // With an unknown or too deep parent the bullet is kept and goes to the end of a
            // section below. It is moved from only in the branch that returns, so it is still
            // whole there.
            if (parent.bullet && parent.depth < kMaxBulletDepth) {
                parent.bullet->children.append(std::move(bullet));
                return;
            }
        }
        sectionNamed(targetHeading(QStringLiteral("Notes"))).bullets.append(std::move(bullet));
        return;
    }
    case NotePatchOp::Kind::edit: {
        if (!op.id || !op.text) {
            return;
        }
        // Paragraphs are tried before bullets. Only the text is replaced; the id, the refs and a
        // bullet's children stay.
        if (NoteParagraph* paragraph = findParagraph(sections, *op.id)) {
            paragraph->text = *op.text;
        } else if (Bullet* bullet = findBullet(sections, *op.id).bullet) {
            bullet->text = *op.text;
        }
        return;
    }
    case NotePatchOp::Kind::addRef: {
        if (!op.id || !op.label || !op.url || !WebLink::isValid(*op.url)) {
            return;
        }
        QVector<Ref>* refs = nullptr;
        if (NoteParagraph* paragraph = findParagraph(sections, *op.id)) {
            refs = &paragraph->refs;
        } else if (Bullet* bullet = findBullet(sections, *op.id).bullet) {
            refs = &bullet->refs;
        }
        // The url alone decides what a duplicate is: the same url under another label is not
        // added, and the first label stays. `refs` is still null when the id is unknown.
        if (refs && std::none_of(refs->cbegin(), refs->cend(), [&](const Ref& ref) { return ref.url == *op.url; })) {
            refs->append(Ref{*op.label, *op.url});
        }
        return;
    }
    case NotePatchOp::Kind::remove: {
        if (!op.id) {
            return;
        }
        // Paragraphs of every section are searched before any bullet, and one item at most is
        // removed. A section that loses its last item keeps its place and heading, but outline()
        // leaves it out until it has content again.
        for (NoteSection& section : sections) {
            for (qsizetype i = 0; i < section.paragraphs.size(); ++i) {
                if (section.paragraphs.at(i).id == *op.id) {
                    section.paragraphs.removeAt(i);
                    return;
                }
            }
        }
        for (NoteSection& section : sections) {
            if (removeBullet(section.bullets, *op.id)) {
                return;
            }
        }
        return;
    }
    }
}

} // namespace kelvra
