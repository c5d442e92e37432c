/*
 * Keeps credentials in the desktop keyring through libsecret's blocking calls and remembers them
 * in memory. A credential that was loaded once is answered from the cache; otherwise a read
 * connects, searches by service and account name and decodes the secret. A save or removal changes
 * the keyring first and the cache only after that succeeded, with both steps under one lock. GLib
 * failures become CredentialStoreError values: a read logs them and reports the credential as
 * absent, while a save or removal returns them to the caller.
 */
#include "credentials/secret_service_credential_store.h"

#include "base/logger.h"
#include "credentials/credential_store_error.h"

#include <QStringDecoder>

#include <libsecret/secret.h>

#include <memory>

namespace kelvra {
namespace {

// Owners of the GLib objects the Secret Service calls hand out.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
// The search hands over both the list and a reference to each item, so the nodes are freed and
// every item is unreferenced. An empty GList is a null pointer, for which unique_ptr never calls
// this.
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// The schema of every item: the application's service name and the credential's account name. An
// item is found by those two alone, also when another program stored it under no schema.
const SecretSchema* schema()
{
    // Built once, on first use, and kept for the life of the process because callers hold only its
    // address. The zeroed struct leaves a null name after the two attributes, which ends the list
    // for libsecret.
    static const SecretSchema instance = [] {
        SecretSchema s{};
        s.name = "org.kelvra.Credential";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &instance;
}

// True for D-Bus errors that mean no bus or no keyring service could be found or started. The
// domain is tested first because GError codes are numbered per domain, so the same number means
// something else in another one.
bool isMissingService(const GError* error)
{
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
            return true;
        default:
            return false;
        }
    }
    return false;
}

QString noServiceMessage(const QString& detail)
{
    return QStringLiteral("No Secret Service is available in this session; start a keyring such as GNOME Keyring or KWallet (%1)").arg(detail);
}

// Shared by the translation of libsecret's own locked error and by the explicit lock checks in
// this code, so the user reads the same advice either way.
CredentialStoreError lockedError()
{
    return CredentialStoreError(SECRET_ERROR_IS_LOCKED, QStringLiteral("The keyring is locked; unlock it and try again."));
}

// The store's error with a message that says what to do about the usual causes.
CredentialStoreError storeError(const GError* error, bool connecting = false)
{
    const QString detail = QString::fromUtf8(error->message);
    // Tested before the missing-service case, so that a locked keyring met while connecting is not
    // reported as an absent one.
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return lockedError();
    }
    // While connecting, any other failure counts as a missing service; later on, only the listed
    // D-Bus codes do.
    if (connecting || isMissingService(error)) {
        return CredentialStoreError(error->code, noServiceMessage(detail));
    }
    return CredentialStoreError(error->code, detail);
}

Result<ServicePtr> connectToService()
{
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
    ErrorPtr error(raw);
    if (error) {
        return Error(storeError(error.get(), true));
    }
    // Covers a null result that came without an error, so a successful Result always holds a
    // service that callers can use unchecked.
    if (!service) {
        return Error(CredentialStoreError(SECRET_ERROR_PROTOCOL, noServiceMessage(QStringLiteral("no connection"))));
    }
    return service;
}

AttributesPtr attributes(const QString& service, KelvraCredential credential)
{
    // The keys are string literals and need no free function. The values are duplicated because
    // the toUtf8 temporaries die at the end of each statement, and the table releases the copies
    // with g_free.
    AttributesPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), g_strdup(accountName(credential).toUtf8().constData()));
    return table;
}

// Every item of the credential, locked or not; secrets are loaded for unlocked ones only, so no
// unlock prompt is ever raised.
Result<ItemListPtr> findItems(SecretService* service, const QString& serviceName, KelvraCredential credential, bool loadSecrets)
{
    const AttributesPtr query = attributes(serviceName, credential);
    // Without SECRET_SEARCH_ALL the search would stop at one match, and a removal could leave
    // duplicates of the credential behind.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GError* raw = nullptr;
    ItemListPtr items(secret_service_search_sync(service, schema(), query.get(), flags, nullptr, &raw));
    ErrorPtr error(raw);
    if (error) {
        return Error(storeError(error.get()));
    }
    return items;
}

// The value of the credential: absent when no item holds a non-empty UTF-8 text; an error when the
// store cannot be reached or the only items are locked.
Result<std::optional<QString>> readValue(const QString& serviceName, KelvraCredential credential)
{
    Result<ServicePtr> service = connectToService();
    if (!service) {
        return service.error();
    }
    Result<ItemListPtr> items = findItems(service->get(), serviceName, credential, true);
    if (!items) {
        return items.error();
    }
    // A locked item is an error only if no unlocked one settles the read: a locked item followed
    // by an unlocked one holding "abc" gives "abc", while a locked item alone gives the locked
    // error.
    bool sawLocked = false;
    for (GList* node = items->get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        const ValuePtr secret(secret_item_get_secret(item));
        if (!secret) {
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret.get(), &length);
        // Stateless makes a multi-byte sequence cut off at the end count as an error instead of
        // being held back for a further call. hasError is meaningful only after decode has run.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(bytes, static_cast<qsizetype>(length)));
        if (decoder.hasError() || text.isEmpty()) {
            return std::optional<QString>();
        }
        return std::optional<QString>(text);
    }
    if (sawLocked) {
        return Error(lockedError());
    }
    return std::optional<QString>();
}

