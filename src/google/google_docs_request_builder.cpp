/*
 * Lays a note out as document lines and turns them into Docs API batch update requests. linesOf()
 * flattens the note, build() gives each line its index range and emits typed edits, and json()
 * maps each edit to its request object. The indexes are worked out from the text alone, so order
 * matters: the text goes in first, and the later edits address positions inside it.
 */
#include "google/google_docs_request_builder.h"

#include <QStringList>

namespace kelvra::GoogleDocsRequestBuilder {
namespace {

QJsonObject range(int start, int end)
{
    return QJsonObject{{QStringLiteral("startIndex"), start}, {QStringLiteral("endIndex"), end}};
}

QJsonObject points(double magnitude)
{
    return QJsonObject{{QStringLiteral("magnitude"), magnitude}, {QStringLiteral("unit"), QStringLiteral("PT")}};
}

// One overload for each edit type a DocsRequest can hold. std::visit does not compile while one is
// missing, so a new edit type cannot be forgotten here.
struct ToJson {
    QJsonObject operator()(const DocsEdit::InsertText& edit) const
    {
        return {{QStringLiteral("insertText"),
                 QJsonObject{{QStringLiteral("location"), QJsonObject{{QStringLiteral("index"), edit.index}}},
                             {QStringLiteral("text"), edit.text}}}};
    }
    QJsonObject operator()(const DocsEdit::DeleteBullets& edit) const
    {
        return {{QStringLiteral("deleteParagraphBullets"), QJsonObject{{QStringLiteral("range"), range(edit.start, edit.end)}}}};
    }
    QJsonObject operator()(const DocsEdit::ParagraphStyle& edit) const
    {
        QJsonObject style{{QStringLiteral("namedStyleType"), edit.namedStyle}};
        // The mask names the properties the request writes. A property named here without a value
        // would be reset to its default, so the indents join the mask only together with their
        // values.
        QString fields = QStringLiteral("namedStyleType");
        if (edit.indentPT > 0) {
            style.insert(QStringLiteral("indentStart"), points(edit.indentPT));
            style.insert(QStringLiteral("indentFirstLine"), points(edit.indentPT));
            fields += QStringLiteral(",indentStart,indentFirstLine");
        }
        return {{QStringLiteral("updateParagraphStyle"),
                 QJsonObject{{QStringLiteral("range"), range(edit.start, edit.end)},
                             {QStringLiteral("paragraphStyle"), style},
                             {QStringLiteral("fields"), fields}}}};
    }
    QJsonObject operator()(const DocsEdit::Bullets& edit) const
    {
        return {{QStringLiteral("createParagraphBullets"),
                 QJsonObject{{QStringLiteral("range"), range(edit.start, edit.end)}, {QStringLiteral("bulletPreset"), edit.preset}}}};
    }
    QJsonObject operator()(const DocsEdit::Link& edit) const
    {
        return {{QStringLiteral("updateTextStyle"),
                 QJsonObject{{QStringLiteral("range"), range(edit.start, edit.end)},
                             {QStringLiteral("textStyle"), QJsonObject{{QStringLiteral("link"), QJsonObject{{QStringLiteral("url"), edit.url}}}}},
                             {QStringLiteral("fields"), QStringLiteral("link")}}}};
    }
};

// One paragraph of the document to be written.
struct Line {
    QString text;
    QString namedStyle;
    bool isBullet = false;
    // Nesting level of a bullet, 0 at the top; it has no effect on other lines.
    int depth = 0;
    struct LinkRange {
        int start = 0; // UTF-16 offsets from the start of the line
        int end = 0;
        QString url;
    };
    QVector<LinkRange> linkRanges;
};

// Docs indexes count UTF-16 code units, which is also what QString::size() counts: a character
// outside the basic plane, such as most emoji, takes 2.
int utf16Length(const QString& text) { return static_cast<int>(text.size()); }

Line contentLine(const QString& text, const QVector<Ref>& refs, bool isBullet, int depth)
{
    Line line{text, QStringLiteral("NORMAL_TEXT"), isBullet, depth, {}};
    for (const Ref& ref : refs) {
        if (ref.label.isEmpty() || ref.url.isEmpty()) {
            continue;
        }
        // The brackets stay outside the link range. "Plan" with the label "Doc" becomes "Plan
        // [Doc]": start is 6, after " [", and the end is 9, before "]".
        line.text += QStringLiteral(" [");
        const int start = utf16Length(line.text);
        line.text += ref.label;
        line.linkRanges.append({start, utf16Length(line.text), ref.url});
        line.text += QLatin1Char(']');
    }
    return line;
}

// Depth first, each parent before its children; the depth is bounded by kMaxBulletDepth.
void appendBullets(const QVector<Bullet>& bullets, int depth, QVector<Line>& lines)
{
    for (const Bullet& bullet : bullets) {
        lines.append(contentLine(bullet.text, bullet.refs, true, depth));
        appendBullets(bullet.children, depth + 1, lines);
    }
}

QVector<Line> linesOf(const LiveNoteState& state)
{
    QVector<Line> lines;
    if (!state.title.isEmpty()) {
        lines.append(Line{state.title, QStringLiteral("TITLE"), false, 0, {}});
    }
    for (const NoteSection& section : state.sections) {
        // The skip comes before the heading is added, so a section without content leaves no lone
        // heading.
        if (!section.hasContent()) {
            continue;
        }
        lines.append(Line{section.heading, QStringLiteral("HEADING_1"), false, 0, {}});
        for (const NoteParagraph& paragraph : section.paragraphs) {
            lines.append(contentLine(paragraph.text, paragraph.refs, false, 0));
        }
        appendBullets(section.bullets, 0, lines);
    }
    return lines;
}

} // namespace

QVector<DocsRequest> build(const LiveNoteState& state)
{
    const QVector<Line> lines = linesOf(state);
    if (lines.isEmpty()) {
        return {};
    }

    // Each line's paragraph occupies [start, end), its line break included.
    struct Placed {
        // Points into `lines`, which must not change while `placed` is in use.
        const Line* line;
        int start;
        int end;
    };
    QVector<Placed> placed;
    placed.reserve(lines.size());
    QStringList texts;
    // Index 0 belongs to the section break that opens a body, so text starts at 1. A title "Plan"
    // occupies [1, 6), four units and its line break, and the next line starts at 6.
    int position = 1;
    for (const Line& line : lines) {
        const int end = position + utf16Length(line.text) + 1;
        placed.append({&line, position, end});
        texts.append(line.text);
        position = end;
    }
    const int finalEnd = position;

    // The joined text has no line break at its end; the one counted in finalEnd is already in the
    // empty body. Inserted text takes over the style of the paragraph it lands in, so list
    // formatting left there is removed before new bullets are made.
    QVector<DocsRequest> requests{DocsEdit::InsertText{1, texts.join(QLatin1Char('\n'))}, DocsEdit::DeleteBullets{1, finalEnd}};
    for (qsizetype i = 0; i < placed.size();) {
        if (!placed[i].line->isBullet) {
            ++i;
            continue;
        }
        // Neighbouring bullets of any depth share one request, from the start of the first to the
        // end of the last. A heading or paragraph ends the run, and the next bullet opens a new
        // request.
        qsizetype last = i;
        while (last + 1 < placed.size() && placed[last + 1].line->isBullet) {
            ++last;
        }
        requests.append(DocsEdit::Bullets{placed[i].start, placed[last].end, QString::fromLatin1(bulletPreset)});
        i = last + 1;
    }
    for (const Placed& p : placed) {
        // Depth 0 gives 36 pt and depth 1 gives 72 pt. Other lines get 0, which keeps the indents
        // out of their request.
        const double indent = p.line->isBullet ? (p.line->depth + 1) * indentPerLevelPT : 0;
        // Comes after the bullet requests, so the indent given here is the last one written.
        requests.append(DocsEdit::ParagraphStyle{p.start, p.end, p.line->namedStyle, indent});
        for (const Line::LinkRange& link : p.line->linkRanges) {
            // Link offsets count from the line's start: [6, 9) in a line placed at 6 becomes [12,
            // 15) in the document.
            requests.append(DocsEdit::Link{p.start + link.start, p.start + link.end, link.url});
        }
    }
    return requests;
}

QJsonArray json(const QVector<DocsRequest>& requests)
{
    QJsonArray array;
    for (const DocsRequest& request : requests) {
        // The order must be kept, because a batch update applies its requests one after another.
        array.append(std::visit(ToJson{}, request));
    }
    return array;
}

// A rewrite needs this request ahead of the edits from build(), whose indexes assume an empty
// body.
QJsonObject deleteContentRange(int start, int end)
{
    return {{QStringLiteral("deleteContentRange"), QJsonObject{{QStringLiteral("range"), range(start, end)}}}};
}

} // namespace kelvra::GoogleDocsRequestBuilder
