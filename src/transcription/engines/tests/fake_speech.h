/*
 * Replaces model files, recognition and downloads, so that engine tests need no network and no
 * real model. A test sets the result or failWith on a fake, runs the service, then reads what the
 * fake recorded. Laid-out packages hold placeholder bytes, which is enough for checks that look
 * only for the files' presence.
 */
#pragma once

// Fakes of the recognizer factory and the model downloader, and small helpers to lay out model
// folders, shared by the engine tests.

#include "onnx_bytes.h"
#include "speech_runtime/speech_runtime_error.h"
#include "transcription/engines/model_catalog.h"
#include "transcription/engines/model_downloader.h"
#include "transcription/engines/speech_recognizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>

namespace kelvra::testing {

inline void writeFile(const QString& path, const QByteArray& bytes = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

// Every file of the package, with placeholder content.
inline void layOutPackage(const SpeechModelPackage& package, const QString& folder)
{
    const RecognizerModelFiles files = package.filesIn(folder);
    // A package fills only the roles its kind uses; the empty paths of the others are skipped.
    for (const QString& path : {files.encoder, files.decoder, files.joiner, files.model, files.tokens}) {
        if (!path.isEmpty()) {
            writeFile(path);
        }
    }
}

class FakeRecognizer : public SpeechRecognizer {
public:
    explicit FakeRecognizer(RecognitionResult result) : m_result(std::move(result)) {}
    Result<RecognitionResult> recognize(std::span<const float> samples) const override
    {
        calls.fetch_add(1);
        lastSampleCount.store(samples.size());
        return m_result;
    }
    QString description() const override { return QStringLiteral("fake recognizer"); }

    // Atomic and mutable because recognize() is const and may run on several pool threads at once.
    mutable std::atomic_int calls{0};
    mutable std::atomic_size_t lastSampleCount{0};

private:
    RecognitionResult m_result;
};

class FakeRecognizerFactory : public SpeechRecognizerFactory {
public:
    Result<std::shared_ptr<const SpeechRecognizer>> create(const RecognizerModelFiles& files) const override
    {
        // create() runs on a worker thread. The lock covers such calls against each other, not a
        // test's direct reads, which belong after the load has finished.
        std::lock_guard lock(m_mutex);
        // Noted before the failWith check, so failed attempts count too.
        createdFrom.append(files.tokens);
        if (failWith) {
            return *failWith;
        }
        // Each recognizer copies the result now; changing it later affects only recognizers made
        // afterwards.
        auto recognizer = std::make_shared<FakeRecognizer>(result);
        lastRecognizer = recognizer;
        return std::shared_ptr<const SpeechRecognizer>(recognizer);
    }

    RecognitionResult result;
    std::optional<SpeechRuntimeError> failWith;
    mutable QStringList createdFrom;
    mutable std::shared_ptr<FakeRecognizer> lastRecognizer;

private:
    mutable std::mutex m_mutex;
};

// Lays the package's files out where the real downloader would put them.
class FakeDownloader : public ModelDownloader {
public:
    using ModelDownloader::ModelDownloader;
    QCoro::Task<Status<>> download(const SpeechModelPackage& package) override
    {
        downloads.append(package.name());
        if (failWith) {
            co_return *failWith;
        }
        // modelsRoot has to be set first and match the root the service looks in, or the files
        // land elsewhere.
        layOutPackage(package, QDir(modelsRoot).filePath(package.name()));
        co_return Ok{};
    }
    // download() never suspends, so there is nothing in progress to stop.
    void cancel() override {}

    QString modelsRoot;
    QStringList downloads;
    std::optional<Error> failWith;
};

// A minimal ONNX file: IR version 8, a tiny graph and the given metadata.
inline QByteArray onnxWithMetadata(const QList<std::pair<QByteArray, QByteArray>>& metadata)
{
    return OnnxBytes::modelWithMetadata(metadata);
}

inline RecognitionResult tokens(const QStringList& texts, const std::vector<double>& starts, const std::vector<double>& durations = {})
{
    RecognitionResult result;
    result.tokens = texts;
    result.timestamps = starts;
    result.durations = durations;
    // Joined without blanks, so word marks stay in the text. The list lengths are not compared,
    // which lets a test build unequal ones.
    result.text = texts.join(QString());
    return result;
}

} // namespace kelvra::testing
