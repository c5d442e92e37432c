#pragma once

#include <QString>

#include <functional>

namespace kelvra {

// One successful engine call, for the benchmark log (transcription-benchmarks.jsonl is written by
// whoever the services hand these to) and the "benchmark" line of the application log.
struct TranscriptionBenchmarkSample {
    QString engine;  // the engine tag
    QString model;   // the model identifier
    double audioSeconds = 0;
    double inferenceSeconds = 0;
    int segmentCount = 0;

    double realTimeFactor() const { return inferenceSeconds > 0 ? audioSeconds / inferenceSeconds : 0; }
    // "engine=… model=… audioSeconds=1.000 inferenceSeconds=0.100 rtfx=10.000"
    QString logLine() const;
};

using BenchmarkRecorder = std::function<void(const TranscriptionBenchmarkSample&)>;

// Appends the sample to the application's benchmark log (transcription-benchmarks.jsonl). The
// services record there unless given another recorder.
void recordInBenchmarkLog(const TranscriptionBenchmarkSample& sample);

// Logs the line under "benchmark" and hands the sample to `recorder` when one is set.
void reportBenchmark(const TranscriptionBenchmarkSample& sample, const BenchmarkRecorder& recorder);

} // namespace kelvra
