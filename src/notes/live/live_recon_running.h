#pragma once

#include "notes/live/resolved_link.h"
#include "notes/recon_request.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace kelvra {

// Looks up one reference link. Never fails: nullopt means nothing usable was found (the reason is
// the implementation's to log).
class LiveReconRunning {
public:
    virtual ~LiveReconRunning() = default;
    virtual QCoro::Task<std::optional<ResolvedLink>> resolve(ReconRequest request) = 0;
};

} // namespace kelvra
