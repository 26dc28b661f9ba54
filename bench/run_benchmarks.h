#pragma once
// The body of a benchmark program's own main, for programs that set something
// up before the benchmarks run.
#include <benchmark/benchmark.h>

inline int run_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
