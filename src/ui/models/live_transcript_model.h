#pragma once

#include "transcript/transcript_turn.h"
#include "ui/presentation/lumra_theme.h"
#include "ui/presentation/provisional_reveal.h"

#include <QAbstractListModel>
#include <QHash>
#include <QTimer>
#include <QVector>

namespace kelvra {

// The rows of the live transcript: each turn's time, speaker, confirmed text and the provisional
// text it displays. The one row that owns the animation (TranscriptReveal) types its provisional
// tail character by character; with reduced motion nothing is typed. A new list of turns updates
// only the rows that changed, so an update costs the same at the end of a long meeting as at its
// start. Main thread only.
class LiveTranscriptModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
public:
    enum Role {
        TimeRole = Qt::UserRole + 1, // "[mm:ss]"
        SpeakerRole,                 // "You", "Other", "Other 2"
        ConfirmedTextRole,
        ProvisionalTextRole, // the displayed provisional text
        ShowsCursorRole,     // the turn is provisional
        AccessibleTextRole,  // speaker, time and the whole text
        TurnIDRole,
        HtmlRole, // the whole row as rich text in the theme's colours
    };

    explicit LiveTranscriptModel(QObject* parent = nullptr);

    void setTurns(const QVector<TranscriptTurn>& turns);
    int count() const { return static_cast<int>(m_rows.size()); }
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);
    void setPalette(const LumraPalette& palette, const QString& monospacedFamily);

    // The text a row displays, for tests: the confirmed part followed by the displayed provisional part.
    QString displayedText(int row) const;
    // A row is typing (its provisional text is still being revealed).
    bool isTyping() const { return m_typing.has_value(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    void reduceMotionChanged();
    // Typed text grew (every few characters and at the end): a following view scrolls down.
    void revealProgress();

private:
    struct Row {
        TranscriptTurn turn;
        TranscriptRenderTarget target;
        TypedText typed;
    };
    struct Typing {
        QString turnID;
        ProvisionalReveal::RevealPlan plan;
        qsizetype next = 0;
    };

    std::optional<QString> currentOwner() const;
    // Renders a row whose target may have changed: cancels its typing and starts the new plan.
    void render(int row, bool notify, const std::optional<QString>& owner);
    void typeNext();
    void cancelTyping() { m_typing.reset(); m_typingTimer.stop(); }
    int rowOf(const QString& turnID) const;

    QVector<Row> m_rows;
    LumraPalette m_palette = LumraTheme::palette(Appearance::light);
    QString m_monospacedFamily = QStringLiteral("monospace");
    bool m_reduceMotion = false;
    std::optional<Typing> m_typing;
    QTimer m_typingTimer;
};

} // namespace kelvra
