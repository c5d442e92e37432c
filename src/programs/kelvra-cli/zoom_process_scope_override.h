#pragma once

#include "detection/linux/process_scope.h"

namespace kelvra::cli {

// Every process in the program users run. The test build of the command line narrows it (at
// start-up) to the processes of the test that runs it, so that its meeting watcher sees the
// stand-in Zoom clients that test starts and no client running beside it.
ProcessScope& zoomProcessScopeOverride();

} // namespace kelvra::cli
