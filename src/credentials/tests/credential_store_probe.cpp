// Runs credential-store operations in a process of its own, so a test can point it at a session
// without a Secret Service or with a locked keyring.
// Usage: credential_store_probe SERVICE COMMAND... where COMMAND is one of
//   save:VALUE   read   remove   lock   (lock locks the default keyring)
// and prints one line per command: "ok", "value:VALUE", "absent" or "error:DESCRIPTION".
#include "base/logger.h"
#include "base/paths.h"
#include "credentials/secret_service_credential_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <libsecret/secret.h>

using namespace kelvra;

namespace {

bool lockDefaultKeyring()
{
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (service == nullptr) return false;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    bool locked = false;
    if (collection != nullptr) {
        GList objects{collection, nullptr, nullptr};
        locked = secret_service_lock_sync(service, &objects, nullptr, nullptr, nullptr) > 0;
        g_object_unref(collection);
    }
    g_object_unref(service);
    return locked;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDir().mkpath(Paths::kelvraHome()); // for the log
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2) return 2;
    SecretServiceCredentialStore store(arguments.takeFirst());
    QTextStream out(stdout);
    const auto report = [&](const Status<>& status) { out << (status ? QStringLiteral("ok") : QStringLiteral("error:") + status.error().description()) << '\n'; };
    for (const QString& command : arguments) {
        if (command.startsWith(QLatin1String("save:"))) {
            report(store.save(command.mid(5), KelvraCredential::openAIAPIKey));
        } else if (command == QLatin1String("read")) {
            const auto value = store.value(KelvraCredential::openAIAPIKey);
            out << (value ? QStringLiteral("value:") + *value : QStringLiteral("absent")) << '\n';
        } else if (command == QLatin1String("remove")) {
            report(store.remove(KelvraCredential::openAIAPIKey));
        } else if (command == QLatin1String("lock")) {
            out << (lockDefaultKeyring() ? "ok" : "error:not locked") << '\n';
        } else {
            return 2;
        }
        out.flush();
    }
    KelvraLogger::flush();
    return 0;
}
