#pragma once

#include <QString>

namespace kelvra {

// Why the on-device speech runtime or one of its models cannot be used.
class SpeechRuntimeError {
public:
    static constexpr const char* domain = "SpeechRuntimeError";
    enum class Kind {
        notInstalled,    // the shared library is missing or cannot be opened
        wrongVersion,    // the library is not the version our declarations were written for
        missingFunction, // a function we need is not exported
        invalidModel,    // a model folder is missing, incomplete or damaged
        modelLoadFailed, // the library refused the model
        decodingFailed,  // the library's answer could not be read
    };

    SpeechRuntimeError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace kelvra
