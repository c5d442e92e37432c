#pragma once

#include "base/logger.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace kelvra::testing {

// Points $HOME at a fresh folder for as long as the object lives, so tests that touch ~/kelvra,
// ~/.local/share or the keyring never see the developer's real files.
class TempHome {
public:
    TempHome()
        : m_previous(qgetenv("HOME")), m_dir(QDir::tempPath() + QStringLiteral("/kelvra-test-XXXXXX"))
    {
        qputenv("HOME", QFile::encodeName(m_dir.path()));
    }
    ~TempHome()
    {
        // Lines logged into this home are written before the folder goes away.
        KelvraLogger::flush();
        if (m_previous.isEmpty()) {
            qunsetenv("HOME");
        } else {
            qputenv("HOME", m_previous);
        }
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString kelvraHome() const { return m_dir.path() + QStringLiteral("/kelvra"); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QByteArray m_previous;
    QTemporaryDir m_dir;
};

} // namespace kelvra::testing
