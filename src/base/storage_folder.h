#pragma once

#include "base/result.h"

#include <QString>

namespace kelvra {

// The folder the user keeps recordings and notes in, with its fixed layout. A value: the settings
// store owns the one in force and hands it to whoever writes or reads there.
class StorageFolder {
public:
    // `root` as given; the settings store standardizes what the user chose.
    explicit StorageFolder(QString root) : m_root(std::move(root)) {}

    // The default, ~/kelvra (follows $HOME at the call).
    static StorageFolder standard();

    const QString& root() const { return m_root; }
    QString notes() const;
    QString recordings() const;
    QString benchmarks() const;

    // Creates what is missing of the root, notes, recordings and benchmarks folders; stops at the
    // first one that cannot be made, with the system's reason.
    Status<> ensureExists() const;

    friend bool operator==(const StorageFolder&, const StorageFolder&) = default;

private:
    QString m_root;
};

} // namespace kelvra
