/*
 * Opens the sherpa-onnx library with dlopen and turns its exported names into typed function
 * pointers, grouped by feature. Control runs from shared() through defaultFolder() and
 * chooseFolder() to open(), which loads the library, checks its version and only then resolves the
 * feature groups. A failure in the version or recognition group ends the opening with an error,
 * while the diarization and embedding groups each keep their own error inside the finished object.
 * The object owns the dlopen handle, so function pointers copied out of it should not be used
 * after it is gone.
 */
#include "speech_runtime/sherpa_onnx_runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>

namespace kelvra {
namespace {

constexpr const char* kLibraryName = "libsherpa-onnx-c-api.so";

// Looks up one function by name; the caller names the pointer type.
template <typename Fn>
Status<> resolve(void* handle, const char* name, Fn& out)
{
    dlerror();
    void* symbol = dlsym(handle, name);
    // Success is judged by the address alone. On failure `out` keeps its former value, and the
    // error carries the bare symbol name, which description() puts into its message.
    if (symbol == nullptr) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::missingFunction, QString::fromLatin1(name));
    }
    // POSIX guarantees that object pointers from dlsym convert to function pointers.
    out = reinterpret_cast<Fn>(symbol);
    return Ok{};
}

// A macro rather than a function because it must return from the enclosing resolver at the first
// missing name. The pointer type is deduced from the field, so a name paired with the wrong field
// still compiles and would be called with the wrong signature.
#define KELVRA_RESOLVE(handle, group, field, name)                                                   \
    if (auto status = resolve(handle, name, group.field); !status) {                                \
        return status.error();                                                                     \
    }

Status<> resolveVersion(void* handle, SherpaOnnxRuntime::VersionFunctions& group)
{
    KELVRA_RESOLVE(handle, group, getVersionStr, "SherpaOnnxGetVersionStr")
    KELVRA_RESOLVE(handle, group, getGitSha1, "SherpaOnnxGetGitSha1")
    KELVRA_RESOLVE(handle, group, getGitDate, "SherpaOnnxGetGitDate")
    return Ok{};
}

Status<> resolveOfflineAsr(void* handle, SherpaOnnxRuntime::OfflineAsrFunctions& group)
{
    KELVRA_RESOLVE(handle, group, createOfflineRecognizer, "SherpaOnnxCreateOfflineRecognizer")
    KELVRA_RESOLVE(handle, group, destroyOfflineRecognizer, "SherpaOnnxDestroyOfflineRecognizer")
    KELVRA_RESOLVE(handle, group, createOfflineStream, "SherpaOnnxCreateOfflineStream")
    KELVRA_RESOLVE(handle, group, destroyOfflineStream, "SherpaOnnxDestroyOfflineStream")
    KELVRA_RESOLVE(handle, group, acceptWaveformOffline, "SherpaOnnxAcceptWaveformOffline")
    KELVRA_RESOLVE(handle, group, decodeOfflineStream, "SherpaOnnxDecodeOfflineStream")
    KELVRA_RESOLVE(handle, group, getOfflineStreamResultAsJson, "SherpaOnnxGetOfflineStreamResultAsJson")
    KELVRA_RESOLVE(handle, group, destroyOfflineStreamResultJson, "SherpaOnnxDestroyOfflineStreamResultJson")
    return Ok{};
}

Status<> resolveOfflineSpeakerDiarization(void* handle, SherpaOnnxRuntime::OfflineSpeakerDiarizationFunctions& group)
{
    KELVRA_RESOLVE(handle, group, create, "SherpaOnnxCreateOfflineSpeakerDiarization")
    KELVRA_RESOLVE(handle, group, destroy, "SherpaOnnxDestroyOfflineSpeakerDiarization")
    KELVRA_RESOLVE(handle, group, getSampleRate, "SherpaOnnxOfflineSpeakerDiarizationGetSampleRate")
    KELVRA_RESOLVE(handle, group, process, "SherpaOnnxOfflineSpeakerDiarizationProcess")
    KELVRA_RESOLVE(handle, group, resultGetNumSpeakers, "SherpaOnnxOfflineSpeakerDiarizationResultGetNumSpeakers")
    KELVRA_RESOLVE(handle, group, resultGetNumSegments, "SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments")
    KELVRA_RESOLVE(handle, group, resultSortByStartTime, "SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime")
    KELVRA_RESOLVE(handle, group, destroySegment, "SherpaOnnxOfflineSpeakerDiarizationDestroySegment")
    KELVRA_RESOLVE(handle, group, destroyResult, "SherpaOnnxOfflineSpeakerDiarizationDestroyResult")
    return Ok{};
}

Status<> resolveSpeakerEmbedding(void* handle, SherpaOnnxRuntime::SpeakerEmbeddingFunctions& group)
{
    KELVRA_RESOLVE(handle, group, create, "SherpaOnnxCreateSpeakerEmbeddingExtractor")
    KELVRA_RESOLVE(handle, group, destroy, "SherpaOnnxDestroySpeakerEmbeddingExtractor")
    KELVRA_RESOLVE(handle, group, dim, "SherpaOnnxSpeakerEmbeddingExtractorDim")
    KELVRA_RESOLVE(handle, group, createStream, "SherpaOnnxSpeakerEmbeddingExtractorCreateStream")
    KELVRA_RESOLVE(handle, group, destroyStream, "SherpaOnnxDestroyOnlineStream")
    KELVRA_RESOLVE(handle, group, acceptWaveform, "SherpaOnnxOnlineStreamAcceptWaveform")
    KELVRA_RESOLVE(handle, group, inputFinished, "SherpaOnnxOnlineStreamInputFinished")
    KELVRA_RESOLVE(handle, group, isReady, "SherpaOnnxSpeakerEmbeddingExtractorIsReady")
    KELVRA_RESOLVE(handle, group, computeEmbedding, "SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding")
    KELVRA_RESOLVE(handle, group, destroyEmbedding, "SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding")
    return Ok{};
}

