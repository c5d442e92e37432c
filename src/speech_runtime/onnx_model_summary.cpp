/*
 * Walks the top level of an ONNX file's protobuf message to collect the IR version and metadata,
 * and rejects data that is cut short or is something else. read() maps a file and parse() takes
 * bytes in memory; both go through parseModel, which steps over fields with a WireReader and hands
 * metadata entries to parseEntry. Errors travel as plain text until read() or parse() wraps them,
 * so that read() can add the file name.
 */
#include "speech_runtime/onnx_model_summary.h"

#include "speech_runtime/speech_runtime_error.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <optional>

namespace kelvra {
namespace {

// A forward-only reader over one protobuf message.
class WireReader {
public:
    // Borrows the bytes: they must outlive the reader and the pointers that bytes() returns.
    WireReader(const char* data, qint64 size) : m_pos(reinterpret_cast<const std::uint8_t*>(data)), m_end(m_pos + size) {}

    bool atEnd() const { return m_pos >= m_end; }

    // Reads seven bits per byte, lowest group first, until a byte without the high bit. The bytes
    // AC 02 give 44 + (2 << 7) = 300. Fails at the end of the data, or when ten bytes pass without
    // a last one.
    std::optional<std::uint64_t> varint()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos >= m_end) {
                return std::nullopt;
            }
            const std::uint8_t byte = *m_pos++;
            // Widened before shifting, since the shift goes up to 63 and would be undefined on an
            // int.
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }

    // A length-delimited field's bytes.
    std::optional<std::pair<const char*, qint64>> bytes()
    {
        const auto length = varint();
        // The length is compared with what remains before the position moves, so a huge value can
        // neither wrap the pointer nor overflow the cast to qint64 below.
        if (!length || *length > static_cast<std::uint64_t>(m_end - m_pos)) {
            return std::nullopt;
        }
        const char* start = reinterpret_cast<const char*>(m_pos);
        m_pos += *length;
        return std::pair{start, static_cast<qint64>(*length)};
    }

    // Consumes one field's value without looking at it. A length-delimited field costs only its
    // length prefix and a jump, however large it is.
    bool skip(std::uint64_t wireType)
    {
        switch (wireType) {
        case 0:
            return varint().has_value();
        case 1:
            return advance(8);
        case 2:
            return bytes().has_value();
        case 5:
            return advance(4);
        default:
            return false; // groups (3, 4) do not occur in ONNX files
        }
    }

private:
    bool advance(qint64 count)
    {
        // Compares the distance left instead of forming m_pos + count, which could point beyond
        // the buffer.
        if (m_end - m_pos < count) {
            return false;
        }
        m_pos += count;
        return true;
    }

    // Never passes m_end, so the differences taken above are not negative.
    const std::uint8_t* m_pos;
    const std::uint8_t* m_end;
};

SpeechRuntimeError damaged(const QString& detail)
{
    return SpeechRuntimeError(SpeechRuntimeError::Kind::invalidModel, detail);
}

// Why the bytes are not an ONNX model, or nothing.
using Parsed = Result<OnnxModelSummary, QString>;

// StringStringEntryProto: 1 key, 2 value.
std::optional<std::pair<QString, QString>> parseEntry(const char* data, qint64 size)
{
    WireReader reader(data, size);
    QString key;
    QString value;
    while (!reader.atEnd()) {
        const auto tag = reader.varint();
        if (!tag) {
            return std::nullopt;
        }
        // The low three bits of a tag are the wire type and the rest is the field number: 0x12 is
        // 18, so field 2 with type 2. If a field is repeated the last one wins; a missing one
        // stays empty.
        const auto field = *tag >> 3;
        const auto wireType = *tag & 7;
        if ((field == 1 || field == 2) && wireType == 2) {
            const auto text = reader.bytes();
            if (!text) {
                return std::nullopt;
            }
            (field == 1 ? key : value) = QString::fromUtf8(text->first, text->second);
        } else if (!reader.skip(wireType)) {
            return std::nullopt;
        }
    }
    return std::pair{key, value};
}

} // namespace

namespace {

Parsed parseModel(const char* data, qint64 size)
{
    // ModelProto: 1 ir_version, 7 graph, 14 metadata_props; everything else is skipped.
    OnnxModelSummary summary;
    bool hasGraph = false;
    WireReader reader(data, size);
    while (!reader.atEnd()) {
        const auto tag = reader.varint();
        if (!tag) {
            return QStringLiteral("truncated ONNX data");
        }
        const auto field = *tag >> 3;
        const auto wireType = *tag & 7;
        if (field == 1 && wireType == 0) {
            const auto value = reader.varint();
            if (!value) {
                return QStringLiteral("truncated ONNX data");
            }
            // A negative version arrives as a very large unsigned number, becomes negative again
            // here and is rejected after the loop.
            summary.irVersion = static_cast<qint64>(*value);
        } else if (field == 14 && wireType == 2) {
            const auto entry = reader.bytes();
            const auto parsed = entry ? parseEntry(entry->first, entry->second) : std::nullopt;
            if (!parsed) {
                return QStringLiteral("damaged ONNX metadata");
            }
            // A repeated key replaces the earlier value.
            summary.metadata.insert(parsed->first, parsed->second);
        } else {
            // Only the presence of the graph is noted. skip() below still checks its length
            // against the data, which is how a file cut off inside the graph is noticed.
            if (field == 7 && wireType == 2) {
                hasGraph = true;
            }
            // Protobuf has no field 0. Zero-filled data gives tag 0 and is refused at its first
            // byte.
            if (field == 0 || !reader.skip(wireType)) {
                return QStringLiteral("not an ONNX model, or truncated");
            }
        }
    }
    // Catches data that is readable as protobuf but lacks what a model needs, and also empty
    // input, for which the loop never runs.
    if (summary.irVersion <= 0 || !hasGraph) {
        return QStringLiteral("not an ONNX model");
    }
    return summary;
}

} // namespace

Result<OnnxModelSummary> OnnxModelSummary::parse(const char* data, qint64 size)
{
    auto parsed = parseModel(data, size);
    if (!parsed) {
        return damaged(parsed.error());
    }
    return std::move(parsed).value();
}

Result<OnnxModelSummary> OnnxModelSummary::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return damaged(QStringLiteral("cannot read %1").arg(path));
    }
    const qint64 size = file.size();
    // Tested before mapping, so that an empty file gets its own message.
    if (size <= 0) {
        return damaged(QStringLiteral("%1 is empty").arg(path));
    }
    const uchar* mapped = file.map(0, size);
    if (mapped == nullptr) {
        return damaged(QStringLiteral("cannot read %1").arg(path));
    }
    auto parsed = parseModel(reinterpret_cast<const char*>(mapped), size);
    // The summary and any error text hold copies, so nothing refers to the mapping any more.
    file.unmap(const_cast<uchar*>(mapped));
    if (!parsed) {
        // Passing both strings to one arg() call fills the places in a single pass, so a "%1"
        // within the file name is left alone.
        return damaged(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), parsed.error()));
    }
    return std::move(parsed).value();
}

} // namespace kelvra
