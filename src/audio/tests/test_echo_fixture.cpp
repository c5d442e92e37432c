// Echo cancellation measured end to end: far-end speech plays through a simulated loudspeaker-to-
// microphone path and is mixed with near-end speech; both channels go through the real pipeline
// at 48 kHz. The figures printed here are the baseline for tuning the canceller.

#include "audio/acoustic_echo_canceller.h"
#include "audio/streaming_audio_resampler.h"
#include "pipeline_harness.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

using namespace kelvra;
using kelvra::testing::PipelineHarness;
using kelvra::testing::ScriptedCanceller;

namespace {

constexpr int captureRate = 48000;

struct Span {
    double start = 0.0;
    double end = 0.0;
};

// The 16-bit mono samples of a WAV file written by flite, found by walking its chunks.
std::vector<float> readPcm16(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const auto size = static_cast<qsizetype>(qFromLittleEndian<quint32>(bytes.constData() + at + 4));
        if (id == "data") {
            const qsizetype count = std::min(size, bytes.size() - at - 8) / 2;
            std::vector<float> samples(static_cast<std::size_t>(count));
            for (qsizetype i = 0; i < count; ++i) {
                samples[static_cast<std::size_t>(i)] = qFromLittleEndian<qint16>(bytes.constData() + at + 8 + 2 * i) / 32768.0f;
            }
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// The whole of `input` at rate `to`, by a converter of higher quality than the pipeline's: its
// start-up delay skipped and its tail flushed, so the result is as long as the input.
std::vector<float> resample(const std::vector<float>& input, int from, int to)
{
    StreamingAudioResampler resampler(to, 8);
    std::vector<float> padded(input);
    padded.resize(input.size() + static_cast<std::size_t>(from / 10), 0.0f); // flush the filter's tail
    const std::span<const float> output = resampler.process(padded, from);
    const std::size_t length = std::min<std::size_t>(output.size(), input.size() * static_cast<std::size_t>(to) / static_cast<std::size_t>(from));
    return std::vector<float>(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(length));
}

void normalize(std::vector<float>& samples, double rms)
{
    double sum = 0.0;
    std::size_t active = 0;
    for (const float x : samples) {
        if (std::abs(x) > 0.01f) {
            sum += static_cast<double>(x) * x;
            ++active;
        }
    }
    const double gain = rms / std::sqrt(sum / static_cast<double>(std::max<std::size_t>(active, 1)));
    for (float& x : samples) {
        x = static_cast<float>(x * gain);
    }
}

// SpeexDSP alone, without residual suppression: the canceller's adaptive filter (8000 taps) as it
// leaves each frame, which shows what the filter achieves.
class LinearOnlyCanceller final : public EchoCancelling {
public:
    void process(std::span<const float> microphone, std::span<const float> reference, std::span<float> cleaned) override
    {
        std::array<float, frameSize> suppressed{};
        m_canceller.process(microphone, reference, suppressed);
        std::copy(m_canceller.filterOutput().begin(), m_canceller.filterOutput().end(), cleaned.begin());
    }
    bool isSuppressingResidualEcho() const override { return false; }
    void reset() override { m_canceller.reset(); }

private:
    AcousticEchoCanceller m_canceller{8000.0 / AcousticEchoCanceller::sampleRate};
};

// Runs the two 48 kHz channels through a pipeline in 10 ms chunks, presented on the host clock
// and arriving with a few milliseconds of jitter; returns the cleaned microphone at 16 kHz.
std::vector<float> runPipeline(std::unique_ptr<EchoCancelling> canceller, const std::vector<float>& microphone,
                               const std::vector<float>& system, QStringList* log = nullptr)
{
    PipelineHarness h(std::move(canceller));
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(0.0, 0.004);
    constexpr std::size_t chunk = 480;
    for (std::size_t at = 0; at + chunk <= microphone.size(); at += chunk) {
        const double presentation = static_cast<double>(at) / captureRate;
        const double arrival = presentation + 0.01;
        h.system(std::vector<float>(system.begin() + static_cast<std::ptrdiff_t>(at), system.begin() + static_cast<std::ptrdiff_t>(at + chunk)),
                 captureRate, PipelineHarness::epoch + presentation, arrival + jitter(random));
        h.microphone(std::vector<float>(microphone.begin() + static_cast<std::ptrdiff_t>(at), microphone.begin() + static_cast<std::ptrdiff_t>(at + chunk)),
                     captureRate, PipelineHarness::epoch + presentation, arrival + jitter(random));
    }
    if (!h.pipeline->finish().hasValue()) {
        return {};
    }
    if (log != nullptr) {
        *log = h.log();
    }
    std::vector<float> cleaned;
    for (const auto& received : h.mic()) {
        cleaned.insert(cleaned.end(), received.samples.begin(), received.samples.end());
    }
    return cleaned;
}

std::pair<std::size_t, std::size_t> range(Span span, std::size_t limit)
{
    const auto from = std::min(static_cast<std::size_t>(span.start * 16000), limit);
    const auto to = std::min(static_cast<std::size_t>(span.end * 16000), limit);
    return {from, to};
}

double energy(const std::vector<float>& x, Span span)
{
    const auto [from, to] = range(span, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return sum;
}

double correlation(const std::vector<float>& a, const std::vector<float>& b, Span span)
{
    const auto [from, to] = range(span, std::min(a.size(), b.size()));
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return ab / std::sqrt(std::max(aa * bb, 1e-30));
}

// Level in dB of each 10 ms frame (floored at −100 dB), one value per frame.
std::vector<float> envelope(const std::vector<float>& x)
{
    std::vector<float> levels(x.size() / 160);
    for (std::size_t f = 0; f < levels.size(); ++f) {
        double sum = 0.0;
        for (std::size_t i = f * 160; i < (f + 1) * 160; ++i) {
            sum += static_cast<double>(x[i]) * x[i];
        }
        levels[f] = static_cast<float>(10.0 * std::log10(std::max(sum / 160, 1e-10)));
    }
    return levels;
}

// A span in seconds as it applies to an envelope: 100 frames a second, counted like samples.
Span scaled(Span span)
{
    return {span.start / 160, span.end / 160};
}

std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> result(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = a[i] + b[i];
    }
    return result;
}

double decibels(double ratio)
{
    return 10.0 * std::log10(std::max(ratio, 1e-12));
}

} // namespace

class EchoFixtureTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    std::vector<float> speak(const QString& voice, const QString& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("%1-%2.wav").arg(voice).arg(qHash(text)));
        const int status = QProcess::execute(QStringLiteral("flite"), {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text,
                                                                     QStringLiteral("-o"), path});
        if (status != 0) {
            return {};
        }
        return readPcm16(path);
    }

