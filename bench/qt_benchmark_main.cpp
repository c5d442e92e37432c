// The main of the benchmarks whose code needs a Qt application object (event loops, QCoro,
// QtConcurrent's pools): kelvra_add_benchmark(... QT_MAIN) links it instead of their own.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
