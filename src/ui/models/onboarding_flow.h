#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kelvra {

class AppCoordinator;

// The first-run sheet's steps: which one is shown, what the forward button says and does. Lives
// while the sheet is shown; finishing is the coordinator's (it clears needsOnboarding, which hides
// the sheet). Main thread only.
class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop screens")
    Q_PROPERTY(QStringList steps READ steps CONSTANT)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool isLastStep READ isLastStep NOTIFY changed)
    Q_PROPERTY(QString forwardLabel READ forwardLabel NOTIFY changed)
    // A permission request is under way (the forward button waits for it).
    Q_PROPERTY(bool requesting READ requesting NOTIFY changed)
    // Finishing without the speech model asks once whether to download it now.
    Q_PROPERTY(bool asksForModel READ asksForModel NOTIFY changed)
public:
    enum Step { welcome, notes, permissions, audio, finish };

    explicit OnboardingFlow(AppCoordinator& coordinator, QObject* parent = nullptr);

    QStringList steps() const;
    int step() const { return m_step; }
    bool canGoBack() const { return m_step > welcome; }
    bool isLastStep() const { return m_step == finish; }
    QString forwardLabel() const;
    bool requesting() const { return m_requesting; }
    bool asksForModel() const { return m_askingForModel; }

    Q_INVOKABLE void back();
    // "Continue" moves one step on; on the permissions step without permissions it asks for them
    // first and moves on only when they are then ready; on the last step it finishes set-up (the
    // first time without the speech model, it asks about the model instead).
    Q_INVOKABLE void forward();
    // Back to the first step (the sheet is shown again).
    Q_INVOKABLE void restart();

Q_SIGNALS:
    void changed();

private:
    void setStep(int step);

    AppCoordinator& m_coordinator;
    int m_step = welcome;
    bool m_requesting = false;
    bool m_askingForModel = false;
};

} // namespace kelvra
