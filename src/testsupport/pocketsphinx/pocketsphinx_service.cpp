/*
 * Turns float samples into 16-bit audio, decodes them as one utterance and groups the recognised
 * words into timed segments, split at long pauses. The model is loaded by the first recognition,
 * not by the constructor, and then kept for later calls. The synchronous and the asynchronous
 * entry share one path, which holds the decoder's own lock throughout and takes the process-wide
 * dither lock second, just for the decoding. Before each utterance the decoder's adaptive state is
 * reset, so results do not depend on call order.
 */
#include "testsupport/pocketsphinx/pocketsphinx_service.h"

#include "base/work_pools.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/genrand.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kelvra {
namespace {

// The detail is the model folder for modelMissing, and the step that failed for decoderFailed.
class PocketSphinxError {
public:
    static constexpr const char* domain = "PocketSphinxError";
    enum class Kind { modelMissing, decoderFailed };
    PocketSphinxError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    QString description() const
    {
        return m_kind == Kind::modelMissing ? QStringLiteral("The PocketSphinx model is missing: ") + m_detail
                                            : QStringLiteral("PocketSphinx could not decode the audio: ") + m_detail;
    }

private:
    Kind m_kind;
    QString m_detail;
};

QString defaultModelFolder() { return QStringLiteral("/usr/share/pocketsphinx/model/en-us"); }

// Must match the decoder's frame rate, which open() leaves at PocketSphinx's default of 100; all
// word times are derived from it.
constexpr double framesPerSecond = 100.0;
constexpr double segmentPause = 0.5; // a silence this long starts a new segment
constexpr unsigned long ditherSeed = 1;

// The dither's random numbers come from one generator for the whole process.
std::mutex& ditherMutex()
{
    // Shared by all services, because a decoder's own mutex does not keep two different decoders
    // from drawing on the generator at once.
    static std::mutex mutex;
    return mutex;
}

} // namespace

// Owned jointly by the service and any running worker. The caller of open() and
// forgetEarlierUtterances() must hold the mutex.
struct PocketSphinxService::Decoder {
    std::mutex mutex; // a decoder serves one utterance at a time
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    QString folder;
    std::vector<mfcc_t> initialCepstralMean; // the model's, before any utterance moved it

    // ps_init keeps its own reference to the configuration, so the decoder and the reference held
    // here are released separately.
    ~Decoder()
    {
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }

    // Loads the model once and returns at once afterwards. A failed attempt leaves decoder null,
    // so the next call tries again.
    Status<> open()
    {
        if (decoder) {
            return Ok{};
        }
        if (!PocketSphinxService::isAvailable(folder)) {
            return PocketSphinxError(PocketSphinxError::Kind::modelMissing, folder);
        }
        // These named arrays keep the pointers passed below valid for the whole call.
        const QByteArray hmm = QFile::encodeName(folder + QStringLiteral("/en-us"));
        const QByteArray lm = QFile::encodeName(folder + QStringLiteral("/en-us.lm.bin"));
        const QByteArray dict = QFile::encodeName(folder + QStringLiteral("/cmudict-en-us.dict"));
        // Dropping silence would pull every later word forward in time. Dither adds faint noise so
        // that stretches of exact zeros still carry some energy, at the price of random numbers
        // that must be reseeded. The final nullptr ends the argument list.
        config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict", dict.constData(),
                             "-remove_silence", "no", "-dither", "yes", "-logfn", "/dev/null", nullptr); // frames keep counting through silence
        if (!config) {
            return PocketSphinxError(PocketSphinxError::Kind::decoderFailed, QStringLiteral("configuration rejected"));
        }
        decoder = ps_init(config);
        if (!decoder) {
            return PocketSphinxError(PocketSphinxError::Kind::decoderFailed, QStringLiteral("decoder did not start"));
        }
        // Has to be copied here, before the first utterance can change it. Without a mean
        // structure the vector stays empty and the later reset is skipped.
        if (cmn_t* mean = cepstralMean()) {
            initialCepstralMean.resize(static_cast<std::size_t>(mean->veclen));
            cmn_live_get(mean, initialCepstralMean.data());
        }
        return Ok{};
    }

    cmn_t* cepstralMean() const
    {
        feat_t* features = ps_get_feat(decoder);
        return features ? features->cmn_struct : nullptr;
    }

    // Every utterance is heard as if it were the first: the running cepstral mean and the dither
    // would otherwise carry what earlier utterances left, and the same audio could come out as
    // other words depending on what was recognised before it.
    void forgetEarlierUtterances()
    {
        if (cmn_t* mean = cepstralMean(); mean && !initialCepstralMean.empty()) {
            cmn_live_set(mean, initialCepstralMean.data());
        }
        // The caller must hold ditherMutex() from here to the end of the utterance, or another
        // decoder could take numbers from this sequence.
        genrand_seed(ditherSeed);
    }
};

