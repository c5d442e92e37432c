// Leaks one block inside a callback that the audio server library's main loop calls, as our capture
// code's callbacks are called, and frees everything else.

#include <pulse/mainloop-api.h>
#include <pulse/mainloop.h>

#include <cstdlib>
#include <cstring>

namespace {

void* volatile lastBlock = nullptr;

void leakedByOurCallback(pa_mainloop_api* api, pa_defer_event* event, void*)
{
    void* block = std::malloc(4096);
    std::memset(block, 1, 4096);
    lastBlock = block;
    lastBlock = nullptr; // the only reference is gone
    api->defer_free(event);
    api->quit(api, 0);
}

} // namespace

int main()
{
    pa_mainloop* loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    api->defer_new(api, leakedByOurCallback, nullptr);
    int result = 0;
    pa_mainloop_run(loop, &result);
    pa_mainloop_free(loop);
    return result;
}
