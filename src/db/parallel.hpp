#pragma once
// Work split over the machine's cores, for the few steps whose cost grows with a whole
// collection (opening, sealing and serialising a large file).
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace db::parallel {

// How many threads a large step may use: the hardware's threads, 1 to 16.
inline size_t workers() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp<size_t>(n == 0 ? 1 : n, 1, 16);
}

// Runs fn(0) .. fn(n - 1), each on its own thread but the first, which runs on the caller's;
// returns once all have finished. `fn` must not throw.
template <class F>
void run(size_t n, F&& fn) {
    if (n == 0) return;
    std::vector<std::thread> threads;
    threads.reserve(n - 1);
    for (size_t i = 1; i < n; ++i) threads.emplace_back([&fn, i] { fn(i); });
    fn(0);
    for (auto& t : threads) t.join();
}

}  // namespace db::parallel
