/*
 * Moves the settings between memory and the JSON file. load() checks the size, reads the bytes and
 * passes them to decode(), which reads key by key over the defaults and then applies the rules
 * that tie settings together. Any failure after the file was found goes to moveAside(), which
 * renames the file, logs the reason and leaves a notice for takeSetAsideNotice(), while the caller
 * gets plain defaults. encode() is the way back and must use the same key names as decode().
 */
#include "app/kelvra_config.h"

#include "base/logger.h"
#include "base/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

#include <cmath>
#include <limits>

namespace kelvra {

QString ConfigDecodingError::description() const
{
    // The detail differs by kind: a system or parser message, a size, or the key concerned. For an
    // unknown choice fail() has already put the key in quotes, so only wrongType adds them here.
    switch (m_kind) {
    case Kind::unreadable: return QStringLiteral("The file could not be read: ") + m_detail;
    case Kind::tooLarge: return QStringLiteral("The file is too large (") + m_detail + QStringLiteral(").");
    case Kind::invalidJSON: return QStringLiteral("The file is not valid JSON: ") + m_detail;
    case Kind::notAnObject: return QStringLiteral("The file does not hold a JSON object.");
    case Kind::wrongType: return QStringLiteral("The value of \"") + m_detail + QStringLiteral("\" has the wrong type.");
    case Kind::unknownCase: return QStringLiteral("The value of ") + m_detail + QStringLiteral(" is not a known choice.");
    }
    return {};
}

namespace {

// Reads keys one by one; the first problem is kept and later reads become no-ops.
class ObjectReader {
public:
    explicit ObjectReader(const QJsonObject& object) : m_object(object) {}

    // Set at most once, because every read goes through present(), which returns nothing as soon
    // as this holds a value.
    std::optional<ConfigDecodingError> failure;

    // An absent key leaves the field as it was, which in decode() means at its default. The other
    // readers do the same.
    void readString(const char* key, QString& field)
    {
        if (auto value = present(key)) {
            if (!value->isString()) {
                return fail(ConfigDecodingError::Kind::wrongType, key);
            }
            field = value->toString();
        }
    }

    // An empty string in the file is kept as a present, empty value and does not count as absent.
    void readOptionalString(const char* key, std::optional<QString>& field)
    {
        if (auto value = present(key)) {
            if (!value->isString()) {
                return fail(ConfigDecodingError::Kind::wrongType, key);
            }
            field = value->toString();
        }
    }

    void readBool(const char* key, bool& field)
    {
        if (auto value = present(key)) {
            if (!value->isBool()) {
                return fail(ConfigDecodingError::Kind::wrongType, key);
            }
            field = value->toBool();
        }
    }

    void readInt64(const char* key, std::int64_t& field)
    {
        auto value = present(key);
        if (!value) {
            return;
        }
        if (!value->isDouble()) {
            return fail(ConfigDecodingError::Kind::wrongType, key);
        }
        // Qt keeps whole numbers as 64-bit integers and returns them as LongLong. Taking them from
        // there keeps large values exact, where a double loses precision above 2^53.
        const QVariant variant = value->toVariant();
        if (variant.typeId() == QMetaType::LongLong) {
            field = variant.toLongLong();
            return;
        }
        // A number written with a fraction or exponent counts only when it is a whole number in range.
        const double number = value->toDouble();
        // The range includes -2^63 but not 2^63, since the largest 64-bit integer is 2^63 - 1 and
        // has no exact double. Without the check the cast below would be undefined for larger
        // values. So 30 and 3e1 both give 30, while 30.5 and 9223372036854775808 are refused.
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (!std::isfinite(number) || std::trunc(number) != number || number < -limit || number >= limit) {
            return fail(ConfigDecodingError::Kind::wrongType, key);
        }
        field = static_cast<std::int64_t>(number);
    }

    template <typename E>
    void readEnum(const char* key, E& field)
    {
        auto value = present(key);
        if (!value) {
            return;
        }
        if (!value->isString()) {
            return fail(ConfigDecodingError::Kind::wrongType, key);
        }
        const QString raw = value->toString();
        if (auto item = fromRawValue<E>(raw)) {
            field = *item;
        } else {
            // An unknown name is an error and does not fall back to the default, so one such value
            // makes the whole decode fail.
            fail(ConfigDecodingError::Kind::unknownCase, key, raw);
        }
    }

    bool has(const char* key) const { return present(key).has_value(); }

private:
    // A key that is missing or null counts as absent.
    std::optional<QJsonValue> present(const char* key) const
    {
        if (failure) {
            return std::nullopt;
        }
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        return value;
    }

    void fail(ConfigDecodingError::Kind kind, const char* key, const QString& raw = {})
    {
        if (kind == ConfigDecodingError::Kind::unknownCase) {
            // Keeps the message short: a value of 60 characters shows its first 40 and an
            // ellipsis, one of exactly 40 is shown whole.
            const QString shown = raw.size() > 40 ? raw.left(40) + QStringLiteral("…") : raw;
            // Both texts go in with a single arg() call, so a "%1" inside the file's value is not
            // taken for a placeholder.
            failure = ConfigDecodingError(kind, QStringLiteral("\"%1\" (\"%2\")").arg(QLatin1String(key), shown));
        } else {
            failure = ConfigDecodingError(kind, QLatin1String(key));
        }
    }

