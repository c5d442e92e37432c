/*
 * Vets the files of a speech model on disk and reports the first fault, either as an invalidModel
 * error or as the error the ONNX reader returned. checkModelFiles reads the token table first,
 * then takes the branch for the model's kind and passes its ONNX files through checkOnnx, which in
 * turn starts with checkFile. Work stops at the first failure, so later files stay unread. Nothing
 * is kept between calls.
 */
#include "speech_runtime/model_files_check.h"

#include "speech_runtime/onnx_model_summary.h"
#include "speech_runtime/speech_runtime_error.h"

#include <QFile>
#include <QFileInfo>

namespace kelvra {
namespace {

SpeechRuntimeError invalid(const QString& detail)
{
    return SpeechRuntimeError(SpeechRuntimeError::Kind::invalidModel, detail);
}

Status<> checkFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        return invalid(QStringLiteral("missing file %1").arg(path));
    }
    // A folder passes exists() above, so isFile() has to turn it away here.
    if (!info.isFile() || !info.isReadable() || info.size() == 0) {
        return invalid(QStringLiteral("%1 is empty or unreadable").arg(path));
    }
    return Ok{};
}

Result<OnnxModelSummary> checkOnnx(const QString& path, std::initializer_list<const char*> requiredKeys)
{
    if (auto status = checkFile(path); !status) {
        return status.error();
    }
    auto summary = OnnxModelSummary::read(path);
    if (!summary) {
        return summary.error();
    }
    // Only the presence of a key is tested, not its value; an empty list asks for nothing beyond a
    // file the ONNX reader accepts.
    for (const char* key : requiredKeys) {
        if (!summary->metadata.contains(QString::fromLatin1(key))) {
            return invalid(QStringLiteral("%1 lacks the metadata \"%2\"").arg(QFileInfo(path).fileName(), QString::fromLatin1(key)));
        }
    }
    return summary;
}

int intMetadata(const OnnxModelSummary& summary, const char* key)
{
    bool ok = false;
    // A missing key yields an empty string, which toInt refuses, so absent and malformed values
    // both come back as -1.
    const int value = summary.metadata.value(QString::fromLatin1(key)).trimmed().toInt(&ok);
    return ok ? value : -1;
}

} // namespace

int TokenTable::idOf(const QString& symbol) const
{
    return ids.value(symbol, -1);
}

Result<TokenTable> TokenTable::read(const QString& path)
{
    if (auto status = checkFile(path); !status) {
        return status.error();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return invalid(QStringLiteral("cannot read %1").arg(path));
    }
    TokenTable table;
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        ++lineNumber;
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        // The id follows the last space, so a symbol may hold spaces itself: "a b 7" gives symbol
        // "a b" and id 7. A line whose symbol is a space is trimmed down to its id; split is then
        // -1 and the whole line is read as the number.
        const qsizetype split = trimmed.lastIndexOf(' ');
        bool ok = false;
        const int id = (split < 0 ? trimmed : trimmed.mid(split + 1)).toInt(&ok);
        if (!ok || id < 0) {
            return invalid(QStringLiteral("%1 line %2 is not \"symbol id\"").arg(QFileInfo(path).fileName()).arg(lineNumber));
        }
        if (split > 0) {
            table.ids.insert(QString::fromUtf8(trimmed.left(split)), id);
        }
        // Counts entries, not distinct symbols: a line with only an id, or a repeated symbol,
        // still adds one although ids gains no key.
        ++table.count;
    }
    if (table.count == 0) {
        return invalid(QStringLiteral("%1 holds no tokens").arg(path));
    }
    return table;
}

Status<> checkModelFiles(const RecognizerModelFiles& files)
{
    auto tokens = TokenTable::read(files.tokens);
    if (!tokens) {
        return tokens.error();
    }
    switch (files.kind) {
    case RecognizerModelFiles::Kind::nemoTransducer: {
        auto encoder = checkOnnx(files.encoder, {"vocab_size", "subsampling_factor", "pred_rnn_layers", "pred_hidden"});
        if (!encoder) {
            return encoder.error();
        }
        for (const QString& path : {files.decoder, files.joiner}) {
            if (auto other = checkOnnx(path, {}); !other) {
                return other.error();
            }
        }
        // NeMo counts its vocabulary without the blank, which is the last token.
        const int vocabularySize = intMetadata(*encoder, "vocab_size");
        // Ids start at 0, so a vocab_size of 1024 needs 1025 entries with <blk> at id 1024. A
        // value that does not parse arrives as -1 and fails the first test.
        if (vocabularySize <= 0 || tokens->count != vocabularySize + 1 || tokens->idOf(QStringLiteral("<blk>")) != vocabularySize) {
            return invalid(QStringLiteral("%1 does not fit the model (%2 tokens, the model has %3 and a final <blk>)")
                               .arg(QFileInfo(files.tokens).fileName())
                               .arg(tokens->count)
                               .arg(vocabularySize));
        }
        return Ok{};
    }
    case RecognizerModelFiles::Kind::nemoCtc: {
        auto model = checkOnnx(files.model, {"vocab_size", "subsampling_factor"});
        if (!model) {
            return model.error();
        }
        return Ok{};
    }
    case RecognizerModelFiles::Kind::whisper: {
        auto encoder = checkOnnx(files.encoder, {"n_mels", "n_text_ctx", "n_text_state", "n_vocab", "sot_sequence", "no_timestamps", "transcribe"});
        if (!encoder) {
            return encoder.error();
        }
        if (auto decoder = checkOnnx(files.decoder, {}); !decoder) {
            return decoder.error();
        }
        return Ok{};
    }
    }
    return Ok{};
}

} // namespace kelvra
