#include "support/mongo_peer.hpp"

#include <arpa/inet.h>
#include <endian.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace testing_support {

using syncing::BsonDoc;

namespace {

constexpr int32_t kOpReply = 1;
constexpr int32_t kOpQuery = 2004;
constexpr int32_t kOpMsg = 2013;
// The size limits are announced in the hello reply, so a driver splits its batches by them. The
// code also holds requests to them: serve_connection drops a longer message, insert and update
// refuse a larger document, and statements refuses a longer batch.
constexpr int32_t kMaxMessageBytes = 48000000;
constexpr int32_t kMaxBsonBytes = 16 * 1024 * 1024;
constexpr int32_t kMaxWriteBatch = 100000;
// Wire versions 6 (OP_MSG) to 17: within what the 1.23 driver accepts.
constexpr int32_t kMinWireVersion = 0;
constexpr int32_t kMaxWireVersion = 17;
constexpr int64_t kDefaultFirstBatch = 101;

// A failure of one command, answered as {ok: 0, errmsg, code, codeName}.
struct CommandError {
    int32_t code;
    std::string code_name;
    std::string message;
};

// Ends the command by an exception. Inside a write command's loop over its statements it ends just
// that statement, which is then listed under writeErrors; elsewhere dispatch answers the whole
// command with ok 0.
[[noreturn]] void refuse(int32_t code, std::string code_name, std::string message) {
    throw CommandError{code, std::move(code_name), std::move(message)};
}

[[noreturn]] void bad_value(std::string message) { refuse(2, "BadValue", std::move(message)); }

int32_t read_i32(const uint8_t* p) {
    uint32_t v;
    // Message fields can start at an odd offset, so the bytes are copied out instead of read
    // through a cast pointer, and then turned from little-endian to the machine's order.
    std::memcpy(&v, p, 4);
    return int32_t(le32toh(v));
}

void put_i32(std::string& out, int32_t v) {
    const uint32_t le = htole32(uint32_t(v));
    out.append(reinterpret_cast<const char*>(&le), 4);
}

void put_i64(std::string& out, int64_t v) {
    const uint64_t le = htole64(uint64_t(v));
    out.append(reinterpret_cast<const char*>(&le), 8);
}

std::string_view key_of(const bson_iter_t& it) { return {bson_iter_key(&it), bson_iter_key_len(&it)}; }

// A document inside a message or another document, by place. A bson_t made by
// bson_init_static points into itself and must never be copied; this is copied instead.
constexpr uint8_t kEmptyDoc[5] = {5, 0, 0, 0, 0};
struct View {
    // A View owns nothing and is good as long as the buffer it points into. By default it is the
    // empty document (a length of 5 and the closing zero byte), which is how find gets a filter
    // that matches everything when none was sent.
    const uint8_t* data = kEmptyDoc;
    size_t len = sizeof kEmptyDoc;
    void open(bson_t* out) const { bson_init_static(out, data, len); }
};

// A read-only view of the document or array under an iterator.
bool view_of(const bson_iter_t& it, bson_t* out) {
    // The view shares the bytes of the document being iterated, so it must not outlive them. A
    // value of another type gives false and leaves out untouched; callers that skip the result
    // have checked the type before.
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    if (BSON_ITER_HOLDS_DOCUMENT(&it)) bson_iter_document(&it, &len, &data);
    else if (BSON_ITER_HOLDS_ARRAY(&it)) bson_iter_array(&it, &len, &data);
    else return false;
    return bson_init_static(out, data, len);
}

// --- BSON comparison in the server's order of types, then of values.

int rank(bson_type_t t) {
    // Just the order of these numbers counts. Types that share a number are compared by value, so
    // int32 5 and double 5.0 are equal, while the text "5" (15) is above both (10). compare_values
    // relies on this grouping when it picks its branch by the first type.
    switch (t) {
        case BSON_TYPE_MINKEY: return -1;
        case BSON_TYPE_UNDEFINED: return 0;
        case BSON_TYPE_NULL: return 5;
        case BSON_TYPE_DOUBLE:
        case BSON_TYPE_INT32:
        case BSON_TYPE_INT64:
        case BSON_TYPE_DECIMAL128: return 10;
        case BSON_TYPE_UTF8:
        case BSON_TYPE_SYMBOL: return 15;
        case BSON_TYPE_DOCUMENT: return 20;
        case BSON_TYPE_ARRAY: return 25;
        case BSON_TYPE_BINARY: return 30;
        case BSON_TYPE_OID: return 35;
        case BSON_TYPE_BOOL: return 40;
        case BSON_TYPE_DATE_TIME: return 45;
        case BSON_TYPE_TIMESTAMP: return 47;
        case BSON_TYPE_REGEX: return 50;
        case BSON_TYPE_DBPOINTER: return 55;
        case BSON_TYPE_CODE: return 60;
        case BSON_TYPE_CODEWSCOPE: return 65;
        default: return 127;  // MaxKey
    }
}

int sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int compare_bytes(const void* a, size_t al, const void* b, size_t bl) {
    const int c = std::memcmp(a, b, std::min(al, bl));
    if (c != 0) return sign(c);
    return al < bl ? -1 : al > bl ? 1 : 0;
}

// Numbers compare by value across their types; NaN equals NaN and is below every number.
// Decimal128 is compared through its nearest long double.
long double number_of(const bson_iter_t& it) {
    switch (bson_iter_type(&it)) {
        case BSON_TYPE_INT32: return bson_iter_int32(&it);
        case BSON_TYPE_INT64: return bson_iter_int64(&it);
        case BSON_TYPE_DOUBLE: return bson_iter_double(&it);
        default: {
            bson_decimal128_t dec;
            bson_iter_decimal128(&it, &dec);
            char text[BSON_DECIMAL128_STRING];
            bson_decimal128_to_string(&dec, text);
            if (std::strcmp(text, "NaN") == 0) return NAN;
            if (std::strcmp(text, "Infinity") == 0) return INFINITY;
            if (std::strcmp(text, "-Infinity") == 0) return -INFINITY;
            return std::strtold(text, nullptr);
        }
    }
}

int compare_numbers(const bson_iter_t& a, const bson_iter_t& b) {
    auto is_int = [](const bson_iter_t& it) {
        return BSON_ITER_HOLDS_INT32(&it) || BSON_ITER_HOLDS_INT64(&it);
    };
    // Two integers are compared as integers, with no rounding. For a mixed pair such as int32 2
    // and double 2.5 both become long doubles, giving -1.
    if (is_int(a) && is_int(b)) {
        const int64_t x = bson_iter_as_int64(&a), y = bson_iter_as_int64(&b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const long double x = number_of(a), y = number_of(b);  // exact for every int64 and double
    const bool xn = std::isnan(x), yn = std::isnan(y);
    // NaN has to be settled before the comparison below, in which it would be neither less nor
    // greater and so pass for equal to every number. Here NaN against 3 gives -1, 3 against NaN
    // gives 1, and NaN against NaN gives 0.
    if (xn || yn) return xn && yn ? 0 : xn ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : 0;
}

int compare_values(const bson_iter_t& a, const bson_iter_t& b);

int compare_docs(const bson_t& a, const bson_t& b) {
    bson_iter_t x, y;
    bson_iter_init(&x, &a);
    bson_iter_init(&y, &b);
    for (;;) {
        // Both documents advance in step and the first difference decides, in the order type, key,
        // value. So {a: "x"} is above {b: 1} although a comes before b, because text ranks above
        // numbers. Field order counts: {a: 1, b: 2} and {b: 2, a: 1} differ. The document that
        // ends first is the lower. Arrays pass here too, their keys being the positions "0", "1"
        // and so on.
        const bool hx = bson_iter_next(&x), hy = bson_iter_next(&y);
        if (!hx || !hy) return hx == hy ? 0 : hx ? 1 : -1;
        if (int r = rank(bson_iter_type(&x)) - rank(bson_iter_type(&y)); r != 0) return sign(r);
        if (int r = std::strcmp(bson_iter_key(&x), bson_iter_key(&y)); r != 0) return sign(r);
        if (int r = compare_values(x, y); r != 0) return r;
    }
}

int compare_values(const bson_iter_t& a, const bson_iter_t& b) {
    const bson_type_t ta = bson_iter_type(&a), tb = bson_iter_type(&b);
    // Past this line the two types belong to one group, so switching on the first type is enough.
    // Mixed pairs remain for numbers and for text with symbol, and those branches look at the
    // second type themselves.
    if (int r = rank(ta) - rank(tb); r != 0) return sign(r);
    switch (ta) {
        case BSON_TYPE_DOUBLE:
        case BSON_TYPE_INT32:
        case BSON_TYPE_INT64:
        case BSON_TYPE_DECIMAL128: return compare_numbers(a, b);
        case BSON_TYPE_UTF8:
        case BSON_TYPE_SYMBOL: {
            uint32_t al = 0, bl = 0;
            const char* x = ta == BSON_TYPE_UTF8 ? bson_iter_utf8(&a, &al) : bson_iter_symbol(&a, &al);
            const char* y = tb == BSON_TYPE_UTF8 ? bson_iter_utf8(&b, &bl) : bson_iter_symbol(&b, &bl);
            return compare_bytes(x, al, y, bl);
        }
        case BSON_TYPE_DOCUMENT:
        case BSON_TYPE_ARRAY: {
            bson_t x, y;
            view_of(a, &x);
            view_of(b, &y);
            return compare_docs(x, y);
        }
        case BSON_TYPE_BINARY: {
            bson_subtype_t sa, sb;
            uint32_t al = 0, bl = 0;
            const uint8_t *x = nullptr, *y = nullptr;
            bson_iter_binary(&a, &sa, &al, &x);
            bson_iter_binary(&b, &sb, &bl, &y);
            if (al != bl) return al < bl ? -1 : 1;
            if (sa != sb) return sa < sb ? -1 : 1;
            return compare_bytes(x, al, y, bl);
        }
        case BSON_TYPE_OID: return sign(bson_oid_compare(bson_iter_oid(&a), bson_iter_oid(&b)));
        case BSON_TYPE_BOOL: return int(bson_iter_bool(&a)) - int(bson_iter_bool(&b));
        case BSON_TYPE_DATE_TIME: {
            const int64_t x = bson_iter_date_time(&a), y = bson_iter_date_time(&b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case BSON_TYPE_TIMESTAMP: {
            uint32_t at = 0, ai = 0, bt = 0, bi = 0;
            bson_iter_timestamp(&a, &at, &ai);
            bson_iter_timestamp(&b, &bt, &bi);
            if (at != bt) return at < bt ? -1 : 1;
            return ai < bi ? -1 : ai > bi ? 1 : 0;
        }
        case BSON_TYPE_REGEX: {
            const char *ao = nullptr, *bo = nullptr;
            const char* ap = bson_iter_regex(&a, &ao);
            const char* bp = bson_iter_regex(&b, &bo);
            if (int r = std::strcmp(ap, bp); r != 0) return sign(r);
            return sign(std::strcmp(ao, bo));
        }
        case BSON_TYPE_DBPOINTER: {
            uint32_t al = 0, bl = 0;
            const char *ac = nullptr, *bc = nullptr;
            const bson_oid_t *ao = nullptr, *bo = nullptr;
            bson_iter_dbpointer(&a, &al, &ac, &ao);
            bson_iter_dbpointer(&b, &bl, &bc, &bo);
            if (int r = compare_bytes(ac, al, bc, bl); r != 0) return r;
            return sign(bson_oid_compare(ao, bo));
        }
        case BSON_TYPE_CODE: {
            uint32_t al = 0, bl = 0;
            const char* x = bson_iter_code(&a, &al);
            const char* y = bson_iter_code(&b, &bl);
            return compare_bytes(x, al, y, bl);
        }
        case BSON_TYPE_CODEWSCOPE: {
            uint32_t al = 0, bl = 0, asl = 0, bsl = 0;
            const uint8_t *as = nullptr, *bs = nullptr;
            const char* x = bson_iter_codewscope(&a, &al, &asl, &as);
            const char* y = bson_iter_codewscope(&b, &bl, &bsl, &bs);
            if (int r = compare_bytes(x, al, y, bl); r != 0) return r;
            bson_t sx, sy;
            bson_init_static(&sx, as, asl);
            bson_init_static(&sy, bs, bsl);
            return compare_docs(sx, sy);
        }
        default: return 0;  // null, undefined, MinKey, MaxKey
    }
}

// --- Filters: field equality, {$eq: v}, {$in: [...]} and $or of such filters, on
// top-level fields. Checked whole before any document is looked at.

bool is_operator_doc(const bson_iter_t& it) {
    bson_t sub;
    bson_iter_t first;
    // Just the first key is looked at: {"$in": [1]} is a set of operators, while {} and {"a": 1}
    // are plain values that a field is compared with whole. check_filter and matches both split on
    // this test, so they must go on using the same one.
    return BSON_ITER_HOLDS_DOCUMENT(&it) && view_of(it, &sub) && bson_iter_init(&first, &sub) &&
           bson_iter_next(&first) && bson_iter_key(&first)[0] == '$';
}

void check_filter(const bson_t& filter) {
    bson_iter_t it;
    bson_iter_init(&it, &filter);
    // matches has no error path of its own and takes the shapes checked here for granted, so
    // whatever it is to support has to be let through here first. A bad filter is thus refused
    // before it has touched a document.
    while (bson_iter_next(&it)) {
        const std::string key(key_of(it));
        if (key == "$or") {
            bson_t list;
            bson_iter_t e;
            if (!BSON_ITER_HOLDS_ARRAY(&it) || !view_of(it, &list) || bson_count_keys(&list) == 0) {
                bad_value("$or must be a nonempty array");
            }
            bson_iter_init(&e, &list);
            while (bson_iter_next(&e)) {
                bson_t sub;
                if (!BSON_ITER_HOLDS_DOCUMENT(&e) || !view_of(e, &sub)) bad_value("$or/$and/$nor entries need to be full objects");
                check_filter(sub);
            }
            continue;
        }
        if (key[0] == '$') bad_value("unknown top level operator: " + key + " (this peer implements $or only)");
        // matches looks a key up by its literal name: it would search for a field called a.b, not
        // for b inside a.
        if (key.find('.') != std::string::npos) bad_value("field paths are not implemented by this peer: " + key);
        // equals_match compares values, so a pattern let through would be matched against stored
        // regexes instead of being run on texts. The checks under $eq and $in below keep the same
        // rule.
        if (BSON_ITER_HOLDS_REGEX(&it)) bad_value("regular expressions in a filter are not implemented by this peer");
        if (!is_operator_doc(it)) continue;
        bson_t ops;
        bson_iter_t op;
        view_of(it, &ops);
        bson_iter_init(&op, &ops);
        while (bson_iter_next(&op)) {
            const std::string name(key_of(op));
            if (name == "$eq") {
                if (BSON_ITER_HOLDS_REGEX(&op)) bad_value("regular expressions in a filter are not implemented by this peer");
            } else if (name == "$in") {
                bson_t values;
                bson_iter_t v;
                if (!BSON_ITER_HOLDS_ARRAY(&op) || !view_of(op, &values)) bad_value("$in needs an array");
                bson_iter_init(&v, &values);
                while (bson_iter_next(&v)) {
                    if (BSON_ITER_HOLDS_REGEX(&v)) bad_value("regular expressions in a filter are not implemented by this peer");
                    if (is_operator_doc(v)) bad_value("cannot nest $ under $in");
                }
            } else {
                bad_value("unknown operator: " + name + " (this peer implements $eq and $in only)");
            }
        }
    }
}

// Equality as the server matches it: null also matches a missing field, and an array
// field matches when the array or one of its elements equals the value.
bool equals_match(const bson_iter_t* field, const bson_iter_t& value) {
    auto is_nullish = [](const bson_iter_t& it) { return BSON_ITER_HOLDS_NULL(&it) || BSON_ITER_HOLDS_UNDEFINED(&it); };
    // A null in the filter does not return false at once on a field with a value: an array still
    // has to be searched below, where [1, null] matches null.
    if (BSON_ITER_HOLDS_NULL(&value)) {
        if (!field || is_nullish(*field)) return true;
    } else if (!field) {
        return false;
    } else if (compare_values(*field, value) == 0) {
        return true;
    }
    // An element counts as well as the whole array: "x" matches ["x", "y"], and [1, 2] matches
    // both the field [1, 2] (found above) and the field [[1, 2], 3] (found here).
    if (field && BSON_ITER_HOLDS_ARRAY(field)) {
        bson_t elems;
        bson_iter_t e;
        view_of(*field, &elems);
        bson_iter_init(&e, &elems);
        while (bson_iter_next(&e)) {
            if (BSON_ITER_HOLDS_NULL(&value) ? is_nullish(e) : compare_values(e, value) == 0) return true;
        }
    }
    return false;
}

bool matches(const bson_t& doc, const bson_t& filter) {
    bson_iter_t it;
    bson_iter_init(&it, &filter);
    while (bson_iter_next(&it)) {
        const std::string key(key_of(it));
        if (key == "$or") {
            bson_t list;
            bson_iter_t e;
            view_of(it, &list);
            bson_iter_init(&e, &list);
            bool any = false;
            while (!any && bson_iter_next(&e)) {
                bson_t sub;
                view_of(e, &sub);
                any = matches(doc, sub);
            }
            if (!any) return false;
            continue;
        }
        bson_iter_t f;
        // The field is passed as a null pointer when the document lacks it, which lets
        // equals_match tell a missing field from one that holds null: both match null, and neither
        // matches 0.
        const bool has = bson_iter_init_find(&f, &doc, key.c_str());
        const bson_iter_t* field = has ? &f : nullptr;
        if (!is_operator_doc(it)) {
            if (!equals_match(field, it)) return false;
            continue;
        }
        bson_t ops;
        bson_iter_t op;
        view_of(it, &ops);
        bson_iter_init(&op, &ops);
        // Several operators on one field must hold together. check_filter has let through $eq and
        // $in alone, so what is not $eq is read as the list of $in.
        while (bson_iter_next(&op)) {
            if (key_of(op) == "$eq") {
                if (!equals_match(field, op)) return false;
                continue;
            }
            bson_t values;
            bson_iter_t v;
            view_of(op, &values);
            bson_iter_init(&v, &values);
            bool any = false;
            while (!any && bson_iter_next(&v)) any = equals_match(field, v);
            // An empty $in list gets here with nothing tried, and so matches no document.
            if (!any) return false;
        }
    }
    return true;
}

// --- By-id look-ups. Texts and ObjectIds are the only "_id" types whose equality is their
// bytes (numbers compare across types), so only they are looked up instead of scanned.

std::optional<std::string> id_key(const bson_iter_t& v) {
    // The leading letter keeps the two types apart: a text of 12 bytes and an ObjectId made of the
    // same 12 bytes get different keys, as they are not equal in compare_values either.
    if (BSON_ITER_HOLDS_UTF8(&v)) {
        uint32_t len = 0;
        const char* s = bson_iter_utf8(&v, &len);
        return "s" + std::string(s, len);
    }
    if (BSON_ITER_HOLDS_OID(&v)) return "o" + std::string(reinterpret_cast<const char*>(bson_iter_oid(&v)->bytes), 12);
    // A number must not get a key from its bytes: the int32 1 and the double 1.0 are equal but
    // stored differently, so such an id is left to the scan.
    return std::nullopt;
}

// The keys a filter asks for when it is exactly {"_id": v} or {"_id": {"$in": [v, ...]}} with
// every v a text or an ObjectId; none for any other filter.
std::optional<std::vector<std::string>> id_lookup(const bson_t& filter) {
    bson_iter_t it;
    if (!bson_iter_init(&it, &filter) || !bson_iter_next(&it) || key_of(it) != "_id") return std::nullopt;
    // A copy of the iterator looks ahead for a second field, leaving `it` on the _id. A further
    // condition sends the filter to the full scan.
    bson_iter_t rest = it;
    if (bson_iter_next(&rest)) return std::nullopt;
    // {"_id": "a"} gives the one key sa, and {"_id": {"$in": ["a", "b"]}} gives sa and sb. An
    // empty $in list gives an empty vector, which means that no document can match, whereas
    // nullopt means that the caller has to look at them all.
    std::vector<std::string> keys;
    if (auto k = id_key(it)) {
        keys.push_back(std::move(*k));
        return keys;
    }
    if (!BSON_ITER_HOLDS_DOCUMENT(&it)) return std::nullopt;
    bson_t ops;
    view_of(it, &ops);
    bson_iter_t op;
    if (!bson_iter_init(&op, &ops) || !bson_iter_next(&op) || key_of(op) != "$in" || !BSON_ITER_HOLDS_ARRAY(&op)) {
        return std::nullopt;
    }
    bson_iter_t more = op;
    if (bson_iter_next(&more)) return std::nullopt;
    bson_t values;
    view_of(op, &values);
    bson_iter_t v;
    bson_iter_init(&v, &values);
    while (bson_iter_next(&v)) {
        auto k = id_key(v);
        // One value without a key spoils the whole list: with ["a", 5] a look-up would miss the
        // documents whose id is 5.
        if (!k) return std::nullopt;
        keys.push_back(std::move(*k));
    }
    return keys;
}

// --- Sort orders: top-level fields, 1 or -1.

struct SortKey {
    std::string field;
    int direction;
};

std::vector<SortKey> parse_sort(const bson_t& spec) {
    std::vector<SortKey> keys;
    bson_iter_t it;
    bson_iter_init(&it, &spec);
    while (bson_iter_next(&it)) {
        const std::string key(key_of(it));
        if (key.empty() || key[0] == '$' || key.find('.') != std::string::npos) {
            bad_value("sort on '" + key + "' is not implemented by this peer (top-level fields only)");
        }
        double d = 0;
        if (BSON_ITER_HOLDS_INT32(&it) || BSON_ITER_HOLDS_INT64(&it)) d = double(bson_iter_as_int64(&it));
        else if (BSON_ITER_HOLDS_DOUBLE(&it)) d = bson_iter_double(&it);
        else bad_value("$sort key ordering must be 1 (for ascending) or -1 (for descending)");
        if (d != 1 && d != -1) bad_value("$sort key ordering must be 1 (for ascending) or -1 (for descending)");
        keys.push_back({key, d > 0 ? 1 : -1});
    }
    return keys;
}

void check_sortable(const std::vector<const BsonDoc*>& docs, const std::vector<SortKey>& keys) {
    // find calls this on the documents that passed the filter, before skip and limit. An array in
    // a document outside the requested page therefore refuses the sort, and one in a document the
    // filter left out does not.
    for (const auto* d : docs) {
        for (const auto& k : keys) {
            bson_iter_t f;
            if (bson_iter_init_find(&f, &d->get(), k.field.c_str()) && BSON_ITER_HOLDS_ARRAY(&f)) {
                bad_value("sorting on an array field is not implemented by this peer: " + k.field);
            }
        }
    }
}

// A stable sort by the keys (an absent field sorts as null).
void sort_documents(std::vector<const BsonDoc*>& docs, const std::vector<SortKey>& keys) {
    if (keys.empty()) return;
    static const bson_t* null_holder = [] {
        static bson_t h;
        bson_init(&h);
        BSON_APPEND_NULL(&h, "v");
        return &h;
    }();
    // Each document's sort fields are found once, not at every comparison.
    struct Keyed {
        const BsonDoc* doc;
        size_t first;  // into `fields`
    };
    std::vector<bson_iter_t> fields;
    // Laid out in rows of one iterator per key: with two keys the third document's fields start at
    // index 4, and Keyed keeps that start. The iterators point into the documents' own bytes,
    // which the caller's lock keeps in place while the sort runs.
    fields.reserve(docs.size() * keys.size());
    std::vector<Keyed> keyed;
    keyed.reserve(docs.size());
    for (const auto* d : docs) {
        keyed.push_back({d, fields.size()});
        for (const auto& k : keys) {
            bson_iter_t x;
            if (!bson_iter_init_find(&x, &d->get(), k.field.c_str())) bson_iter_init_find(&x, null_holder, "v");
            fields.push_back(x);
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        for (size_t i = 0; i < keys.size(); ++i) {
            // The first key that differs decides, and direction turns the result around: for -1 a
            // comparison of 1 becomes -1, so the greater value comes first.
            if (int r = compare_values(fields[a.first + i], fields[b.first + i]); r != 0) return r * keys[i].direction < 0;
        }
        return false;
    });
    for (size_t i = 0; i < keyed.size(); ++i) docs[i] = keyed[i].doc;
}

// --- Reading command fields.

const std::vector<std::string_view> kGenericFields = {
    "$db",      "lsid",    "$readPreference", "$clusterTime", "readConcern",         "writeConcern",
    "maxTimeMS", "comment", "apiVersion",      "apiStrict",    "apiDeprecationErrors",
};

bool is_generic(std::string_view key) {
    return std::find(kGenericFields.begin(), kGenericFields.end(), key) != kGenericFields.end();
}

[[noreturn]] void unknown_field(std::string_view command, std::string_view key) {
    refuse(40415, "Location40415",
           "BSON field '" + std::string(command) + "." + std::string(key) + "' is an unknown field (or one this peer does not implement).");
}

int64_t whole_number(const bson_iter_t& it, std::string_view what) {
    if (BSON_ITER_HOLDS_INT32(&it) || BSON_ITER_HOLDS_INT64(&it)) return bson_iter_as_int64(&it);
    if (BSON_ITER_HOLDS_DOUBLE(&it)) {
        const double d = bson_iter_double(&it);
        // A whole number may come as a double. 3.0 becomes 3 and 3.5 is refused; so is NaN, which
        // is unequal to itself. The bound stays below 2^63 (about 9.22e18), past which the cast to
        // int64_t would be undefined.
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return int64_t(d);
    }
    refuse(14, "TypeMismatch", "BSON field '" + std::string(what) + "' is the wrong type or not a whole number");
}

int64_t non_negative(const bson_iter_t& it, std::string_view what) {
    const int64_t v = whole_number(it, what);
    // 0 passes, and the callers give it a meaning of their own: no limit for limit, an empty first
    // batch for find's batchSize, and no count for getMore's.
    if (v < 0) {
        refuse(51024, "Location51024",
               "BSON field '" + std::string(what) + "' value must be >= 0, actual value '" + std::to_string(v) + "'");
    }
    return v;
}

std::string text_field(const bson_iter_t& it, std::string_view what) {
    if (!BSON_ITER_HOLDS_UTF8(&it)) refuse(2, "BadValue", "collection name has invalid type for '" + std::string(what) + "'");
    uint32_t len = 0;
    const char* s = bson_iter_utf8(&it, &len);
    return std::string(s, len);
}

View document_field(const bson_iter_t& it, std::string_view what) {
    if (!BSON_ITER_HOLDS_DOCUMENT(&it)) {
        refuse(14, "TypeMismatch", "BSON field '" + std::string(what) + "' is the wrong type, expected an object");
    }
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    bson_iter_document(&it, &len, &data);
    return {data, len};
}

void check_namespace(const std::string& db, const std::string& coll) {
    // Without a dot in the database's name the joined text db.coll has one reading, which matters
    // because the indexes, generations and cursors are keyed by it: in a.b.c the database is a and
    // the collection b.c.
    if (db.empty() || db.find_first_of("/\\. \"$") != std::string::npos || db.find('\0') != std::string::npos) {
        refuse(73, "InvalidNamespace", "Invalid database name: '" + db + "'");
    }
    if (coll.empty() || coll.find('\0') != std::string::npos) {
        refuse(73, "InvalidNamespace", "Invalid namespace specified '" + db + "." + coll + "'");
    }
}

BsonDoc error_reply(const CommandError& e) {
    BsonDoc r;
    BSON_APPEND_DOUBLE(&r.get(), "ok", 0.0);
    bson_append_utf8(&r.get(), "errmsg", 6, e.message.data(), int(e.message.size()));
    BSON_APPEND_INT32(&r.get(), "code", e.code);
    BSON_APPEND_UTF8(&r.get(), "codeName", e.code_name.c_str());
    return r;
}

// A write command whose statements failed still ends with ok 1; its failures stand in writeErrors.
void append_ok(BsonDoc& r) { BSON_APPEND_DOUBLE(&r.get(), "ok", 1.0); }

// ---- SCRAM-SHA-256, the login the driver speaks when given credentials -----------------------

std::string base64(const std::string& raw) {
    // Four letters per three bytes begun, and one more place for the zero that EVP_EncodeBlock
    // writes at the end: 28 bytes need 4 * 10 + 1 = 41 places, and the 40 it reports are kept.
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(raw.data()), int(raw.size()));
    out.resize(size_t(n));
    return out;
}

std::optional<std::string> unbase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes, so they are taken off here: 44 characters
    // that end in one = decode to 33 bytes, of which 32 are data, the length of a SHA-256 proof.
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    out.resize(size_t(n) - pad);
    return out;
}

std::string hmac_sha256(const std::string& key, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), mac, &len);
    return std::string(reinterpret_cast<char*>(mac), len);
}

std::string sha256(const std::string& data) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

// The value of attribute `name` in a SCRAM message ("n=user,r=nonce,...").
std::optional<std::string> scram_attribute(std::string_view message, char name) {
    size_t pos = 0;
    while (pos <= message.size()) {
        size_t end = message.find(',', pos);
        if (end == std::string_view::npos) end = message.size();
        const auto part = message.substr(pos, end - pos);
        // The text after the first = is taken whole, so a nonce or a base64 value with = signs in
        // it stays complete. Of two parts with the same name the first counts.
        if (part.size() >= 2 && part[0] == name && part[1] == '=') return std::string(part.substr(2));
        pos = end + 1;
    }
    return std::nullopt;
}

// A SCRAM user name with its "=2C" and "=3D" escapes undone.
std::string scram_name(std::string_view escaped) {
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        // A comma would end the attribute and an equals sign starts an escape, so SCRAM sends them
        // as =2C and =3D: a=2Cb is read as a,b. Another = is kept as it stands.
        if (escaped.substr(i, 3) == "=2C") {
            out += ',';
            i += 2;
        } else if (escaped.substr(i, 3) == "=3D") {
            out += '=';
            i += 2;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

std::string binary_field(const bson_t& command, const char* key) {
    bson_iter_t it;
    if (!bson_iter_init_find(&it, &command, key)) refuse(2, "BadValue", std::string("missing ") + key);
    if (BSON_ITER_HOLDS_BINARY(&it)) {
        bson_subtype_t subtype;
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_binary(&it, &subtype, &len, &data);
        return std::string(reinterpret_cast<const char*>(data), len);
    }
    if (BSON_ITER_HOLDS_UTF8(&it)) return bson_iter_utf8(&it, nullptr);
    refuse(14, "TypeMismatch", std::string("BSON field '") + key + "' is the wrong type");
}

[[noreturn]] void authentication_failed() { refuse(18, "AuthenticationFailed", "Authentication failed."); }

// The "_id" of a replacement upsert that has none: the query's equality on "_id".
std::optional<bson_iter_t> query_id(const bson_t& q) {
    bson_iter_t it;
    if (!bson_iter_init_find(&it, &q, "_id")) return std::nullopt;
    // {"_id": 5} gives 5, and so does {"_id": {"$eq": 5}}. An $in names no single value, so it
    // gives nothing and the upsert makes a new ObjectId. The iterator points into q and is good
    // while q is.
    if (!is_operator_doc(it)) return it;
    bson_t ops;
    bson_iter_t eq;
    view_of(it, &ops);
    if (bson_iter_init_find(&eq, &ops, "$eq")) return eq;
    return std::nullopt;
}

BsonDoc with_id_first(const bson_iter_t& id, const bson_t& body) {
    BsonDoc doc;
    // The body's own _id is left out of the copy, so the stored document has the id once, at the
    // front, wherever it stood: {a: 1, _id: 7} is stored as {_id: 7, a: 1}. The bytes are copied,
    // so the id may point into a document that is about to be replaced.
    bson_append_iter(&doc.get(), "_id", 3, &id);
    bson_copy_to_excluding_noinit(&body, &doc.get(), "_id", nullptr);
    return doc;
}

std::string relaxed_json(const bson_iter_t& v) {
    BsonDoc holder;
    // Extended JSON is written for documents, so the value is wrapped in one; the messages of
    // duplicate and altered ids therefore show it as { "_id" : "a" }.
    bson_append_iter(&holder.get(), "_id", 3, &v);
    char* text = bson_as_relaxed_extended_json(&holder.get(), nullptr);
    std::string out = text ? text : "";
    bson_free(text);
    return out;
}

struct WriteError {
    int32_t index;
    CommandError error;
};

void append_write_errors(BsonDoc& r, const std::vector<WriteError>& errors) {
    // Without failures the field is left out. index is the statement's place in the command, not
    // in this list: when the third of five statements alone fails, the single entry has index 2.
    if (errors.empty()) return;
    bson_t list;
    BSON_APPEND_ARRAY_BEGIN(&r.get(), "writeErrors", &list);
    for (size_t i = 0; i < errors.size(); ++i) {
        bson_t e;
        const std::string k = std::to_string(i);
        BSON_APPEND_DOCUMENT_BEGIN(&list, k.c_str(), &e);
        BSON_APPEND_INT32(&e, "index", errors[i].index);
        BSON_APPEND_INT32(&e, "code", errors[i].error.code);
        BSON_APPEND_UTF8(&e, "codeName", errors[i].error.code_name.c_str());
        BSON_APPEND_UTF8(&e, "errmsg", errors[i].error.message.c_str());
        bson_append_document_end(&list, &e);
    }
    bson_append_array_end(&r.get(), &list);
}

bool recv_all(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        // recv may give fewer bytes than asked for, so it is called until n have come. An orderly
        // close (0) in the middle counts as a failure like an error; a signal (EINTR) does not.
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool send_all(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a connection the driver has closed into an error; without
        // it SIGPIPE would end the test program. A partial send goes on from off.
        const ssize_t r = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        off += size_t(r);
    }
    return true;
}

// A well-formed BSON document at p (at most `avail` bytes), as a read-only view.
bool bson_at(const uint8_t* p, size_t avail, View* out) {
    if (avail < 5) return false;
    const int32_t n = read_i32(p);
    // The smallest document has 5 bytes, its length field and the closing zero. The stated length
    // is checked against the bytes at hand before it is used, as it comes from the wire.
    if (n < 5 || size_t(n) > avail) return false;
    bson_t doc;
    size_t offset = 0;
    if (!bson_init_static(&doc, p, size_t(n)) || !bson_validate(&doc, BSON_VALIDATE_NONE, &offset)) return false;
    *out = {p, size_t(n)};
    return true;
}

int open_listener(uint16_t port, uint16_t* bound) {
    // Port 0 lets the kernel choose a free port, and getsockname below reports which; another
    // number asks for that very port, as a refused peer does to come back where it was.
    // SO_REUSEADDR allows that while old connections are still winding down.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *bound = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

BsonDoc bson_from_json(std::string_view ejson) {
    bson_error_t error;
    bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(ejson.data()), ssize_t(ejson.size()), &error);
    if (!doc) throw std::runtime_error(std::string("bad Extended JSON: ") + error.message + ": " + std::string(ejson));
    return BsonDoc(doc);
}

std::string canonical_json(const bson_t& doc) {
    // Canonical form writes the types out, so an int32 1 and an int64 1 give different texts and a
    // comparison of texts also compares types. The text is libbson's and has to be freed with
    // bson_free.
    char* text = bson_as_canonical_extended_json(&doc, nullptr);
    std::string out = text ? text : "";
    bson_free(text);
    return out;
}

struct MongoPeer::Impl {
    // A connection's descriptor, its thread and a flag for the acceptor. The descriptor is closed
    // and reset under mu, so a shutdown from the acceptor or from stop cannot hit a number that
    // has been closed and given out again.
    struct Conn {
        int fd = -1;
        bool done = false;
        std::thread thread;
    };
    // What is left of a find: copies of its documents and the place of the next one. Later writes
    // to the collection do not change what the cursor goes on to give.
    struct Cursor {
        std::string ns;
        std::vector<BsonDoc> docs;
        size_t pos = 0;
    };
    using Collections = std::map<std::string, std::vector<BsonDoc>, std::less<>>;

    // Guards the mode, the connections, the stored data, the cursors, the logins and the log.
    // dispatch and frame take it, so they are called without it; the helpers that read or change
    // collections expect it held.
    mutable std::mutex mu;
    // Wakes two kinds of waiters: connections held in hang mode, and set_mode waiting for its
    // change to be applied.
    std::condition_variable cv;
    Mode mode = Mode::serve;
    bool stopping = false;
    bool stopped = false;
    // mode_generation counts requested changes, and applied_generation is the last one the
    // acceptor has carried out. Comparing modes alone would not do, as a change to the mode
    // already in force has to be confirmed as well.
    uint64_t mode_generation = 0;
    uint64_t applied_generation = 0;
    int listen_fd = -1;
    uint16_t port = 0;
    int wake_read = -1, wake_write = -1;
    std::thread acceptor;
    // A list, since each thread keeps a reference to its element: growing or splicing a list
    // leaves the elements where they are, which a vector would not.
    std::list<Conn> conns;
    int32_t next_connection_id = 1;
    int32_t next_request_id = 1;

    std::map<std::string, Collections, std::less<>> dbs;
    // Positions by id key (the first document of each), per "db.coll"; valid while the
    // collection has the size it was built for. Removals drop it; appends made here keep it.
    struct IdIndex {
        size_t size = 0;
        std::unordered_map<std::string, size_t> at;
    };
    std::map<std::string, IdIndex, std::less<>> id_indexes;
    // Every change of a collection bumps its generation; a sorted order of all its documents
    // stays usable while the generation is the one it was made for, so the pages of one
    // sorted reading are not sorted again each.
    std::map<std::string, uint64_t, std::less<>> generations;
    struct SortedOrder {
        uint64_t generation = 0;
        std::string sorted_by;
        std::vector<const BsonDoc*> docs;
    };
    std::map<std::string, SortedOrder, std::less<>> sorted_orders;
    std::map<int64_t, Cursor> cursors;
    // Above zero, because an id of 0 in a reply tells the driver that no cursor is left open.
    int64_t next_cursor_id = 0x5eed0001;
    std::vector<BsonDoc> received;
    std::vector<std::string> received_names;

    // The one account connections must log in as, when set; who has logged in, and the
    // logins under way, by connection.
    struct Login {
        std::string user, password;
    };
    std::optional<Login> login;
    struct Conversation {
        // What the second step needs from the first: the two messages the signature covers, the
        // joined nonce and the salted password. proof_checked marks a login that has passed and
        // waits for the client's empty closing step.
        std::string client_first_bare, server_first, nonce, salted_password;
        bool skip_empty_exchange = false;
        bool proof_checked = false;
    };
    std::set<int32_t> logged_in;
    std::map<int32_t, Conversation> conversations;

    void wake() {
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_write, &b, 1);
    }

    // The acceptor owns the listening socket: it applies mode changes and takes connections.
    void accept_loop() {
        for (;;) {
            int fd;
            {
                std::unique_lock lk(mu);
                // Finished connections are joined at the start of a round. The lock may be held
                // over the join: a thread sets done while it holds the lock, so once done is seen
                // here it has nothing left to do but return.
                for (auto it = conns.begin(); it != conns.end();) {
                    if (it->done) {
                        it->thread.join();
                        it = conns.erase(it);
                    } else {
                        ++it;
                    }
                }
                if (stopping) break;
                if (applied_generation != mode_generation) {
                    // Closing the listener makes new connections fail. The open ones are just shut
                    // down: their threads see recv end and close the descriptors themselves.
                    if (mode == Mode::refuse) {
                        if (listen_fd >= 0) ::close(listen_fd);
                        listen_fd = -1;
                        for (auto& c : conns) {
                            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
                        }
                    } else if (listen_fd < 0) {
                        uint16_t bound = 0;
                        // The same port is asked for again and may not be free at once; 50 tries
                        // with 20 ms between them give it about a second. Between serve and hang
                        // the listener stays open, so neither branch runs.
                        for (int attempt = 0; attempt < 50 && listen_fd < 0; ++attempt) {
                            listen_fd = open_listener(port, &bound);
                            if (listen_fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                    }
                    // Must come after the socket work above: set_mode is waiting for this number
                    // and lets the test go on as soon as it sees it.
                    applied_generation = mode_generation;
                    cv.notify_all();
                }
                fd = listen_fd;
            }
            // Without a listener the pipe alone is polled, so a refused peer sleeps until the next
            // mode change, a finished connection or stop.
            pollfd fds[2] = {{wake_read, POLLIN, 0}, {fd, POLLIN, 0}};
            const int n = ::poll(fds, fd >= 0 ? 2 : 1, -1);
            if (n < 0) continue;
            if (fds[0].revents & POLLIN) {
                char buf[64];
                while (::read(wake_read, buf, sizeof buf) > 0) {
                }
            }
            if (fd >= 0 && (fds[1].revents & POLLIN)) {
                const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                std::lock_guard lk(mu);
                // The mode can have changed between the poll and this lock, and a connection may
                // have come in just before the listener closes; it is closed unanswered.
                if (stopping || mode == Mode::refuse) {
                    ::close(c);
                    continue;
                }
                auto& conn = conns.emplace_back();
                conn.fd = c;
                const int32_t id = next_connection_id++;
                conn.thread = std::thread([this, &conn, id] { serve_connection(conn, id); });
            }
        }
        std::lock_guard lk(mu);
        if (listen_fd >= 0) ::close(listen_fd);
        listen_fd = -1;
    }

    void serve_connection(Conn& conn, int32_t connection_id) {
        const int fd = conn.fd;
        std::vector<uint8_t> msg;
        for (;;) {
            uint8_t header[16];
            if (!recv_all(fd, header, sizeof header)) break;
            const int32_t len = read_i32(header);
            // The length counts the 16 header bytes, so less than 16 is malformed; the upper limit
            // keeps a wrong length from reserving memory without bound.
            if (len < 16 || len > kMaxMessageBytes) break;
            // Anything but a request this peer speaks (a TLS hello, say) is refused at once.
            const int32_t op_code = read_i32(&header[12]);
            if (op_code != kOpMsg && op_code != kOpQuery) break;
            msg.assign(header, header + 16);
            msg.resize(size_t(len));
            if (!recv_all(fd, msg.data() + 16, size_t(len) - 16)) break;
            {
                std::unique_lock lk(mu);
                // The mode is looked at after the request has been read whole: in hang mode the
                // driver has sent its request and waits. Leaving the mode does not answer it; the
                // connection is closed, so the driver sees a network error and has to connect
                // again.
                if (mode == Mode::hang) {
                    cv.wait(lk, [&] { return stopping || mode != Mode::hang; });
                    break;
                }
                if (stopping || mode == Mode::refuse) break;
            }
            bool close_after = false;
            auto reply = handle_message(msg, connection_id, close_after);
            if (close_after) break;
            if (reply && !send_all(fd, *reply)) break;
        }
        // A login ends with its connection. The descriptor is closed and forgotten in one step
        // under the lock, so that no shutdown aims at it afterwards, and done lets the acceptor
        // join this thread.
        std::lock_guard lk(mu);
        logged_in.erase(connection_id);
        conversations.erase(connection_id);
        ::close(fd);
        conn.fd = -1;
        conn.done = true;
        wake();  // let the acceptor join this thread
    }

    std::string frame(int32_t response_to, int32_t op_code, const std::string& body) {
        std::string out;
        int32_t request_id;
        {
            std::lock_guard lk(mu);
            request_id = next_request_id++;
        }
        put_i32(out, int32_t(16 + body.size()));
        put_i32(out, request_id);
        put_i32(out, response_to);
        put_i32(out, op_code);
        out += body;
        return out;
    }

    static std::string bytes_of(const bson_t& doc) {
        return std::string(reinterpret_cast<const char*>(bson_get_data(&doc)), doc.len);
    }

    // A reply to send, none (a request that wants no answer), or close_after set for a
    // message that breaks the protocol.
    std::optional<std::string> handle_message(const std::vector<uint8_t>& m, int32_t connection_id,
                                              bool& close_after) {
        const int32_t request_id = read_i32(&m[4]);
        const int32_t op_code = read_i32(&m[12]);
        if (op_code == kOpMsg) return handle_op_msg(m, request_id, connection_id, close_after);
        if (op_code == kOpQuery) return handle_op_query(m, request_id, connection_id, close_after);
        close_after = true;  // OP_COMPRESSED and the removed legacy opcodes are not spoken here
        return std::nullopt;
    }

    std::optional<std::string> handle_op_msg(const std::vector<uint8_t>& m, int32_t request_id,
                                             int32_t connection_id, bool& close_after) {
        // Set at the start and cleared once the sections have been read, so that each early return
        // before that closes the connection; from there on a failure becomes an error reply.
        close_after = true;
        if (m.size() < 21) return std::nullopt;
        uint32_t flags;
        std::memcpy(&flags, &m[16], 4);
        flags = le32toh(flags);
        constexpr uint32_t kChecksum = 1, kMoreToCome = 2, kExhaustAllowed = 1u << 16;
        // The low 16 bits are required ones: a receiver that does not know one of them must not go
        // on. The high bits, kExhaustAllowed among them, may be ignored.
        if ((flags & 0xffff) & ~(kChecksum | kMoreToCome)) return std::nullopt;  // unknown required bits
        (void)kExhaustAllowed;
        // A checksum takes the last 4 bytes; they are cut off so that they are not read as a
        // section.
        const size_t end = m.size() - ((flags & kChecksum) ? 4 : 0);
        size_t pos = 20;
        std::optional<View> body;
        std::vector<std::pair<std::string, std::vector<View>>> sequences;
        while (pos < end) {
            const uint8_t kind = m[pos++];
            if (kind == 0) {
                View doc;
                if (body || !bson_at(&m[pos], end - pos, &doc)) return std::nullopt;
                body = doc;
                pos += doc.len;
            } else if (kind == 1) {
                if (end - pos < 5) return std::nullopt;
                const int32_t size = read_i32(&m[pos]);
                // The size counts its own 4 bytes, and at least one more is needed for the zero
                // that ends the name. It is checked against the rest of the message before
                // section_end is made from it.
                if (size < 5 || size_t(size) > end - pos) return std::nullopt;
                const size_t section_end = pos + size_t(size);
                size_t p = pos + 4;
                const auto* nul = static_cast<const uint8_t*>(std::memchr(&m[p], 0, section_end - p));
                if (!nul) return std::nullopt;
                std::string id(reinterpret_cast<const char*>(&m[p]), size_t(nul - &m[p]));
                p = size_t(nul - m.data()) + 1;
                std::vector<View> docs;
                while (p < section_end) {
                    View doc;
                    if (!bson_at(&m[p], section_end - p, &doc)) return std::nullopt;
                    docs.push_back(doc);
                    p += doc.len;
                }
                sequences.emplace_back(std::move(id), std::move(docs));
                pos = section_end;
            } else {
                return std::nullopt;
            }
        }
        if (!body) return std::nullopt;
        close_after = false;

        bson_t body_doc;
        body->open(&body_doc);
        BsonDoc command = BsonDoc::copy_of(body_doc);
        // A sequence becomes an ordinary array field, so the handlers see one shape however the
        // driver sent its list: an insert with a sequence of two turns into {insert: ...,
        // documents: [d0, d1]}. Being appended, it leaves the command's name as the first field,
        // where dispatch looks for it.
        for (auto& [id, docs] : sequences) {
            bson_t list;
            bson_append_array_begin(&command.get(), id.c_str(), int(id.size()), &list);
            for (size_t i = 0; i < docs.size(); ++i) {
                const std::string k = std::to_string(i);
                bson_t d;
                docs[i].open(&d);
                bson_append_document(&list, k.c_str(), int(k.size()), &d);
            }
            bson_append_array_end(&command.get(), &list);
        }
        BsonDoc reply;
        bson_iter_t db_it;
        if (!bson_iter_init_find(&db_it, &command.get(), "$db") || !BSON_ITER_HOLDS_UTF8(&db_it)) {
            reply = error_reply({40571, "Location40571", "OP_MSG requests require a $db argument"});
        } else {
            reply = dispatch(command.get(), bson_iter_utf8(&db_it, nullptr), connection_id);
        }
        // The command has been carried out all the same. A sender that sets this flag waits for no
        // answer, and one sent anyway could be taken for the reply to its next request.
        if (flags & kMoreToCome) return std::nullopt;
        std::string out;
        put_i32(out, 0);  // flag bits
        out += char(0);   // one body section
        out += bytes_of(reply.get());
        return frame(request_id, kOpMsg, out);
    }

    std::optional<std::string> handle_op_query(const std::vector<uint8_t>& m, int32_t request_id,
                                               int32_t connection_id, bool& close_after) {
        close_after = true;
        size_t pos = 20;  // header and flags
        if (m.size() < pos + 1) return std::nullopt;
        const auto* nul = static_cast<const uint8_t*>(std::memchr(&m[pos], 0, m.size() - pos));
        if (!nul) return std::nullopt;
        const std::string ns(reinterpret_cast<const char*>(&m[pos]), size_t(nul - &m[pos]));
        pos = size_t(nul - m.data()) + 1 + 8;  // numberToSkip, numberToReturn
        View query_view;
        if (pos > m.size() || !bson_at(&m[pos], m.size() - pos, &query_view)) return std::nullopt;
        close_after = false;
        bson_t query;
        query_view.open(&query);

        BsonDoc reply;
        int32_t response_flags = 0;
        const std::string suffix = ".$cmd";
        if (ns.size() > suffix.size() && ns.compare(ns.size() - suffix.size(), suffix.size(), suffix) == 0) {
            // A command, possibly wrapped as {$query: {...}, $readPreference: ...}.
            bson_iter_t inner;
            bson_t unwrapped;
            const bson_t* command = &query;
            if (bson_iter_init_find(&inner, &query, "$query") && view_of(inner, &unwrapped)) command = &unwrapped;
            reply = dispatch(*command, ns.substr(0, ns.size() - suffix.size()), connection_id);
        } else {
            response_flags = 2;  // QueryFailure
            BSON_APPEND_UTF8(&reply.get(), "$err", "OP_QUERY is served for commands only; use OP_MSG");
            BSON_APPEND_INT32(&reply.get(), "code", 5739101);
        }
        std::string out;
        put_i32(out, response_flags);
        put_i64(out, 0);  // cursor id
        put_i32(out, 0);  // starting from
        put_i32(out, 1);  // number returned
        out += bytes_of(reply.get());
        return frame(request_id, kOpReply, out);
    }

    BsonDoc dispatch(const bson_t& command, const std::string& db, int32_t connection_id) {
        bson_iter_t it;
        if (!bson_iter_init(&it, &command) || !bson_iter_next(&it)) {
            return error_reply({59, "CommandNotFound", "no such command: ''"});
        }
        // The first field names the command and its value is that command's main argument, such as
        // the collection; the handlers therefore read it or step over it before they loop over the
        // rest.
        const std::string name(key_of(it));
        {
            // Logged before the login check and before the command runs, so a refused or unknown
            // command is found in received() too. The lock is released again because the handlers
            // take it themselves.
            std::lock_guard lk(mu);
            received.push_back(BsonDoc::copy_of(command));
            received_names.push_back(name);
        }
        try {
            // The handshake and the two login steps come before the login check, as a driver must
            // be able to make them in order to log in.
            if (name == "hello" || name == "isMaster" || name == "ismaster") return hello(command, name, connection_id);
            if (name == "saslStart") return sasl_start(command, connection_id);
            if (name == "saslContinue") return sasl_continue(command, connection_id);
            {
                std::lock_guard lk(mu);
                if (login && !logged_in.contains(connection_id))
                    refuse(13, "Unauthorized", "command " + name + " requires authentication");
            }
            if (name == "ping") return simple_ok(command, name);
            if (name == "endSessions") return simple_ok(command, name);
            if (name == "find") return find(command, db);
            if (name == "getMore") return get_more(command, db);
            if (name == "killCursors") return kill_cursors(command, db);
            if (name == "update") return update(command, db);
            if (name == "insert") return insert(command, db);
            if (name == "delete") return remove(command, db);
            refuse(59, "CommandNotFound", "no such command: '" + name + "'");
        } catch (const CommandError& e) {
            return error_reply(e);
        }
    }

    BsonDoc hello(const bson_t& command, const std::string& name, int32_t connection_id) {
        bson_iter_t ok_it;
        const bool hello_ok = bson_iter_init_find(&ok_it, &command, "helloOk") && bson_iter_as_bool(&ok_it);
        BsonDoc r;
        if (hello_ok) BSON_APPEND_BOOL(&r.get(), "helloOk", true);
        BSON_APPEND_BOOL(&r.get(), name == "hello" ? "isWritablePrimary" : "ismaster", true);
        BSON_APPEND_INT32(&r.get(), "maxBsonObjectSize", kMaxBsonBytes);
        BSON_APPEND_INT32(&r.get(), "maxMessageSizeBytes", kMaxMessageBytes);
        BSON_APPEND_INT32(&r.get(), "maxWriteBatchSize", kMaxWriteBatch);
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        BSON_APPEND_DATE_TIME(&r.get(), "localTime", now.count());
        BSON_APPEND_INT32(&r.get(), "logicalSessionTimeoutMinutes", 30);
        BSON_APPEND_INT32(&r.get(), "connectionId", connection_id);
        BSON_APPEND_INT32(&r.get(), "minWireVersion", kMinWireVersion);
        BSON_APPEND_INT32(&r.get(), "maxWireVersion", kMaxWireVersion);
        BSON_APPEND_BOOL(&r.get(), "readOnly", false);
        bson_iter_t mechs;
        bool needs_login;
        {
            std::lock_guard lk(mu);
            needs_login = login.has_value();
        }
        if (needs_login && bson_iter_init_find(&mechs, &command, "saslSupportedMechs")) {
            bson_t list;
            BSON_APPEND_ARRAY_BEGIN(&r.get(), "saslSupportedMechs", &list);
            BSON_APPEND_UTF8(&list, "0", "SCRAM-SHA-256");
            bson_append_array_end(&r.get(), &list);
        }
        append_ok(r);
        return r;
    }

    static BsonDoc sasl_reply(int32_t conversation, bool done, const std::string& payload) {
        BsonDoc r;
        BSON_APPEND_INT32(&r.get(), "conversationId", conversation);
        BSON_APPEND_BOOL(&r.get(), "done", done);
        BSON_APPEND_BINARY(&r.get(), "payload", BSON_SUBTYPE_BINARY, reinterpret_cast<const uint8_t*>(payload.data()),
                           uint32_t(payload.size()));
        append_ok(r);
        return r;
    }

    BsonDoc sasl_start(const bson_t& command, int32_t connection_id) {
        bson_iter_t it;
        const char* mechanism = bson_iter_init_find(&it, &command, "mechanism") && BSON_ITER_HOLDS_UTF8(&it)
                                    ? bson_iter_utf8(&it, nullptr)
                                    : "";
        if (std::string_view(mechanism) != "SCRAM-SHA-256")
            refuse(334, "MechanismUnavailable",
                   "Received authentication for mechanism " + std::string(mechanism) + " which is not enabled");
        const std::string first = binary_field(command, "payload");
        // n,, is the header of a client that uses no channel binding. It is cut off because the
        // signature covers the message without it; it returns within the c= part of the second
        // message.
        if (!first.starts_with("n,,")) authentication_failed();
        Conversation c;
        c.client_first_bare = first.substr(3);
        const auto user = scram_attribute(c.client_first_bare, 'n');
        const auto nonce = scram_attribute(c.client_first_bare, 'r');
        bson_iter_t opt, skip;
        c.skip_empty_exchange = bson_iter_init_find(&opt, &command, "options") && BSON_ITER_HOLDS_DOCUMENT(&opt) &&
                                bson_iter_recurse(&opt, &skip) && bson_iter_find(&skip, "skipEmptyExchange") &&
                                bson_iter_as_bool(&skip);
        std::lock_guard lk(mu);
        // Checked under the lock, since the test may set login while connections are open. Missing
        // attributes, an unknown user and no login being set give the same refusal.
        if (!login || !user || !nonce || scram_name(*user) != login->user) authentication_failed();
        unsigned char random[24], salt[28];  // the salt length the driver expects for SHA-256
        RAND_bytes(random, sizeof random);
        RAND_bytes(salt, sizeof salt);
        // The client's nonce is kept as the start and 24 random bytes are added as 32 base64
        // characters; the second message has to bring the joined text back.
        c.nonce = *nonce + base64(std::string(reinterpret_cast<char*>(random), sizeof random));
        const std::string salt_text(reinterpret_cast<char*>(salt), sizeof salt);
        constexpr int kIterations = 4096;
        c.server_first = "r=" + c.nonce + ",s=" + base64(salt_text) + ",i=" + std::to_string(kIterations);
        unsigned char salted[SHA256_DIGEST_LENGTH];
        // The password is stretched with the salt and the iteration count that the client is told,
        // so it arrives at the same 32 bytes; the password itself does not cross the connection.
        PKCS5_PBKDF2_HMAC(login->password.data(), int(login->password.size()),
                          reinterpret_cast<const unsigned char*>(salt_text.data()), int(salt_text.size()), kIterations,
                          EVP_sha256(), sizeof salted, salted);
        c.salted_password.assign(reinterpret_cast<char*>(salted), sizeof salted);
        const std::string server_first = c.server_first;
        conversations[connection_id] = std::move(c);
        return sasl_reply(1, false, server_first);
    }

    BsonDoc sasl_continue(const bson_t& command, int32_t connection_id) {
        const std::string message = binary_field(command, "payload");
        std::lock_guard lk(mu);
        auto at = conversations.find(connection_id);
        if (at == conversations.end()) refuse(17, "ProtocolError", "No SASL session state found");
        Conversation& c = at->second;
        if (c.proof_checked) {
            // The client's closing empty step.
            conversations.erase(at);
            logged_in.insert(connection_id);
            return sasl_reply(1, true, "");
        }
        // The proof is cut off at the last ,p= because the signature covers the message up to
        // there. A missing proof, bad base64 or another nonce ends the conversation, so a new try
        // has to begin with saslStart.
        const size_t proof_at = message.rfind(",p=");
        const auto proof = proof_at == std::string::npos ? std::nullopt : unbase64(message.substr(proof_at + 3));
        if (!proof || scram_attribute(message, 'r') != c.nonce) {
            conversations.erase(at);
            authentication_failed();
        }
        const std::string auth_message =
            c.client_first_bare + "," + c.server_first + "," + message.substr(0, proof_at);
        const std::string client_key = hmac_sha256(c.salted_password, "Client Key");
        const std::string signature = hmac_sha256(sha256(client_key), auth_message);
        std::string expected(client_key.size(), '\0');
        // The client sends its key combined by exclusive or with the signature. Doing the same
        // here gives the proof to expect, and both operands are 32 bytes long, so the indexes fit.
        for (size_t i = 0; i < client_key.size(); ++i) expected[i] = char(client_key[i] ^ signature[i]);
        if (*proof != expected) {
            conversations.erase(at);
            authentication_failed();
        }
        const std::string server_proof =
            "v=" + base64(hmac_sha256(hmac_sha256(c.salted_password, "Server Key"), auth_message));
        if (c.skip_empty_exchange) {
            conversations.erase(at);
            logged_in.insert(connection_id);
            return sasl_reply(1, true, server_proof);
        }
        // The client is logged in not here but at its next saslContinue, which finds this flag.
        c.proof_checked = true;
        return sasl_reply(1, false, server_proof);
    }

    BsonDoc simple_ok(const bson_t& command, const std::string& name) {
        bson_iter_t it;
        bson_iter_init(&it, &command);
        bson_iter_next(&it);
        while (bson_iter_next(&it)) {
            if (!is_generic(key_of(it))) unknown_field(name, key_of(it));
        }
        BsonDoc r;
        append_ok(r);
        return r;
    }

    // Takes up to `n` documents (all when none) for a batch, within the reply size limit.
    static void take_batch(Cursor& c, std::optional<int64_t> n, bson_t* list) {
        size_t bytes = 0;
        int64_t count = 0;
        while (c.pos < c.docs.size() && (!n || count < *n)) {
            const bson_t& d = c.docs[c.pos].get();
            // The first document is taken whatever its size, so a batch makes progress; after it,
            // one that would take the sum above 16 MiB waits for the next batch. With documents of
            // 10 MiB each batch holds one.
            if (count > 0 && bytes + d.len > size_t(kMaxBsonBytes)) break;
            const std::string k = std::to_string(count);
            bson_append_document(list, k.c_str(), int(k.size()), &d);
            bytes += d.len;
            ++count;
            ++c.pos;
        }
    }

    static void append_cursor(BsonDoc& r, const char* batch_name, Cursor& c, std::optional<int64_t> n, int64_t id_if_open,
                              bool& exhausted) {
        bson_t cursor, list;
        BSON_APPEND_DOCUMENT_BEGIN(&r.get(), "cursor", &cursor);
        BSON_APPEND_ARRAY_BEGIN(&cursor, batch_name, &list);
        take_batch(c, n, &list);
        bson_append_array_end(&cursor, &list);
        // The id 0 tells the driver not to send a getMore, so it goes out with the batch that
        // takes the last document: 101 small documents fit the default first batch and leave no
        // cursor, 102 leave one.
        exhausted = c.pos >= c.docs.size();
        BSON_APPEND_INT64(&cursor, "id", exhausted ? 0 : id_if_open);
        BSON_APPEND_UTF8(&cursor, "ns", c.ns.c_str());
        bson_append_document_end(&r.get(), &cursor);
        append_ok(r);
    }

    BsonDoc find(const bson_t& command, const std::string& db) {
        bson_iter_t it;
        bson_iter_init(&it, &command);
        bson_iter_next(&it);
        const std::string coll = text_field(it, "find");
        check_namespace(db, coll);
        View filter_view, sort_view;
        bool has_sort = false, single_batch = false;
        int64_t skip = 0, limit = 0;
        std::optional<int64_t> batch_size;
        while (bson_iter_next(&it)) {
            const std::string key(key_of(it));
            if (key == "filter") filter_view = document_field(it, "find.filter");
            else if (key == "sort") sort_view = document_field(it, "find.sort"), has_sort = true;
            else if (key == "skip") skip = non_negative(it, "skip");
            else if (key == "limit") limit = non_negative(it, "limit");
            else if (key == "batchSize") batch_size = non_negative(it, "batchSize");
            else if (key == "singleBatch") single_batch = bson_iter_as_bool(&it);
            else if (!is_generic(key) && key != "noCursorTimeout" && key != "allowPartialResults" &&
                     key != "allowDiskUse") {
                unknown_field("find", key);
            }
        }
        bson_t filter, sort;
        filter_view.open(&filter);
        sort_view.open(&sort);
        check_filter(filter);
        const auto keys = has_sort ? parse_sort(sort) : std::vector<SortKey>{};

        std::lock_guard lk(mu);
        Cursor c;
        c.ns = db + "." + coll;
        std::vector<const BsonDoc*> found;
        if (const auto* docs = stored(db, coll)) {
            if (keys.empty()) {
                for (size_t i : candidates(db, coll, *docs, filter)) {
                    if (matches((*docs)[i].get(), filter)) found.push_back(&(*docs)[i]);
                }
            } else {
                // the matching documents of the stably sorted whole are the stably sorted matches
                for (const auto* d : sorted_order(db, coll, *docs, keys)) {
                    if (matches(d->get(), filter)) found.push_back(d);
                }
                check_sortable(found, keys);
            }
        }
        // skip comes before limit: of 10 matches, skip 3 and limit 4 leave the ones at 3 to 6. A
        // skip past the end leaves nothing instead of running over it. A limit of 0 means no
        // limit.
        found.erase(found.begin(), found.begin() + std::min<size_t>(size_t(skip), found.size()));
        if (limit > 0 && size_t(limit) < found.size()) found.resize(size_t(limit));
        for (const auto* d : found) c.docs.push_back(d->copy());

        const int64_t id = next_cursor_id++;
        BsonDoc r;
        bool exhausted = false;
        append_cursor(r, "firstBatch", c, batch_size.value_or(kDefaultFirstBatch), single_batch ? 0 : id, exhausted);
        // A cursor is stored when documents remain and the client may come back for them; with
        // singleBatch the rest is dropped and the id sent is 0.
        if (!exhausted && !single_batch) cursors.emplace(id, std::move(c));
        return r;
    }

    BsonDoc get_more(const bson_t& command, const std::string& db) {
        bson_iter_t it;
        bson_iter_init(&it, &command);
        bson_iter_next(&it);
        if (!BSON_ITER_HOLDS_INT64(&it)) refuse(14, "TypeMismatch", "BSON field 'getMore.getMore' is the wrong type");
        const int64_t id = bson_iter_int64(&it);
        std::optional<std::string> coll;
        std::optional<int64_t> batch_size;
        while (bson_iter_next(&it)) {
            const std::string key(key_of(it));
            if (key == "collection") coll = text_field(it, "getMore.collection");
            else if (key == "batchSize") batch_size = non_negative(it, "batchSize");
            else if (!is_generic(key)) unknown_field("getMore", key);
        }
        if (!coll) refuse(40414, "Location40414", "BSON field 'getMore.collection' is missing but a required field");
        // A batchSize of 0 is read as no count, unlike in find, where 0 asks for an empty first
        // batch and leaves the documents to the cursor.
        if (batch_size == 0) batch_size.reset();
        std::lock_guard lk(mu);
        auto found = cursors.find(id);
        if (found == cursors.end()) refuse(43, "CursorNotFound", "cursor id " + std::to_string(id) + " not found");
        if (found->second.ns != db + "." + *coll) {
            refuse(13, "Unauthorized",
                   "Requested getMore on namespace '" + db + "." + *coll + "', but cursor belongs to a different namespace " +
                       found->second.ns);
        }
        BsonDoc r;
        bool exhausted = false;
        append_cursor(r, "nextBatch", found->second, batch_size, id, exhausted);
        if (exhausted) cursors.erase(found);
        return r;
    }

    BsonDoc kill_cursors(const bson_t& command, const std::string& db) {
        bson_iter_t it;
        bson_iter_init(&it, &command);
        bson_iter_next(&it);
        const std::string coll = text_field(it, "killCursors");
        std::vector<int64_t> ids;
        while (bson_iter_next(&it)) {
            const std::string key(key_of(it));
            if (key == "cursors") {
                bson_t list;
                bson_iter_t e;
                if (!view_of(it, &list)) refuse(14, "TypeMismatch", "BSON field 'killCursors.cursors' is the wrong type");
                bson_iter_init(&e, &list);
                while (bson_iter_next(&e)) {
                    if (!BSON_ITER_HOLDS_INT64(&e)) refuse(14, "TypeMismatch", "cursor ids must be 64-bit integers");
                    ids.push_back(bson_iter_int64(&e));
                }
            } else if (!is_generic(key)) {
                unknown_field("killCursors", key);
            }
        }
        // An id of another collection is reported as not found and its cursor stays open. An id
        // given twice is killed once and then not found.
        std::vector<int64_t> killed, not_found;
        {
            std::lock_guard lk(mu);
            for (int64_t id : ids) {
                auto found = cursors.find(id);
                if (found != cursors.end() && found->second.ns == db + "." + coll) {
                    cursors.erase(found);
                    killed.push_back(id);
                } else {
                    not_found.push_back(id);
                }
            }
        }
        BsonDoc r;
        for (auto [name, list] : {std::pair{"cursorsKilled", &killed}, std::pair{"cursorsNotFound", &not_found},
                                  std::pair{"cursorsAlive", static_cast<std::vector<int64_t>*>(nullptr)},
                                  std::pair{"cursorsUnknown", static_cast<std::vector<int64_t>*>(nullptr)}}) {
            bson_t a;
            BSON_APPEND_ARRAY_BEGIN(&r.get(), name, &a);
            if (list) {
                for (size_t i = 0; i < list->size(); ++i) {
                    const std::string k = std::to_string(i);
                    BSON_APPEND_INT64(&a, k.c_str(), (*list)[i]);
                }
            }
            bson_append_array_end(&r.get(), &a);
        }
        append_ok(r);
        return r;
    }

    // The statements of a write command, and whether it stops at the first failure.
    static std::vector<View> statements(const bson_t& command, const char* command_name, const char* list_name,
                                          const std::vector<std::string_view>& other_fields, bool& ordered) {
        std::vector<View> out;
        bool has_list = false;
        ordered = true;
        bson_iter_t it;
        bson_iter_init(&it, &command);
        bson_iter_next(&it);
        while (bson_iter_next(&it)) {
            const std::string key(key_of(it));
            if (key == list_name) {
                bson_t list;
                bson_iter_t e;
                if (!BSON_ITER_HOLDS_ARRAY(&it) || !view_of(it, &list)) {
                    refuse(14, "TypeMismatch", std::string("BSON field '") + command_name + "." + list_name + "' is the wrong type");
                }
                bson_iter_init(&e, &list);
                while (bson_iter_next(&e)) {
                    // An entry of the wrong kind refuses the whole command with nothing written,
                    // whereas an error within a statement is met later and listed under
                    // writeErrors.
                    if (!BSON_ITER_HOLDS_DOCUMENT(&e)) {
                        refuse(14, "TypeMismatch", std::string("statements of '") + list_name + "' must be objects");
                    }
                    out.push_back(document_field(e, list_name));
                }
                has_list = true;
            } else if (key == "ordered") {
                ordered = bson_iter_as_bool(&it);
            } else if (!is_generic(key) &&
                       std::find(other_fields.begin(), other_fields.end(), key) == other_fields.end()) {
                unknown_field(command_name, key);
            }
        }
        if (!has_list) {
            refuse(40414, "Location40414",
                   std::string("BSON field '") + command_name + "." + list_name + "' is missing but a required field");
        }
        if (out.size() > size_t(kMaxWriteBatch)) refuse(10334, "InvalidLength", "Write batch sizes must be between 1 and 100000");
        return out;
    }

    BsonDoc update(const bson_t& command, const std::string& db) {
        bson_iter_t it;
        bson_iter_init(&it, &command);
        bson_iter_next(&it);
        const std::string coll = text_field(it, "update");
        check_namespace(db, coll);
        bool ordered = true;
        const auto stmts = statements(command, "update", "updates", {"bypassDocumentValidation"}, ordered);

        int32_t n = 0, modified = 0;
        std::vector<std::pair<int32_t, BsonDoc>> upserted;  // index, {_id}
        std::vector<WriteError> errors;
        // Held over the loop, so no other connection sees or changes the collection between two
        // statements of one command.
        std::lock_guard lk(mu);
        for (size_t i = 0; i < stmts.size(); ++i) {
            try {
                apply_replacement(db, coll, stmts[i], int32_t(i), n, modified, upserted);
            } catch (const CommandError& e) {
                // Statements done before a failure stay done. For three updates of which the
                // second fails, an ordered command reports n for the first alone and an unordered
                // one also runs the third.
                errors.push_back({int32_t(i), e});
                if (ordered) break;
            }
        }
        BsonDoc r;
        BSON_APPEND_INT32(&r.get(), "n", n);
        BSON_APPEND_INT32(&r.get(), "nModified", modified);
        if (!upserted.empty()) {
            bson_t list;
            BSON_APPEND_ARRAY_BEGIN(&r.get(), "upserted", &list);
            for (size_t k = 0; k < upserted.size(); ++k) {
                bson_t e;
                bson_iter_t id;
                const std::string key = std::to_string(k);
                BSON_APPEND_DOCUMENT_BEGIN(&list, key.c_str(), &e);
                BSON_APPEND_INT32(&e, "index", upserted[k].first);
                bson_iter_init_find(&id, &upserted[k].second.get(), "_id");
                bson_append_iter(&e, "_id", 3, &id);
                bson_append_document_end(&list, &e);
            }
            bson_append_array_end(&r.get(), &list);
        }
        append_write_errors(r, errors);
        append_ok(r);
        return r;
    }

    // One replacement statement {q, u, upsert, multi}; called with the lock held.
    void apply_replacement(const std::string& db, const std::string& coll, View stmt_view, int32_t index,
                           int32_t& n, int32_t& modified, std::vector<std::pair<int32_t, BsonDoc>>& upserted) {
        std::optional<View> q_view, u_view;
        bool upsert = false, multi = false;
        bson_t stmt;
        stmt_view.open(&stmt);
        bson_iter_t it;
        bson_iter_init(&it, &stmt);
        while (bson_iter_next(&it)) {
            const std::string key(key_of(it));
            if (key == "q") {
                q_view = document_field(it, "update.updates.q");
            } else if (key == "u") {
                if (BSON_ITER_HOLDS_ARRAY(&it)) bad_value("update pipelines are not implemented by this peer");
                u_view = document_field(it, "update.updates.u");
            } else if (key == "upsert") {
                upsert = bson_iter_as_bool(&it);
            } else if (key == "multi") {
                multi = bson_iter_as_bool(&it);
            } else {
                unknown_field("update.updates", key);
            }
        }
        if (!q_view) refuse(40414, "Location40414", "BSON field 'update.updates.q' is missing but a required field");
        if (!u_view) refuse(40414, "Location40414", "BSON field 'update.updates.u' is missing but a required field");
        bson_t q_doc, u_doc;
        q_view->open(&q_doc);
        u_view->open(&u_doc);
        const bson_t* q = &q_doc;
        const bson_t* u = &u_doc;
        check_filter(*q);
        bson_iter_t first;
        if (bson_iter_init(&first, u) && bson_iter_next(&first) && bson_iter_key(&first)[0] == '$') {
            refuse(9, "FailedToParse", "update operators are not implemented by this peer; send a replacement document");
        }
        if (multi) refuse(9, "FailedToParse", "multi update is not supported for replacement-style update");
        if (u->len > uint32_t(kMaxBsonBytes)) refuse(10334, "BSONObjectTooLarge", "replacement document is too large");

        // Only an upsert that inserts creates the collection, as on the server.
        std::vector<BsonDoc> no_docs;
        auto* existing = stored_mut(db, coll);
        auto& docs = existing ? *existing : no_docs;
        bson_iter_t new_id;
        const bool u_has_id = bson_iter_init_find(&new_id, u, "_id");
        for (size_t i : candidates(db, coll, docs, *q)) {
            auto& d = docs[i];
            if (!matches(d.get(), *q)) continue;
            bson_iter_t old_id;
            bson_iter_init_find(&old_id, &d.get(), "_id");
            // The ids are compared by value: a stored int32 1 accepts a replacement with 1.0, and
            // keeps its own form, since the stored id goes into the new document.
            if (u_has_id && compare_values(old_id, new_id) != 0) {
                refuse(66, "ImmutableField",
                       "After applying the update, the (immutable) field '_id' was found to have been altered to " +
                           relaxed_json(new_id));
            }
            // Built before the assignment below, because old_id points into the document that is
            // to be overwritten.
            BsonDoc replaced = with_id_first(old_id, *u);
            ++n;
            // The lengths are compared first so that memcmp stays within both buffers. A
            // replacement equal byte for byte counts in n and not in nModified.
            if (replaced.get().len != d.get().len ||
                std::memcmp(bson_get_data(&replaced.get()), bson_get_data(&d.get()), d.get().len) != 0) {
                ++modified;
            }
            d = std::move(replaced);
            // The number of documents and the id are unchanged, so the id index remains right; a
            // sorted order may not, hence the new generation. One document is replaced, the first
            // match in natural order.
            touched(db, coll);
            return;
        }
        if (!upsert) return;
        // The id comes from u, else from the query's equality, else it is a new ObjectId: q {_id:
        // "a"} with u {n: 1} stores {_id: "a", n: 1}. Other fields of the query do not enter the
        // document. The holder keeps the value for the reply.
        BsonDoc id_holder;
        if (u_has_id) {
            bson_append_iter(&id_holder.get(), "_id", 3, &new_id);
        } else if (auto qid = query_id(*q)) {
            bson_append_iter(&id_holder.get(), "_id", 3, &*qid);
        } else {
            bson_oid_t oid;
            bson_oid_init(&oid, nullptr);
            BSON_APPEND_OID(&id_holder.get(), "_id", &oid);
        }
        bson_iter_t id;
        bson_iter_init_find(&id, &id_holder.get(), "_id");
        add_new(db, coll, docs, id, *u);
        ++n;
        upserted.emplace_back(index, std::move(id_holder));
    }

    BsonDoc insert(const bson_t& command, const std::string& db) {
        bson_iter_t it;
        bson_iter_init(&it, &command);
        bson_iter_next(&it);
        const std::string coll = text_field(it, "insert");
        check_namespace(db, coll);
        bool ordered = true;
        const auto stmts = statements(command, "insert", "documents", {"bypassDocumentValidation"}, ordered);
        int32_t n = 0;
        std::vector<WriteError> errors;
        std::lock_guard lk(mu);
        for (size_t i = 0; i < stmts.size(); ++i) {
            try {
                insert_document(db, coll, stmts[i]);
                ++n;
            } catch (const CommandError& e) {
                errors.push_back({int32_t(i), e});
                if (ordered) break;
            }
        }
        BsonDoc r;
        BSON_APPEND_INT32(&r.get(), "n", n);
        append_write_errors(r, errors);
        append_ok(r);
        return r;
    }

    // Stores a document under an id no stored document has (refused as the server's duplicate key
    // otherwise); `docs` is the collection as stored, empty when there is none yet. Lock held.
    void add_new(const std::string& db, const std::string& coll, const std::vector<BsonDoc>& docs,
                 const bson_iter_t& id, const bson_t& body) {
        const auto key = id_key(id);
        std::vector<size_t> same;
        // With a key the index names the one position to look at. Without one every document is
        // compared, since a number can equal an id of another numeric type: 1 is a duplicate of
        // 1.0.
        if (key) {
            const auto& ids = id_index(db, coll, docs);
            if (auto at = ids.at.find(*key); at != ids.at.end()) same.push_back(at->second);
        } else {
            for (size_t i = 0; i < docs.size(); ++i) same.push_back(i);
        }
        for (size_t i : same) {
            bson_iter_t other;
            if (bson_iter_init_find(&other, &docs[i].get(), "_id") && compare_values(other, id) == 0) {
                refuse(11000, "DuplicateKey",
                       "E11000 duplicate key error collection: " + db + "." + coll + " index: _id_ dup key: " +
                           relaxed_json(id));
            }
        }
        auto& target = dbs[db][coll];
        auto ids = id_indexes.find(db + "." + coll);
        // Asked before the append changes the size. An index that was current is brought along
        // instead of being built again for each insert; without a key just its size grows, as the
        // document would not be in it anyway.
        const bool keep_ids = ids != id_indexes.end() && ids->second.size == target.size();
        target.push_back(with_id_first(id, body));
        touched(db, coll);
        if (keep_ids) {
            if (key) ids->second.at.emplace(*key, target.size() - 1);
            ids->second.size = target.size();
        }
    }

    // One document of an insert; called with the lock held.
    void insert_document(const std::string& db, const std::string& coll, View doc_view) {
        bson_t doc;
        doc_view.open(&doc);
        if (doc.len > uint32_t(kMaxBsonBytes)) refuse(10334, "BSONObjectTooLarge", "document is too large");
        BsonDoc id_holder;
        bson_iter_t given;
        if (bson_iter_init_find(&given, &doc, "_id")) {
            bson_append_iter(&id_holder.get(), "_id", 3, &given);
        } else {
            bson_oid_t oid;
            bson_oid_init(&oid, nullptr);
            BSON_APPEND_OID(&id_holder.get(), "_id", &oid);
        }
        bson_iter_t id;
        bson_iter_init_find(&id, &id_holder.get(), "_id");
        std::vector<BsonDoc> no_docs;
        auto* existing = stored_mut(db, coll);
        add_new(db, coll, existing ? *existing : no_docs, id, doc);
    }

    BsonDoc remove(const bson_t& command, const std::string& db) {
        bson_iter_t it;
        bson_iter_init(&it, &command);
        bson_iter_next(&it);
        const std::string coll = text_field(it, "delete");
        check_namespace(db, coll);
        bool ordered = true;
        const auto stmts = statements(command, "delete", "deletes", {}, ordered);
        int32_t n = 0;
        std::vector<WriteError> errors;
        std::lock_guard lk(mu);
        for (size_t i = 0; i < stmts.size(); ++i) {
            try {
                n += delete_statement(db, coll, stmts[i]);
            } catch (const CommandError& e) {
                errors.push_back({int32_t(i), e});
                if (ordered) break;
            }
        }
        BsonDoc r;
        BSON_APPEND_INT32(&r.get(), "n", n);
        append_write_errors(r, errors);
        append_ok(r);
        return r;
    }

    // One statement {q, limit}: limit 1 removes the first match, 0 every match.
    int32_t delete_statement(const std::string& db, const std::string& coll, View stmt_view) {
        std::optional<View> q_view;
        std::optional<int64_t> limit;
        bson_t stmt;
        stmt_view.open(&stmt);
        bson_iter_t it;
        bson_iter_init(&it, &stmt);
        while (bson_iter_next(&it)) {
            const std::string key(key_of(it));
            if (key == "q") q_view = document_field(it, "delete.deletes.q");
            else if (key == "limit") limit = whole_number(it, "delete.deletes.limit");
            else unknown_field("delete.deletes", key);
        }
        if (!q_view) refuse(40414, "Location40414", "BSON field 'delete.deletes.q' is missing but a required field");
        if (!limit) refuse(40414, "Location40414", "BSON field 'delete.deletes.limit' is missing but a required field");
        if (*limit != 0 && *limit != 1) bad_value("The limit field in delete objects must be 0 or 1. Got " + std::to_string(*limit));
        bson_t q;
        q_view->open(&q);
        check_filter(q);
        auto* docs = stored_mut(db, coll);
        if (!docs) return 0;
        // Dropped before the loop, even if nothing will match: a removal shifts the positions
        // behind it, and the size alone would not show it once an insert has filled the gap.
        id_indexes.erase(db + "." + coll);
        touched(db, coll);
        int32_t removed = 0;
        for (auto d = docs->begin(); d != docs->end();) {
            if (matches(d->get(), q)) {
                d = docs->erase(d);
                ++removed;
                if (*limit == 1) break;
            } else {
                ++d;
            }
        }
        return removed;
    }

    const std::vector<BsonDoc>* stored(std::string_view db, std::string_view coll) const {
        auto d = dbs.find(db);
        // A null answer means that the collection does not exist, which find answers like an empty
        // one. The pointer is good while the lock is held and the collection is not dropped.
        if (d == dbs.end()) return nullptr;
        auto c = d->second.find(coll);
        return c == d->second.end() ? nullptr : &c->second;
    }

    std::vector<BsonDoc>* stored_mut(std::string_view db, std::string_view coll) {
        return const_cast<std::vector<BsonDoc>*>(stored(db, coll));
    }

    void touched(std::string_view db, std::string_view coll) {
        // Has to be called, with the lock held, wherever a collection changes: a missed call could
        // leave sorted_orders with pointers to documents that have moved or gone.
        ++generations[std::string(db) + "." + std::string(coll)];
    }

    const std::vector<const BsonDoc*>& sorted_order(const std::string& db, const std::string& coll,
                                                    const std::vector<BsonDoc>& docs,
                                                    const std::vector<SortKey>& keys) {
        const std::string ns = db + "." + coll;
        std::string sorted_by;
        for (const auto& k : keys) sorted_by += k.field + (k.direction > 0 ? "\x01" : "\x02");
        const uint64_t generation = generations[ns];
        auto& order = sorted_orders[ns];
        // The pointers in order.docs may be stale here and are not followed; they are cleared if
        // the generation has moved on. One order is kept per namespace, so two readings with
        // different sorts that take turns sort again each time.
        if (order.generation != generation || order.sorted_by != sorted_by || order.docs.size() != docs.size()) {
            order.docs.clear();
            for (const auto& d : docs) order.docs.push_back(&d);
            sort_documents(order.docs, keys);
            order.generation = generation;
            order.sorted_by = sorted_by;
        }
        return order.docs;
    }

    const IdIndex& id_index(const std::string& db, const std::string& coll, const std::vector<BsonDoc>& docs) {
        auto& index = id_indexes[db + "." + coll];
        // The size is compared instead of a generation, as replacements keep ids and positions.
        // MongoPeer::insert appends without touching the index, and the larger size makes it
        // rebuild here.
        if (index.size != docs.size() || (docs.empty() && !index.at.empty())) {
            index.at.clear();
            for (size_t i = 0; i < docs.size(); ++i) {
                bson_iter_t id;
                if (!bson_iter_init_find(&id, &docs[i].get(), "_id")) continue;
                // emplace leaves an existing key alone, so of two documents with one id, which
                // MongoPeer::insert can plant, the first is found. Ids without a key are left out.
                if (auto key = id_key(id)) index.at.emplace(std::move(*key), i);
            }
            index.size = docs.size();
        }
        return index;
    }

    // The positions, in natural order, of the documents that may match `filter`: those of
    // the looked-up ids when the filter only names ids, else every position. Callers still
    // match each one.
    std::vector<size_t> candidates(const std::string& db, const std::string& coll, const std::vector<BsonDoc>& docs,
                                   const bson_t& filter) {
        std::vector<size_t> out;
        if (auto keys = id_lookup(filter)) {
            const auto& index = id_index(db, coll, docs);
            for (const auto& k : *keys) {
                if (auto at = index.at.find(k); at != index.at.end()) out.push_back(at->second);
            }
            // The list of $in can be in any order and name an id twice. Sorting the positions
            // restores natural order, and unique drops repeats, which would make find return a
            // document twice: positions 5, 2, 5 become 2, 5.
            std::sort(out.begin(), out.end());
            out.erase(std::unique(out.begin(), out.end()), out.end());
            return out;
        }
        out.resize(docs.size());
        for (size_t i = 0; i < docs.size(); ++i) out[i] = i;
        return out;
    }
};

MongoPeer::MongoPeer(uint16_t port) : impl_(std::make_unique<Impl>()) {
    // Opened here and not on the acceptor's thread, so that a port that cannot be had throws in
    // the caller, and port() has its answer before the constructor returns.
    impl_->listen_fd = open_listener(port, &impl_->port);
    if (impl_->listen_fd < 0) {
        throw std::runtime_error("mongo_peer: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    }
    int pipe_fds[2];
    // Not blocking, so that wake cannot get stuck on a full pipe and the acceptor can read it
    // empty.
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(impl_->listen_fd);
        throw std::runtime_error("mongo_peer: cannot make a pipe");
    }
    impl_->wake_read = pipe_fds[0];
    impl_->wake_write = pipe_fds[1];
    // Started last, since it uses the listener and the pipe from its first round. It is given the
    // Impl's address, which stays the same for the life of the peer.
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

MongoPeer::~MongoPeer() { stop(); }

uint16_t MongoPeer::port() const { return impl_->port; }

std::string MongoPeer::uri() const { return "mongodb://127.0.0.1:" + std::to_string(impl_->port); }

void MongoPeer::stop() {
    {
        std::lock_guard lk(impl_->mu);
        // A second call returns here; the destructor makes one after an explicit stop, and a
        // thread must not be joined twice.
        if (impl_->stopped) return;
        impl_->stopped = true;
        impl_->stopping = true;
        impl_->cv.notify_all();
    }
    impl_->wake();
    // The acceptor is joined first, so no new connection can be added while the list is emptied.
    // mu is free meanwhile, as the acceptor needs it in order to see stopping.
    impl_->acceptor.join();
    std::list<Impl::Conn> conns;
    {
        std::lock_guard lk(impl_->mu);
        for (auto& c : impl_->conns) {
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
        }
        // Moved out so that the joins run without mu, which the ending threads take. Splicing
        // keeps the elements at their addresses, and those threads still refer to them. The pipe
        // is closed after the joins because each of them writes to it on its way out.
        conns.splice(conns.end(), impl_->conns);
    }
    for (auto& c : conns) c.thread.join();
    ::close(impl_->wake_read);
    ::close(impl_->wake_write);
    std::lock_guard lk(impl_->mu);
    // The documents and the log stay, so a test can look at them after the peer has stopped.
    impl_->cursors.clear();
}

void MongoPeer::require_login(std::string user, std::string password) {
    std::lock_guard lk(impl_->mu);
    impl_->login = Impl::Login{std::move(user), std::move(password)};
    // Connections that had logged in before have to do so again, with the new account.
    impl_->logged_in.clear();
}

void MongoPeer::set_mode(Mode mode) {
    std::unique_lock lk(impl_->mu);
    if (impl_->stopping) return;
    impl_->mode = mode;
    const uint64_t generation = ++impl_->mode_generation;
    impl_->cv.notify_all();
    impl_->wake();
    // At least this number, not just equal: with two callers the acceptor may apply both changes
    // in one round. The wait gives up the lock, which the acceptor needs for its work.
    impl_->cv.wait(lk, [&] { return impl_->stopping || impl_->applied_generation >= generation; });
}

std::vector<BsonDoc> MongoPeer::documents(std::string_view db, std::string_view coll) const {
    std::lock_guard lk(impl_->mu);
    std::vector<BsonDoc> out;
    if (const auto* docs = impl_->stored(db, coll)) {
        for (const auto& d : *docs) out.push_back(d.copy());
    }
    return out;
}

std::vector<std::string> MongoPeer::canonical_json(std::string_view db, std::string_view coll) const {
    std::vector<std::string> out;
    for (const auto& d : documents(db, coll)) out.push_back(testing_support::canonical_json(d.get()));
    return out;
}

size_t MongoPeer::count(std::string_view db, std::string_view coll) const {
    std::lock_guard lk(impl_->mu);
    const auto* docs = impl_->stored(db, coll);
    return docs ? docs->size() : 0;
}

void MongoPeer::insert(std::string_view db, std::string_view coll, const bson_t& doc) {
    BsonDoc stored;
    bson_iter_t id;
    // The stored form has _id first here too. Unlike the insert command, this looks at neither
    // size nor duplicates, so an id that is already stored is added a second time.
    if (bson_iter_init_find(&id, &doc, "_id")) {
        stored = with_id_first(id, doc);
    } else {
        bson_oid_t oid;
        bson_oid_init(&oid, nullptr);
        BSON_APPEND_OID(&stored.get(), "_id", &oid);
        bson_concat(&stored.get(), &doc);
    }
    std::lock_guard lk(impl_->mu);
    impl_->dbs[std::string(db)][std::string(coll)].push_back(std::move(stored));
    impl_->touched(db, coll);
}

void MongoPeer::insert_json(std::string_view db, std::string_view coll, std::string_view ejson) {
    insert(db, coll, bson_from_json(ejson).get());
}

void MongoPeer::drop(std::string_view db, std::string_view coll) {
    std::lock_guard lk(impl_->mu);
    if (auto d = impl_->dbs.find(db); d != impl_->dbs.end()) {
        if (auto c = d->second.find(coll); c != d->second.end()) d->second.erase(c);
    }
    // Without this a new collection of the same size would be served with the old positions. The
    // new generation does the same for the cached order, whose pointers are now dead. Open cursors
    // keep their copies and go on.
    impl_->id_indexes.erase(std::string(db) + "." + std::string(coll));
    impl_->touched(db, coll);
}

std::vector<BsonDoc> MongoPeer::received() const {
    std::lock_guard lk(impl_->mu);
    std::vector<BsonDoc> out;
    for (const auto& d : impl_->received) out.push_back(d.copy());
    return out;
}

std::vector<std::string> MongoPeer::received_names() const {
    std::lock_guard lk(impl_->mu);
    return impl_->received_names;
}

void MongoPeer::clear_received() {
    std::lock_guard lk(impl_->mu);
    impl_->received.clear();
    impl_->received_names.clear();
}

size_t MongoPeer::open_cursors() const {
    std::lock_guard lk(impl_->mu);
    // Cursors read to the end, killed or opened with singleBatch are not in the count, so a test
    // can see whether a client leaves some behind.
    return impl_->cursors.size();
}

}  // namespace testing_support
