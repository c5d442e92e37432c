/*
 * Splits `google` into its sub-commands: the first argument picks the handler, and the handler
 * gets the others and checks them itself. The handler's return value becomes that of the command.
 */
#include "cli_command.h"
#include "google_cli_support.h"

namespace kelvra::cli {
namespace {

int google(const QStringList& arguments)
{
    // With no arguments, value(0) gives an empty string and mid(1) an empty list, so a bare
    // `google` falls through to the usage error. `google export a.md` calls googleExport with just
    // `a.md`.
    const QString sub = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (sub == QLatin1String("signin")) return googleSignIn(rest);
    if (sub == QLatin1String("status")) return googleStatus(rest);
    if (sub == QLatin1String("signout")) return googleSignOut(rest);
    if (sub == QLatin1String("export")) return googleExport(rest);
    return usageError();
}

const CommandRegistration registration{{
    QStringLiteral("google"),
    QStringLiteral("google signin [--no-browser] [--client-id ID [--client-secret SECRET]]|status|signout|export NOTE.md"),
    QStringLiteral("connect a Google account (in your browser), show or remove it, or put a note into a new Google Doc"),
    google,
    QStringLiteral("  google signin [--no-browser]  connect a Google account in the browser (--no-browser: only print the address)\n"
                   "    --client-id ID --client-secret SECRET\n"
                   "                                with your own Google OAuth client (a \"Desktop app\" client; Google wants its\n"
                   "                                secret too), kept in the settings once connected\n"
                   "  google status                 show the connected account\n  google signout                remove the connection\n  google export NOTE.md         put one note into a new Google Doc and print its address"),
}};

} // namespace
} // namespace kelvra::cli
