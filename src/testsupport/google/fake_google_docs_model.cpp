/*
 * Keeps a document body as three arrays of equal length: the text, a link for each UTF-16 unit and
 * a paragraph style for each unit. Edits come in through applyBatch, which hands each request to
 * apply; apply checks it and then changes the arrays, so a refusal can be undone as a whole.
 * Request indices count from 1 and array offsets from 0, hence the many plus and minus ones. The
 * text ends in a line break at all times, and the loops over paragraphs rely on that to finish.
 * Both paragraphs() and content() build their result afresh from the arrays.
 */
#include "fake_google_docs_model.h"

#include <QSet>

namespace kelvra::testing {
namespace {

const QSet<QString> namedStyles{QStringLiteral("NORMAL_TEXT"), QStringLiteral("TITLE"),     QStringLiteral("SUBTITLE"),
                                QStringLiteral("HEADING_1"),   QStringLiteral("HEADING_2"), QStringLiteral("HEADING_3"),
                                QStringLiteral("HEADING_4"),   QStringLiteral("HEADING_5"), QStringLiteral("HEADING_6")};

const QSet<QString> bulletPresets{QStringLiteral("BULLET_DISC_CIRCLE_SQUARE"), QStringLiteral("BULLET_ARROW_DIAMOND_DISC"),
                                  QStringLiteral("NUMBERED_DECIMAL_ALPHA_ROMAN")};

bool isInteger(const QJsonValue& value)
{
    return value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger());
}

// Gives nothing when the magnitude is not a number or the unit is not PT. A missing dimension
// turns into an empty object and is refused the same way.
std::optional<double> points(const QJsonValue& dimension)
{
    const QJsonObject object = dimension.toObject();
    if (!object.value(QStringLiteral("magnitude")).isDouble() || object.value(QStringLiteral("unit")).toString() != QLatin1String("PT")) {
        return std::nullopt;
    }
    return object.value(QStringLiteral("magnitude")).toDouble();
}

QJsonObject dimension(double magnitude) { return {{QStringLiteral("magnitude"), magnitude}, {QStringLiteral("unit"), QStringLiteral("PT")}}; }

} // namespace

// An empty body is a single line break with one link slot and one style slot, so it already holds
// one paragraph, [1, 2).
FakeDocsModel::FakeDocsModel() : m_text(QStringLiteral("\n")), m_links(1), m_styles(1) {}

void FakeDocsModel::setPlainText(const QStringList& paragraphs)
{
    // The last paragraph needs its own line break because join only puts them between entries:
    // {"a", "b"} gives "a\nb\n", and an empty list gives "\n". The links and styles are then built
    // anew at the new length, which drops the old ones.
    m_text = paragraphs.join(QLatin1Char('\n')) + QLatin1Char('\n');
    m_links = QVector<QString>(m_text.size());
    m_styles = QVector<ParagraphStyle>(m_text.size());
}

std::optional<QString> FakeDocsModel::applyBatch(const QJsonArray& requests)
{
    // Each request works on the result of those before it, so a late refusal has to undo the
    // earlier edits as well. Restoring the whole object does that for all three arrays at once.
    const FakeDocsModel before = *this;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (!requests.at(i).isObject()) {
            *this = before;
            return QStringLiteral("Invalid requests[%1]: not an object").arg(i);
        }
        if (auto refusal = apply(requests.at(i).toObject())) {
            *this = before;
            return QStringLiteral("Invalid requests[%1].%2").arg(i).arg(*refusal);
        }
    }
    return std::nullopt;
}

bool FakeDocsModel::splitsSurrogatePair(int index) const
{
    // The unit at offset is the one just after the position. With a surrogate pair at the start of
    // the text, index 2 lies between its halves and is refused, while 1 and 3 are fine. The bounds
    // tests cover an exclusive end one past the text, where there is no unit to look at.
    const qsizetype offset = index - 1;
    return offset > 0 && offset < m_text.size() && m_text.at(offset).isLowSurrogate() && m_text.at(offset - 1).isHighSurrogate();
}

