// The JSON<->BSON conversion. The first byte chooses: a JSON document converted to BSON and
// back twice (what the JSON side reads of a converted document survives another round; the
// first round may narrow, e.g. a 32-bit integer to a 64-bit one), or raw bytes read as a
// BSON document (a damaged one reads as an empty object).
#include <bson/bson.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/json.hpp>

#include "sync/convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto* rest = data + 1;
    const size_t n = size - 1;
    if (data[0] & 1) {
        bson_t doc;
        if (!bson_init_static(&doc, rest, n)) return 0;
        (void)syncing::engine::bson_to_value(doc);
        return 0;
    }
    boost::system::error_code ec;
    auto v = boost::json::parse(std::string_view(reinterpret_cast<const char*>(rest), n), ec);
    if (ec) return 0;
    auto first = syncing::engine::value_to_bson(v);
    if (!first) return 0;
    auto read = syncing::engine::bson_to_value(first->get());
    auto second = syncing::engine::value_to_bson(read);
    if (!second || syncing::engine::bson_to_value(second->get()) != read) std::abort();
    return 0;
}
