#pragma once
// Work split over the machine's cores, for the few steps whose cost grows with a whole
// collection (opening, sealing and serialising a large file).
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <thread>
#include <vector>

#include "json/text.hpp"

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

// text::is_valid_utf8 over a large text, in pieces cut before a byte that starts a character.
inline bool valid_utf8(std::string_view s) {
    constexpr size_t kPiece = size_t{16} << 20;
    const size_t parts = std::min(workers(), s.size() / kPiece + 1);
    if (parts < 2) return text::is_valid_utf8(s);
    std::vector<size_t> cut{0};
    for (size_t k = 1; k < parts; ++k) {
        size_t at = std::max(s.size() / parts * k, cut.back());
        // At most three continuation bytes follow a lead byte: step over them.
        for (int i = 0; i < 4 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; ++i) ++at;
        cut.push_back(at);
    }
    cut.push_back(s.size());
    std::vector<char> ok(parts, 0);
    run(parts, [&](size_t k) { ok[k] = text::is_valid_utf8(s.substr(cut[k], cut[k + 1] - cut[k])); });
    return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

}  // namespace db::parallel
