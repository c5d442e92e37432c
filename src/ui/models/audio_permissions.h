#pragma once

#include "ui/models/property_notifier.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kelvra {

class AppState;

// The first-run permissions step: whether audio can be captured, and what the last request for it
// said. Each property notifies through its own signal, and only when its value changed. Main thread
// only.
class AudioPermissions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop screens")
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
public:
    explicit AudioPermissions(AppState& state, QObject* parent = nullptr);

    bool ready() const;
    QString message() const;

Q_SIGNALS:
    void readyChanged();
    void messageChanged();

private:
    AppState& m_state;
    PropertyNotifier m_changes;
};

} // namespace kelvra
