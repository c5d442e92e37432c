// The audio server's sample formats as the sample extractor reads them.
#include "audio/capture/pulse/pulse_sample_format.h"

#include <QTest>

using namespace kelvra;
namespace Flag = kelvra::AudioFormatFlag;

class PulseSampleFormatTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row takes one path: captureSpecFor() picks the format to ask the server for, and
    // describe() turns that answer into the description the extractor reads. The row fixes both
    // results.
    void pulseFormatsMapOntoTheExtractor()
    {
        // Each format the server may deliver is decoded exactly, or asked for in a form that is.
        struct Row {
            pa_sample_format_t device;
            pa_sample_format_t captured;
            std::uint32_t flags;
            // Size of one sample of one channel in the captured format, not in the device's: A-law
            // is captured as 16-bit, so its row says 2.
            std::uint32_t bytes;
        };
        // The rows asking for a native-endian (NE) format expect no isBigEndian flag, so the table
        // holds on a little-endian host.
        const Row rows[] = {
            {PA_SAMPLE_U8, PA_SAMPLE_U8, 0, 1},
            {PA_SAMPLE_S16LE, PA_SAMPLE_S16LE, Flag::isSignedInteger, 2},
            {PA_SAMPLE_S16BE, PA_SAMPLE_S16BE, Flag::isSignedInteger | Flag::isBigEndian, 2},
            {PA_SAMPLE_S24LE, PA_SAMPLE_S24LE, Flag::isSignedInteger, 3},
            {PA_SAMPLE_S24BE, PA_SAMPLE_S24BE, Flag::isSignedInteger | Flag::isBigEndian, 3},
            {PA_SAMPLE_S32LE, PA_SAMPLE_S32LE, Flag::isSignedInteger, 4},
            {PA_SAMPLE_S32BE, PA_SAMPLE_S32BE, Flag::isSignedInteger | Flag::isBigEndian, 4},
            {PA_SAMPLE_FLOAT32NE, PA_SAMPLE_FLOAT32NE, Flag::isFloat, 4},
            {PA_SAMPLE_FLOAT32RE, PA_SAMPLE_FLOAT32NE, Flag::isFloat, 4},
            {PA_SAMPLE_S24_32LE, PA_SAMPLE_S32NE, Flag::isSignedInteger, 4},
            {PA_SAMPLE_S24_32BE, PA_SAMPLE_S32NE, Flag::isSignedInteger, 4},
            {PA_SAMPLE_ALAW, PA_SAMPLE_S16NE, Flag::isSignedInteger, 2},
            {PA_SAMPLE_ULAW, PA_SAMPLE_S16NE, Flag::isSignedInteger, 2},
        };
        for (const Row& row : rows) {
            const pa_sample_spec device{row.device, 44100, 2};
            const pa_sample_spec captured = pulse::captureSpecFor(device);
            QCOMPARE(captured.format, row.captured);
            QCOMPARE(captured.rate, 44100U);
            QCOMPARE(captured.channels, 2);
            const std::optional<AudioStreamDescription> d = pulse::describe(captured);
            QVERIFY(d.has_value());
            QCOMPARE(d->formatID, kLinearPCMFormatID);
            QCOMPARE(d->formatFlags, row.flags);
            // A frame holds one sample for each of the two channels: packed S24LE gives 3 * 2 = 6
            // bytes per frame and 3 * 8 = 24 bits per channel.
            QCOMPARE(d->bytesPerFrame, row.bytes * 2);
            QCOMPARE(d->bitsPerChannel, row.bytes * 8);
            QCOMPARE(d->channelsPerFrame, 2U);
            QCOMPARE(d->sampleRate, 44100.0);
        }
        // describe() refuses the formats that captureSpecFor() replaces, so a device's own spec
        // has to pass through captureSpecFor() first.
        QVERIFY(!pulse::describe({PA_SAMPLE_S24_32LE, 48000, 1}).has_value());
        QVERIFY(!pulse::describe({PA_SAMPLE_FLOAT32RE, 48000, 1}).has_value());
    }
};

QTEST_GUILESS_MAIN(PulseSampleFormatTest)
#include "test_pulse_sample_format.moc"
