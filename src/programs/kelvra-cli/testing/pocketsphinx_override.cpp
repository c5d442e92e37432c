// Linked only into kelvra-cli-testing: recordings are transcribed by PocketSphinx, which tests can
// run without downloading the real models.
#include "speech_override.h"
#include "testsupport/pocketsphinx/pocketsphinx_service.h"

namespace kelvra::cli {
namespace {

const bool installed = [] {
    speechServiceOverride() = [] { return std::make_shared<PocketSphinxService>(); };
    return true;
}();

} // namespace
} // namespace kelvra::cli
