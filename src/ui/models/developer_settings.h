#pragma once

#include "ui/models/property_notifier.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kelvra {

class AppCoordinator;
class SettingsActions;
class TranscriptionModelsCoordinator;

// The Developer tab, shown in developer mode: the agent tool's backend, live notes, and the
// diagnostics (a benchmark of a WAV file, the logs). Each property notifies through its own signal,
// and only when its value changed. Main thread only.
class DeveloperSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop screens")
    Q_PROPERTY(bool developerMode READ developerMode NOTIFY developerModeChanged)
    Q_PROPERTY(int agentBackendIndex READ agentBackendIndex NOTIFY agentBackendIndexChanged)
    Q_PROPERTY(QString agentBackendLabel READ agentBackendLabel NOTIFY agentBackendLabelChanged)
    // Live notes need Google Docs export connected and enabled.
    Q_PROPERTY(bool showsNotesMode READ showsNotesMode NOTIFY showsNotesModeChanged)
    Q_PROPERTY(int notesModeIndex READ notesModeIndex WRITE setNotesModeIndex NOTIFY notesModeIndexChanged)
    // A WAV file can be benchmarked with the selected engine now.
    Q_PROPERTY(bool canBenchmark READ canBenchmark NOTIFY canBenchmarkChanged)
    // The last file benchmark: "Benchmarking …" while it runs, then where its report went or why
    // it failed (empty before the first).
    Q_PROPERTY(QString benchmarkMessage READ benchmarkMessage NOTIFY benchmarkMessageChanged)
    // Where the benchmark's file dialog opens: the retained recordings.
    Q_PROPERTY(QUrl recordingsUrl READ recordingsUrl NOTIFY recordingsUrlChanged)
public:
    DeveloperSettings(AppCoordinator& coordinator, SettingsActions& actions, TranscriptionModelsCoordinator* models, QObject* parent = nullptr);

    bool developerMode() const;
    int agentBackendIndex() const;
    QString agentBackendLabel() const;
    bool showsNotesMode() const;
    int notesModeIndex() const;
    void setNotesModeIndex(int index);
    bool canBenchmark() const;
    const QString& benchmarkMessage() const { return m_benchmarkMessage; }
    QUrl recordingsUrl() const;

    Q_INVOKABLE void selectAgentBackend(int index);
    // Transcribes the WAV file with the loaded engine and writes a benchmark report, shown in the
    // application state and in benchmarkMessage ("Benchmarking …", then the report's path or
    // "Benchmark failed: …"); the report is then opened.
    Q_INVOKABLE void benchmarkFile(const QUrl& file);
    Q_INVOKABLE void revealBenchmarkLog();
    Q_INVOKABLE void openBenchmarkReports();
    Q_INVOKABLE void openAppLog();

Q_SIGNALS:
    void developerModeChanged();
    void agentBackendIndexChanged();
    void agentBackendLabelChanged();
    void showsNotesModeChanged();
    void notesModeIndexChanged();
    void canBenchmarkChanged();
    void benchmarkMessageChanged();
    void recordingsUrlChanged();

private:
    // Where benchmark reports are written.
    QString benchmarksFolder() const;
    void setBenchmarkMessage(const QString& message);

    AppCoordinator& m_coordinator;
    SettingsActions& m_actions;
    TranscriptionModelsCoordinator* m_models;
    PropertyNotifier m_changes;
    QString m_benchmarkMessage;
};

} // namespace kelvra