    // Only a reference, so the object must outlive the reader; decode() keeps it in a local
    // variable.
    const QJsonObject& m_object;
};

// One notice for the whole process, made on first use. A second failure before it is taken
// replaces the first.
std::optional<QString>& setAsideNotice()
{
    static std::optional<QString> notice;
    return notice;
}

void moveAside(const QString& configPath, const Error& error)
{
    QFileInfo info(configPath);
    // For config.json this gives config.invalid.json in the same folder.
    const QString invalidName = info.completeBaseName() + QStringLiteral(".invalid.json");
    const QString invalidPath = info.dir().filePath(invalidName);
    // QFile::rename() does not overwrite, so an older set-aside file has to go first; only the
    // latest one is kept.
    QFile::remove(invalidPath);
    QFile::rename(configPath, invalidPath);
    KelvraLogger::log(QStringLiteral("config"),
                      QStringLiteral("config.json was unreadable; moved aside to ") + invalidName + QStringLiteral(" error=") + error.description());
    // One line, whatever the error says.
    QString reason = error.description();
    // A parser or system message may contain line feeds.
    reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setAsideNotice() = QStringLiteral("The settings could not be read (%1); every setting is back at its default, the old file is %2.")
                           .arg(reason, invalidPath);
}

} // namespace

// Works on its arguments alone, without the disk or the environment, so the same input gives the
// same result. It is all or nothing: one bad key yields an error and no partly filled settings.
Result<KelvraConfig> KelvraConfig::decode(const QByteArray& bytes, bool environmentDeveloperMode)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return ConfigDecodingError(ConfigDecodingError::Kind::invalidJSON,
                                   parseError.errorString() + QStringLiteral(" at offset ") + QString::number(parseError.offset));
    }
    if (!document.isObject()) {
        return ConfigDecodingError(ConfigDecodingError::Kind::notAnObject, {});
    }
    const QJsonObject object = document.object();
    ObjectReader reader(object);
    // Starts from the defaults, so a file that lacks some keys still decodes. With two bad values
    // the one read first below is reported, whatever their order in the file.
    KelvraConfig config;

    reader.readEnum("postProcessingProvider", config.postProcessingProvider);
    reader.readString("ollamaHost", config.ollamaHost);
    reader.readString("ollamaModel", config.ollamaModel);
    reader.readString("openAIModel", config.openAIModel);
    reader.readEnum("agentCLIBackend", config.agentCLIBackend);
    reader.readEnum("transcriptionEngine", config.transcriptionEngine);
    reader.readEnum("whisperModel", config.whisperModel);
    reader.readEnum("parakeetModel", config.parakeetModel);
    reader.readBool("anonymousSpeakerAttributionEnabled", config.anonymousSpeakerAttributionEnabled);
    reader.readOptionalString("microphoneDeviceID", config.microphoneDeviceID);
    reader.readOptionalString("googleDocsFolderId", config.googleDocsFolderId);
    reader.readOptionalString("googleClientId", config.googleClientId);
    reader.readOptionalString("googleClientSecret", config.googleClientSecret);
    reader.readBool("hotkeyEnabled", config.hotkeyEnabled);
    reader.readInt64("recordingRetentionDays", config.recordingRetentionDays);
    reader.readEnum("liveNotesMode", config.liveNotesMode);
    // createGoogleDoc comes first: an absent authorization flag takes its value.
    reader.readBool("createGoogleDoc", config.createGoogleDoc);
    config.hasGoogleDocsAuthorization = config.createGoogleDoc;
    // With createGoogleDoc true and no authorization key the result is true; an explicit false in
    // the file stays false.
    reader.readBool("hasGoogleDocsAuthorization", config.hasGoogleDocsAuthorization);
    reader.readBool("deleteRecordingsAfterProcessing", config.deleteRecordingsAfterProcessing);
    reader.readOptionalString("artifactsRootPath", config.artifactsRootPath);
    reader.readBool("developerMode", config.developerMode);
    reader.readBool("hasCompletedOnboarding", config.hasCompletedOnboarding);
    reader.readBool("startAtLogin", config.startAtLogin);

    if (reader.failure) {
        return *reader.failure;
    }
    // Whichever Whisper model the file names, this engine runs with largeTurbo. The name was still
    // checked above, so an unknown one fails even so, and with another engine the stored choice is
    // kept.
    if (config.transcriptionEngine == TranscriptionEngine::whisper) {
        config.whisperModel = WhisperModel::largeTurbo;
    }
    // The agent tool needs developer mode from the file or from the environment. With neither, the
    // provider becomes none, and that is also what a later encode() of these settings writes.
    if (config.postProcessingProvider == PostProcessingProvider::agentCLI && !config.developerMode && !environmentDeveloperMode) {
        config.postProcessingProvider = PostProcessingProvider::none;
    }
    return config;
}

