/*
 * Converts JSON values to BSON documents and back, using Extended JSON wrapper objects for BSON
 * types that JSON lacks. Going out, each value is appended by kind; an object is first tried as a
 * wrapper, and one that does not fit a wrapper form is written as an ordinary document. Wrapper
 * recognition and member appending call each other, because code may carry a scope document.
 * Coming back, an iterator walks the validated bytes, and one flag passed by reference through the
 * recursion records text that is not UTF-8. Failures towards BSON are errors; failures from BSON
 * give an empty object.
 */
#include "sync/convert.hpp"

#include "db/crypto.hpp"
#include "json/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace syncing::engine {
namespace {

namespace bj = boost::json;

// --- Small readers of the wrapper texts.

bool is_hex(std::string_view s) {
    // An empty text passes, so callers check the length themselves.
    for (char c : s) {
        if (text::hex_value(c) < 0) return false;
    }
    return true;
}

// libbson functions that take C strings would cut a text at its first NUL, so texts headed for
// them are tested with this first.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The whole text must be one decimal integer within Int's range: as int32_t, "-7" gives -7, while
// "12a" leaves a character over and "2147483648" overflows, and both give none.
template <class Int>
std::optional<Int> parse_int(std::string_view s) {
    if (s.empty() || s[0] == '+') return std::nullopt;
    Int v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_double(std::string_view s) {
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s.empty()) return std::nullopt;
    // from_chars also accepts spellings such as "inf" and "nan"; this filter keeps them out, so
    // the three exact names above are the only non-finite forms.
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
    }
    if (s[0] == '+') return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// A non-negative JSON integer up to the given bound.
std::optional<uint64_t> json_uint(const bj::value& v, uint64_t max) {
    if (v.is_int64() && v.get_int64() >= 0 && uint64_t(v.get_int64()) <= max) return uint64_t(v.get_int64());
    if (v.is_uint64() && v.get_uint64() <= max) return v.get_uint64();
    return std::nullopt;
}

// Boost.JSON can hold a positive integer as either kind, so a uint64 that fits is accepted too;
// 9223372036854775808 is one too many and gives none.
std::optional<int64_t> json_int64(const bj::value& v) {
    if (v.is_int64()) return v.get_int64();
    if (v.is_uint64() && v.get_uint64() <= uint64_t(std::numeric_limits<int64_t>::max())) {
        return int64_t(v.get_uint64());
    }
    return std::nullopt;
}

// Null when the key is missing or its value is not a string. The pointer leads into the object, so
// it must not outlive it.
const bj::string* text_at(const bj::object& o, std::string_view key) {
    auto it = o.find(key);
    return it != o.end() && it->value().is_string() ? &it->value().get_string() : nullptr;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day falls at the year's end: January and
    // February belong to the year before.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 first makes a negative year round down
    // instead of towards zero: -1 gives era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count of 1970-01-01 on this scale. That date becomes year 1969 with era 4,
    // yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// ISO-8601 date and time as relaxed Extended JSON writes it:
// YYYY-MM-DDTHH:MM:SS[.fraction](Z | +HH:MM | -HH:MM | +HHMM | -HHMM), in milliseconds.
std::optional<int64_t> parse_iso_date(std::string_view s) {
    auto digits = [&](size_t at, size_t n) -> std::optional<int> {
        if (at + n > s.size()) return std::nullopt;
        int v = 0;
        for (size_t k = at; k < at + n; ++k) {
            if (s[k] < '0' || s[k] > '9') return std::nullopt;
            v = v * 10 + (s[k] - '0');
        }
        return v;
    };
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    // The digit checks come first: once the seconds are read, the text has at least 19 characters
    // and the separators can be indexed.
    if (!year || !month || !day || !hour || !minute || !second || s[4] != '-' || s[7] != '-' || s[10] != 'T' ||
        s[13] != ':' || s[16] != ':') {
        return std::nullopt;
    }
    // February is listed with 29 days; the 29th is then refused for a year that is not leap, such
    // as 1900.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    if (*month < 1 || *month > 12 || *day < 1 || *day > kDays[*month - 1] || (*month == 2 && *day == 29 && !leap) ||
        *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    size_t i = 19;
    int64_t millis = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const size_t start = i;
        int64_t scale = 100;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // The first three digits count as hundreds, tens and units: ".5" gives 500 and ".1239"
            // gives 123, as scale has reached 0 by the fourth digit.
            millis += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    int64_t offset_min = 0;
    if (i < s.size() && s[i] == 'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const int sign = s[i] == '-' ? -1 : 1;
        ++i;
        auto oh = digits(i, 2);
        if (!oh) return std::nullopt;
        i += 2;
        if (i < s.size() && s[i] == ':') ++i;
        auto om = digits(i, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        i += 2;
        // The sign covers hours and minutes together: "-02:30" gives -150.
        offset_min = sign * (*oh * 60 + *om);
    } else {
        // A time without a zone is refused rather than taken as UTC.
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    const int64_t days = days_from_civil(*year, unsigned(*month), unsigned(*day));
    // The offset is subtracted to reach UTC: "1970-01-01T01:00:00.5+01:00" has 3600 seconds of
    // clock time less 3600 of offset, so the result is 500 milliseconds.
    const int64_t secs = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_min * 60;
    return secs * 1000 + millis;
}

// --- Extended JSON wrappers.

struct Wrapper {
    // The type decides which of the other fields hold a value. BSON_TYPE_EOD marks a wrapper not
    // filled yet, which append_wrapper refuses.
    bson_type_t type = BSON_TYPE_EOD;
    bson_oid_t oid{};
    int64_t i64 = 0;
    double d = 0;
    bson_decimal128_t dec{};
    uint32_t t = 0, inc = 0;
    bson_subtype_t subtype = BSON_SUBTYPE_BINARY;
    std::string s1, s2;  // bytes, symbol, code, regex pattern, pointer collection; regex options
    // The scope is converted when the wrapper is recognised and owned here until append_wrapper
    // writes it.
    std::optional<BsonDoc> scope;
};

// Declared ahead because the calls form a circle: append_members, append_value, as_wrapper, and
// append_members again for a scope.
Result<void> append_members(bson_t* out, const bj::object& o);

std::optional<Wrapper> oid_wrapper(const bj::value& v) {
    // bson_oid_init_from_string reports no error, so the text must be shown to be 24 hex digits
    // before it is called.
    if (!v.is_string() || v.get_string().size() != 24 || !is_hex(v.get_string())) return std::nullopt;
    Wrapper w;
    w.type = BSON_TYPE_OID;
    bson_oid_init_from_string(&w.oid, v.get_string().c_str());
    return w;
}

std::optional<Wrapper> binary_wrapper(std::string_view b64, std::string_view subtype_hex) {
    if (subtype_hex.empty() || subtype_hex.size() > 2 || !is_hex(subtype_hex)) return std::nullopt;
    auto bytes = db::crypto::base64_decode(b64);
    if (!bytes) return std::nullopt;
    Wrapper w;
    w.type = BSON_TYPE_BINARY;
    int sub = 0;
    // One or two digits are read, so "4" and "04" both give 4 and "80" gives 128, always within
    // one byte.
    for (char c : subtype_hex) sub = sub * 16 + text::hex_value(c);
    w.subtype = bson_subtype_t(sub);
    w.s1 = std::move(*bytes);
    return w;
}

std::optional<Wrapper> uuid_wrapper(std::string_view s) {
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
    std::string hex;
    for (char c : s) {
        if (c != '-') hex += c;
    }
    // With 36 characters and four fixed dashes, 32 remain; a dash anywhere else leaves fewer and
    // is refused.
    if (hex.size() != 32 || !is_hex(hex)) return std::nullopt;
    Wrapper w;
    w.type = BSON_TYPE_BINARY;
    w.subtype = BSON_SUBTYPE_UUID;
    // Two hex digits make one byte: "a1" gives 10 * 16 + 1 = 161.
    for (size_t k = 0; k < 32; k += 2) w.s1 += char(text::hex_value(hex[k]) * 16 + text::hex_value(hex[k + 1]));
    return w;
}

// The one key of a one-key wrapper.
std::optional<Result<Wrapper>> single_key_wrapper(std::string_view key, const bj::value& v) {
    auto text = [&]() -> std::optional<std::string_view> {
        if (!v.is_string()) return std::nullopt;
        return std::string_view(v.get_string());
    };
    // None means that the object is not this wrapper, and it is then written as an ordinary
    // document: {"$oid": "xyz"} keeps its key and its text. No branch here returns an error.
    Wrapper w;
    if (key == "$oid") {
        if (auto o = oid_wrapper(v)) return Result<Wrapper>(std::move(*o));
        return std::nullopt;
    }
    if (key == "$symbol") {
        if (!text()) return std::nullopt;
        w.type = BSON_TYPE_SYMBOL;
        w.s1 = *text();
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$numberInt") {
        auto n = text() ? parse_int<int32_t>(*text()) : std::nullopt;
        if (!n) return std::nullopt;
        w.type = BSON_TYPE_INT32;
        w.i64 = *n;
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$numberLong") {
        auto n = text() ? parse_int<int64_t>(*text()) : std::nullopt;
        if (!n) return std::nullopt;
        w.type = BSON_TYPE_INT64;
        w.i64 = *n;
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$numberDouble") {
        auto n = text() ? parse_double(*text()) : std::nullopt;
        if (!n) return std::nullopt;
        w.type = BSON_TYPE_DOUBLE;
        w.d = *n;
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$numberDecimal") {
        if (!text() || has_nul(*text())) return std::nullopt;
        std::string s(*text());
        if (!bson_decimal128_from_string(s.c_str(), &w.dec)) return std::nullopt;
        w.type = BSON_TYPE_DECIMAL128;
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$binary") {
        // Exactly two members: with a third one the object is not a wrapper, and writing it as one
        // would drop that member.
        if (!v.is_object() || v.get_object().size() != 2) return std::nullopt;
        auto* b64 = text_at(v.get_object(), "base64");
        auto* sub = text_at(v.get_object(), "subType");
        if (!b64 || !sub) return std::nullopt;
        if (auto b = binary_wrapper(*b64, *sub)) return Result<Wrapper>(std::move(*b));
        return std::nullopt;
    }
    if (key == "$uuid") {
        if (!text()) return std::nullopt;
        if (auto u = uuid_wrapper(*text())) return Result<Wrapper>(std::move(*u));
        return std::nullopt;
    }
    if (key == "$code") {
        // The driver writes code as a C string, so code holding a NUL cannot be a code value.
        if (!text() || has_nul(*text())) return std::nullopt;
        w.type = BSON_TYPE_CODE;
        w.s1 = *text();
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$timestamp") {
        if (!v.is_object() || v.get_object().size() != 2) return std::nullopt;
        const auto& o = v.get_object();
        // at() throws on a missing key, so contains() is asked first. The bound keeps both parts
        // within the 32 bits they are cast to.
        auto t = o.contains("t") ? json_uint(o.at("t"), UINT32_MAX) : std::nullopt;
        auto i = o.contains("i") ? json_uint(o.at("i"), UINT32_MAX) : std::nullopt;
        if (!t || !i) return std::nullopt;
        w.type = BSON_TYPE_TIMESTAMP;
        w.t = uint32_t(*t);
        w.inc = uint32_t(*i);
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$regularExpression") {
        if (!v.is_object() || v.get_object().size() != 2) return std::nullopt;
        auto* pattern = text_at(v.get_object(), "pattern");
        auto* options = text_at(v.get_object(), "options");
        if (!pattern || !options || has_nul(*pattern) || has_nul(*options)) return std::nullopt;
        w.type = BSON_TYPE_REGEX;
        w.s1 = *pattern;
        w.s2 = *options;
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$dbPointer") {
        if (!v.is_object() || v.get_object().size() != 2) return std::nullopt;
        const auto& o = v.get_object();
        auto* ref = text_at(o, "$ref");
        auto id = o.find("$id");
        // Each test guards the next: the iterator is checked before it is read, and the value is
        // known to be an object before its members are looked at.
        if (!ref || has_nul(*ref) || id == o.end() || !id->value().is_object() || id->value().get_object().size() != 1 ||
            !id->value().get_object().contains("$oid")) {
            return std::nullopt;
        }
        auto oid = oid_wrapper(id->value().get_object().at("$oid"));
        if (!oid) return std::nullopt;
        w.type = BSON_TYPE_DBPOINTER;
        w.oid = oid->oid;
        w.s1 = *ref;
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$date") {
        // Milliseconds come from a long or an int as text, an ISO text, or a plain JSON integer.
        // An object of another shape falls to the last branch, where json_int64 refuses it.
        std::optional<int64_t> ms;
        if (v.is_object() && v.get_object().size() == 1 && v.get_object().contains("$numberLong")) {
            const auto& n = v.get_object().at("$numberLong");
            if (n.is_string()) ms = parse_int<int64_t>(n.get_string());
        } else if (v.is_object() && v.get_object().size() == 1 && v.get_object().contains("$numberInt")) {
            // A 32-bit integer reads back as a plain JSON integer, which is a date's milliseconds:
            // taken as a date here too, it reads back the same on every round.
            const auto& n = v.get_object().at("$numberInt");
            if (n.is_string()) ms = parse_int<int32_t>(n.get_string());
        } else if (v.is_string()) {
            ms = parse_iso_date(v.get_string());
        } else {
            ms = json_int64(v);
        }
        if (!ms) return std::nullopt;
        w.type = BSON_TYPE_DATE_TIME;
        w.i64 = *ms;
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$minKey" || key == "$maxKey") {
        if (!(v.is_int64() && v.get_int64() == 1) && !(v.is_uint64() && v.get_uint64() == 1)) return std::nullopt;
        w.type = key == "$minKey" ? BSON_TYPE_MINKEY : BSON_TYPE_MAXKEY;
        return Result<Wrapper>(std::move(w));
    }
    if (key == "$undefined") {
        if (!(v.is_bool() && v.get_bool())) return std::nullopt;
        w.type = BSON_TYPE_UNDEFINED;
        return Result<Wrapper>(std::move(w));
    }
    return std::nullopt;
}

// The wrapper an object spells, when it spells one; an error only when a wrapper's own
// content (the scope of code) cannot be converted.
std::optional<Result<Wrapper>> as_wrapper(const bj::object& o) {
    if (o.size() == 1) return single_key_wrapper(o.begin()->key(), o.begin()->value());
    if (o.size() != 2) return std::nullopt;
    Wrapper w;
    if (auto* code = text_at(o, "$code"); code && o.contains("$scope")) {
        const auto& scope = o.at("$scope");
        if (has_nul(*code) || !scope.is_object()) return std::nullopt;
        BsonDoc doc;
        // The scope goes through the same conversion as any document, so wrappers inside it are
        // recognised too; a failure there, such as an integer too large for BSON, ends the whole
        // conversion.
        if (auto r = append_members(&doc.get(), scope.get_object()); !r) return Result<Wrapper>(fail(r.error()));
        w.type = BSON_TYPE_CODEWSCOPE;
        w.s1 = *code;
        w.scope = std::move(doc);
        return Result<Wrapper>(std::move(w));
    }
    // The forms of the first Extended JSON, which parsers of the second still read.
    if (auto* b64 = text_at(o, "$binary"); b64 && text_at(o, "$type")) {
        // {"$binary": "AQI=", "$type": "00"} gives the bytes 1 and 2 with subtype 0. A "$type"
        // that is not one or two hex digits leaves an ordinary document.
        if (auto b = binary_wrapper(*b64, *text_at(o, "$type"))) return Result<Wrapper>(std::move(*b));
        return std::nullopt;
    }
    // Only the pair makes a regex; {"$regex": "a"} alone goes to the one-key reader, which does
    // not know it, and stays a document.
    if (auto* pattern = text_at(o, "$regex"); pattern && text_at(o, "$options")) {
        auto* options = text_at(o, "$options");
        if (has_nul(*pattern) || has_nul(*options)) return std::nullopt;
        w.type = BSON_TYPE_REGEX;
        w.s1 = *pattern;
        w.s2 = *options;
        return Result<Wrapper>(std::move(w));
    }
    return std::nullopt;
}

Result<void> too_large() { return fail("document too large for BSON"); }

bool append_wrapper(bson_t* out, const char* key, int klen, const Wrapper& w) {
    switch (w.type) {
        case BSON_TYPE_OID: return bson_append_oid(out, key, klen, &w.oid);
        // Symbol and binary are written with a length and may hold NUL. The forms written through
        // c_str() had NUL refused when they were recognised.
        case BSON_TYPE_SYMBOL: return bson_append_symbol(out, key, klen, w.s1.data(), int(w.s1.size()));
        case BSON_TYPE_INT32: return bson_append_int32(out, key, klen, int32_t(w.i64));
        case BSON_TYPE_INT64: return bson_append_int64(out, key, klen, w.i64);
        case BSON_TYPE_DOUBLE: return bson_append_double(out, key, klen, w.d);
        case BSON_TYPE_DECIMAL128: return bson_append_decimal128(out, key, klen, &w.dec);
        case BSON_TYPE_BINARY:
            return bson_append_binary(out, key, klen, w.subtype, reinterpret_cast<const uint8_t*>(w.s1.data()),
                                      uint32_t(w.s1.size()));
        case BSON_TYPE_CODE: return bson_append_code(out, key, klen, w.s1.c_str());
        case BSON_TYPE_CODEWSCOPE: return bson_append_code_with_scope(out, key, klen, w.s1.c_str(), &w.scope->get());
        case BSON_TYPE_TIMESTAMP: return bson_append_timestamp(out, key, klen, w.t, w.inc);
        case BSON_TYPE_REGEX: return bson_append_regex(out, key, klen, w.s1.c_str(), w.s2.c_str());
        case BSON_TYPE_DBPOINTER: return bson_append_dbpointer(out, key, klen, w.s1.c_str(), &w.oid);
        case BSON_TYPE_DATE_TIME: return bson_append_date_time(out, key, klen, w.i64);
        case BSON_TYPE_MINKEY: return bson_append_minkey(out, key, klen);
        case BSON_TYPE_MAXKEY: return bson_append_maxkey(out, key, klen);
        case BSON_TYPE_UNDEFINED: return bson_append_undefined(out, key, klen);
        default: return false;
    }
}

Result<void> append_value(bson_t* out, std::string_view key, const bj::value& v) {
    // Keys are passed with their length, but BSON stores them ended by a NUL, so one inside would
    // end the key early.
    if (has_nul(key)) return fail("a key holds a NUL character, which BSON keys cannot");
    const char* k = key.data();
    const int klen = int(key.size());
    bool ok = true;
    switch (v.kind()) {
        case bj::kind::null: ok = bson_append_null(out, k, klen); break;
        case bj::kind::bool_: ok = bson_append_bool(out, k, klen, v.get_bool()); break;
        // Plain integers are written as int64, whatever their size. An int32 read from BSON
        // becomes a plain JSON integer and so goes back as int64; only "$numberInt" yields an
        // int32.
        case bj::kind::int64: ok = bson_append_int64(out, k, klen, v.get_int64()); break;
        case bj::kind::uint64:
            if (v.get_uint64() > uint64_t(std::numeric_limits<int64_t>::max())) {
                return fail("integer " + std::to_string(v.get_uint64()) +
                            " is too large for BSON, whose largest integer is 9223372036854775807");
            }
            ok = bson_append_int64(out, k, klen, int64_t(v.get_uint64()));
            break;
        case bj::kind::double_: ok = bson_append_double(out, k, klen, v.get_double()); break;
        case bj::kind::string: {
            const auto& s = v.get_string();
            ok = bson_append_utf8(out, k, klen, s.data(), int(s.size()));
            break;
        }
        case bj::kind::array: {
            bson_t child;
            if (!bson_append_array_begin(out, k, klen, &child)) return too_large();
            Result<void> r;
            char buf[16];
            uint32_t i = 0;
            for (const auto& e : v.get_array()) {
                const char* ik = nullptr;
                // BSON arrays are documents keyed "0", "1", "2" and so on. ik may point into buf,
                // so the key is used before the next round overwrites it.
                size_t ilen = bson_uint32_to_string(i++, &ik, buf, sizeof buf);
                r = append_value(&child, std::string_view(ik, ilen), e);
                if (!r) break;
            }
            // The child writes into the parent's buffer, so it is ended even after a failed
            // element; the element's error is held in r and returned only then.
            ok = bson_append_array_end(out, &child);
            if (!r) return r;
            break;
        }
        case bj::kind::object: {
            const auto& o = v.get_object();
            // Wrappers are tried before a sub-document is begun, because they become a single BSON
            // value. An empty object fits none and becomes an empty document.
            if (auto w = as_wrapper(o)) {
                if (!*w) return fail(w->error());
                ok = append_wrapper(out, k, klen, **w);
                break;
            }
            bson_t child;
            if (!bson_append_document_begin(out, k, klen, &child)) return too_large();
            auto r = append_members(&child, o);
            ok = bson_append_document_end(out, &child);
            if (!r) return r;
            break;
        }
    }
    if (!ok) return too_large();
    return {};
}

// Members keep their order. The first failure stops the loop and leaves out partly filled, so
// callers drop the document they were building.
Result<void> append_members(bson_t* out, const bj::object& o) {
    for (const auto& m : o) {
        if (auto r = append_value(out, m.key(), m.value()); !r) return r;
    }
    return {};
}

// --- BSON to JSON. `ok` turns false at a text that is not UTF-8, which JSON cannot hold.

bj::value read_value(const bson_iter_t& it, bool& ok);

bj::string utf8_text(std::string_view s, bool& ok) {
    // ok is only turned off, never back on, so one bad text anywhere spoils the whole result; the
    // text itself is returned as it is.
    if (!text::is_valid_utf8(s)) ok = false;
    return bj::string(s);
}

bj::object read_document(bson_iter_t& it, bool& ok) {
    bj::object o;
    while (ok && bson_iter_next(&it)) {
        std::string_view key(bson_iter_key(&it), bson_iter_key_len(&it));
        if (!text::is_valid_utf8(key)) ok = false;
        // When a BSON document repeats a key, the later value replaces the earlier one in its
        // place: a: 1 then a: 2 reads as a: 2.
        o[key] = read_value(it, ok);
    }
    return o;
}

bj::array read_array(bson_iter_t& it, bool& ok) {
    bj::array a;
    while (ok && bson_iter_next(&it)) a.push_back(read_value(it, ok));
    return a;
}

bj::object oid_object(const bson_oid_t* oid) {
    char hex[25];
    bson_oid_to_string(oid, hex);
    return bj::object{{"$oid", hex}};
}

bj::value read_value(const bson_iter_t& it, bool& ok) {
    switch (bson_iter_type(&it)) {
        case BSON_TYPE_DOUBLE: {
            const double d = bson_iter_double(&it);
            if (std::isfinite(d)) return d;
            // JSON has no number for these; the wrapper keeps them, and converts back.
            return bj::object{{"$numberDouble", std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity"}};
        }
        case BSON_TYPE_UTF8: {
            uint32_t len = 0;
            // The length comes from BSON, not from a search for NUL, so a NUL inside the text is
            // kept.
            const char* s = bson_iter_utf8(&it, &len);
            return utf8_text(std::string_view(s, len), ok);
        }
        case BSON_TYPE_DOCUMENT: {
            bson_iter_t child;
            if (!bson_iter_recurse(&it, &child)) return bj::object{};
            return read_document(child, ok);
        }
        case BSON_TYPE_ARRAY: {
            bson_iter_t child;
            if (!bson_iter_recurse(&it, &child)) return bj::array{};
            return read_array(child, ok);
        }
        case BSON_TYPE_BINARY: {
            bson_subtype_t sub;
            uint32_t len = 0;
            const uint8_t* data = nullptr;
            bson_iter_binary(&it, &sub, &len, &data);
            char hex[3];
            // Always two digits, so subtype 4 gives "04". A value written from "$uuid" reads back
            // in this form.
            bson_snprintf(hex, sizeof hex, "%02x", unsigned(sub) & 0xff);
            const std::string_view bytes(reinterpret_cast<const char*>(data), len);
            return bj::object{
                {"$binary", bj::object{{"base64", db::crypto::base64_encode(bytes)}, {"subType", hex}}}};
        }
        case BSON_TYPE_UNDEFINED: return bj::object{{"$undefined", true}};
        case BSON_TYPE_OID: return oid_object(bson_iter_oid(&it));
        case BSON_TYPE_BOOL: return bson_iter_bool(&it);
        case BSON_TYPE_DATE_TIME:
            // The number is written as text, so a JSON reader that holds numbers as doubles cannot
            // round it.
            return bj::object{{"$date", bj::object{{"$numberLong", std::to_string(bson_iter_date_time(&it))}}}};
        case BSON_TYPE_NULL: return nullptr;
        case BSON_TYPE_REGEX: {
            const char* options = nullptr;
            const char* pattern = bson_iter_regex(&it, &options);
            return bj::object{{"$regularExpression",
                               bj::object{{"pattern", utf8_text(pattern, ok)}, {"options", utf8_text(options, ok)}}}};
        }
        case BSON_TYPE_DBPOINTER: {
            uint32_t len = 0;
            const char* coll = nullptr;
            const bson_oid_t* oid = nullptr;
            bson_iter_dbpointer(&it, &len, &coll, &oid);
            return bj::object{
                {"$dbPointer", bj::object{{"$ref", utf8_text(std::string_view(coll, len), ok)}, {"$id", oid_object(oid)}}}};
        }
        case BSON_TYPE_CODE: {
            uint32_t len = 0;
            const char* code = bson_iter_code(&it, &len);
            return bj::object{{"$code", utf8_text(std::string_view(code, len), ok)}};
        }
        case BSON_TYPE_SYMBOL: {
            uint32_t len = 0;
            const char* sym = bson_iter_symbol(&it, &len);
            return bj::object{{"$symbol", utf8_text(std::string_view(sym, len), ok)}};
        }
        case BSON_TYPE_CODEWSCOPE: {
            uint32_t code_len = 0, scope_len = 0;
            const uint8_t* scope = nullptr;
            const char* code = bson_iter_codewscope(&it, &code_len, &scope_len, &scope);
            bson_t scope_doc;
            bj::object scope_obj;
            bson_iter_t child;
            // scope_doc is a view of the parent's bytes: nothing is copied, and it needs no
            // destroying. When either call fails the scope stays an empty object.
            if (bson_init_static(&scope_doc, scope, scope_len) && bson_iter_init(&child, &scope_doc)) {
                scope_obj = read_document(child, ok);
            }
            return bj::object{{"$code", utf8_text(std::string_view(code, code_len), ok)}, {"$scope", std::move(scope_obj)}};
        }
        case BSON_TYPE_INT32: return int64_t(bson_iter_int32(&it));
        case BSON_TYPE_TIMESTAMP: {
            uint32_t t = 0, i = 0;
            bson_iter_timestamp(&it, &t, &i);
            return bj::object{{"$timestamp", bj::object{{"t", int64_t(t)}, {"i", int64_t(i)}}}};
        }
        case BSON_TYPE_INT64: return bson_iter_int64(&it);
        case BSON_TYPE_DECIMAL128: {
            bson_decimal128_t dec;
            bson_iter_decimal128(&it, &dec);
            char text[BSON_DECIMAL128_STRING];
            bson_decimal128_to_string(&dec, text);
            return bj::object{{"$numberDecimal", text}};
        }
        case BSON_TYPE_MAXKEY: return bj::object{{"$maxKey", 1}};
        case BSON_TYPE_MINKEY: return bj::object{{"$minKey", 1}};
        default: return nullptr;  // not reached: the document was validated first
    }
}

}  // namespace

Result<BsonDoc> value_to_bson(const boost::json::value& value) {
    if (!value.is_object()) return fail("Expected document");
    const auto& o = value.get_object();
    // A top-level wrapper is refused, since BSON needs a document at the top: {"$oid": ...} with
    // 24 hex digits fails, while {"$oid": "xyz"} is no wrapper and converts as a plain document.
    if (auto w = as_wrapper(o)) {
        if (!*w) return fail(w->error());
        return fail("Expected document");
    }
    BsonDoc doc;
    if (auto r = append_members(&doc.get(), o); !r) return fail(r.error());
    return doc;
}

boost::json::value bson_to_value(const bson_t& doc) {
    // A document the JSON side could not write out (broken structure, a text that is not
    // UTF-8) becomes {}; NUL inside texts is fine in JSON.
    size_t offset = 0;
    bson_iter_t it;
    // The structure is checked before any reading, because the walk relies on the lengths stored
    // in the bytes.
    if (!bson_validate(&doc, BSON_VALIDATE_NONE, &offset) || !bson_iter_init(&it, &doc)) return boost::json::object{};
    bool ok = true;
    auto out = read_document(it, ok);
    // The part read so far is thrown away rather than returned incomplete.
    if (!ok) return boost::json::object{};
    return out;
}

}  // namespace syncing::engine