// Fills start and end for the caller, who may use them only when nothing is returned. The limit is
// the highest exclusive end allowed; callers pass endIndex(), or one less when the final line
// break must stay.
std::optional<QString> FakeDocsModel::checkRange(const QJsonObject& range, int& start, int& end, int limit) const
{
    const QJsonValue s = range.value(QStringLiteral("startIndex"));
    const QJsonValue e = range.value(QStringLiteral("endIndex"));
    if (!isInteger(s) || !isInteger(e)) {
        return QStringLiteral("range: startIndex and endIndex must be integers");
    }
    // toInt() gives 0 for a whole number too large for an int, and the next test then refuses the
    // range.
    start = s.toInt();
    end = e.toInt();
    if (start < 1 || end <= start) {
        return QStringLiteral("range: the range [%1, %2) is empty or starts before 1").arg(start).arg(end);
    }
    if (end > limit) {
        // The message names the last unit covered, not the exclusive end: end 7 with limit 6
        // reports index 6.
        return QStringLiteral("range: Index %1 must be less than the end index of the referenced segment, %2.").arg(end - 1).arg(limit);
    }
    if (splitsSurrogatePair(start) || splitsSurrogatePair(end)) {
        return QStringLiteral("range: The range cannot split a surrogate pair.");
    }
    return std::nullopt;
}

// For an offset inside the text there is a result, since the text ends in a line break. Without
// that the search would give -1 and the loops that step from paragraph to paragraph would break.
qsizetype FakeDocsModel::paragraphEnd(qsizetype offset) const { return m_text.indexOf(QLatin1Char('\n'), offset); }

template <typename F>
void FakeDocsModel::forParagraphsIn(int start, int end, F&& change)
{
    // Every paragraph [pStart, pEnd) that overlaps [start, end), in index terms.
    qsizetype paragraphStart = 0;
    while (paragraphStart < m_text.size()) {
        const qsizetype lineBreak = paragraphEnd(paragraphStart);
        const int pStart = static_cast<int>(paragraphStart) + 1;
        // One is added to turn the offset into an index and one more to make the end exclusive: a
        // line break at offset 1 ends its paragraph at index 3.
        const int pEnd = static_cast<int>(lineBreak) + 2;
        // Both ranges are half open, so touching is not overlapping. In "a\nb\n" the paragraphs
        // are [1, 3) and [3, 5), and the range [1, 3) changes the first alone.
        if (pStart < end && start < pEnd) {
            change(m_styles[lineBreak]);
        }
        paragraphStart = lineBreak + 1;
    }
}

