#pragma once

#include "base/result.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

namespace kelvra {

namespace detail {
class SingleInstanceAdaptor;
}

class SingleInstanceError {
public:
    static constexpr const char* domain = "SingleInstanceError";
    enum class Kind { noSessionBus, notRunning, requestFailed };

    explicit SingleInstanceError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
};

// One running `kelvra` per session. The first instance owns the session-bus name
// "org.kelvra.Lumra" and serves the standard org.freedesktop.Application interface at
// "/org/kelvra/Lumra": Activate raises the main window, ActivateAction("toggle-recording")
// starts or finishes a recording (so desktop shortcut settings can bind `kelvra --toggle-recording`,
// or `gapplication action org.kelvra.Lumra toggle-recording`). Later instances only ask it.
//
// Use in main() (main thread, after the QApplication exists):
//   SingleInstance instance;
//   const auto start = instance.startOrForward(parser.isSet("toggle-recording"));
//   if (!start.runHere) { if (!start.message.isEmpty()) print it to stderr; return start.exitCode; }
//   connect(&instance, &SingleInstance::activateRequested, raise the main window)
//   connect(&instance, &SingleInstance::toggleRecordingRequested, coordinator.toggleRecordingFromHotkey)
// The name stays owned until the object is destroyed or the process ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* defaultServiceName = "org.kelvra.Lumra";
    static constexpr const char* applicationInterface = "org.freedesktop.Application";
    static constexpr const char* toggleRecordingAction = "toggle-recording";
    static constexpr int requestTimeoutMs = 5000;

    enum class Claim { primary, secondary };
    enum class Request { activate, toggleRecording };

    // What a starting program does.
    struct StartDecision {
        bool runHere = true; // go on as the one running instance
        int exitCode = 0;    // otherwise exit with this code ...
        QString message;     // ... after printing this to stderr when it is not empty
    };

    explicit SingleInstance(QDBusConnection connection = QDBusConnection::sessionBus(),
                            QString serviceName = QString::fromLatin1(defaultServiceName), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The start-up rule: with `toggleRecording`, ask the running instance to start or finish and
    // exit (1 with the reason when none runs); otherwise claim the name, or, when another instance
    // holds it, ask that one to show its window and exit. Without a session bus the program runs
    // (there is nothing to coordinate with), and that is logged.
    StartDecision startOrForward(bool toggleRecording);

    // Takes the name when nobody holds it (primary) or finds that another instance does (secondary).
    Result<Claim> claim();
    bool isPrimary() const { return m_primary; }

    // Asks the instance that holds the name; notRunning when none does (nothing is started).
    QCoro::Task<Status<>> ask(Request request);
    // The same, waiting in a local event loop: for main() before the application's loop runs.
    Status<> askAndWait(Request request);

    QString serviceName() const { return m_serviceName; }
    QString objectPath() const;

Q_SIGNALS:
    // Another instance was started, or the desktop asked to activate the application.
    // `activationToken` is the desktop's startup id or activation token, empty when none came.
    void activateRequested(QString activationToken);
    void toggleRecordingRequested();

private:
    QDBusConnection m_connection;
    QString m_serviceName;
    std::unique_ptr<detail::SingleInstanceAdaptor> m_adaptor;
    bool m_primary = false;
};

} // namespace kelvra
