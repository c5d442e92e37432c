#pragma once

#include <QChar>
#include <QStringView>

namespace kelvra {

// Walks the Unicode code points of UTF-16 text; a lone surrogate comes out as U+FFFD.
class CodePointReader {
public:
    explicit CodePointReader(QStringView text) : m_text(text) {}

    bool hasNext() const { return m_position < m_text.size(); }
    qsizetype index() const { return m_position; }

    char32_t next()
    {
        const QChar first = m_text[m_position++];
        if (first.isHighSurrogate() && m_position < m_text.size() && m_text[m_position].isLowSurrogate()) {
            return QChar::surrogateToUcs4(first, m_text[m_position++]);
        }
        if (first.isSurrogate()) {
            return 0xFFFD;
        }
        return first.unicode();
    }

private:
    QStringView m_text;
    qsizetype m_position = 0;
};

} // namespace kelvra
