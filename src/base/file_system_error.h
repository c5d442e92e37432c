#pragma once

#include <QString>

namespace kelvra {

// A failed file-system operation, naming the path and the system's reason.
class FileSystemError {
public:
    static constexpr const char* domain = "FileSystemError";
    enum class Kind { createFolder, createFile, read, write, remove, move, list };

    FileSystemError(Kind kind, QString path, QString reason)
        : m_kind(kind), m_path(std::move(path)), m_reason(std::move(reason)) {}

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }
    QString description() const;

private:
    Kind m_kind;
    QString m_path;
    QString m_reason;
};

} // namespace kelvra
