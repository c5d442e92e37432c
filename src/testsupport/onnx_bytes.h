#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

// Hand-made ONNX files for tests: just the protobuf fields our model checks read.
namespace kelvra::testing::OnnxBytes {

inline QByteArray varint(quint64 value)
{
    QByteArray out;
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
    return out;
}

// A length-delimited field.
inline QByteArray field(int number, const QByteArray& bytes)
{
    return varint(static_cast<quint64>(number) << 3 | 2) + varint(static_cast<quint64>(bytes.size())) + bytes;
}

inline QByteArray irVersion8() { return varint(1 << 3) + varint(8); }

// One metadata_props entry.
inline QByteArray metadataEntry(const QByteArray& key, const QByteArray& value)
{
    return field(14, field(1, key) + field(2, value));
}

// IR version 8, a tiny graph and the given metadata.
inline QByteArray modelWithMetadata(const QList<std::pair<QByteArray, QByteArray>>& metadata)
{
    QByteArray model = irVersion8() + field(7, QByteArray("\x0a\x01g", 3));
    for (const auto& [key, value] : metadata) {
        model += metadataEntry(key, value);
    }
    return model;
}

} // namespace kelvra::testing::OnnxBytes
