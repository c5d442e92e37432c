#pragma once

#include "ui/models/property_notifier.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kelvra {

class AppCoordinator;
class AppState;

// The first-run permissions step: what the audio check found (the audio server, a microphone, the
// speakers' monitor), whether a check is running, and running it again. Each property notifies
// through its own signal, and only when its value changed. Main thread only.
class AudioPermissions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop screens")
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // One line for the whole check: ready, or what is missing (empty before the first check).
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // The audio server found, as people know it ("PipeWire", "PulseAudio"), or why there is none.
    Q_PROPERTY(QString audioServer READ audioServer NOTIFY audioServerChanged)
    // The three parts in order, each {part: "server" | "microphone" | "systemAudio", title, detail, found}.
    Q_PROPERTY(QVariantList findings READ findings NOTIFY findingsChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
public:
    explicit AudioPermissions(AppCoordinator& coordinator, QObject* parent = nullptr);

    bool ready() const;
    QString message() const;
    QString audioServer() const;
    QVariantList findings() const;
    bool checking() const { return m_checking; }

    // Runs the check (again); ignored while one runs.
    Q_INVOKABLE void check();

Q_SIGNALS:
    void readyChanged();
    void messageChanged();
    void audioServerChanged();
    void findingsChanged();
    void checkingChanged();

private:
    void setChecking(bool checking);

    AppCoordinator& m_coordinator;
    AppState& m_state;
    PropertyNotifier m_changes;
    bool m_checking = false;
};

} // namespace kelvra
