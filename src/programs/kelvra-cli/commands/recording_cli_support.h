#pragma once

#include <QCoro/QCoroTask>

namespace kelvra {
class AppCoordinator;
}

namespace kelvra::cli {

// Starts the coordinator and its runtime for a command that records. Prints why on stderr and
// answers false when recording is impossible; warns when no speech model is loaded (audio is still
// recorded and transcribed after the call if a model is loaded by then).
QCoro::Task<bool> startRuntimeForRecording(AppCoordinator& coordinator);

} // namespace kelvra::cli
