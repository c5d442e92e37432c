/*
 * Turns command-line text into a model value, and a number of seconds into a printable time.
 */
#include "speech_cli_support.h"

#include "base/file_system_error.h"
#include "speech_runtime/speech_runtime_error.h"
#include "transcription/engines/model_catalog.h"


namespace kelvra::cli {

std::optional<NamedModel> modelNamed(const QString& name)
{
    if (const auto whisper = fromRawValue<WhisperModel>(name)) {
        return NamedModel(*whisper);
    }
    if (const auto parakeet = fromRawValue<ParakeetModel>(name)) {
        return NamedModel(*parakeet);
    }
    // Package names are tried after both raw values have failed, Whisper before Parakeet.
    for (WhisperModel model : kWhisperModels) {
        if (packageFor(model).name() == name) {
            return NamedModel(model);
        }
    }
    for (ParakeetModel model : kParakeetModels) {
        if (packageFor(model).name() == name) {
            return NamedModel(model);
        }
    }
    return std::nullopt;
}

QString clockTime(double seconds)
{
    const int minutes = static_cast<int>(seconds / 60);
    // 65.5 s gives 1 minute and 5.5 s left over, printed as 01:05.50; minutes may grow past two
    // digits.
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds - minutes * 60, 5, 'f', 2, QLatin1Char('0'));
}

} // namespace kelvra::cli
