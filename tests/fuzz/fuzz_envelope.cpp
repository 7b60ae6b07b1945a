// The sealed envelope readers: a collection file's text, and a secret setting value.
// Whatever opens must seal again and open to the same documents, but for numbers: Boost
// 1.81 reads some numbers (long ones, or far from 1) a unit or two in the last place off,
// and one too large for a double (1e400, only in a file written by hand) as infinity,
// which is written as null.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/crypto.hpp"
#include "encryption/secrets.hpp"

namespace {

constexpr std::string_view kAad = "quorinzelk:school_students.json";

bool near(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_double() && !std::isfinite(a.get_double())) return b.is_null();
    if (a.is_double() && b.is_double()) {
        const double x = a.get_double(), y = b.get_double();
        return x == y || std::fabs(x - y) <= 1e-14 * std::fmax(std::fabs(x), std::fabs(y));
    }
    if (a.kind() != b.kind()) return false;
    if (a.is_array()) {
        const auto &p = a.get_array(), &q = b.get_array();
        if (p.size() != q.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (!near(p[i], q[i])) return false;
        return true;
    }
    if (a.is_object()) {
        const auto &p = a.get_object(), &q = b.get_object();
        if (p.size() != q.size()) return false;
        for (auto i = p.begin(), j = q.begin(); i != p.end(); ++i, ++j)
            if (i->key() != j->key() || !near(i->value(), j->value())) return false;
        return true;
    }
    return a == b;
}

// Seals and opens again; aborts when what was opened cannot be sealed or opened.
boost::json::array cycle(const boost::json::array& docs) {
    auto sealed = db::crypto::serialize_collection_content(docs, kAad);
    if (!sealed) std::abort();
    auto again = db::crypto::parse_collection_content(*sealed, kAad);
    if (!again) std::abort();
    return std::move(*again);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("LOCAL_DB_ENCRYPTION_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto opened = db::crypto::open_collection_content(text, kAad);
    if (opened.docs) {
        if (!near(boost::json::value(*opened.docs), boost::json::value(cycle(*opened.docs)))) std::abort();
    }
    (void)encryption::secrets::decrypt_secret(text);
    return 0;
}
