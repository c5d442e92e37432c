#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace kelvra::testing {

// A Google Doc's body as the Docs API models it, for a stand-in server: UTF-16 text from index 1
// that always ends in a line break, per-character links, and paragraph styles and bullets held by
// each paragraph's line break. Edits follow the API's rules closely enough that a wrong index
// (past the end, inside a surrogate pair, deleting the last line break) is refused as the real
// service refuses it, and a paragraph split by an insertion keeps its style on both halves.
class FakeDocsModel {
public:
    struct Paragraph {
        QString text; // without its line break
        int startIndex = 0;
        int endIndex = 0; // exclusive, counts the line break
        QString namedStyle;
        double indentStart = 0;
        double indentFirstLine = 0;
        std::optional<QString> bulletPreset;
        struct Link {
            QString text;
            QString url;
        };
        QVector<Link> links; // maximal linked runs, in order
    };

    FakeDocsModel();

    // Applies the requests of one batch update in order, all or nothing; on refusal returns the
    // reason (as the API's message) and leaves the body unchanged.
    std::optional<QString> applyBatch(const QJsonArray& requests);

    // The body's content as the Docs API returns it: a section break, then the paragraphs with
    // text runs split at link changes.
    QJsonArray content() const;

    QVector<Paragraph> paragraphs() const;
    // The paragraphs' text, each followed by its line break.
    QString text() const { return m_text; }
    int endIndex() const { return static_cast<int>(m_text.size()) + 1; }

    // Replaces the body with plain NORMAL_TEXT paragraphs (a document someone already wrote in).
    void setPlainText(const QStringList& paragraphs);

private:
    struct ParagraphStyle {
        QString namedStyle = QStringLiteral("NORMAL_TEXT");
        double indentStart = 0;
        double indentFirstLine = 0;
        std::optional<QString> bulletPreset;
    };

    std::optional<QString> apply(const QJsonObject& request);
    std::optional<QString> checkRange(const QJsonObject& range, int& start, int& end, int limit) const;
    bool splitsSurrogatePair(int index) const;
    // The index (in m_text) of the line break that ends the paragraph holding position `index`.
    qsizetype paragraphEnd(qsizetype offset) const;
    template <typename F>
    void forParagraphsIn(int start, int end, F&& change);

    QString m_text;                  // body text; m_text[i] is at index i + 1
    QVector<QString> m_links;        // per character, empty for none
    QVector<ParagraphStyle> m_styles; // per character; meaningful on line breaks
};

} // namespace kelvra::testing
