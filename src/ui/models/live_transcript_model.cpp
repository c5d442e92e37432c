/*
 * Keeps transcript turns as list rows and types the unconfirmed end of one row with a timer. New
 * turns enter through setTurns(), which aligns the rows with the new list and passes each touched
 * row to render(). That compares the row's target with its last one, takes a reveal plan and, for
 * the row that owns the animation, stores the plan in m_typing and starts the timer. Each timeout
 * runs typeNext(), which adds one step and arms the timer for the next. m_typing and the timer
 * belong together: cancelTyping() clears both, so at most one row types.
 */
#include "ui/models/live_transcript_model.h"

#include "transcript/transcript_reveal.h"
#include "ui/presentation/transcript_row_text.h"

namespace kelvra {
namespace {

constexpr double youPriorityWindow = 0.9;

QString speakerName(const TranscriptTurn& turn)
{
    // The label is ignored for the user's own turns; another speaker without a label shows as
    // "Other".
    return turn.speaker == Speaker::you ? QStringLiteral("You") : turn.speakerLabel.value_or(QStringLiteral("Other"));
}

} // namespace

LiveTranscriptModel::LiveTranscriptModel(QObject* parent) : QAbstractListModel(parent)
{
    // Each step has its own delay, so the timer fires once and typeNext() starts it again with the
    // next delay. The precise type keeps short delays from being rounded, which would make the
    // typing uneven.
    m_typingTimer.setSingleShot(true);
    m_typingTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_typingTimer, &QTimer::timeout, this, &LiveTranscriptModel::typeNext);
}

std::optional<QString> LiveTranscriptModel::currentOwner() const
{
    // Without an owner render() starts no typing and stops a row that is still typing.
    if (m_reduceMotion) return std::nullopt;
    // Only turns of the last few seconds are provisional, and they are the last rows: looking at the
    // tail keeps an update as cheap at the end of a long meeting as at its start.
    qsizetype first = m_rows.size();
    while (first > 0 && m_rows.size() - first < 16) --first;
    // Holds at most 16 turns: of 40 rows, rows 24 to 39; of 5 rows, all of them.
    QVector<TranscriptTurn> tail;
    tail.reserve(m_rows.size() - first);
    for (qsizetype i = first; i < m_rows.size(); ++i) tail.append(m_rows.at(i).turn);
    return TranscriptReveal::animationOwner(tail, youPriorityWindow);
}

// Example: rows A, B become X, A, B. Both positions change their id, so the typed states of A and
// B are put aside first; row 1 then takes A's, and the appended row 2 takes B's. X has none and
// starts with an empty state.
void LiveTranscriptModel::setTurns(const QVector<TranscriptTurn>& turns)
{
    const int oldCount = count();
    const qsizetype common = std::min(m_rows.size(), turns.size());
    // Rows are updated in place, position by position, and only the end grows or shrinks: a view
    // scrolled back stays where it is even when a turn in the middle is rebuilt. Each turn keeps
    // its typed state as long as it stays in the list, wherever it moves.
    QHash<QString, TypedText> typedByID;
    // This must run before the loop below overwrites the rows. Rows that keep their id at the same
    // position are left out, as their state stays where it is.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (i >= common || m_rows.at(i).turn.id != turns.at(i).id) typedByID.insert(m_rows.at(i).turn.id, m_rows.at(i).typed);
    }
    QVector<int> changed;
    for (qsizetype i = 0; i < common; ++i) {
        Row& row = m_rows[i];
        const TranscriptTurn& next = turns.at(i);
        if (row.turn == next) continue;
        if (row.turn.id != next.id) {
            row.typed = typedByID.value(next.id);
            // The old target belongs to the turn that stood here before; left in place, render()
            // could take it for this turn's and skip the plan.
            row.target = {};
        }
        row.turn = next;
        changed.append(static_cast<int>(i));
    }
    // At most one of the two blocks runs, since after a removal the sizes are equal. Qt wants the
    // change between the begin and end calls, with an inclusive last row: going from 5 rows to 3
    // removes rows 3 to 4.
    if (m_rows.size() > turns.size()) {
        beginRemoveRows({}, static_cast<int>(turns.size()), static_cast<int>(m_rows.size() - 1));
        m_rows.resize(turns.size());
        endRemoveRows();
    }
    if (turns.size() > m_rows.size()) {
        const qsizetype first = m_rows.size();
        beginInsertRows({}, static_cast<int>(first), static_cast<int>(turns.size() - 1));
        for (qsizetype i = first; i < turns.size(); ++i) {
            m_rows.append({turns.at(i), {}, typedByID.value(turns.at(i).id)});
            changed.append(static_cast<int>(i));
        }
        endInsertRows();
    }
    if (m_typing && rowOf(m_typing->turnID) < 0) cancelTyping(); // its turn is gone

    // The animation may have moved to another row: the previous owner stops and shows its text.
    const std::optional<QString> owner = currentOwner();
    // An absent owner differs from every id, so this also covers the case that no row animates any
    // more. The previous owner's turn may be unchanged, and then only this puts it in the list to
    // be rendered.
    if (m_typing && m_typing->turnID != owner) {
        const int previous = rowOf(m_typing->turnID);
        if (previous >= 0 && !changed.contains(previous)) changed.append(previous);
    }
    for (const int row : changed) render(row, row < common, owner);
    if (count() != oldCount) Q_EMIT countChanged();
}

