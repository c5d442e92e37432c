#pragma once

#include "audio/wav_format.h"
#include "base/result.h"

#include <QString>

#include <array>
#include <cstdint>

// Finishing a recording file whose header was never written (the program was killed, the power
// failed): the samples are all there, only the 44 header bytes are still the zero placeholder, so
// tools other than ours cannot read it. The header is rebuilt from the file's length.
namespace kelvra::WAVHeaderRepair {

// Whether these first bytes of a file are the zero placeholder of an unfinished recording. Fewer
// than 44 bytes (a file cut inside its header) count as unfinished too.
bool isUnfinishedHeader(const QByteArray& firstBytes);

// The header a finished recording of this system (16 kHz mono) of `fileSize` bytes would carry:
// whole samples only (an odd trailing byte is not counted), and never more than a header can
// describe.
std::array<char, WAVFormat::headerSize> headerForFileSize(std::int64_t fileSize);

// Both refuse anything but a regular file (a symbolic link, a FIFO, a device) with an error.

// Reads the file's first bytes: whether it is an unfinished recording.
Result<bool> hasUnfinishedHeader(const QString& path);

// Writes headerForFileSize() over the placeholder of an unfinished recording (a file shorter than
// the header is first padded to it). A file that already has a header is left as it is.
Status<> repair(const QString& path);

} // namespace kelvra::WAVHeaderRepair
