/*
 * Checks the life of a WAV file down to its bytes. The writer reserves 44 zero bytes, appends
 * 16-bit samples and fills in the header on finalize(), so a file dropped earlier keeps a zero
 * header; the readers accept that, and the repair rebuilds it from the file length. Files with
 * longer headers are read from their data chunk, and a stricter inspection refuses what the speech
 * commands cannot use. The tests share one temporary directory and reuse some names, which works
 * because opening for writing replaces the earlier contents.
 */
#include "audio/audio_error.h"
#include "audio/wav_file.h"
#include "audio/wav_header_repair.h"
#include "audio/wav_layout.h"
#include "audio/wav_writer.h"
#include "base/file_system_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>

#include <sys/stat.h>

using namespace kelvra;
// Lets QVariant carry the enum, which a table column of this type relies on. The macro specializes
// a template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(kelvra::WAVLayoutError::Kind)

namespace {

// A file that cannot be opened reads as empty. Tests that go on to look at offsets compare the
// size first, which turns such a failure into a clear message.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// RIFF numbers are little-endian whatever the host is, and they may lie at any alignment. There is
// no bounds check, so the caller must already know that offset + 4 lies within the bytes.
std::uint32_t le32(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + offset);
}

std::uint16_t le16(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<std::uint16_t>(bytes.constData() + offset);
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray littleEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A chunk is a four-character id, the length of the body and the body itself. No pad byte follows
// an odd body, so bodies passed here need an even length to keep the next chunk where a reader
// expects it.
QByteArray chunk(const char* id, const QByteArray& body) { return id + littleEndian32(static_cast<quint32>(body.size())) + body; }

// A whole RIFF/WAVE file made of these chunks.
QByteArray riffWave(const QByteArray& chunks) { return "RIFF" + littleEndian32(static_cast<quint32>(4 + chunks.size())) + "WAVE" + chunks; }

// The body of a 16-bit integer PCM format chunk.
QByteArray pcmFormat(quint16 channels, quint32 sampleRate)
{
    // The fields are format tag, channels, sample rate, bytes per second, bytes per frame and bits
    // per sample. Stereo at 44100 Hz gives 44100 * 2 * 2 = 176400 bytes per second and 4 per
    // frame.
    return littleEndian16(1) + littleEndian16(channels) + littleEndian32(sampleRate) + littleEndian32(sampleRate * channels * 2) +
           littleEndian16(static_cast<quint16>(channels * 2)) + littleEndian16(16);
}

// The caller owns the writer, and letting it go without finalize() is how the tests imitate an
// interrupted recording.
std::unique_ptr<WAVWriter> openWriter(const QString& path, WAVWriter::Options options = {})
{
    auto writer = WAVWriter::open(path, std::move(options));
    if (!writer) {
        // Aborts the whole run. QVERIFY would only return from this helper, and it cannot be used
        // in a function that returns a value.
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(writer.error().description()));
    }
    return std::move(writer).value();
}

std::vector<float> ramp(int count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Multiples of 1/32767 from -1000 to 999, repeating after 2000 samples. One step is about
        // 3e-5, so comparing within 1e-6 on reading tells neighbouring values apart.
        samples[static_cast<std::size_t>(i)] = static_cast<float>((i % 2000) - 1000) / 32767.0f;
    }
    return samples;
}

} // namespace

class WAVFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The directory is deleted together with the test object, so tests need not remove their
    // files.
    QString file(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void samplesAreStoredAtFullScaleAndTruncated()
    {
        const QString path = file(QStringLiteral("conversion.wav"));
        auto writer = openWriter(path);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Values are clamped to the range -1 to 1, scaled by 32767 and cut toward zero. 0.99999
        // gives 32766.67 and is stored as 32766, 0.5 gives 16383.5 and becomes 16383, and 1e-5
        // gives 0.33 and becomes 0. NaN is stored as positive full scale. Since -1 maps to -32767,
        // the writer does not produce -32768.
        const std::vector<float> input{1.0f, 1.5f, nan, -1.0f, -2.0f, 0.99999f, 0.5f, -0.5f, 0.0f, 1e-5f};
        QVERIFY(writer->write(input).hasValue());
        QVERIFY(writer->finalize().hasValue());

        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.size(), 44 + 2 * static_cast<int>(input.size()));
        const std::vector<std::int16_t> expected{32767, 32767, 32767, -32767, -32767, 32766, 16383, -16383, 0, 0};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Reads the raw bytes after the header, so the writer is checked independently of the
            // reader used further down.
            QCOMPARE(qFromLittleEndian<std::int16_t>(bytes.constData() + 44 + 2 * i), expected[i]);
        }

        const auto loaded = WAVFile::loadSamples(path);
        QVERIFY(loaded.hasValue());
        QCOMPARE(loaded->size(), expected.size());
        QCOMPARE(loaded->at(0), 1.0f);
        QCOMPARE(loaded->at(3), -1.0f);
        // What truncation removed does not come back: 0.5 returns as about 0.49998.
        QCOMPARE(loaded->at(6), 16383.0f / 32767.0f);
    }

    void readingDividesBy32767()
    {
        // A zero header, as an unfinalized recording has, makes the reader take the samples from
        // byte 44.
        QByteArray bytes(44, '\0');
        for (const std::int16_t v : {std::int16_t(32767), std::int16_t(16384), std::int16_t(-32768)}) {
            char raw[2];
            qToLittleEndian<std::int16_t>(v, raw);
            bytes.append(raw, 2);
        }
        bytes.append('\x7f'); // an odd trailing byte is ignored
        const QString path = file(QStringLiteral("handmade.wav"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        const auto loaded = WAVFile::loadSamples(path);
        QVERIFY(loaded.hasValue());
        QCOMPARE(loaded->size(), std::size_t(3));
        QCOMPARE(loaded->at(0), 1.0f);
        QCOMPARE(loaded->at(1), 16384.0f / 32767.0f);
        // The lowest 16-bit value reads back slightly below -1. Reading does not clamp, so code
        // that uses the samples must allow for it.
        QCOMPARE(loaded->at(2), -32768.0f / 32767.0f);
        // Seven bytes follow the header, and the count rounds down to 3 just as loading does.
        QCOMPARE(*WAVFile::sampleCount(path), std::int64_t(3));
    }

    void emptyFinalizedFileIsJustTheHeader()
    {
        const QString path = file(QStringLiteral("empty.wav"));
        // The temporary writer is destroyed at the end of this statement, so the file is closed
        // before it is read.
        QVERIFY(openWriter(path)->finalize().hasValue());
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.size(), 44);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        // The RIFF size counts what follows its own first 8 bytes, so a bare header gives 44 - 8 =
        // 36.
        QCOMPARE(le32(bytes, 4), 36u);
        QCOMPARE(le32(bytes, 40), 0u);
        QVERIFY(WAVFile::loadSamples(path)->empty());
        QCOMPARE(*WAVFile::duration(path), 0.0);
    }

    void headerDescribesTheData()
    {
        const QString path = file(QStringLiteral("second.wav"));
        auto writer = openWriter(path);
        QVERIFY(writer->write(ramp(10000)).hasValue());
        // A second write continues after the first: 10000 + 6000 samples of 2 bytes make 32000
        // bytes.
        QVERIFY(writer->write(ramp(6000)).hasValue());
        QCOMPARE(writer->dataSize(), 32000u); // one second at 16 kHz mono
        QVERIFY(writer->finalize().hasValue());
        // finalize() also closes the writer, and a later write is reported as an error instead of
        // changing the finished file.
        QVERIFY(!writer->isOpen());
        QVERIFY(!writer->write(ramp(10)).hasValue());

        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.size(), 44 + 32000);
        QCOMPARE(bytes.mid(0, 4), QByteArray("RIFF"));
        // 36 bytes of header after the size field plus 32000 bytes of samples.
        QCOMPARE(le32(bytes, 4), 32036u);
        QCOMPARE(bytes.mid(8, 4), QByteArray("WAVE"));
        QCOMPARE(bytes.mid(12, 4), QByteArray("fmt "));
        QCOMPARE(le32(bytes, 16), 16u);
        QCOMPARE(le16(bytes, 20), std::uint16_t(1));
        QCOMPARE(le16(bytes, 22), std::uint16_t(1));
        QCOMPARE(le32(bytes, 24), 16000u);
        // Bytes per second: 16000 samples * 1 channel * 2 bytes. The 2 bytes per frame checked
        // next follow from the same numbers.
        QCOMPARE(le32(bytes, 28), 32000u);
        QCOMPARE(le16(bytes, 32), std::uint16_t(2));
        QCOMPARE(le16(bytes, 34), std::uint16_t(16));
        QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(bytes, 40), 32000u);
        QCOMPARE(*WAVFile::duration(path), 1.0);
        // The rate passed in is the one used, not the 16000 in the header: 16000 samples at 8000
        // Hz last 2 seconds.
        QCOMPARE(*WAVFile::duration(path, 8000), 2.0);
    }

    // An interrupted recording gets the header a finished one of its length would have had, the
    // same bytes the writer writes; its samples stay as they were.
    void anUnfinishedHeaderIsRepairedFromTheFileLength_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("oddByte");
        QTest::newRow("one second") << 16000 << false;
        QTest::newRow("odd trailing byte") << 300 << true;
        QTest::newRow("no samples") << 0 << false;
    }
    void anUnfinishedHeaderIsRepairedFromTheFileLength()
    {
        QFETCH(int, samples);
        QFETCH(bool, oddByte);
        const QString finished = file(QStringLiteral("finished.wav"));
        const QString interrupted = file(QStringLiteral("interrupted.wav"));
        {
            // The braces end both writers before the files are examined. One is finalized, the
            // other holds the same samples but is only dropped, so the finished file shows what
            // the repair has to produce.
            auto writer = openWriter(finished);
            QVERIFY(writer->write(ramp(samples)).hasValue());
            QVERIFY(writer->finalize().hasValue());
            auto unfinished = openWriter(interrupted);
            QVERIFY(unfinished->write(ramp(samples)).hasValue());
        } // dropped without finalize(): the header stays zero
        // Imitates a write that stopped in the middle of a sample.
        if (oddByte) {
            QFile tail(interrupted);
            QVERIFY(tail.open(QIODevice::Append));
            tail.write("x", 1);
        }
        QCOMPARE(*WAVHeaderRepair::hasUnfinishedHeader(interrupted), true);
        QCOMPARE(*WAVHeaderRepair::hasUnfinishedHeader(finished), false);

        QVERIFY(WAVHeaderRepair::repair(interrupted).hasValue());
        const QByteArray expected = readAll(finished);
        // Only the length of the finished file is compared: with 300 samples that is 644 bytes.
        // The check therefore proves the header and the whole samples, and says nothing about what
        // becomes of the odd byte.
        QCOMPARE(readAll(interrupted).left(expected.size()), expected);
        // Repairing changes the answer, so a second pass over the same recording finds nothing
        // left to do.
        QCOMPARE(*WAVHeaderRepair::hasUnfinishedHeader(interrupted), false);
        QVERIFY(WAVHeaderRepair::repair(finished).hasValue()); // a finished file is left as it is
        QCOMPARE(readAll(finished), expected);
    }

    // Only a regular file is read or repaired: a symbolic link (here to a file elsewhere, which keeps
    // its zero header) and a FIFO (which would block the read) are refused at once.
    void onlyRegularFilesAreRepaired()
    {
        const QString outside = file(QStringLiteral("outside.bin"));
        {
            QFile target(outside);
            QVERIFY(target.open(QIODevice::WriteOnly));
            // A zero header with 64 bytes behind it has the shape of an interrupted recording, so
            // the refusal must come from the kind of file and not from its contents.
            target.write(QByteArray(44 + 64, '\0'));
        }
        const QString link = file(QStringLiteral("link-mic.wav"));
        QVERIFY(QFile::link(outside, link));
        const QString fifo = file(QStringLiteral("fifo-mic.wav"));
        // mkfifo takes the path as the bytes the file system uses, hence encodeName. A result of 0
        // means the FIFO was created; otherwise the refusal below would only show that the path is
        // missing.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString& path : {link, fifo}) {
            QVERIFY2(!WAVHeaderRepair::hasUnfinishedHeader(path).hasValue(), qPrintable(path));
            const Status<> repaired = WAVHeaderRepair::repair(path);
            QVERIFY2(!repaired.hasValue(), qPrintable(path));
            QVERIFY2(repaired.error().description().contains(QStringLiteral("not a recording")), qPrintable(repaired.error().description()));
        }
        // The file behind the link is compared whole, which shows that the repair did not write
        // through the link.
        QCOMPARE(readAll(outside), QByteArray(44 + 64, '\0'));
    }

    void aFileCutInsideItsHeaderBecomesAnEmptyRecording()
    {
        const QString path = file(QStringLiteral("cut.wav"));
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // 20 bytes are less than one header, so there is no sample to save. The repair extends the
        // file to a full header for zero samples, with the sizes 36 and 0.
        cut.write(QByteArray(20, '\0'));
        cut.close();
        QVERIFY(WAVHeaderRepair::repair(path).hasValue());
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.size(), 44);
        QCOMPARE(le32(bytes, 4), 36u);
        QCOMPARE(le32(bytes, 40), 0u);
        // A missing file is an error; it is not treated as an empty recording.
        QVERIFY(!WAVHeaderRepair::repair(file(QStringLiteral("missing.wav"))).hasValue());
    }

    void unfinalizedFileReadsBackEverySample()
    {
        const QString path = file(QStringLiteral("interrupted.wav"));
        const std::vector<float> samples = ramp(24000);
        {
            auto writer = openWriter(path);
            QVERIFY(writer->write(std::span(samples).first(8000)).hasValue());

            // Readable while it is still being written.
            auto reader = WAVSpanReader::open(path);
            QVERIFY(reader.hasValue());
            QCOMPARE(*reader->sampleCount(), std::int64_t(8000));
            QVERIFY(writer->write(std::span(samples).subspan(8000)).hasValue());
            // The count follows the current length of the file and is not fixed when the reader
            // opens. It also shows that written samples reach the file without finalize().
            QCOMPARE(*reader->sampleCount(), std::int64_t(24000));
            // Only 24000 - 23990 = 10 samples are left, so the read returns those instead of
            // failing for the other 90.
            const auto tail = reader->read(23990, 100);
            QVERIFY(tail.hasValue());
            QCOMPARE(tail->size(), std::size_t(10));
        } // released without finalize()

        const QByteArray bytes = readAll(path);
        // The header says nothing about the length here, so the counts below can come only from
        // the size of the file.
        QCOMPARE(bytes.left(44), QByteArray(44, '\0'));
        const auto loaded = WAVFile::loadSamples(path);
        QVERIFY(loaded.hasValue());
        QCOMPARE(loaded->size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Checked with a plain condition so that the message can name the first sample that
            // differs.
            if (std::abs(loaded->at(i) - samples[i]) > 1e-6f) {
                QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(i)));
            }
        }
        QCOMPARE(*WAVFile::sampleCount(path), std::int64_t(24000));
        // 24000 samples at the default rate of 16000 Hz.
        QCOMPARE(*WAVFile::duration(path), 1.5);
    }

    void spansAreReadFromTheirOffset_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("expectedCount");
        QTest::newRow("middle") << qint64(16000) << qint64(320) << qint64(320);
        QTest::newRow("from the start") << qint64(0) << qint64(5) << qint64(5);
        // 24000 - 23900 leaves 100 of the 320 samples asked for. A start past the end gives an
        // empty span and no error.
        QTest::newRow("crossing the end") << qint64(23900) << qint64(320) << qint64(100);
        QTest::newRow("past the end") << qint64(30000) << qint64(10) << qint64(0);
        QTest::newRow("nothing asked") << qint64(100) << qint64(0) << qint64(0);
        // Adding the count to this start, or doubling it to get a byte offset, would overflow 64
        // bits. The start has to be compared with the length before any such arithmetic.
        QTest::newRow("huge start") << std::numeric_limits<qint64>::max() << qint64(10) << qint64(0);
    }

    void spansAreReadFromTheirOffset()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, count);
        QFETCH(qint64, expectedCount);
        const QString path = file(QStringLiteral("spans.wav"));
        const std::vector<float> samples = ramp(24000);
        {
            // Dropped without finalize(), so the spans are read from a file whose header is still
            // zero.
            auto writer = openWriter(path);
            QVERIFY(writer->write(samples).hasValue());
        }
        const auto span = WAVFile::readSpan(path, start, count);
        QVERIFY(span.hasValue());
        QCOMPARE(static_cast<qint64>(span->size()), expectedCount);
        for (std::size_t i = 0; i < span->size(); ++i) {
            // Rows that expect no samples skip this loop, so the huge start is never used as an
            // index into the vector.
            QVERIFY(std::abs(span->at(i) - samples[static_cast<std::size_t>(start) + i]) < 1e-6f);
        }
    }

    // Files of other tools: the extensible format chunk and an extra chunk before the data. The
    // samples are read from where the header puts them, not from byte 44.
    void samplesOfALongerHeaderAreReadFromTheDataChunk()
    {
        // The body is 40 bytes long: 16 basic ones, 2 that give the extension size, and the 22
        // bytes of the extension.
        const QByteArray format = littleEndian16(0xFFFE) + littleEndian16(1) + littleEndian32(16000) + littleEndian32(32000) +
                                  littleEndian16(2) + littleEndian16(16) + littleEndian16(22) + littleEndian16(16) + littleEndian32(4) +
                                  QByteArray::fromHex("0100000000001000800000aa00389b71");
        QByteArray data;
        for (qint16 value = 1; value <= 100; ++value) data += littleEndian16(static_cast<quint16>(value * 100));
        // The data begins at byte 80: 12 for the RIFF header, 8 + 40 for the format chunk, 8 + 4
        // for the LIST chunk and 8 for the data chunk's own id and size. A reader starting at 44
        // would return header bytes as samples.
        const QByteArray bytes = riffWave(chunk("fmt ", format) + chunk("LIST", "INFO") + chunk("data", data));
        const QString path = file(QStringLiteral("extensible.wav"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        auto reader = WAVSpanReader::open(path);
        QVERIFY(reader.hasValue());
        QCOMPARE(*reader->sampleCount(), std::int64_t(100));
        // Asks for twice what is there, so the result also shows that reading stops with the data.
        // The first and last values, 100 and 10000, prove that neither end has shifted.
        const auto samples = reader->read(0, 200);
        QVERIFY(samples.hasValue());
        QCOMPARE(samples->size(), std::size_t(100));
        QCOMPARE(samples->front(), WAVFormat::sampleToFloat(100));
        QCOMPARE(samples->back(), WAVFormat::sampleToFloat(10000));
    }

    // What the speech commands refuse to read, each with its own case and a text naming the file.
    void headersTheSpeechCommandsRefuse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<WAVLayoutError::Kind>("kind");
        QTest::addColumn<QString>("why");
        const QByteArray samples(64, '\x10');
        // Longer than a plain header, so the refusal comes from the missing signature and not from
        // the length.
        QTest::newRow("not RIFF") << QByteArray(64, 'x') << WAVLayoutError::Kind::notWAV << QStringLiteral("not a WAV file");
        // Keeps 8 of the 16 bytes that a PCM format needs. The chunk states its shortened length
        // correctly, so it is well formed but too small.
        QTest::newRow("short format chunk") << riffWave(chunk("fmt ", pcmFormat(1, 16000).left(8)) + chunk("data", samples))
                                            << WAVLayoutError::Kind::formatChunkTooShort << QStringLiteral("a format chunk too short");
        // Both chunks are valid on their own and only their order is wrong.
        QTest::newRow("data before format") << riffWave(chunk("data", samples) + chunk("fmt ", pcmFormat(1, 16000)))
                                            << WAVLayoutError::Kind::dataBeforeFormat << QStringLiteral("no format before the data");
        QTest::newRow("no data chunk") << riffWave(chunk("fmt ", pcmFormat(1, 16000)) + chunk("LIST", "INFO"))
                                       << WAVLayoutError::Kind::noAudioData << QStringLiteral("no audio data");
        // The file is valid but of the wrong kind, so the text also lists the values found in it.
        QTest::newRow("stereo 44.1 kHz") << riffWave(chunk("fmt ", pcmFormat(2, 44100)) + chunk("data", samples))
                                         << WAVLayoutError::Kind::notSpeechFormat
                                         << QStringLiteral("expected 16-bit PCM, mono, 16000 Hz (found format 1, 2 channels, 44100 Hz, 16 bits)");
    }
    void headersTheSpeechCommandsRefuse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(WAVLayoutError::Kind, kind);
        QFETCH(QString, why);
        const QString path = file(QStringLiteral("refused.wav"));
        QFile out(path);
        // All rows use the same path, so what the previous row wrote must go first.
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        const Result<WAVLayout> layout = WAVLayoutReader::inspect16kMono(path);
        QVERIFY(!layout);
        // Code tells the cases apart by kind. The text is for the user and is the path, a colon
        // and the reason.
        QVERIFY(layout.error().is<WAVLayoutError>(kind));
        QCOMPARE(layout.error().description(), path + QStringLiteral(": ") + why);
    }

    void badRequestsAreErrors()
    {
        const QString missing = file(QStringLiteral("no-such.wav"));
        QVERIFY(WAVFile::loadSamples(missing).error().is<FileSystemError>(FileSystemError::Kind::read));
        QVERIFY(!WAVFile::duration(missing).hasValue());
        QVERIFY(!WAVFile::sampleCount(missing).hasValue());

        const QString path = file(QStringLiteral("small.wav"));
        // Leaves ten samples in the file, so the negative requests below fail because of their
        // arguments and not because of the file.
        QVERIFY(openWriter(path)->write(ramp(10)).hasValue());
        // A negative start or count is an error, while a span past the end is merely empty.
        QVERIFY(WAVFile::readSpan(path, -1, 5).error().is<AudioError>(AudioError::Kind::invalidSampleSpan));
        QVERIFY(WAVFile::readSpan(path, 0, -5).error().is<AudioError>(AudioError::Kind::invalidSampleSpan));

        // Opening a writer does not create missing folders.
        const auto inMissingFolder = WAVWriter::open(file(QStringLiteral("absent/x.wav")));
        QVERIFY(inMissingFolder.error().is<FileSystemError>(FileSystemError::Kind::createFile));
        // A sample rate of 0 is refused before there is a header to fill in.
        QVERIFY(WAVWriter::open(path, 0, 1).error().is<AudioError>(AudioError::Kind::unsupportedWAVFormat));
        // 40000 fits the 16-bit channel field, but 40000 * 2 = 80000 bytes per frame does not fit
        // the 16-bit field for that.
        QVERIFY(WAVWriter::open(path, 16000, 40000).error().is<AudioError>(AudioError::Kind::unsupportedWAVFormat));
        // Here the bytes per second overflow: 2147483647 * 2 * 2 is about 8.6 billion, and the
        // field holds just under 4.3 billion.
        QVERIFY(WAVWriter::open(path, std::numeric_limits<int>::max(), 2).error().is<AudioError>(AudioError::Kind::unsupportedWAVFormat));
    }

    void shortFilesHoldNoSamples()
    {
        const QString path = file(QStringLiteral("short.wav"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Too short to hold a header, and not even zeros. Reading treats this as a recording
        // without samples and not as an error.
        out.write(QByteArray(20, 'x'));
        out.close();
        QVERIFY(WAVFile::loadSamples(path)->empty());
        QCOMPARE(*WAVFile::duration(path), 0.0);
        QVERIFY(WAVFile::readSpan(path, 0, 10)->empty());
    }

    void openingReplacesAnExistingFile()
    {
        const QString path = file(QStringLiteral("replaced.wav"));
        QVERIFY(openWriter(path)->write(ramp(1000)).hasValue());
        auto writer = openWriter(path);
        // Opening alone removes the 2000 bytes of old samples and writes the zero header, before
        // any new sample arrives.
        QCOMPARE(readAll(path), QByteArray(44, '\0'));
        QVERIFY(writer->finalize().hasValue());
        QCOMPARE(readAll(path).size(), 44);
    }

    void sizeLimitStopsTheFileWithoutWrapping()
    {
        QStringList lines;
        WAVWriter::Options options;
        // The limit counts bytes of samples; the 44 bytes of the header are not part of it.
        options.dataSizeLimit = 10;
        // The callback keeps a reference to the list, so the list has to outlive the writer.
        // Declaring it first ensures that, since locals are destroyed in reverse order.
        options.log = [&lines](const QString& category, const QString& message) { lines << category + QLatin1Char('|') + message; };
        const QString path = file(QStringLiteral("limit.wav"));
        auto writer = openWriter(path, options);

        QVERIFY(writer->write(ramp(3)).hasValue());   // 6 bytes
        // A write that does not fit is refused whole. The 4 bytes still free are not filled with
        // its first two samples.
        const auto refused = writer->write(ramp(3)); // would make 12
        QVERIFY(refused.error().is<AudioError>(AudioError::Kind::wavSizeLimitReached));
        QVERIFY(!writer->write(ramp(1)).hasValue());  // would fit, but the stream already has a hole
        QVERIFY(!writer->write(ramp(1)).hasValue());
        QCOMPARE(writer->dataSize(), 6u);
        // Three writes were refused, but the limit is logged once, so a recording that goes on
        // after it does not flood the log.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("recording|WAV size limit reached")));
        // Reaching the limit does not spoil the file. It can still be finalized, and its header
        // describes the 6 bytes kept: 36 + 6 = 42.
        QVERIFY(writer->finalize().hasValue());

        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.size(), 50);
        QCOMPARE(le32(bytes, 4), 42u);
        QCOMPARE(le32(bytes, 40), 6u);
    }

    void theDefaultLimitKeepsBothSizeFieldsIn32Bits()
    {
        // The RIFF size is the data size plus 36 and is the first field to overflow. The largest
        // data size is therefore 4294967295 - 36 = 4294967259; one byte more would wrap the RIFF
        // size to 0.
        const auto h = WAVFormat::header(WAVFormat::maximumDataSize, 16000, 1);
        QCOMPARE(qFromLittleEndian<std::uint32_t>(h.data() + 4), 0xFFFFFFFFu);
        QCOMPARE(qFromLittleEndian<std::uint32_t>(h.data() + 40), WAVFormat::maximumDataSize);
        // A writer opened without options gets this limit, so its size fields cannot wrap either.
        QCOMPARE(WAVWriter::Options{}.dataSizeLimit, WAVFormat::maximumDataSize);
    }
};

// These tests need no window system, so the main() generated here starts without one.
QTEST_GUILESS_MAIN(WAVFilesTest)
#include "test_wav_files.moc"
