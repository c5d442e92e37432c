#pragma once

// A stand-in agent tool for the live-notes tests: a shell script installed as codex under the
// temporary home, where the agent client looks for it. The script saves each prompt it reads to
// ~/agent-run/prompt-<n> (n counts runs from 1) and then runs `body`, which may use $n, $prompt
// (the saved prompt's path) and $out (the file the tool's last message goes to).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

namespace kelvra::testing {

inline QString codexPath(const QString& home) { return home + QStringLiteral("/.local/bin/codex"); }

inline void installFakeCodex(const QString& home, const QString& body)
{
    const QString path = codexPath(home);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("#!/bin/sh\n"
                              "run=\"$HOME/agent-run\"; mkdir -p \"$run\"\n"
                              "n=$(ls \"$run\" | grep -c '^prompt-'); n=$((n + 1)); prompt=\"$run/prompt-$n\"\n"
                              "out=; prev=; for a in \"$@\"; do [ \"$prev\" = --output-last-message ] && out=\"$a\"; prev=\"$a\"; done\n"
                              "cat > \"$prompt\"\n")
                   .toUtf8() +
               body.toUtf8() + "\n");
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

inline QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The prompts the fake tool was given, in the order of its runs.
inline QStringList fakeCodexPrompts(const QString& home)
{
    QStringList prompts;
    for (int n = 1; QFile::exists(home + QStringLiteral("/agent-run/prompt-%1").arg(n)); ++n) {
        prompts.append(readText(home + QStringLiteral("/agent-run/prompt-%1").arg(n)));
    }
    return prompts;
}

} // namespace kelvra::testing
