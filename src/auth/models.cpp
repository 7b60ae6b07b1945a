#include "auth/models.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "db/crypto.hpp"

namespace auth::models {

std::string make_object_id() {
    static constexpr char hex[] = "0123456789abcdef";
    unsigned char b[12];
    if (!db::crypto::random_bytes(b, sizeof b)) {
        // Without the random source, ids must still differ: seconds, the process id and a
        // per-process counter, as document ids were made before random ones.
        static std::atomic<uint64_t> counter{0};
        uint64_t secs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
        uint64_t pid = static_cast<uint64_t>(::getpid());
        uint64_t n = counter.fetch_add(1);
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(secs >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(pid >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<unsigned char>(n >> (24 - 8 * i));
    }
    std::string out;
    out.reserve(24);
    for (unsigned char c : b) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

}  // namespace auth::models
