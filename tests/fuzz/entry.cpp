// The entry point a fuzzer calls, for the one target this program was built for
// (CORVANE_FUZZ_TARGET names it).

#include "tests/fuzz/targets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    corvane::fuzz::CORVANE_FUZZ_TARGET({ data, size });
    return 0;
}
