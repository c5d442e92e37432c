/*
 * Keeps one shared process scope, created on first use, even before main().
 */
#include "zoom_process_scope_override.h"

namespace kelvra::cli {

ProcessScope& zoomProcessScopeOverride()
{
    static ProcessScope scope;
    return scope;
}

} // namespace kelvra::cli
