#pragma once

#include <QByteArray>

#include <cstdio>

#include <unistd.h>

namespace kelvra::testing {

// Collects what is written to the process's standard error (by a library that prints there)
// from construction until finish().
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() { (void)finish(); }

    // Restores standard error and returns what was captured; later calls return nothing.
    QByteArray finish()
    {
        QByteArray text;
        if (!m_file) {
            return text;
        }
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        std::rewind(m_file);
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) {
            text.append(buffer, static_cast<qsizetype>(count));
        }
        std::fclose(m_file);
        m_file = nullptr;
        return text;
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

} // namespace kelvra::testing
