#pragma once

#include "base/result.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvra {

class NotificationError {
public:
    static constexpr const char* domain = "NotificationError";
    enum class Kind { noSessionBus, serverUnavailable, refused };

    explicit NotificationError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
};

// Desktop notifications through org.freedesktop.Notifications: "Notes saved" with the note's title
// when a note is ready (clicking it, or its "Open note" button, opens the note) and "Recording
// failed" with the reason when a meeting could not be turned into a note (clicking it opens the
// window). Only actions on notifications this object sent, coming from the current owner of the
// notification service's name, are acted on.
//
// Use (main thread): one DesktopNotifier for the run; connect openNoteRequested and
// windowRequested; call notifyNoteReady / notifyRecordingFailed from AppCoordinator::processingFinished
// (not awaited: a failure is logged under "app" and also returned for callers that care).
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    static constexpr int requestTimeoutMs = 5000;

    explicit DesktopNotifier(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Each returns the server's notification id.
    QCoro::Task<Result<uint>> notifyNoteReady(QString noteTitle, QString notePath);
    QCoro::Task<Result<uint>> notifyRecordingFailed(QString message);

    // Notifications still waiting for the user.
    int pendingCount() const { return static_cast<int>(m_pending.size()); }

Q_SIGNALS:
    // `activationToken` lets the window be raised where the desktop asks for one; may be empty.
    void openNoteRequested(QString notePath, QString activationToken);
    void windowRequested(QString activationToken);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onActivationToken(uint id, const QString& token);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Pending {
        std::optional<QString> notePath; // absent: a failure, which opens the window
        QString activationToken;
    };

    QCoro::Task<Result<uint>> send(QString summary, QString body, QStringList actions, std::optional<QString> notePath);
    QCoro::Task<bool> serverShowsMarkup();

    QDBusConnection m_connection;
    QHash<uint, Pending> m_pending;
    std::optional<bool> m_bodyMarkup;
};

} // namespace kelvra
