// Linked only into kelvra-cli-testing: with KELVRA_TESTING_ZOOM_ANCESTOR=<pid> in its environment,
// the meeting watcher looks for the Zoom client only among the descendants of that process. A test
// gives its own pid, and the stand-in clients it starts are its children.
#include "zoom_process_scope_override.h"

#include <QtGlobal>

namespace kelvra::cli {
namespace {

const bool installed = [] {
    bool ok = false;
    const qint64 ancestor = qEnvironmentVariable("KELVRA_TESTING_ZOOM_ANCESTOR").toLongLong(&ok);
    if (ok && ancestor > 0) {
        zoomProcessScopeOverride() = ProcessScope::descendantsOf(ancestor);
    }
    return true;
}();

} // namespace
} // namespace kelvra::cli