PocketSphinxService::PocketSphinxService(QString modelFolder) : m_decoder(std::make_shared<Decoder>())
{
    m_decoder->folder = modelFolder.isEmpty() ? defaultModelFolder() : modelFolder;
}

PocketSphinxService::~PocketSphinxService() = default;

// Looks for the same three items that open() loads, but checks only that they exist, not that they
// can be read as a model.
bool PocketSphinxService::isAvailable(const QString& modelFolder)
{
    const QString folder = modelFolder.isEmpty() ? defaultModelFolder() : modelFolder;
    return QFileInfo(folder + QStringLiteral("/en-us")).isDir() && QFileInfo::exists(folder + QStringLiteral("/en-us.lm.bin")) &&
           QFileInfo::exists(folder + QStringLiteral("/cmudict-en-us.dict"));
}

Result<QVector<TranscriptSegment>> PocketSphinxService::recognize(const std::vector<float>& audioSamples)
{
    return recognizeWith(*m_decoder, audioSamples);
}

// Static and given the decoder, so a worker can run it without touching the service object.
Result<QVector<TranscriptSegment>> PocketSphinxService::recognizeWith(Decoder& decoder, const std::vector<float>& audioSamples)
{
    std::lock_guard lock(decoder.mutex);
    // Comes before the check for empty audio, so a missing model is reported even when there are
    // no samples.
    if (auto opened = decoder.open(); !opened) {
        return opened.error();
    }
    QVector<TranscriptSegment> segments;
    if (audioSamples.empty()) {
        return segments;
    }
    std::vector<int16> pcm(audioSamples.size());
    // 1.0 becomes 32767, -1.0 becomes -32767 and 0.5 becomes 16384. Without the clamp, 1.2 would
    // give 39320, which does not fit in 16 bits.
    std::transform(audioSamples.begin(), audioSamples.end(), pcm.begin(), [](float sample) {
        return static_cast<int16>(std::lround(std::clamp(sample, -1.0F, 1.0F) * 32767.0F));
    });

    ps_decoder_t* ps = decoder.decoder;
    {
        std::lock_guard dither(ditherMutex());
        decoder.forgetEarlierUtterances();
        // The last argument, TRUE, says that the samples are the whole utterance. Each step runs
        // only if the one before it succeeded.
        if (ps_start_utt(ps) < 0 || ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE) < 0 || ps_end_utt(ps) < 0) {
            return PocketSphinxError(PocketSphinxError::Kind::decoderFailed, QStringLiteral("utterance failed"));
        }
    }

    TranscriptSegment current;
    // Takes the segment's text and times from its words. With no words collected it appends
    // nothing, so pure silence gives an empty list.
    auto closeSegment = [&] {
        if (current.words && !current.words->isEmpty()) {
            QStringList texts;
            for (const TranscriptWord& word : *current.words) texts << word.text;
            current.text = texts.join(QLatin1Char(' '));
            current.startTime = current.words->first().startTime;
            current.endTime = current.words->last().endTime;
            segments.append(current);
        }
        current = TranscriptSegment{};
    };
    // The iterator is null when nothing was recognised, and ps_seg_next frees it when it reaches
    // the end.
    for (ps_seg_t* it = ps_seg_iter(ps); it; it = ps_seg_next(it)) {
        QString word = QString::fromUtf8(ps_seg_word(it));
        // A skipped filler still counts as time: it shows up as the gap between the words around
        // it.
        if (word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('['))) {
            continue; // silence and noise fillers
        }
        if (const qsizetype alternative = word.indexOf(QLatin1Char('(')); alternative > 0) {
            word.truncate(alternative); // "the(2)": an alternative pronunciation
        }
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(it, &startFrame, &endFrame);
        // The end frame is inclusive, hence the added one: frames 120 to 149 become 1.20 to 1.50
        // seconds.
        const TranscriptWord timed{word, startFrame / framesPerSecond, (endFrame + 1) / framesPerSecond};
        // The comparison is strict: after a word ending at 1.50, one starting at 2.00 stays in the
        // segment and one at 2.01 opens a new one.
        if (current.words && !current.words->isEmpty() && timed.startTime - current.words->last().endTime > segmentPause) {
            closeSegment();
        }
        if (!current.words) current.words = QVector<TranscriptWord>{};
        current.words->append(timed);
    }
    // The last segment has no following word to close it.
    closeSegment();
    return segments;
}

QCoro::Task<Result<QVector<TranscriptSegment>>> PocketSphinxService::transcribe(std::vector<float> audioSamples)
{
    // The worker holds the decoder, so it outlives the service if need be. (The future is bound to a
    // local: g++ 12 destroys a lambda written inside a co_await expression twice.)
    auto recognition = QtConcurrent::run(&WorkPools::inference(), [decoder = m_decoder, samples = std::move(audioSamples)] { return recognizeWith(*decoder, samples); });
    // Unless the work is already done, the calling thread needs a running event loop to be resumed
    // here.
    co_return co_await recognition;
}

} // namespace kelvra
