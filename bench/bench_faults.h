// Page faults of the process, for the benchmarks of decoders that hand out fresh memory: a decode into a new block
// pays a fault at the first touch of each page, which the count per decode shows apart from the machine's noise.
#ifndef TV_BENCH_BENCH_FAULTS_H
#define TV_BENCH_BENCH_FAULTS_H

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>

// The process's page faults so far.
inline int64_t PageFaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Reports the faults counted over the run as a number per decode.
inline void SetFaultsPerDecode(benchmark::State& state, int64_t faults) {
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

#endif  // TV_BENCH_BENCH_FAULTS_H