// The flag is set before the loop because currentOwner() reads it. Only provisional or animated
// rows depend on it, so the others are not rendered again.
void LiveTranscriptModel::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion) return;
    m_reduceMotion = reduce;
    for (int row = 0; row < count(); ++row) {
        if (m_rows.at(row).turn.isProvisional || m_rows.at(row).target.animates) render(row, true, currentOwner());
    }
    Q_EMIT reduceMotionChanged();
}

void LiveTranscriptModel::setPalette(const LumraPalette& palette, const QString& monospacedFamily)
{
    m_palette = palette;
    m_monospacedFamily = monospacedFamily;
    // Only the HTML contains colours and the font. An empty list has no last row to name in the
    // signal.
    if (count() > 0) Q_EMIT dataChanged(index(0), index(count() - 1), {HtmlRole});
}

int LiveTranscriptModel::rowOf(const QString& turnID) const
{
    // The typing row is one of the last few; search from the end.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows.at(i).turn.id == turnID) return static_cast<int>(i);
    }
    return -1;
}

void LiveTranscriptModel::render(int row, bool notify, const std::optional<QString>& owner)
{
    Row& r = m_rows[row];
    const bool animates = owner && *owner == r.turn.id;
    const TranscriptRenderTarget target = TranscriptRenderTarget::of(r.turn, animates);
    const bool typingThisRow = m_typing && m_typing->turnID == r.turn.id;
    // Even with an equal target, an animating row that is not typing is planned again if its typed
    // state was made for another confirmed text. The signal goes out in any case, as the time,
    // speaker or full text may have changed.
    if (target == r.target && (typingThisRow || !animates || r.typed.previousConfirmed == target.confirmed)) {
        if (notify) Q_EMIT dataChanged(index(row), index(row));
        return; // same target: a running render goes on
    }
    r.target = target;
    // Stops only this row's run; a different row that has just begun typing is not disturbed when
    // the previous owner is rendered after it.
    if (typingThisRow) cancelTyping();
    // The plan is worked out from what the row shows now, so the typed state may be replaced by
    // the plan's start only afterwards. A row that does not animate stays at that start.
    ProvisionalReveal::RevealPlan plan = ProvisionalReveal::plan(target, r.typed);
    r.typed = plan.start;
    if (notify) Q_EMIT dataChanged(index(row), index(row));
    if (!animates) return;
    if (plan.steps.isEmpty()) {
        Q_EMIT revealProgress();
        return;
    }
    if (m_typing) cancelTyping(); // only one row types at a time
    // Read before the plan is moved into m_typing, which leaves the local one without usable
    // steps.
    const int firstDelay = plan.steps.first().delayMilliseconds;
    m_typing = Typing{r.turn.id, std::move(plan), 0};
    m_typingTimer.start(firstDelay);
}

void LiveTranscriptModel::typeNext()
{
    if (!m_typing) return;
    const int row = rowOf(m_typing->turnID);
    if (row < 0) {
        cancelTyping();
        return;
    }
    // The index moves on first, so finished compares the number of steps done: with 3 steps it is
    // 3 after the last one, and the timer is not started again.
    const ProvisionalReveal::TypingStep& step = m_typing->plan.steps.at(m_typing->next++);
    m_rows[row].typed.visibleProvisional += step.character;
    // A step changes only these two roles; naming them spares the view from reading the others for
    // every character.
    Q_EMIT dataChanged(index(row), index(row), {ProvisionalTextRole, HtmlRole});
    const bool finished = m_typing->next >= m_typing->plan.steps.size();
    if (step.reportsProgress || finished) Q_EMIT revealProgress();
    if (finished) {
        m_typing.reset();
    } else {
        m_typingTimer.start(m_typing->plan.steps.at(m_typing->next).delayMilliseconds);
    }
}

QString LiveTranscriptModel::displayedText(int row) const
{
    const Row& r = m_rows.at(row);
    return r.target.confirmed + ProvisionalReveal::displayedProvisional(r.target, r.typed);
}

int LiveTranscriptModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant LiveTranscriptModel::data(const QModelIndex& index, int role) const
{
    // An invalid index or one past the end gives an empty value.
    if (!index.isValid() || index.row() >= count()) return {};
    const Row& r = m_rows.at(index.row());
    switch (role) {
    case TimeRole: return r.turn.formattedTime();
    case SpeakerRole: return speakerName(r.turn);
    case ConfirmedTextRole: return r.target.confirmed;
    case ProvisionalTextRole: return ProvisionalReveal::displayedProvisional(r.target, r.typed);
    case ShowsCursorRole: return r.turn.isProvisional;
    // Takes the turn's full text, not the part typed so far, so a screen reader does not get half
    // a sentence.
    case AccessibleTextRole: return speakerName(r.turn) + QStringLiteral(", ") + r.turn.formattedTime() + QStringLiteral(", ") + r.turn.text;
    case TurnIDRole: return r.turn.id;
    case HtmlRole:
        return TranscriptRowText::html(r.turn.formattedTime(), speakerName(r.turn), r.target.confirmed,
                                       ProvisionalReveal::displayedProvisional(r.target, r.typed), r.turn.isProvisional, m_palette, m_monospacedFamily);
    default: return {};
    }
}

QHash<int, QByteArray> LiveTranscriptModel::roleNames() const
{
    return {{TimeRole, "time"},
            {SpeakerRole, "speaker"},
            {ConfirmedTextRole, "confirmedText"},
            {ProvisionalTextRole, "provisionalText"},
            {ShowsCursorRole, "showsCursor"},
            {AccessibleTextRole, "accessibleText"},
            {TurnIDRole, "turnID"},
            {HtmlRole, "html"}};
}

} // namespace kelvra