// Returns the reason for a refusal, or nothing once the request is done. Each kind finishes its
// checks before it changes the body. The reason starts with the kind, and applyBatch puts the
// request's position in front.
std::optional<QString> FakeDocsModel::apply(const QJsonObject& request)
{
    if (request.size() != 1) {
        return QStringLiteral("kind: exactly one kind of request per entry");
    }
    const QString kind = request.begin().key();
    const QJsonObject body = request.begin().value().toObject();
    int start = 0;
    int end = 0;

    if (kind == QLatin1String("insertText")) {
        const QJsonValue index = body.value(QStringLiteral("location")).toObject().value(QStringLiteral("index"));
        const QJsonValue text = body.value(QStringLiteral("text"));
        if (!isInteger(index) || !text.isString()) {
            return kind + QStringLiteral(": location.index and text are required");
        }
        const int at = index.toInt();
        // The highest index allowed is that of the last line break, so text goes in before it and
        // the body still ends in one. For "a\n", 1 and 2 are accepted and 3 is refused.
        if (at < 1 || at > m_text.size()) {
            return kind + QStringLiteral(": Index %1 must be less than the end index of the referenced segment, %2.").arg(at).arg(endIndex());
        }
        if (splitsSurrogatePair(at)) {
            return kind + QStringLiteral(": The insertion index cannot be within a surrogate pair.");
        }
        const QString inserted = text.toString();
        const qsizetype offset = at - 1;
        // New paragraphs carry the style of the paragraph they split.
        const ParagraphStyle inherited = m_styles.at(paragraphEnd(offset));
        // The three arrays must grow by the same length at the same offset, or links and styles
        // would slip against the text. Inserted text has no link, even in the middle of a linked
        // run.
        m_text.insert(offset, inserted);
        m_links.insert(offset, inserted.size(), QString());
        m_styles.insert(offset, inserted.size(), inherited);
        return std::nullopt;
    }
    if (kind == QLatin1String("deleteContentRange")) {
        // The limit is one lower than for the other kinds, which protects the last line break. In
        // "ab\n" the range [1, 3) may go, but [1, 4) is refused.
        if (auto refusal = checkRange(body.value(QStringLiteral("range")).toObject(), start, end, endIndex() - 1)) {
            return kind + QLatin1Char('.') + *refusal;
        }
        // Removing a line break joins two paragraphs, and the joined one takes the style of the
        // later break: deleting [2, 3) from "a\nb\n" leaves "ab\n" styled like the former second
        // paragraph.
        m_text.remove(start - 1, end - start);
        m_links.remove(start - 1, end - start);
        m_styles.remove(start - 1, end - start);
        return std::nullopt;
    }
    if (kind == QLatin1String("deleteParagraphBullets") || kind == QLatin1String("createParagraphBullets")) {
        if (auto refusal = checkRange(body.value(QStringLiteral("range")).toObject(), start, end, endIndex())) {
            return kind + QLatin1Char('.') + *refusal;
        }
        // Stays unset for deleteParagraphBullets, so the one assignment below either sets the
        // bullets or clears them.
        std::optional<QString> preset;
        if (kind == QLatin1String("createParagraphBullets")) {
            preset = body.value(QStringLiteral("bulletPreset")).toString();
            if (!bulletPresets.contains(*preset)) {
                return kind + QStringLiteral(": unknown bulletPreset \"%1\"").arg(*preset);
            }
        }
        forParagraphsIn(start, end, [&](ParagraphStyle& style) { style.bulletPreset = preset; });
        return std::nullopt;
    }
    if (kind == QLatin1String("updateParagraphStyle")) {
        if (auto refusal = checkRange(body.value(QStringLiteral("range")).toObject(), start, end, endIndex())) {
            return kind + QLatin1Char('.') + *refusal;
        }
        const QJsonObject style = body.value(QStringLiteral("paragraphStyle")).toObject();
        // Names are split at commas but not trimmed, so a blank after a comma makes the name
        // unsupported.
        const QStringList fields = body.value(QStringLiteral("fields")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (fields.isEmpty()) {
            return kind + QStringLiteral(": fields is required");
        }
        // Collects the checked values first, so that a bad field later in the list cannot leave
        // paragraphs half changed.
        ParagraphStyle update;
        for (const QString& field : fields) {
            if (field == QLatin1String("namedStyleType")) {
                update.namedStyle = style.value(field).toString();
                if (!namedStyles.contains(update.namedStyle)) {
                    return kind + QStringLiteral(": unknown namedStyleType \"%1\"").arg(update.namedStyle);
                }
            } else if (field == QLatin1String("indentStart") || field == QLatin1String("indentFirstLine")) {
                const std::optional<double> value = points(style.value(field));
                if (!value) {
                    return kind + QStringLiteral(": %1 needs a magnitude in PT").arg(field);
                }
                (field == QLatin1String("indentStart") ? update.indentStart : update.indentFirstLine) = *value;
            } else {
                return kind + QStringLiteral(": unsupported field \"%1\"").arg(field);
            }
        }
        // Only properties named in fields are written. A value sent in paragraphStyle without
        // being named there has no effect.
        forParagraphsIn(start, end, [&](ParagraphStyle& target) {
            if (fields.contains(QStringLiteral("namedStyleType"))) target.namedStyle = update.namedStyle;
            if (fields.contains(QStringLiteral("indentStart"))) target.indentStart = update.indentStart;
            if (fields.contains(QStringLiteral("indentFirstLine"))) target.indentFirstLine = update.indentFirstLine;
        });
        return std::nullopt;
    }
    if (kind == QLatin1String("updateTextStyle")) {
        if (auto refusal = checkRange(body.value(QStringLiteral("range")).toObject(), start, end, endIndex())) {
            return kind + QLatin1Char('.') + *refusal;
        }
        if (body.value(QStringLiteral("fields")).toString() != QLatin1String("link")) {
            return kind + QStringLiteral(": only the link field is supported here");
        }
        // A missing link or url reads as an empty string, which is how links are stored when there
        // is none, so such a request removes the links in the range.
        const QString url = body.value(QStringLiteral("textStyle")).toObject().value(QStringLiteral("link")).toObject().value(QStringLiteral("url")).toString();
        for (int i = start; i < end; ++i) {
            m_links[i - 1] = url;
        }
        return std::nullopt;
    }
    return QStringLiteral("%1: unknown request").arg(kind);
}

QVector<FakeDocsModel::Paragraph> FakeDocsModel::paragraphs() const
{
    QVector<Paragraph> result;
    qsizetype begin = 0;
    while (begin < m_text.size()) {
        const qsizetype lineBreak = paragraphEnd(begin);
        const ParagraphStyle& style = m_styles.at(lineBreak);
        Paragraph paragraph{m_text.mid(begin, lineBreak - begin), static_cast<int>(begin) + 1, static_cast<int>(lineBreak) + 2,
                            style.namedStyle, style.indentStart, style.indentFirstLine, style.bulletPreset, {}};
        for (qsizetype i = begin; i < lineBreak; ++i) {
            if (m_links.at(i).isEmpty()) continue;
            // Neighbouring units with the same url extend the last run. An unlinked gap or another
            // url starts a new entry, and the test against begin keeps a link that crosses a line
            // break separate in each paragraph.
            if (i > begin && m_links.at(i - 1) == m_links.at(i) && !paragraph.links.isEmpty()) {
                paragraph.links.last().text += m_text.at(i);
            } else {
                paragraph.links.append({QString(m_text.at(i)), m_links.at(i)});
            }
        }
        result.append(paragraph);
        begin = lineBreak + 1;
    }
    return result;
}

QJsonArray FakeDocsModel::content() const
{
    QJsonArray content{QJsonObject{{QStringLiteral("endIndex"), 1}, {QStringLiteral("sectionBreak"), QJsonObject{}}}};
    qsizetype begin = 0;
    while (begin < m_text.size()) {
        const qsizetype lineBreak = paragraphEnd(begin);
        QJsonArray elements;
        qsizetype runStart = begin;
        // Unlike paragraphs(), this loop includes the line break, so even an empty paragraph gets
        // one text run.
        for (qsizetype i = begin; i <= lineBreak; ++i) {
            // The test for the line break must come first: at the end of the body there is no link
            // at i + 1 to read. With only the "a" of "ab\n" linked, the runs are "a" at [1, 2) and
            // "b\n" at [2, 4).
            if (i == lineBreak || m_links.at(i + 1) != m_links.at(runStart)) {
                QJsonObject textStyle;
                if (!m_links.at(runStart).isEmpty()) {
                    textStyle.insert(QStringLiteral("link"), QJsonObject{{QStringLiteral("url"), m_links.at(runStart)}});
                }
                elements.append(QJsonObject{
                    {QStringLiteral("startIndex"), static_cast<int>(runStart) + 1},
                    {QStringLiteral("endIndex"), static_cast<int>(i) + 2},
                    {QStringLiteral("textRun"),
                     QJsonObject{{QStringLiteral("content"), m_text.mid(runStart, i - runStart + 1)}, {QStringLiteral("textStyle"), textStyle}}}});
                runStart = i + 1;
            }
        }
        const ParagraphStyle& style = m_styles.at(lineBreak);
        QJsonObject paragraphStyle{{QStringLiteral("namedStyleType"), style.namedStyle}};
        // Indents of zero are left out of the answer instead of being sent as 0 PT.
        if (style.indentStart > 0) paragraphStyle.insert(QStringLiteral("indentStart"), dimension(style.indentStart));
        if (style.indentFirstLine > 0) paragraphStyle.insert(QStringLiteral("indentFirstLine"), dimension(style.indentFirstLine));
        QJsonObject paragraph{{QStringLiteral("elements"), elements}, {QStringLiteral("paragraphStyle"), paragraphStyle}};
        if (style.bulletPreset) {
            // The list id is made from the preset, so all paragraphs with the same preset share
            // one id, wherever they stand.
            paragraph.insert(QStringLiteral("bullet"), QJsonObject{{QStringLiteral("listId"), QStringLiteral("kix.") + *style.bulletPreset}});
        }
        content.append(QJsonObject{{QStringLiteral("startIndex"), static_cast<int>(begin) + 1},
                                   {QStringLiteral("endIndex"), static_cast<int>(lineBreak) + 2},
                                   {QStringLiteral("paragraph"), paragraph}});
        begin = lineBreak + 1;
    }
    return content;
}

} // namespace kelvra::testing
