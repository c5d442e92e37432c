/*
 * Carries a failure kind for code to branch on, plus a free detail text that description() works
 * into a sentence; both are set by the constructor.
 */
#pragma once

#include <QString>

namespace kelvra {

// Why a model archive could not be installed.
class ModelInstallError {
public:
    static constexpr const char* domain = "ModelInstallError";
    enum class Kind { insecureUrl, network, httpStatus, timedOut, cancelled, unsafeArchive, damagedArchive, fileSystem, invalidContent };

    ModelInstallError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace kelvra
