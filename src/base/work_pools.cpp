#include "base/work_pools.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace kelvra::WorkPools {
namespace {

// Inference passes: one per core, at least two (both live channels at once).
int inferenceThreads() { return std::max(2, QThread::idealThreadCount()); }
// Rebuilds and writes are short and folded by their callers; two threads keep one from waiting
// behind another of a different recording.
constexpr int liveUpdateThreads = 2;

class NamedPool : public QThreadPool {
public:
    NamedPool(const char* name, int threads)
    {
        setObjectName(QString::fromLatin1(name));
        setMaxThreadCount(threads);
    }
};

} // namespace

QThreadPool& inference()
{
    static NamedPool pool("kelvra.inference", inferenceThreads());
    return pool;
}

QThreadPool& liveUpdates()
{
    static NamedPool pool("kelvra.live-updates", liveUpdateThreads);
    return pool;
}

} // namespace kelvra::WorkPools
