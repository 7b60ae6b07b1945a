// The argument readers over any JSON value: each reader answers a value or its argument
// error, and nothing else escapes.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"

namespace {

// Runs one reader; only its argument error may come out of it.
template <class F>
void reading(F&& read) {
    // Any other exception passes through and ends the run as a crash, which is how the fuzzer
    // learns of it.
    try {
        (void)read();
    } catch (const bridge::ArgError&) {
    }
}

}  // namespace

// Text that is not JSON is dropped early; what parses becomes the arguments of one call, and the
// readers are run over it key by key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boost::json::parse_options deep;
    // The parser's default depth limit is 32; raising it lets deeply nested values reach the
    // readers.
    deep.max_depth = 20'000;
    boost::system::error_code ec;
    auto args = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), ec, {}, deep);
    if (ec) return 0;

    // Built once and shared by every input of the process.
    static AppState app;
    static SessionState session;
    bridge::Call c(app, session, "fuzz_cmd", args);
    std::vector<std::string> keys{"a", "input", "filters"};
    // Adds the input's own first key, so that readers meet a present value even when none of the
    // fixed names occurs: {"zz":1} is also read under "zz".
    if (const auto* o = args.if_object(); o && !o->empty()) keys.emplace_back(o->begin()->key());
    for (const auto& k : keys) {
        reading([&] { return c.text(k); });
        reading([&] { return c.opt_text(k); });
        reading([&] { return c.json(k); });
        reading([&] { return c.number(k); });
        reading([&] { return c.opt_number(k); });
        reading([&] { return c.boolean(k); });
        reading([&] { return c.opt_count(k); });
        reading([&] { return c.list(k); });
        reading([&] { return c.opt_record(k, {"a", "b"}, "FuzzInput"); });
        reading([&] { return c.records(k, {"a", "b", "c"}); });
        reading([&] { return bridge::read_input(c, k); });
        reading([&] { return bridge::read_text_filters(c, k, {"a", "b"}); });
        // A record is read in steps, and a refusal of its length or shape skips the fields. Each
        // field has its own guard, so one refusal does not keep the others from being read.
        reading([&] {
            bridge::require_record_length(c, k, 2);
            auto rec = c.record(k, {"a", "b"});
            bridge::RecordFields f(c, k, rec);
            reading([&] { return f.text("a"); });
            reading([&] { return f.opt_text("b"); });
            reading([&] { return f.texts("a"); });
            reading([&] { return f.int64("b"); });
            reading([&] { return f.opt_boolean("a"); });
            return f.opt_count("b");
        });
    }
    return 0;
}
