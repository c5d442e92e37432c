/*
 * Runs the real recogniser end to end on speech synthesised by the flite command, on silence and
 * with a missing model. Both flite and the PocketSphinx model must be installed. QCoro::waitFor
 * runs an event loop until the worker's result arrives.
 */
#include "testsupport/pocketsphinx/pocketsphinx_service.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;

namespace {

// Speech from flite, as 16 kHz mono floats (flite writes 16-bit mono WAV at 16 kHz for slt).
std::vector<float> speak(const QString& text, const QString& voice, const QString& folder)
{
    const QString path = folder + QStringLiteral("/speech.wav");
    QProcess flite;
    flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), path});
    // Any failure to produce or read the audio comes back as an empty vector, which the caller has
    // to check.
    if (!flite.waitForFinished(30'000) || flite.exitCode() != 0) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Skips the 44-byte header of a plain PCM WAV file; what follows is taken as samples in the
    // machine's byte order.
    const QByteArray bytes = file.readAll().mid(44);
    std::vector<float> samples(static_cast<std::size_t>(bytes.size() / 2));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        qint16 value = 0;
        std::memcpy(&value, bytes.constData() + 2 * i, 2);
        // Dividing by 32768 maps -32768 to exactly -1.0 and keeps the largest value just below
        // 1.0.
        samples[i] = static_cast<float>(value) / 32768.0F;
    }
    return samples;
}

} // namespace

class PocketSphinxServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recognizesFliteSpeechWithTimes()
    {
        // Fails, rather than skips, when the model is not installed.
        QVERIFY(PocketSphinxService::isAvailable());
        QTemporaryDir folder;
        std::vector<float> samples(16000, 0.0F); // one second of silence first
        const auto speech = speak(QStringLiteral("Thanks everyone for joining today."), QStringLiteral("slt"), folder.path());
        QVERIFY(!speech.empty());
        samples.insert(samples.end(), speech.begin(), speech.end());

        PocketSphinxService service;
        const auto result = QCoro::waitFor(service.transcribe(samples));
        QVERIFY2(result.hasValue(), qPrintable(result.hasValue() ? QString() : result.error().description()));
        // One segment means that no gap between words was longer than half a second.
        QCOMPARE(result->size(), 1);
        const TranscriptSegment& segment = result->first();
        // The first word is left out of the check, and so is the full stop, since the text is
        // joined from bare words.
        QVERIFY2(segment.text.contains(QStringLiteral("everyone for joining today")), qPrintable(segment.text));
        // Gathered only to show the word times if the next check fails.
        QString words;
        for (const auto& w : segment.words.value_or(QVector<TranscriptWord>{})) words += QStringLiteral("%1@%2 ").arg(w.text).arg(w.startTime);
        // Speech begins after 16000 samples, one second at 16 kHz; were silence dropped from the
        // count, the start would fall near zero.
        QVERIFY2(segment.startTime > 0.8 && segment.startTime < 1.5, qPrintable(words));
        // The tolerance is one frame of 10 ms.
        QVERIFY(segment.endTime <= static_cast<double>(samples.size()) / 16000.0 + 0.01);
        QCOMPARE(segment.speaker, Speaker::you);
        QVERIFY(!segment.isProvisional);
    }

    void silenceGivesNothingAndAMissingModelFails()
    {
        PocketSphinxService service;
        const auto silence = QCoro::waitFor(service.transcribe(std::vector<float>(8000, 0.0F)));
        QVERIFY(silence.hasValue());
        QVERIFY(silence->isEmpty());

        // Constructing with a bad folder succeeds; the error appears at the first transcription.
        PocketSphinxService missing(QStringLiteral("/nonexistent"));
        const auto failed = QCoro::waitFor(missing.transcribe(std::vector<float>(8000, 0.0F)));
        QVERIFY(!failed.hasValue());
        QVERIFY(failed.error().description().contains(QStringLiteral("/nonexistent")));
    }
};

QTEST_GUILESS_MAIN(PocketSphinxServiceTest)
#include "test_pocketsphinx_service.moc"
