/*
 * Builds a sherpa-onnx recognizer and wraps it behind the SpeechRecognizer interface. The factory
 * first gets the shared runtime, then creates the recognizer from the model files, and passes on
 * the error of whichever step fails. The description for the log is put together once at creation
 * and stored in the wrapper.
 */
#include "transcription/engines/speech_recognizer.h"

#include "speech_runtime/sherpa_onnx_runtime.h"

#include <QDir>
#include <QFileInfo>

namespace kelvra {
namespace {

class SherpaRecognizer : public SpeechRecognizer {
public:
    SherpaRecognizer(std::shared_ptr<OfflineSpeechRecognizer> recognizer, QString description)
        : m_recognizer(std::move(recognizer)), m_description(std::move(description)) {}

    Result<RecognitionResult> recognize(std::span<const float> samples) const override { return m_recognizer->recognize(samples); }
    QString description() const override { return m_description; }

private:
    std::shared_ptr<OfflineSpeechRecognizer> m_recognizer;
    QString m_description;
};

QString kindName(RecognizerModelFiles::Kind kind)
{
    switch (kind) {
    case RecognizerModelFiles::Kind::nemoTransducer: return QStringLiteral("NeMo transducer");
    case RecognizerModelFiles::Kind::nemoCtc: return QStringLiteral("NeMo CTC");
    case RecognizerModelFiles::Kind::whisper: return QStringLiteral("Whisper");
    }
    // Reached only by a kind outside the cases above; its place in the description then stays
    // blank.
    return {};
}

} // namespace

Result<std::shared_ptr<const SpeechRecognizer>> SherpaRecognizerFactory::create(const RecognizerModelFiles& files) const
{
    auto runtime = SherpaOnnxRuntime::shared();
    if (!runtime) {
        return runtime.error();
    }
    auto recognizer = OfflineSpeechRecognizer::create(runtime.value(), files, m_options);
    if (!recognizer) {
        return recognizer.error();
    }
    // One arg() call with three values fills all places in a single pass, so a folder name
    // containing %2 is left as it is.
    const QString description = QStringLiteral("sherpa-onnx %1, %2 model %3")
                                    .arg(runtime.value()->version(), kindName(files.kind), QFileInfo(files.tokens).absolutePath());
    return std::shared_ptr<const SpeechRecognizer>(std::make_shared<SherpaRecognizer>(recognizer.value(), description));
}

} // namespace kelvra
