#pragma once

// Drives the fake Zoom client (fake_zoom.cpp, built as `zoom`) from tests.

#include "test_environment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTest>

namespace kelvra::testing {

class FakeZoom {
public:
    explicit FakeZoom(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~FakeZoom() { quit(); }
    FakeZoom(const FakeZoom&) = delete;
    FakeZoom& operator=(const FakeZoom&) = delete;

    // Starts it and waits until it is ready for commands.
    bool start()
    {
        m_process.start(QStringLiteral(KELVRA_FAKE_ZOOM_PATH), {});
        return m_process.waitForStarted(10'000) && readLine().startsWith(QLatin1String("ready"));
    }

    // Sends one command and waits for its answer; true when it is "ok".
    bool send(const QString& command)
    {
        post(command);
        const QString answer = readLine();
        if (answer != QLatin1String("ok")) {
            qWarning("fake zoom: %s -> %s", qPrintable(command), qPrintable(answer));
        }
        return answer == QLatin1String("ok");
    }

    // Sends a command without waiting; answer() reads the answer later.
    void post(const QString& command) { m_process.write(command.toUtf8() + '\n'); }
    bool hasAnswer() { return m_process.canReadLine() || (m_process.waitForReadyRead(0) && m_process.canReadLine()); }
    QString answer() { return readLine(); }

    qint64 pid() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

    // Ends it the way a crash would; its audio players die with it.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10'000);
    }

    void quit()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        post(QStringLiteral("quit"));
        if (!m_process.waitForFinished(10'000)) {
            kill();
        }
    }

private:
    QString readLine()
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < 20'000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};

} // namespace kelvra::testing