    // Adds `speech` (16 kHz) into `track` (48 kHz) at `start` seconds; returns where it lies.
    static Span place(std::vector<float>& track, const std::vector<float>& speech16, double start)
    {
        const std::vector<float> speech = resample(speech16, 16000, captureRate);
        const auto first = static_cast<std::size_t>(start * captureRate);
        for (std::size_t i = 0; i < speech.size() && first + i < track.size(); ++i) {
            track[first + i] += speech[i];
        }
        return {start, start + static_cast<double>(speech.size()) / captureRate};
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty()) {
            QFAIL("flite is missing; scripts/setup installs it");
        }
    }

    void echoIsRemovedAndNearEndSpeechSurvives_data()
    {
        QTest::addColumn<float>("farEndNoise");
        QTest::newRow("far end digitally silent between talk spurts") << 0.0f;
        QTest::newRow("far end with faint background noise") << 0.0005f;
    }

    void echoIsRemovedAndNearEndSpeechSurvives()
    {
        QFETCH(float, farEndNoise);
        std::vector<float> farA = speak(QStringLiteral("slt"), QStringLiteral(
            "The quarterly numbers look better than we expected, mostly because the new pricing started early. "
            "Marketing wants to run the same campaign again in the spring."));
        std::vector<float> farC = speak(QStringLiteral("slt"), QStringLiteral(
            "Let us move the launch review to Thursday afternoon and invite the support team as well."));
        std::vector<float> farD = speak(QStringLiteral("kal16"), QStringLiteral(
            "I will send the updated forecast tonight, together with the hiring plan for the next two quarters."));
        std::vector<float> nearB = speak(QStringLiteral("awb"), QStringLiteral("Can you hear me? I think my microphone was muted."));
        std::vector<float> nearE = speak(QStringLiteral("rms"), QStringLiteral("Sorry to interrupt, which forecast do you mean?"));
        QVERIFY(!farA.empty() && !farC.empty() && !farD.empty() && !nearB.empty() && !nearE.empty());
        for (auto* speech : {&farA, &farC, &farD}) {
            normalize(*speech, 0.1);
        }
        normalize(nearB, 0.08);
        normalize(nearE, 0.08);

        // The scene: far-end speech alone (the filter converges), near-end speech alone, far-end
        // alone again (measured), then both talking at once.
        const double seconds = 2.0 + static_cast<double>(farA.size() + farC.size() + farD.size() + nearB.size()) / 16000 + 4.0;
        std::vector<float> far(static_cast<std::size_t>(seconds * captureRate), 0.0f);
        std::vector<float> near(far.size(), 0.0f);
        const Span spanA = place(far, farA, 0.5);
        const Span spanB = place(near, nearB, spanA.end + 1.0);
        const Span spanC = place(far, farC, spanB.end + 1.0);
        const Span spanD = place(far, farD, spanC.end + 1.0);
        const Span spanE = place(near, nearE, spanD.start + 1.0);
        std::mt19937 random(1);
        std::normal_distribution<float> gaussian(0.0f, 1.0f);
        for (float& x : far) {
            x += farEndNoise * gaussian(random);
        }

        // Loudspeaker to microphone: 30 ms away, a direct path and 120 reflections decaying with
        // a 40 ms time constant over 200 ms, then a little microphone noise (−66 dBFS).
        std::vector<std::pair<std::size_t, float>> taps{{static_cast<std::size_t>(0.030 * captureRate), 0.35f}};
        std::uniform_real_distribution<double> when(0.002, 0.2);
        for (int i = 0; i < 120; ++i) {
            const double t = when(random);
            taps.emplace_back(static_cast<std::size_t>((0.030 + t) * captureRate),
                              0.06f * gaussian(random) * static_cast<float>(std::exp(-t / 0.04)));
        }
        std::vector<float> echoAndNoise(far.size(), 0.0f);
        for (const auto& [delay, gain] : taps) {
            for (std::size_t i = delay; i < far.size(); ++i) {
                echoAndNoise[i] += gain * far[i - delay];
            }
        }
        for (float& x : echoAndNoise) {
            x += 0.0005f * gaussian(random);
        }
        std::vector<float> microphone(echoAndNoise);
        for (std::size_t i = 0; i < microphone.size(); ++i) {
            microphone[i] += near[i];
        }

        // The pipeline with the real canceller, with SpeexDSP alone, and the two microphone
        // components on their own (a pass-through canceller) as references on the same timeline.
        QStringList log;
        const std::vector<float> cleaned = runPipeline(nullptr, microphone, far, &log);
        const std::vector<float> linear = runPipeline(std::make_unique<LinearOnlyCanceller>(), microphone, far);
        const std::vector<float> echoReference = runPipeline(std::make_unique<ScriptedCanceller>(), echoAndNoise, far);
        const std::vector<float> nearReference = runPipeline(std::make_unique<ScriptedCanceller>(), near, far);
        QVERIFY(cleaned.size() > static_cast<std::size_t>(spanD.end * 16000));

        // Far end alone: after convergence (the second stretch and its echo tail), and while
        // the filter is still learning (the first).
        const Span farOnly{spanC.start, spanC.end + 0.2};
        const Span learning{spanA.start, spanA.end + 0.2};
        const double erle = decibels(energy(echoReference, farOnly) / energy(cleaned, farOnly));
        const double linearErle = decibels(energy(echoReference, farOnly) / energy(linear, farOnly));
        const double learningErle = decibels(energy(echoReference, learning) / energy(cleaned, learning));

        // Near end alone, and both at once: the waveform's correlation with the clean near end,
        // the correlation of their 10 ms level envelopes, and the level change.
        const Span nearOnly{spanB.start, spanB.end};
        const Span doubleTalk{spanE.start, spanE.end};
        const double nearCorrelation = correlation(cleaned, nearReference, nearOnly);
        const double nearEnvelope = correlation(envelope(cleaned), envelope(nearReference), scaled(nearOnly));
        const double nearLevel = decibels(energy(cleaned, nearOnly) / energy(nearReference, nearOnly));
        const double doubleTalkCorrelation = correlation(cleaned, nearReference, doubleTalk);
        const double doubleTalkEnvelope = correlation(envelope(cleaned), envelope(nearReference), scaled(doubleTalk));
        const double doubleTalkLevel = decibels(energy(cleaned, doubleTalk) / energy(nearReference, doubleTalk));

        qInfo("far end only: ERLE %.1f dB after convergence (SpeexDSP alone %.1f dB), %.1f dB while learning", erle, linearErle,
              learningErle);
        qInfo("near end only: correlation %.3f (SpeexDSP alone %.3f), envelope %.3f, level %+.1f dB", nearCorrelation,
              correlation(linear, nearReference, nearOnly), nearEnvelope, nearLevel);
        qInfo("double talk: correlation %.3f (SpeexDSP alone %.3f, uncancelled %.3f), envelope %.3f, level %+.1f dB",
              doubleTalkCorrelation, correlation(linear, nearReference, doubleTalk),
              correlation(sum(nearReference, echoReference), nearReference, doubleTalk), doubleTalkEnvelope, doubleTalkLevel);

        QVERIFY2(log.filter(QStringLiteral("safety bypass")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(erle > 40.0, qPrintable(QString::number(erle)));
        QVERIFY2(linearErle > 15.0, qPrintable(QString::number(linearErle)));
        QVERIFY2(learningErle > 20.0, qPrintable(QString::number(learningErle)));
        QVERIFY2(nearCorrelation > 0.85, qPrintable(QString::number(nearCorrelation)));
        QVERIFY2(nearEnvelope > 0.95, qPrintable(QString::number(nearEnvelope)));
        QVERIFY2(std::abs(nearLevel) < 1.0, qPrintable(QString::number(nearLevel)));
        QVERIFY2(doubleTalkCorrelation > 0.4, qPrintable(QString::number(doubleTalkCorrelation)));
        QVERIFY2(doubleTalkEnvelope > 0.6, qPrintable(QString::number(doubleTalkEnvelope)));
        QVERIFY2(doubleTalkLevel > -10.0, qPrintable(QString::number(doubleTalkLevel)));
    }
};

QTEST_GUILESS_MAIN(EchoFixtureTest)
#include "test_echo_fixture.moc"
