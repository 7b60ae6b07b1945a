// The canonical Base64 decoder: what it accepts is exactly what the encoder writes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/crypto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = db::crypto::base64_decode(text)) {
        if (db::crypto::base64_encode(*bytes) != text) std::abort();
    }
    auto back = db::crypto::base64_decode(db::crypto::base64_encode(text));
    if (!back || *back != text) std::abort();
    return 0;
}
