#pragma once

// Checks shared by the harnesses: a broken invariant aborts, which libFuzzer reports as a finding.

#include "notes/live_note_state.h"
#include "notes/web_link.h"

#include <QSet>

#include <cstdlib>

namespace kelvra::fuzz {

inline void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Every ref is a web link and no bullet is nested deeper than the limit.
inline void checkBullets(const QVector<Bullet>& bullets, int depth)
{
    for (const Bullet& bullet : bullets) {
        require(depth <= kMaxBulletDepth);
        for (const Ref& ref : bullet.refs) {
            require(WebLink::isValid(ref.url));
        }
        checkBullets(bullet.children, depth + 1);
    }
}

inline void checkSections(const QVector<NoteSection>& sections)
{
    for (const NoteSection& section : sections) {
        for (const NoteParagraph& paragraph : section.paragraphs) {
            for (const Ref& ref : paragraph.refs) {
                require(WebLink::isValid(ref.url));
            }
        }
        checkBullets(section.bullets, 1);
    }
}

inline void collectIDs(const QVector<Bullet>& bullets, QStringList& ids)
{
    for (const Bullet& bullet : bullets) {
        ids.append(bullet.id);
        collectIDs(bullet.children, ids);
    }
}

inline QStringList allIDs(const LiveNoteState& state)
{
    QStringList ids;
    for (const NoteSection& section : state.sections) {
        for (const NoteParagraph& paragraph : section.paragraphs) {
            ids.append(paragraph.id);
        }
        collectIDs(section.bullets, ids);
    }
    return ids;
}

inline bool idsAreUnique(const LiveNoteState& state)
{
    const QStringList ids = allIDs(state);
    return QSet<QString>(ids.cbegin(), ids.cend()).size() == ids.size();
}

} // namespace kelvra::fuzz
