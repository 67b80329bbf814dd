// Edge coverage for AFL++ from GCC's own instrumentation. GCC's -fsanitize-coverage=trace-pc
// calls __sanitizer_cov_trace_pc at the start of every basic block; this records the edge
// from the previous block to this one in AFL++'s coverage map, the way AFL's own
// instrumentation does (a hash of the block's address, xor the previous block's shifted
// hash). AFL++'s GCC plugin would do the same at compile time, but the plugin that Debian
// ships refuses to load into a GCC of a later point release than the one it was built with.
//
// The function itself must not be instrumented: it would call itself.

#include <cstdint>

extern "C" {

extern std::uint8_t* __afl_area_ptr; // the shared coverage map, in AFL++'s runtime

namespace {
constexpr std::uintptr_t s_map_mask = (1u << 16) - 1; // AFL's default map of 64 KiB
thread_local std::uintptr_t s_previous = 0;
} // namespace

__attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc()
{
    auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    block = ((block >> 4) ^ (block << 8)) & s_map_mask;
    __afl_area_ptr[block ^ s_previous]++;
    s_previous = block >> 1;
}
}