// The name a keyring manager shows for the item. Lookups go by the attributes, so the label plays
// no part in finding it.
QString itemLabel(KelvraCredential credential)
{
    switch (credential) {
    case KelvraCredential::openAIAPIKey: return QStringLiteral("lumra. OpenAI API key");
    case KelvraCredential::googleRefreshToken: return QStringLiteral("lumra. Google sign-in");
    }
    return QStringLiteral("lumra.");
}

} // namespace

SecretServiceCredentialStore& SecretServiceCredentialStore::shared()
{
    static SecretServiceCredentialStore store;
    return store;
}

SecretServiceCredentialStore::SecretServiceCredentialStore(QString service) : m_service(std::move(service)) {}

std::optional<QString> SecretServiceCredentialStore::value(KelvraCredential credential)
{
    const std::lock_guard guard(m_lock);
    // Loaded but without a cached value means the credential is known to be absent, which spares
    // another trip to the keyring.
    if (m_loadedCredentials.contains(credential)) {
        const auto cached = m_cachedValues.find(credential);
        return cached == m_cachedValues.end() ? std::nullopt : std::optional<QString>(cached->second);
    }
    const Result<std::optional<QString>> read = readValue(m_service, credential);
    // A failure is not marked as loaded, so the next call asks the keyring again, for example
    // after the user has unlocked it.
    if (!read) {
        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Credential read failed account=%1 error=%2")
                                                     .arg(accountName(credential), read.error().description()));
        return std::nullopt;
    }
    m_loadedCredentials.insert(credential);
    if (read.value()) {
        m_cachedValues[credential] = *read.value();
    } else {
        m_cachedValues.erase(credential);
    }
    return read.value();
}

Status<> SecretServiceCredentialStore::save(const QString& value, KelvraCredential credential)
{
    const QString trimmed = value.trimmed();
    // Handled before the guard below is taken, because remove locks m_lock itself.
    if (trimmed.isEmpty()) {
        return remove(credential);
    }
    const std::lock_guard guard(m_lock);
    Result<ServicePtr> service = connectToService();
    if (!service) {
        return service.error();
    }

    // Only an unlocked default keyring is written: unlocking would ask the user in a dialog that a
    // background save must not raise.
    GError* raw = nullptr;
    const CollectionPtr collection(secret_collection_for_alias_sync(service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr error(raw);
    if (error) {
        return storeError(error.get());
    }
    // A null collection without an error means that the default alias points to no keyring.
    if (!collection) {
        return CredentialStoreError(SECRET_ERROR_NO_SUCH_OBJECT, QStringLiteral("There is no default keyring; create one in the desktop's password manager and try again."));
    }
    if (secret_collection_get_locked(collection.get())) {
        return lockedError();
    }

    const AttributesPtr query = attributes(m_service, credential);
    const QByteArray bytes = trimmed.toUtf8();
    const ValuePtr secret(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    // GLib expects the error slot to be null when a call begins.
    raw = nullptr;
    // Replaces the item with the same attributes in that keyring, or adds one.
    const gboolean stored = secret_service_store_sync(service->get(), schema(), query.get(), SECRET_COLLECTION_DEFAULT,
                                                      itemLabel(credential).toUtf8().constData(), secret.get(), nullptr, &raw);
    error.reset(raw);
    if (error) {
        return storeError(error.get());
    }
    if (!stored) {
        return CredentialStoreError(SECRET_ERROR_PROTOCOL, QStringLiteral("The keyring did not store the credential."));
    }
    // Reached only once the keyring has confirmed the write; after a failed save the cache still
    // holds what it held before.
    m_cachedValues[credential] = trimmed;
    m_loadedCredentials.insert(credential);
    return Ok{};
}

Status<> SecretServiceCredentialStore::remove(KelvraCredential credential)
{
    const std::lock_guard guard(m_lock);
    return removeLocked(credential);
}

// The caller must hold m_lock, since the cache is changed here without locking.
Status<> SecretServiceCredentialStore::removeLocked(KelvraCredential credential)
{
    Result<ServicePtr> service = connectToService();
    if (!service) {
        return service.error();
    }
    // Deleting needs no secret values, so none are loaded.
    Result<ItemListPtr> items = findItems(service->get(), m_service, credential, false);
    if (!items) {
        return items.error();
    }
    // All items are checked before the first deletion: with one unlocked and one locked item,
    // nothing is deleted and the locked error is returned. With no items both loops are skipped
    // and the removal succeeds.
    for (GList* node = items->get(); node != nullptr; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
            return lockedError();
        }
    }
    for (GList* node = items->get(); node != nullptr; node = node->next) {
        GError* raw = nullptr;
        secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw);
        const ErrorPtr error(raw);
        if (error) {
            return storeError(error.get());
        }
    }
    // Records the credential as known to be absent, so the next read returns nothing without
    // asking the keyring.
    m_cachedValues.erase(credential);
    m_loadedCredentials.insert(credential);
    return Ok{};
}

} // namespace kelvra