// An optional group: its functions, or why they are missing.
template <typename Group>
Result<Group> resolveOptional(void* handle, Status<> (*resolveGroup)(void*, Group&))
{
    // Filled locally so that a group that fails halfway is dropped: callers get either every
    // pointer or the error, never a mix of set and null pointers.
    Group group;
    if (auto status = resolveGroup(handle, group); !status) {
        return status.error();
    }
    return group;
}

#undef KELVRA_RESOLVE

QString fromC(const char* text)
{
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

} // namespace

SherpaOnnxRuntime::~SherpaOnnxRuntime()
{
    // Because open() passes RTLD_NODELETE, this gives up the handle's reference but leaves the
    // code mapped.
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

Result<std::shared_ptr<const SherpaOnnxRuntime>> SherpaOnnxRuntime::open(const QString& folder, const QString& expectedVersion)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(kLibraryName));
    if (!QFileInfo(path).isFile()) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::notInstalled, QStringLiteral("no %1 in %2").arg(QString::fromLatin1(kLibraryName), folder));
    }
    // RTLD_NODELETE: the onnxruntime inside keeps global state and threads that do not survive
    // being unmapped, so the code stays mapped after the last runtime object is gone.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call. A library file that
    // exists but cannot be loaded, for instance because a dependency is missing, is therefore also
    // reported as notInstalled, with the loader's own text.
    if (handle == nullptr) {
        const char* reason = dlerror();
        return SpeechRuntimeError(SpeechRuntimeError::Kind::notInstalled, reason != nullptr ? QString::fromLocal8Bit(reason) : path);
    }
    // From here the object owns the handle, so each early return below closes it through the
    // destructor. The constructor is private, which rules out std::make_shared.
    std::shared_ptr<SherpaOnnxRuntime> runtime(new SherpaOnnxRuntime(folder, handle));
    // The version comes before the other groups so that a different release is reported as
    // wrongVersion rather than as some function it happens to lack.
    if (auto status = resolveVersion(handle, runtime->m_version); !status) {
        return status.error();
    }
    const QString version = runtime->version();
    // The match must be exact, since the struct layouts are declared for one version; a newer
    // library is refused just like an older one.
    if (version != expectedVersion) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::wrongVersion,
                                  QStringLiteral("found %1 in %2, this build needs %3").arg(version, folder, expectedVersion));
    }
    if (auto status = resolveOfflineAsr(handle, runtime->m_offlineAsr); !status) {
        return status.error();
    }
    // A missing function is stored here, not returned, so speech recognition stays usable without
    // the speaker features.
    runtime->m_offlineSpeakerDiarization = resolveOptional(handle, resolveOfflineSpeakerDiarization);
    runtime->m_speakerEmbedding = resolveOptional(handle, resolveSpeakerEmbedding);
    return std::shared_ptr<const SherpaOnnxRuntime>(std::move(runtime));
}

Result<std::shared_ptr<const SherpaOnnxRuntime>> SherpaOnnxRuntime::shared()
{
    static std::mutex mutex;
    static std::shared_ptr<const SherpaOnnxRuntime> instance;
    // Held while the library loads, so simultaneous first callers wait and then share one
    // instance.
    std::lock_guard lock(mutex);
    if (instance) {
        return instance;
    }
    auto opened = open(defaultFolder());
    // Only a success is kept. After a failure the next call works out the folder again; after a
    // success, later changes to the environment variable have no effect.
    if (opened) {
        instance = opened.value();
    }
    return opened;
}

QString SherpaOnnxRuntime::defaultFolder()
{
    // applicationDirPath() needs an application object. Without one the empty string makes
    // chooseFolder() skip the installed copy.
    const QString programFolder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return chooseFolder(QFile::decodeName(qgetenv("KELVRA_SHERPA_ONNX_DIR")), programFolder,
                        QStringLiteral(KELVRA_SHERPA_ONNX_INSTALLED_RELATIVE_DIR), QStringLiteral(KELVRA_SHERPA_ONNX_DEFAULT_DIR));
}

QString SherpaOnnxRuntime::chooseFolder(const QString& environmentFolder, const QString& programFolder,
                                        const QString& installedRelativeFolder, const QString& buildFolder)
{
    // Taken without looking inside, so a wrong setting shows up as an error from open() instead of
    // silently falling back to another copy.
    if (!environmentFolder.isEmpty()) {
        return environmentFolder;
    }
    if (!programFolder.isEmpty() && !installedRelativeFolder.isEmpty()) {
        // For example, "/opt/app/bin" with "../lib/kelvra/sherpa-onnx" becomes
        // "/opt/app/lib/kelvra/sherpa-onnx".
        const QString installed = QDir::cleanPath(QDir(programFolder).filePath(installedRelativeFolder));
        if (QFileInfo::exists(QDir(installed).filePath(QLatin1String(kLibraryName)))) {
            return installed;
        }
    }
    // Also returned unchecked; if the library is absent there, open() reports it.
    return buildFolder;
}

QString SherpaOnnxRuntime::version() const { return fromC(m_version.getVersionStr()); }
QString SherpaOnnxRuntime::gitSha1() const { return fromC(m_version.getGitSha1()); }
QString SherpaOnnxRuntime::gitDate() const { return fromC(m_version.getGitDate()); }

} // namespace kelvra
