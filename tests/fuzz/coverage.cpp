// Coverage for libFuzzer from code built by GCC. GCC's -fsanitize-coverage=trace-pc calls
// __sanitizer_cov_trace_pc at every block; libFuzzer no longer serves that hook (its own
// definition is weakened in the copy we link), so each call counts its caller's address in
// counters that libFuzzer reads as extra features. Comparisons reach libFuzzer directly
// through -fsanitize-coverage=trace-cmp.
#include <cstddef>
#include <cstdint>

namespace {
constexpr size_t kCounters = size_t{1} << 16;
}

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used)) uint8_t zelk_fuzz_counters[kCounters];

__attribute__((no_sanitize_address)) void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    uint8_t& c = zelk_fuzz_counters[(pc ^ (pc >> 12)) & (kCounters - 1)];
    if (c != 255) ++c;
}

// GCC also traces floating-point comparisons, which libFuzzer has no hook for.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