KelvraConfig KelvraConfig::load()
{
    const QString path = Paths::config();
    QFileInfo info(path);
    // No file is the ordinary first start and leaves no notice. A dangling link does not count as
    // that: it goes on, fails to open and is reported.
    if (!info.exists() && !info.isSymLink()) {
        return {};
    }
    // Every branch below either returns the decoded settings or fills this in, so the code after
    // them deals with failures only.
    Error failure;
    QFile file(path);
    if (info.size() > maximumFileSize) {
        failure = ConfigDecodingError(ConfigDecodingError::Kind::tooLarge, QString::number(info.size()) + QStringLiteral(" bytes"));
    } else if (!file.open(QIODevice::ReadOnly)) {
        failure = ConfigDecodingError(ConfigDecodingError::Kind::unreadable, file.errorString());
    } else {
        // Asking for one byte more than allowed tells a file exactly at the limit from one over
        // it, also when it grew after its size was taken.
        const QByteArray bytes = file.read(maximumFileSize + 1);
        file.close();
        if (bytes.size() > maximumFileSize) {
            failure = ConfigDecodingError(ConfigDecodingError::Kind::tooLarge, QStringLiteral("over %1 bytes").arg(maximumFileSize));
        } else {
            auto decoded = decode(bytes, environmentDeveloperMode());
            if (decoded) {
                return std::move(decoded).value();
            }
            failure = decoded.error();
        }
    }
    // With the file out of the way, the next start finds none and does not report the same problem
    // again.
    moveAside(path, failure);
    return {};
}

std::optional<QString> KelvraConfig::takeSetAsideNotice()
{
    // Taking the notice clears it, so it is handed out once and a second call returns nothing.
    return std::exchange(setAsideNotice(), std::nullopt);
}

// A new setting needs a line here and one in decode(); with only one of them it would be back at
// its default after the next load.
QByteArray KelvraConfig::encode() const
{
    QJsonObject object; // QJsonObject keeps its keys sorted, which gives the file its alphabetical order.
    object.insert(QStringLiteral("postProcessingProvider"), rawValue(postProcessingProvider));
    object.insert(QStringLiteral("ollamaHost"), ollamaHost);
    object.insert(QStringLiteral("ollamaModel"), ollamaModel);
    object.insert(QStringLiteral("openAIModel"), openAIModel);
    object.insert(QStringLiteral("agentCLIBackend"), rawValue(agentCLIBackend));
    object.insert(QStringLiteral("transcriptionEngine"), rawValue(transcriptionEngine));
    object.insert(QStringLiteral("whisperModel"), rawValue(whisperModel));
    object.insert(QStringLiteral("parakeetModel"), rawValue(parakeetModel));
    object.insert(QStringLiteral("anonymousSpeakerAttributionEnabled"), anonymousSpeakerAttributionEnabled);
    // Absent optional values are left out, not written as null; both read back as absent.
    if (microphoneDeviceID) object.insert(QStringLiteral("microphoneDeviceID"), *microphoneDeviceID);
    if (googleDocsFolderId) object.insert(QStringLiteral("googleDocsFolderId"), *googleDocsFolderId);
    if (googleClientId) object.insert(QStringLiteral("googleClientId"), *googleClientId);
    if (googleClientSecret) object.insert(QStringLiteral("googleClientSecret"), *googleClientSecret);
    object.insert(QStringLiteral("hotkeyEnabled"), hotkeyEnabled);
    // The cast picks the qint64 constructor of QJsonValue; where std::int64_t is long, the
    // conversion would be ambiguous without it.
    object.insert(QStringLiteral("recordingRetentionDays"), static_cast<qint64>(recordingRetentionDays));
    object.insert(QStringLiteral("liveNotesMode"), rawValue(liveNotesMode));
    // Written even when false, so that reading it back does not take the value of createGoogleDoc.
    object.insert(QStringLiteral("hasGoogleDocsAuthorization"), hasGoogleDocsAuthorization);
    object.insert(QStringLiteral("createGoogleDoc"), createGoogleDoc);
    object.insert(QStringLiteral("deleteRecordingsAfterProcessing"), deleteRecordingsAfterProcessing);
    if (artifactsRootPath) object.insert(QStringLiteral("artifactsRootPath"), *artifactsRootPath);
    object.insert(QStringLiteral("developerMode"), developerMode);
    object.insert(QStringLiteral("hasCompletedOnboarding"), hasCompletedOnboarding);
    object.insert(QStringLiteral("startAtLogin"), startAtLogin);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool KelvraConfig::environmentDeveloperMode()
{
    // Upper and lower case are alike, so "YES" counts. An unset variable or any other text, such
    // as "on", means off.
    const QString value = qEnvironmentVariable("KELVRA_DEVELOPER_MODE").toLower();
    return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes");
}

NoteSettings KelvraConfig::noteSettings() const
{
    // Changes a copy of the note settings, so developer mode from the environment reaches the
    // notes code without being stored by encode().
    NoteSettings settings = *this;
    settings.developerMode = developerMode || environmentDeveloperMode();
    return settings;
}

} // namespace kelvra
