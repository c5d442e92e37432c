#pragma once

// A coordinator environment for tests of the screens and programs: a recorder that captures
// nothing but hands the test its chunk callbacks, a speech service that hears scripted words in
// proportion to the audio it is given, and post-call services that can be held or made to fail.

#include "app/app_coordinator.h"
#include "notes/providers/text_generation_client.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cmath>

#include <memory>

namespace kelvra::testing {

// What the fake recorders did, and their chunk callbacks.
struct FakeRecorderProbe {
    int starts = 0;
    int stops = 0;
    std::optional<Error> failNextStart;
    Recorder::ChunkCallback mic;
    Recorder::ChunkCallback system;
};

class FakeRecorder final : public Recorder {
public:
    explicit FakeRecorder(std::shared_ptr<FakeRecorderProbe> probe) : m_probe(std::move(probe)) {}
    void setChunkCallbacks(ChunkCallback onMicChunk, ChunkCallback onSystemChunk) override
    {
        m_probe->mic = std::move(onMicChunk);
        m_probe->system = std::move(onSystemChunk);
    }
    QCoro::Task<Status<>> start(SystemAudioSource, std::optional<QString>, QString micPath, QString systemPath) override
    {
        ++m_probe->starts;
        for (const QString& path : {micPath, systemPath}) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(44, '\0'));
        }
        if (m_probe->failNextStart) {
            const Error error = *m_probe->failNextStart;
            m_probe->failNextStart.reset();
            co_return error;
        }
        co_return Ok{};
    }
    QCoro::Task<> stop() override
    {
        ++m_probe->stops;
        co_return;
    }

private:
    std::shared_ptr<FakeRecorderProbe> m_probe;
};

// Hears the first words of a script, two words for every second of audio it is given. Quiet audio
// (the microphone as FakeCoordinatorEnvironment feeds it) is heard as `quietWords`, louder audio
// (the system channel) as `loudWords`, so the two channels never look like each other's echo.
class ScriptedWordsService final : public WhisperTranscribing {
public:
    ScriptedWordsService(QStringList quietWords, QStringList loudWords) : m_quiet(std::move(quietWords)), m_loud(std::move(loudWords)) {}
    QCoro::Task<Result<QVector<TranscriptSegment>>> transcribe(std::vector<float> samples) override
    {
        const bool loud = !samples.empty() && std::abs(samples.front()) > 0.015F;
        const QStringList& words = loud ? m_loud : m_quiet;
        const double seconds = static_cast<double>(samples.size()) / 16000.0;
        const auto count = std::min<qsizetype>(words.size(), static_cast<qsizetype>(seconds * 2));
        if (count == 0) co_return QVector<TranscriptSegment>{};
        co_return QVector<TranscriptSegment>{
            {Speaker::you, QLatin1Char(' ') + words.mid(0, count).join(QLatin1Char(' ')), 0.05, seconds, std::nullopt, std::nullopt, false}};
    }

private:
    QStringList m_quiet;
    QStringList m_loud;
};

// Holds post-call jobs at their first step while closed.
struct JobGate {
    bool isOpen = true;
};

// What the audio check finds on a computer with PulseAudio, one microphone and speakers whose
// monitor records; `withMicrophone` false: the same without the microphone.
inline AudioCaptureCheck fakeAudioCaptureCheck(bool withMicrophone = true)
{
    AudioServerSnapshot snapshot;
    snapshot.serverName = QStringLiteral("pulseaudio");
    if (withMicrophone) {
        const MicrophoneDevice mic{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in Audio")};
        snapshot.inputDevices = {mic};
        snapshot.defaultInput = mic;
    }
    snapshot.defaultOutput = AudioServerSnapshot::Output{QStringLiteral("alsa_output.pci"), QStringLiteral("Built-in Audio"),
                                                         QStringLiteral("alsa_output.pci.monitor")};
    return AudioCaptureCheck::of(snapshot, Status<>(Ok{}));
}

struct FakeCoordinatorEnvironment {
    std::shared_ptr<FakeRecorderProbe> recorder = std::make_shared<FakeRecorderProbe>();
    std::shared_ptr<JobGate> gate = std::make_shared<JobGate>();
    // The words the live transcription and the post-call pass hear on each channel.
    QStringList words = QStringLiteral("we should ship the release on friday after the final review").split(QLatin1Char(' '));
    QStringList remoteWords = QStringLiteral("marketing needs two more engineers before the launch next month").split(QLatin1Char(' '));
    // Makes the post-call pass of the microphone file fail with this error.
    std::shared_ptr<std::optional<Error>> failFileTranscription = std::make_shared<std::optional<Error>>();
    // The address the Google Docs export answers with (empty: notes are not exported).
    std::shared_ptr<QString> googleDoc = std::make_shared<QString>();
    // What the first-run steps' audio check finds.
    std::shared_ptr<AudioCaptureCheck> audioCheck = std::make_shared<AudioCaptureCheck>(fakeAudioCaptureCheck());

    CoordinatorEnvironment make() const
    {
        CoordinatorEnvironment env;
        env.makeRecorder = [probe = recorder] { return std::make_unique<FakeRecorder>(probe); };
        env.parakeetService = std::make_shared<ScriptedWordsService>(words, remoteWords);
        env.whisperService = env.parakeetService;
        env.jobServices.transcribeFile = [gate = gate, failure = failFileTranscription, words = words](
                                             std::shared_ptr<WhisperTranscribing>, QString, Speaker speaker, bool,
                                             JobServices::SegmentsCallback) -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
            while (!gate->isOpen) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            if (*failure) co_return **failure;
            co_return QVector<TranscriptSegment>{{speaker, speaker == Speaker::you ? words.join(QLatin1Char(' ')) : QStringLiteral("sounds good"),
                                                  1, 4, std::nullopt, std::nullopt, false}};
        };
        env.jobServices.rmsLevels = [](QVector<TranscriptSegment> segments, QString) -> QCoro::Task<Result<QVector<float>>> {
            co_return QVector<float>(segments.size(), 0.1F);
        };
        env.jobServices.diarize = [](QVector<TranscriptSegment> segments, QString, JobServices::Progress) -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
            co_return segments;
        };
        env.jobServices.makeTextClient = [](const NoteSettings&) { return std::make_unique<NoPolishClient>(); };
        env.jobServices.googleDocExport = [document = googleDoc](const NoteSettings&) -> JobServices::GoogleDocExport {
            if (document->isEmpty()) return {};
            return [url = *document](QString, QString) -> QCoro::Task<Result<QUrl>> { co_return QUrl(url); };
        };
        env.checkAudioAccess = []() -> QCoro::Task<Status<>> { co_return Ok{}; };
        env.checkAudioCapture = [check = audioCheck]() -> QCoro::Task<AudioCaptureCheck> { co_return *check; };
        env.moveToTrash = [](const QString& path) { QFile::remove(path); };
        env.spoolerWriteDelay = std::chrono::milliseconds(50);
        return env;
    }

    // Feeds one channel half a second of audio ending at `endTime` (session seconds), as the
    // recorder would.
    void feed(Speaker channel, double endTime) const
    {
        const std::vector<float> samples(8000, channel == Speaker::you ? 0.01F : 0.02F);
        const Recorder::ChunkCallback& callback = channel == Speaker::you ? recorder->mic : recorder->system;
        if (callback) callback(samples, endTime);
    }
};

} // namespace kelvra::testing
