// The coverage hook for the programs of the fuzz build that are not fuzzers: the unit tests and
// the build-time tools. The whole fuzz build is compiled with -fsanitize-coverage=trace-pc, so
// every program of it calls __sanitizer_cov_trace_pc; only the fuzzer programs feed those calls
// to AFL++ (afl_coverage.cpp, whose definition wins over this weak one). The others ignore them,
// which lets one instrumented build run the unit tests under the sanitizers as well.

extern "C" __attribute__((weak, no_sanitize_coverage, no_sanitize("address", "undefined"))) void
__sanitizer_cov_trace_pc()
{
}
