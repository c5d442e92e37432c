// Pure logic of capture: sample decoding, device choice, time stamps, the
// application mix, application matching, the audio server's title and the capture check's findings.
#include "audio/capture/application_audio_mixer.h"
#include "audio/capture/audio_capture_check.h"
#include "audio/capture/audio_sample_extractor.h"
#include "audio/capture/audio_server_error.h"
#include "audio/capture/audio_server_title.h"
#include "audio/capture/capture_timestamper.h"
#include "audio/capture/decimal_text.h"
#include "audio/capture/microphone_device.h"
#include "audio/capture/running_processes.h"
#include "audio/capture/system_audio_source.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace kelvra;
namespace Flag = kelvra::AudioFormatFlag;

namespace {

// One row of the extractor test. The description and the buffers go in together, and a row without
// a description checks that the extractor refuses to guess a format.
struct ExtractorCase {
    std::optional<AudioStreamDescription> description;
    QList<QByteArray> buffers; // a null QByteArray is a buffer without data
    // Nullopt means the extractor must return nothing at all. An empty vector means it must
    // succeed with no samples, and then the rate is still compared.
    std::optional<std::vector<float>> expected;
    int expectedRate = 0;
};

// For interleaved audio bytesPerFrame spans all channels, so 16-bit stereo is 4. With
// isNonInterleaved it spans one channel's sample, so planar 32-bit float stereo is also 4.
AudioStreamDescription pcm(double rate, std::uint32_t flags, std::uint32_t bytesPerFrame, std::uint32_t channels, std::uint32_t bits)
{
    return {rate, kLinearPCMFormatID, flags, bytesPerFrame, channels, bits};
}

// Lays the values out in the host's byte order. Rows that use it without isBigEndian therefore
// count on a little-endian host, where the 16-bit value 16384 becomes the bytes 00 40.
template <typename T>
QByteArray raw(std::initializer_list<T> values)
{
    QByteArray bytes;
    for (const T value : values) {
        // The explicit length keeps zero bytes inside a value; an append that stops at a
        // terminator would cut most of these samples short.
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

// Spells out a byte order that does not depend on the host, which the big-endian and 24-bit rows
// need. It takes int because a braced list of signed char would reject values such as 0x80 as
// narrowing.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values) {
        result.append(static_cast<char>(value));
    }
    return result;
}

} // namespace

// QTest keeps column values in its data table by metatype, so a type must be declared here before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(ExtractorCase)
using SnapshotResult = Result<AudioServerSnapshot>;
using ProbeOutcome = std::optional<Status<>>;
// The alias names the same type as Result<AudioServerSnapshot>, so this declaration also serves
// the columns that spell the template out.
Q_DECLARE_METATYPE(SnapshotResult)
Q_DECLARE_METATYPE(ProbeOutcome)
Q_DECLARE_METATYPE(AudioCaptureCheck)

class CaptureLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Integer samples are expected to be divided by the largest positive value of their bit depth
    // and then clamped at -1. The quotients are written out rather than rounded because
    // extractor() compares bit for bit.
    void extractor_data()
    {
        QTest::addColumn<ExtractorCase>("c");
        const auto s16 = Flag::isSignedInteger;
        // The clamp has to come before the averaging: 32767 gives 1 and -32768 gives -1, mean 0.
        // Unclamped, -32768 / 32767 is about -1.00003 and the mean would be slightly negative.
        QTest::newRow("16-bit stereo full scale averages to 0")
            << ExtractorCase{pcm(48000, s16, 4, 2, 16), {raw<std::int16_t>({32767, -32768})}, std::vector<float>{0.0F}, 48000};
        QTest::newRow("16-bit mono, -32768 is exactly -1")
            << ExtractorCase{pcm(16000, s16, 2, 1, 16), {raw<std::int16_t>({16384, -32768, 0})},
                             std::vector<float>{16384.0F / 32767.0F, -1.0F, 0.0F}, 16000};
        // 40 00 is 0x4000 = 16384 and C0 00 is -16384. Read in the wrong order, the first would be
        // 0x0040 = 64, about 0.002 instead of 0.5.
        QTest::newRow("16-bit big-endian")
            << ExtractorCase{pcm(8000, s16 | Flag::isBigEndian, 2, 1, 16), {bytes({0x40, 0x00, 0xC0, 0x00})},
                             std::vector<float>{16384.0F / 32767.0F, -16384.0F / 32767.0F}, 8000};
        // Without isSignedInteger, 128 is the zero line: 255 - 128 = 127 gives 127 / 127 = 1, and
        // 0 - 128 = -128 is clamped to -1.
        QTest::newRow("unsigned 8-bit: 128, 255, 0")
            << ExtractorCase{pcm(8000, 0, 1, 1, 8), {bytes({128, 255, 0})}, std::vector<float>{0.0F, 1.0F, -1.0F}, 8000};
        // The flag alone changes the meaning of a byte: 0x00 is silence here, but -1 in the
        // unsigned row above.
        QTest::newRow("signed 8-bit")
            << ExtractorCase{pcm(8000, s16, 1, 1, 8), {bytes({0x7F, 0x80, 0x00})}, std::vector<float>{1.0F, -1.0F, 0.0F}, 8000};
        // Three-byte values need their sign extended by hand. FF FF FF must become -1; left
        // unsigned it would be 16777215, about 2 after the division.
        QTest::newRow("24-bit little-endian: 0x7FFFFF, -1, 0x800000")
            << ExtractorCase{pcm(48000, s16, 3, 1, 24), {bytes({0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80})},
                             std::vector<float>{1.0F, -1.0F / 8388607.0F, -1.0F}, 48000};
        QTest::newRow("24-bit big-endian 7F FF FF")
            << ExtractorCase{pcm(48000, s16 | Flag::isBigEndian, 3, 1, 24), {bytes({0x7F, 0xFF, 0xFF})}, std::vector<float>{1.0F},
                             48000};
        // The division is done in double and narrowed afterwards, since a float cannot hold
        // 2147483647 exactly.
        QTest::newRow("32-bit integer, -2^31 clamps to -1")
            << ExtractorCase{pcm(48000, s16, 4, 1, 32), {raw<std::int32_t>({INT32_MIN, 1 << 30})},
                             std::vector<float>{-1.0F, static_cast<float>(1073741824.0 / 2147483647.0)}, 48000};
        QTest::newRow("32-bit big-endian")
            << ExtractorCase{pcm(48000, s16 | Flag::isBigEndian, 4, 1, 32), {bytes({0x40, 0, 0, 0})},
                             std::vector<float>{static_cast<float>(1073741824.0 / 2147483647.0)}, 48000};
        // The slot is 4 bytes but the scale follows the 24 significant bits. 0x7FFFFF00 shifted
        // right by 8 is 8388607, which gives 1, and 0x40000000 becomes 4194304.
        QTest::newRow("24 significant bits aligned high in 32")
            << ExtractorCase{pcm(48000, s16 | Flag::isAlignedHigh, 4, 1, 24), {raw<std::int32_t>({0x7FFFFF00, 0x40000000})},
                             std::vector<float>{1.0F, static_cast<float>(4194304.0 / 8388607.0)}, 48000};
        // The value already sits in the low bits. Shifting 0x400000 as in the row above would
        // leave 16384, about 0.002 instead of 0.5.
        QTest::newRow("24 bits in 32 without aligned-high are not shifted")
            << ExtractorCase{pcm(48000, s16, 4, 1, 24), {raw<std::int32_t>({0x400000})},
                             std::vector<float>{static_cast<float>(4194304.0 / 8388607.0)}, 48000};
        // Frames average to (2 + 1) / 2 = 1.5 and (-0.5 - 0.25) / 2 = -0.375. The clamp belongs to
        // integer samples; float audio above full scale passes through.
        QTest::newRow("32-bit float stereo, no clamping")
            << ExtractorCase{pcm(44100, Flag::isFloat, 8, 2, 32), {raw<float>({2.0F, 1.0F, -0.5F, -0.25F})},
                             std::vector<float>{1.5F, -0.375F}, 44100};
        QTest::newRow("64-bit float narrowed, above 1 kept")
            << ExtractorCase{pcm(48000, Flag::isFloat, 8, 1, 64), {raw<double>({1.25, 0.1})}, std::vector<float>{1.25F, 0.1F}, 48000};
        // The stated 64 bits would need 8 bytes where the frame has 4. The sample becomes 0
        // instead of a read beyond the buffer, and the frame still counts toward the length.
        QTest::newRow("64-bit float in a 4-byte slot reads nothing past the slot")
            << ExtractorCase{pcm(48000, Flag::isFloat, 4, 1, 64), {raw<float>({0.5F})}, std::vector<float>{0.0F}, 48000};
        QTest::newRow("planar stereo: mean of the two buffers")
            << ExtractorCase{pcm(48000, Flag::isFloat | Flag::isNonInterleaved, 4, 2, 32),
                             {raw<float>({1.0F, 0.5F}), raw<float>({0.0F, -0.5F})}, std::vector<float>{0.5F, 0.0F}, 48000};
        // The divisor stays 2 although one channel brought nothing: (1 + 0) / 2 = 0.5.
        QTest::newRow("planar: a buffer without data still counts")
            << ExtractorCase{pcm(48000, Flag::isFloat | Flag::isNonInterleaved, 4, 2, 32), {raw<float>({1.0F}), QByteArray()},
                             std::vector<float>{0.5F}, 48000};
        // The first buffer sets the length, here two samples. The second frame has no partner in
        // the later buffer, so it is (1 + 0) / 2 = 0.5.
        QTest::newRow("planar: a shorter later buffer adds only what it holds")
            << ExtractorCase{pcm(48000, Flag::isFloat | Flag::isNonInterleaved, 4, 2, 32),
                             {raw<float>({1.0F, 1.0F}), raw<float>({1.0F})}, std::vector<float>{1.0F, 0.5F}, 48000};
        // Two bytes hold no 4-byte sample, so the length is 0 even though the second buffer has a
        // whole one.
        QTest::newRow("planar: first buffer smaller than a sample")
            << ExtractorCase{pcm(48000, Flag::isFloat | Flag::isNonInterleaved, 4, 2, 32), {bytes({1, 2}), raw<float>({1.0F})},
                             std::vector<float>{}, 48000};
        // The size falls back to 16 / 8 = 2 bytes. When the bit count is 0 as well, there is
        // nothing to derive it from and the result is none, as a later row checks.
        QTest::newRow("bytes per frame 0: sample size from bits")
            << ExtractorCase{pcm(16000, s16, 0, 1, 16), {raw<std::int16_t>({32767})}, std::vector<float>{1.0F}, 16000};
        // An unknown width yields silence of the right length rather than a refusal, so the
        // stream's timing is kept.
        QTest::newRow("unsupported sample size decodes to 0")
            << ExtractorCase{pcm(16000, s16, 5, 1, 40), {bytes({1, 2, 3, 4, 5})}, std::vector<float>{0.0F}, 16000};
        // Three bytes are less than one 4-byte stereo frame. The format is still understood, hence
        // an empty success and not nullopt.
        QTest::newRow("partial frame: an empty result")
            << ExtractorCase{pcm(48000, s16, 4, 2, 16), {bytes({1, 2, 3})}, std::vector<float>{}, 48000};
        // Rounding to the nearest rate would give 44101.
        QTest::newRow("rate truncated") << ExtractorCase{pcm(44100.9, s16, 2, 1, 16), {raw<std::int16_t>({0})}, std::vector<float>{0.0F}, 44100};
        QTest::newRow("compressed format: none")
            << ExtractorCase{AudioStreamDescription{48000, 0x61616320, 0, 0, 2, 0}, {bytes({1, 2, 3, 4})}, std::nullopt, 0};
        QTest::newRow("no description: none") << ExtractorCase{std::nullopt, {bytes({1, 2})}, std::nullopt, 0};
        QTest::newRow("sample size 0: none") << ExtractorCase{pcm(48000, s16, 0, 1, 0), {bytes({1, 2})}, std::nullopt, 0};
        QTest::newRow("no buffers: none") << ExtractorCase{pcm(48000, s16, 2, 1, 16), {}, std::nullopt, 0};
        QTest::newRow("rate 0: none") << ExtractorCase{pcm(0, s16, 2, 1, 16), {bytes({1, 2})}, std::nullopt, 0};
        // A comparison such as rate <= 0 is false for NaN, so it needs a test of its own before
        // the rate is converted to int, which is undefined for NaN.
        QTest::newRow("rate not finite: none")
            << ExtractorCase{pcm(std::numeric_limits<double>::quiet_NaN(), s16, 2, 1, 16), {bytes({1, 2})}, std::nullopt, 0};
    }

    // The views point into c.buffers without copying, so c has to stay alive and unchanged until
    // the extractor has returned.
    void extractor()
    {
        QFETCH(ExtractorCase, c);
        std::vector<AudioBufferView> views;
        for (const QByteArray& buffer : c.buffers) {
            // constData() is not null even for a null QByteArray, so the missing buffer has to be
            // turned into a null pointer here.
            views.push_back({buffer.isNull() ? nullptr : reinterpret_cast<const std::byte*>(buffer.constData()),
                             static_cast<std::size_t>(buffer.size())});
        }
        const std::optional<ExtractedAudio> result = AudioSampleExtractor::extractMonoFloatSamples(c.description, views);
        // A failed QCOMPARE leaves the test function. Past this line both sides agree, so once the
        // result is known to hold a value, c.expected holds one too.
        QCOMPARE(result.has_value(), c.expected.has_value());
        if (!result) {
            return;
        }
        QCOMPARE(result->sampleRate, c.expectedRate);
        QCOMPARE(result->samples.size(), c.expected->size());
        // QCOMPARE on floats tolerates a small relative difference. An unclamped 24-bit minimum,
        // -8388608 / 8388607, is about -1.0000001 and would slip through as -1, so the samples are
        // compared with ==.
        for (std::size_t i = 0; i < result->samples.size(); ++i) {
            QVERIFY2(result->samples[i] == (*c.expected)[i],
                     qPrintable(QStringLiteral("sample %1: %2 != %3").arg(i).arg(result->samples[i]).arg((*c.expected)[i])));
        }
    }

    // The ids are compared rather than the names, because two devices are both called "A" and only
    // their ids show whether the sort kept their order.
    void devicesSortByNameCaseInsensitively()
    {
        const QVector<MicrophoneDevice> sorted = sortedByName({{QStringLiteral("1"), QStringLiteral("b")},
                                                               {QStringLiteral("2"), QStringLiteral("A")},
                                                               {QStringLiteral("3"), QStringLiteral("a")},
                                                               {QStringLiteral("4"), QStringLiteral("A")}});
        QStringList ids;
        for (const MicrophoneDevice& d : sorted) {
            ids << d.id;
        }
        // "A" and "a" compare equal and keep their given order.
        QCOMPARE(ids, QStringList({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("1")}));
    }

    // The arguments are the devices, the server's default id and the preferred id. fellBack
    // reports that a wanted device was missing, so it stays false when no preference was given,
    // even though the default is used then too.
    void microphoneResolution()
    {
        const QVector<MicrophoneDevice> devices{{QStringLiteral("usb"), QStringLiteral("USB Mic")},
                                                {QStringLiteral("builtin"), QStringLiteral("Built-in")}};
        const auto preferred = resolveMicrophone(devices, QStringLiteral("builtin"), QStringLiteral("usb"));
        QVERIFY(preferred && preferred->device.id == QStringLiteral("usb") && !preferred->fellBack);

        const auto missing = resolveMicrophone(devices, QStringLiteral("builtin"), QStringLiteral("gone"));
        QVERIFY(missing && missing->device.id == QStringLiteral("builtin") && missing->fellBack);

        const auto none = resolveMicrophone(devices, QStringLiteral("builtin"), std::nullopt);
        QVERIFY(none && none->device.id == QStringLiteral("builtin") && !none->fellBack);

        // A default that is not an input device (the server chose an output's monitor) is no microphone.
        QVERIFY(!resolveMicrophone(devices, QStringLiteral("speakers.monitor"), QStringLiteral("gone")).has_value());
        // With no devices there is nothing to fall back on, and the result is empty rather than a
        // placeholder device.
        QVERIFY(!resolveMicrophone({}, QString(), std::nullopt).has_value());
    }

    // Each call passes an estimated time, the chunk's frame count and its rate. The stamper is
    // expected to count frames from its first estimate and to use later estimates just to notice
    // that the count has gone wrong.
    void timestampsFollowTheStreamNotTheJitter()
    {
        CaptureTimestamper stamper;
        const int rate = 48000;
        const std::int64_t frames = 960; // 20 ms
        const double chunk = 0.02;
        // Delivery delays of 2 to 17 ms: the chunks stay exactly contiguous from the first estimate.
        const double delays[] = {0.004, 0.017, 0.002, 0.009, 0.013, 0.002, 0.011, 0.006};
        // The first stamp is the estimate itself, delay included. Later estimates then lie between
        // 2 ms before the count (delay 0.002) and 13 ms after it (delay 0.017), and none of them
        // may move it.
        const double first = stamper.presentationTime(100.0 + delays[0], frames, rate);
        QCOMPARE(first, 100.004);
        double next = first + chunk;
        for (int i = 1; i < 400; ++i) {
            const double stamped = stamper.presentationTime(100.0 + i * chunk + delays[i % 8], frames, rate);
            QCOMPARE(stamped, next);
            next = stamped + chunk;
        }

        // A capture clock 0.5 % slow against the host clock: the count is corrected in steps just
        // over the tolerance, about once per window, and otherwise stays contiguous.
        CaptureTimestamper drifting;
        // Each chunk takes 20.1 ms by the host clock but counts as 20 ms, so the count falls 0.1
        // ms behind per chunk, about 150 ms over the 1499 chunks after the first.
        int steps = 0;
        double previousEnd = drifting.presentationTime(200.0, frames, rate) + chunk;
        double stamped = 0;
        for (int i = 1; i < 1500; ++i) {
            const double estimate = 200.0 + i * chunk * 1.005 + delays[i % 8];
            stamped = drifting.presentationTime(estimate, frames, rate);
            // The comparison is exact: a contiguous stamp must equal the previous end to the last
            // bit. A mere rounding difference would enter this branch and fail the size check, as
            // it is far below kMaxOffset.
            if (stamped != previousEnd) {
                ++steps;
                QVERIFY2(stamped - previousEnd > CaptureTimestamper::kMaxOffset && stamped - previousEnd < 0.06,
                         qPrintable(QString::number(stamped - previousEnd)));
            }
            previousEnd = stamped + chunk;
        }
        QVERIFY2(steps >= 2 && steps <= 5, qPrintable(QString::number(steps)));
        // Counting steps does not show that they were large enough, so the last stamp must also
        // lie within 60 ms of the true time of the last chunk.
        QVERIFY(std::abs(stamped - (200.0 + 1499 * chunk * 1.005)) < 0.06);

        // Audio that arrives in a burst (estimates behind) stays contiguous.
        CaptureTimestamper burst;
        // The second chunk has the same estimate as the first, 20 ms behind the count, and must
        // still be stamped 300.02. Moving back to 300.0 would make the two overlap.
        const double anchored = burst.presentationTime(300.0, frames, rate);
        QCOMPARE(burst.presentationTime(300.0, frames, rate), anchored + chunk);
        // An estimate far ahead means audio was lost: the count starts there.
        QCOMPARE(burst.presentationTime(301.0, frames, rate), 301.0);
        // A hole: the next estimate is taken as it is.
        burst.reset();
        // 299.0 lies before the last stamp, 301.0. It is accepted because reset() dropped the
        // count, and the next chunk continues from it.
        QCOMPARE(burst.presentationTime(299.0, frames, rate), 299.0);
        // No estimate: the stream continues.
        QCOMPARE(burst.presentationTime(std::numeric_limits<double>::quiet_NaN(), frames, rate), 299.02);
    }

    void applicationMixIsContinuousAndSumsStreams()
    {
        // At this rate one sample is 1 ms, so a sample's index in a block is its time minus the
        // block's start, in milliseconds. The second argument is the origin, where the first block
        // begins.
        ApplicationAudioMixer mixer(1000, 50.0); // 1 kHz keeps the numbers readable
        // Nothing plays yet: silence from the origin.
        auto first = mixer.take(50.1);
        QVERIFY(first.has_value());
        QCOMPARE(first->presentationTime, 50.0);
        QCOMPARE(first->samples, std::vector<float>(100, 0.0F));
        // Everything up to 50.1 was handed out by the first call. Asking for the same moment again
        // gives no block at all, not an empty one.
        QVERIFY(!mixer.take(50.1).has_value());

        // Two streams overlap and add up; a stream's next chunk continues it (1 ms of jitter ignored).
        const std::vector<float> ones(20, 1.0F);
        // The next block starts at 50.1, so this chunk fills samples 20 to 39. The following one
        // is stamped 50.141 but joins at 50.14 and fills 40 to 59; placed by its stamp it would
        // leave a hole at 40. Stream 9 adds 0.5 on 50 to 59.
        mixer.add(7, ones, 50.12);
        mixer.add(7, ones, 50.141);
        mixer.add(9, std::vector<float>(10, 0.5F), 50.15);
        auto mixed = mixer.take(50.2);
        QVERIFY(mixed.has_value());
        QCOMPARE(mixed->presentationTime, 50.1);
        QCOMPARE(mixed->samples.size(), std::size_t{100});
        for (int i = 0; i < 100; ++i) {
            float expected = (i >= 20 && i < 60) ? 1.0F : 0.0F;
            if (i >= 50 && i < 60) {
                expected += 0.5F;
            }
            QVERIFY2(mixed->samples[static_cast<std::size_t>(i)] == expected, qPrintable(QString::number(i)));
        }

        // Audio arriving after its time was handed out is delayed, not lost, and the stream stays contiguous.
        mixer.add(7, std::vector<float>(10, 0.25F), 50.19);
        // The chunk before it was stamped 50.19 but moved to 50.2, the start of what is still to
        // be handed out. This one must follow at 50.21 despite its stamp of 50.2, or the two would
        // add up to 1.0 in the first ten samples.
        mixer.add(7, std::vector<float>(10, 0.75F), 50.2);
        auto late = mixer.take(50.25);
        QVERIFY(late.has_value());
        QCOMPARE(late->samples[0], 0.25F);
        QCOMPARE(late->samples[9], 0.25F);
        QCOMPARE(late->samples[10], 0.75F);
        QCOMPARE(late->samples[19], 0.75F);
        QCOMPARE(late->samples[20], 0.0F);

        // An ended stream that comes back starts from its own time stamps again.
        mixer.remove(7);
        // remove() forgets where the stream's audio ended. The new chunk is placed by its stamp:
        // the block starts at 50.25, so 50.3 is sample 50 and the five samples end before 55.
        mixer.add(7, std::vector<float>(5, 1.0F), 50.3);
        auto resumed = mixer.take(50.4);
        QVERIFY(resumed.has_value());
        QCOMPARE(resumed->presentationTime, 50.25);
        QCOMPARE(resumed->samples[49], 0.0F);
        QCOMPARE(resumed->samples[50], 1.0F);
        QCOMPARE(resumed->samples[55], 0.0F);

        // A chunk stamped far in the future is dropped rather than buffered.
        mixer.add(3, std::vector<float>(5, 1.0F), 50.4 + ApplicationAudioMixer::kMaxLead + 1.0);
        auto after = mixer.take(50.5);
        QVERIFY(after.has_value());
        QCOMPARE(after->samples, std::vector<float>(100, 0.0F));
    }

    // The rows are matched against binary "zoom" with process 42. In each of the three matching
    // rows a different property decides, so a broken test in belongsTo is not hidden by the
    // others.
    void playbackStreamsMatchTheApplication_data()
    {
        QTest::addColumn<QString>("binary");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("matches");
        QTest::newRow("process binary") << QStringLiteral("zoom") << QStringLiteral("ZOOM VoiceEngine") << qint64(10) << true;
        // The empty binary and the missing process id leave the name as the sole evidence, and it
        // matches "zoom" only when case is ignored.
        QTest::newRow("application name only") << QString() << QStringLiteral("Zoom") << qint64(-1) << true;
        QTest::newRow("same process, other binary name") << QStringLiteral("zoom.real") << QString() << qint64(42) << true;
        QTest::newRow("another player") << QStringLiteral("pacat") << QStringLiteral("paplay") << qint64(11) << false;
        // The whole name has to be equal: "zoomer" contains "zoom" at its start and must not
        // count.
        QTest::newRow("binary that only starts alike") << QStringLiteral("zoomer") << QStringLiteral("zoomer") << qint64(12) << false;
    }

    void playbackStreamsMatchTheApplication()
    {
        QFETCH(QString, binary);
        QFETCH(QString, name);
        QFETCH(qint64, pid);
        QFETCH(bool, matches);
        const ApplicationIdentity zoom{QStringLiteral("zoom"), 42, QStringLiteral("Zoom")};
        // The data column holds a plain qint64, so a negative number stands for a stream that
        // reports no process id.
        const PlaybackStreamOwner owner{binary, name, pid < 0 ? std::nullopt : std::optional<qint64>(pid)};
        QCOMPARE(belongsTo(owner, zoom), matches);
    }

    // Builds a small imitation of /proc in a temporary folder, so the result does not depend on
    // what runs on the machine.
    void applicationRunningFromProcessTable()
    {
        QTemporaryDir proc;
        QVERIFY(proc.isValid());
        // Lays out one process as the kernel shows it: a folder named by the id, a comm file
        // ending in a newline and an exe link. The lambda must return void because a failing
        // QVERIFY executes a bare return.
        const auto makeProcess = [&proc](const QString& pid, const QString& comm, const QString& exe) {
            QVERIFY(QDir(proc.path()).mkpath(pid));
            QFile file(proc.path() + QLatin1Char('/') + pid + QStringLiteral("/comm"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(comm.toUtf8() + '\n');
            if (!exe.isEmpty()) {
                // The link's target need not exist. What counts is the path the link names, so it
                // has to be read as a link and not opened.
                QVERIFY(QFile::link(exe, proc.path() + QLatin1Char('/') + pid + QStringLiteral("/exe")));
            }
        };
        makeProcess(QStringLiteral("100"), QStringLiteral("bash"), QStringLiteral("/usr/bin/bash"));
        // The command name differs from "zoom", so the match has to come from the exe link. Linux
        // appends " (deleted)" when the binary was removed or replaced while running, as in an
        // update, and that suffix must not spoil the comparison.
        makeProcess(QStringLiteral("200"), QStringLiteral("ZoomMainThread"), QStringLiteral("/opt/zoom/zoom (deleted)"));
        // Without an exe link, the command name is all there is to match. This one is exactly 15
        // bytes long.
        makeProcess(QStringLiteral("300"), QStringLiteral("a-very-long-bin"), QString());
        // The real /proc also has entries that are not process ids; this folder has neither a comm
        // file nor an exe link.
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("self")));

        QVERIFY(isApplicationRunning({QStringLiteral("zoom"), std::nullopt, {}}, proc.path()));
        QVERIFY(!isApplicationRunning({QStringLiteral("teams"), std::nullopt, {}}, proc.path()));
        // The kernel's command names are cut at 15 bytes.
        QVERIFY(isApplicationRunning({QStringLiteral("a-very-long-binary-name"), std::nullopt, {}}, proc.path()));
        // With no binary given, the process id alone decides: folder 100 exists in the table and
        // 999 does not.
        QVERIFY(isApplicationRunning({QString(), 100, {}}, proc.path()));
        QVERIFY(!isApplicationRunning({QString(), 999, {}}, proc.path()));
    }

    // The expected text has the fewest digits that still read back as the same value, and whole
    // numbers keep a ".0".
    void decimalsForTheLog()
    {
        QCOMPARE(shortestDecimal(48000.0), QStringLiteral("48000.0"));
        QCOMPARE(shortestDecimal(44100.5), QStringLiteral("44100.5"));
        QCOMPARE(shortestDecimal(0.0F), QStringLiteral("0.0"));
        // The argument must stay a float. Widened to double first, it would need
        // 0.10000000149011612 to read back exactly.
        QCOMPARE(shortestDecimal(0.1F), QStringLiteral("0.1"));
        QCOMPARE(shortestDecimal(1.0F), QStringLiteral("1.0"));
        QCOMPARE(shortestDecimal(0.31622776F), QStringLiteral("0.31622776"));
    }

    void audioServerTitles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("family");
        // The server reports its name in lower case; the title and the family use the usual
        // spelling.
        QTest::newRow("PulseAudio") << QStringLiteral("pulseaudio") << QStringLiteral("16.1") << QStringLiteral("PulseAudio 16.1")
                                    << QStringLiteral("PulseAudio");
        // The version PipeWire's pulse server reports is the PulseAudio protocol's, not PipeWire's.
        QTest::newRow("PipeWire") << QStringLiteral("PulseAudio (on PipeWire 0.3.65)") << QStringLiteral("15.0.0")
                                  << QStringLiteral("PipeWire 0.3.65 through pipewire-pulse (PulseAudio 15.0.0 protocol)") << QStringLiteral("PipeWire");
        // An unrecognised name is passed on as it is: with the version in the title, alone as the
        // family.
        QTest::newRow("another server") << QStringLiteral("some server") << QStringLiteral("2.0") << QStringLiteral("some server 2.0")
                                        << QStringLiteral("some server");
    }

    void audioServerTitles()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, title);
        QFETCH(QString, family);
        QCOMPARE(audioServerTitle(name, version), title);
        QCOMPARE(audioServerFamily(name), family);
    }

    // Each part of the capture check from what the server reported and how recording its output went.
    void audioCaptureCheckNamesWhatIsMissing_data()
    {
        using Part = AudioCaptureCheck::Part;
        const MicrophoneDevice mic{QStringLiteral("alsa_input.usb"), QStringLiteral("USB Headset")};
        const AudioServerSnapshot::Output speakers{QStringLiteral("alsa_output.pci"), QStringLiteral("Built-in Audio"), QStringLiteral("alsa_output.pci.monitor")};
        // The snapshots are built by copying the fuller one and taking things away, so the order
        // matters: noDefaultInput starts from complete, and bare starts from noDefaultInput and
        // inherits its server name and its missing default input.
        AudioServerSnapshot complete;
        complete.serverName = QStringLiteral("PulseAudio (on PipeWire 0.3.65)");
        complete.inputDevices = {mic};
        complete.defaultInput = mic;
        complete.defaultOutput = speakers;
        AudioServerSnapshot noDefaultInput = complete;
        noDefaultInput.defaultInput.reset();
        noDefaultInput.serverName = QStringLiteral("pulseaudio");
        AudioServerSnapshot bare = noDefaultInput;
        bare.inputDevices.clear();
        bare.defaultOutput.reset();
        // Stands for a server that answers and an output that exists, while the trial recording of
        // that output still fails.
        const Error silent = AudioServerError(AudioServerError::Kind::streamFailed, QStringLiteral("no audio arrived within 2 s"));
        const QString notChecked = QStringLiteral("Not checked: no audio server answers.");

        // The recording outcome has three states: no value when no recording was tried, Ok when
        // audio arrived, and an error when the attempt failed.
        QTest::addColumn<Result<AudioServerSnapshot>>("snapshot");
        QTest::addColumn<std::optional<Status<>>>("monitorRecorded");
        QTest::addColumn<AudioCaptureCheck>("expected");
        QTest::addColumn<QString>("summary");
        QTest::newRow("all there") << Result<AudioServerSnapshot>(complete) << std::optional<Status<>>(Ok{})
                                   << AudioCaptureCheck{QStringLiteral("PipeWire"), Part{true, QStringLiteral("PipeWire is running.")},
                                                        Part{true, QStringLiteral("USB Headset")},
                                                        Part{true, QStringLiteral("What plays on \u201cBuilt-in Audio\u201d can be recorded.")}}
                                   << QStringLiteral("PipeWire, a microphone and system audio are ready.");
        // With no server the other two parts are marked as not checked, and the summary names the
        // server alone although all three parts are false.
        QTest::newRow("no server") << Result<AudioServerSnapshot>(AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("Connection refused")))
                                   << std::optional<Status<>>()
                                   << AudioCaptureCheck{QString(),
                                                        Part{false, QStringLiteral("The audio server is not available (Connection refused). Start "
                                                                                   "PipeWire or PulseAudio for your user, then check again.")},
                                                        Part{false, notChecked}, Part{false, notChecked}}
                                   << QStringLiteral("Missing: an audio server.");
        // An input device exists but none is the default, so the advice is to choose one. The next
        // row has no devices and advises connecting one.
        QTest::newRow("no default input, output silent")
            << Result<AudioServerSnapshot>(noDefaultInput) << std::optional<Status<>>(silent)
            << AudioCaptureCheck{QStringLiteral("PulseAudio"), Part{true, QStringLiteral("PulseAudio is running.")},
                                 Part{false, QStringLiteral("No microphone is the default input: choose one in the system's sound settings.")},
                                 Part{false, QStringLiteral("What plays on \u201cBuilt-in Audio\u201d cannot be recorded: The audio stream could "
                                                            "not be opened (no audio arrived within 2 s).")}}
            << QStringLiteral("Missing: a microphone and system audio that can be recorded.");
        // There is no output to try, so the recording outcome has no value. The part texts differ
        // from the row above, yet the summary is the same because the same two parts are missing.
        QTest::newRow("no devices at all")
            << Result<AudioServerSnapshot>(bare) << std::optional<Status<>>()
            << AudioCaptureCheck{QStringLiteral("PulseAudio"), Part{true, QStringLiteral("PulseAudio is running.")},
                                 Part{false, QStringLiteral("No microphone found: connect one, or turn on an input in the system's sound settings.")},
                                 Part{false, QStringLiteral("No audio output found, so there is nothing to record the other participants from.")}}
            << QStringLiteral("Missing: a microphone and system audio that can be recorded.");
    }

    void audioCaptureCheckNamesWhatIsMissing()
    {
        QFETCH(Result<AudioServerSnapshot>, snapshot);
        QFETCH(std::optional<Status<>>, monitorRecorded);
        QFETCH(AudioCaptureCheck, expected);
        QFETCH(QString, summary);
        const AudioCaptureCheck check = AudioCaptureCheck::of(snapshot, monitorRecorded);
        QCOMPARE(check.serverName, expected.serverName);
        // The texts are compared one by one first, because a failed QCOMPARE on strings prints
        // both. The comparison of the whole check below also covers the flags but could not say
        // which part differs.
        QCOMPARE(check.server.text, expected.server.text);
        QCOMPARE(check.microphone.text, expected.microphone.text);
        QCOMPARE(check.systemAudio.text, expected.systemAudio.text);
        QCOMPARE(check, expected);
        QCOMPARE(check.summary(), summary);
    }
};

// Runs the tests on a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(CaptureLogicTest)
#include "test_capture_logic.moc"
