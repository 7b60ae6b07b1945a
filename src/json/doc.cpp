// The compact form of stored documents. A value is a tag byte and what the tag says follows:
//   null, false, true      nothing
//   int64                  zigzag varint
//   uint64                 varint
//   double                 8 bytes as stored in memory; an integral one of at most 2^53 as a
//                          zigzag varint of its value (money is mostly whole)
//   text                   varint length and the bytes
//   interned text          varint id in the collection's dictionary
//   object                 4-byte length of the members, then each member: the key's id in the
//                          dictionary (varint) and its value
//   array                  4-byte length of the elements, then the elements
// A collection's dictionary holds its keys and the texts worth keeping once: short texts of
// keys whose values repeat (ids of other records, statuses, dates, names). Whether a key's
// values repeat is learnt while encoding: after its first values, a key whose texts are mostly
// new keeps them inline.
#include "json/doc.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "json/fields.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace json::doc {

namespace {

enum Tag : uint8_t {
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kInt64 = 3,
    kUint64 = 4,
    kDouble = 5,
    kWholeDouble = 6,
    kText = 7,
    kRef = 8,
    kObject = 9,
    kArray = 10,
};

constexpr uint64_t kTreeBit = uint64_t{1} << 63;
// Texts longer than this are never worth a dictionary entry.
constexpr size_t kInternMax = 48;
// How many texts of a key the collection looks up before it judges the key's values (a
// register holds each student once, so a key's first values can all be new), and how often an
// encoder tells the collection what it has seen.
constexpr uint32_t kJudgeAfter = 8192;
constexpr uint32_t kTellEvery = 256;

inline uint64_t read_varint(const uint8_t*& p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return v;
    }
}

inline void put_varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

inline uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

inline uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Where the value at `p` ends.
const uint8_t* skip(const uint8_t* p) {
    switch (*p) {
        case kNull:
        case kFalse:
        case kTrue: return p + 1;
        case kInt64:
        case kUint64:
        case kWholeDouble:
        case kRef: {
            ++p;
            (void)read_varint(p);
            return p;
        }
        case kDouble: return p + 9;
        case kText: {
            ++p;
            const uint64_t n = read_varint(p);
            return p + n;
        }
        default: return p + 5 + read_u32(p + 1);  // object, array
    }
}

bool whole_double(double d, int64_t& out) {
    constexpr double kLimit = 9007199254740992.0;  // 2^53
    if (!(d >= -kLimit && d <= kLimit) || d != std::trunc(d)) return false;
    if (d == 0 && std::signbit(d)) return false;
    out = static_cast<int64_t>(d);
    return true;
}

}  // namespace

// ---- the dictionary ----------------------------------------------------------------------------

// The keys and interned texts of one collection. Ids are handed out in order from 0; a text
// once in is never moved or removed, so its view stays valid for the dictionary's life. Reading
// a text by id takes no lock; adding takes one.
class Dict {
public:
    Dict() : table_(new Table(1024)) {}
    ~Dict() {
        delete table_.load();
    }
    Dict(const Dict&) = delete;
    Dict& operator=(const Dict&) = delete;

    std::string_view text(uint64_t id) const { return table_.load(std::memory_order_acquire)->texts[id]; }

    // The text's id, added when new; `added` says which.
    uint32_t intern(std::string_view s, bool* added = nullptr) {
        std::lock_guard lock(m_);
        auto found = ids_.find(s);
        if (found != ids_.end()) {
            if (added) *added = false;
            return found->second;
        }
        if (added) *added = true;
        const std::string_view kept = keep(s);
        const uint32_t id = count_;
        Table* table = table_.load(std::memory_order_relaxed);
        if (id == table->capacity) {
            auto* grown = new Table(table->capacity * 2);
            std::memcpy(static_cast<void*>(grown->texts.get()), table->texts.get(), sizeof(std::string_view) * id);
            grown->texts[id] = kept;
            retired_.emplace_back(table);
            table_.store(grown, std::memory_order_release);
        } else {
            table->texts[id] = kept;
        }
        ++count_;
        ids_.emplace(kept, id);
        return id;
    }

    // How many texts it holds: every id below this names one.
    size_t size() const {
        std::lock_guard lock(m_);
        return count_;
    }

    std::optional<uint32_t> find(std::string_view s) const {
        std::lock_guard lock(m_);
        auto found = ids_.find(s);
        if (found == ids_.end()) return std::nullopt;
        return found->second;
    }

    // An encoder's count of a key's texts looked up and of those new to the dictionary; true
    // once the collection has judged the key's texts mostly new (kept inline from then on).
    bool judge(uint32_t key, uint32_t seen, uint32_t added) {
        std::lock_guard lock(m_);
        auto& judged = judged_[key];
        if (judged.decided) return judged.inline_only;
        judged.seen += seen;
        judged.added += added;
        if (judged.seen >= kJudgeAfter) {
            judged.decided = true;
            judged.inline_only = uint64_t{judged.added} * 10 > uint64_t{judged.seen} * 9;
        }
        return judged.inline_only;
    }

    size_t memory() const {
        std::lock_guard lock(m_);
        return chunks_bytes_ + table_.load()->capacity * sizeof(std::string_view) +
               ids_.bucket_count() * sizeof(void*) + ids_.size() * 48;
    }

private:
    struct Table {
        explicit Table(size_t n) : capacity(n), texts(new std::string_view[n]) {}
        size_t capacity;
        std::unique_ptr<std::string_view[]> texts;
    };

    std::string_view keep(std::string_view s) {
        if (s.size() > left_) {
            const size_t size = std::max<size_t>(s.size(), 64 * 1024);
            chunks_.emplace_back(new char[size]);
            chunks_bytes_ += size;
            at_ = chunks_.back().get();
            left_ = size;
        }
        std::memcpy(at_, s.data(), s.size());
        std::string_view kept(at_, s.size());
        at_ += s.size();
        left_ -= s.size();
        return kept;
    }

    struct Judged {
        uint32_t seen = 0, added = 0;
        bool decided = false, inline_only = false;
    };
    mutable std::mutex m_;
    std::unordered_map<uint32_t, Judged> judged_;
    std::unordered_map<std::string_view, uint32_t> ids_;
    std::atomic<Table*> table_;
    std::vector<std::unique_ptr<Table>> retired_;  // readers may still hold them
    std::vector<std::unique_ptr<char[]>> chunks_;
    size_t chunks_bytes_ = 0;
    char* at_ = nullptr;
    size_t left_ = 0;
    uint32_t count_ = 0;
};

// ---- encoding ------------------------------------------------------------------------------------

namespace {

// Texts already given ids, found by a probe of one flat table (the encoders look up every
// text of every document here, so it is kept small and cache-friendly).
class TextIds {
public:
    std::optional<uint32_t> find(std::string_view s) const {
        if (slots_.empty()) return std::nullopt;
        const uint64_t h = hash(s);
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (!slot.text) return std::nullopt;
            if (slot.hash == h && slot.len == s.size() && std::memcmp(slot.text, s.data(), s.size()) == 0) return slot.id;
        }
    }
    // `s` must stay where it is (a dictionary's text).
    void insert(std::string_view s, uint32_t id) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        place(Slot{hash(s), s.data(), static_cast<uint32_t>(s.size()), id});
        ++used_;
    }

private:
    struct Slot {
        uint64_t hash = 0;
        const char* text = nullptr;
        uint32_t len = 0;
        uint32_t id = 0;
    };
    static uint64_t hash(std::string_view s) {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ (s.size() * 0xC2B2AE3D27D4EB4Full);
        size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        uint64_t tail = 0;
        std::memcpy(&tail, s.data() + i, s.size() - i);
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 32);
    }
    void place(const Slot& slot) {
        for (size_t i = slot.hash & mask_;; i = (i + 1) & mask_)
            if (!slots_[i].text) {
                slots_[i] = slot;
                return;
            }
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        for (const auto& slot : old)
            if (slot.text) place(slot);
    }
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t used_ = 0;
};

// Encodes values into bytes against one dictionary, learning which keys' texts repeat. One
// encoder per thread; its cache spares the dictionary's lock for texts it has met before.
class Encoder {
public:
    explicit Encoder(Dict& dict) : dict_(dict) {}

    void value(std::string& out, const js::value& v, int64_t key = -1) {
        switch (v.kind()) {
            case js::kind::null: out.push_back(static_cast<char>(kNull)); break;
            case js::kind::bool_: out.push_back(static_cast<char>(v.get_bool() ? kTrue : kFalse)); break;
            case js::kind::int64:
                out.push_back(static_cast<char>(kInt64));
                put_varint(out, zigzag(v.get_int64()));
                break;
            case js::kind::uint64:
                out.push_back(static_cast<char>(kUint64));
                put_varint(out, v.get_uint64());
                break;
            case js::kind::double_: {
                const double d = v.get_double();
                int64_t whole = 0;
                if (whole_double(d, whole)) {
                    out.push_back(static_cast<char>(kWholeDouble));
                    put_varint(out, zigzag(whole));
                } else {
                    out.push_back(static_cast<char>(kDouble));
                    char raw[8];
                    std::memcpy(raw, &d, 8);
                    out.append(raw, 8);
                }
                break;
            }
            case js::kind::string: text(out, v.get_string(), key); break;
            case js::kind::object: {
                out.push_back(static_cast<char>(kObject));
                const size_t at = out.size();
                out.append(4, '\0');
                // A document's keys mostly come in the order of the one before: the key at the
                // same place is tried before the dictionary.
                const bool top = depth_++ == 0;
                size_t k = 0;
                for (const auto& kv : v.get_object()) {
                    uint32_t id;
                    if (top && k < hints_.size() && same_text(hints_[k].first, kv.key())) {
                        id = hints_[k].second;
                    } else {
                        id = intern(kv.key());
                        if (top) {
                            if (k >= hints_.size()) hints_.resize(k + 1);
                            hints_[k] = {dict_.text(id), id};
                        }
                    }
                    ++k;
                    put_varint(out, id);
                    value(out, kv.value(), kv.key() == "_id" ? -2 : static_cast<int64_t>(id));
                }
                --depth_;
                const uint32_t n = static_cast<uint32_t>(out.size() - at - 4);
                std::memcpy(out.data() + at, &n, 4);
                break;
            }
            case js::kind::array: {
                out.push_back(static_cast<char>(kArray));
                const size_t at = out.size();
                out.append(4, '\0');
                for (const auto& e : v.get_array()) value(out, e);
                const uint32_t n = static_cast<uint32_t>(out.size() - at - 4);
                std::memcpy(out.data() + at, &n, 4);
                break;
            }
        }
    }

private:
    struct Judged {
        uint32_t seen = 0, added = 0;
        bool asked = false, inline_only = false;
    };

    uint32_t intern(std::string_view s) {
        if (auto cached = cache_.find(s)) {
            last_added_ = false;
            return *cached;
        }
        bool added = false;
        const uint32_t id = dict_.intern(s, &added);
        cache_.insert(dict_.text(id), id);
        last_added_ = added;
        return id;
    }

    // key: the member's key id; -2 for "_id" (ids are unique: inline), -1 inside arrays.
    void text(std::string& out, std::string_view s, int64_t key) {
        bool intern_it = key != -2 && s.size() <= kInternMax;
        Judged* judged = nullptr;
        if (intern_it && key >= 0) {
            judged = &judged_of(static_cast<uint32_t>(key));
            if (!judged->asked) {
                // What the collection has judged already (an encoder made for one save learns it).
                judged->inline_only = dict_.judge(static_cast<uint32_t>(key), 0, 0);
                judged->asked = true;
            }
            intern_it = !judged->inline_only;
        }
        if (!intern_it) {
            out.push_back(static_cast<char>(kText));
            put_varint(out, s.size());
            out.append(s);
            return;
        }
        const uint32_t id = intern(s);
        if (judged) {
            ++judged->seen;
            if (last_added_) ++judged->added;
            if (judged->seen == kTellEvery) {
                judged->inline_only = dict_.judge(static_cast<uint32_t>(key), judged->seen, judged->added);
                judged->seen = judged->added = 0;
            }
        }
        out.push_back(static_cast<char>(kRef));
        put_varint(out, id);
    }

    Dict& dict_;
    // Keys of the first few thousand ids (the usual ones) are judged in a table by id.
    Judged& judged_of(uint32_t key) {
        if (key < 4096) {
            if (key >= near_.size()) near_.resize(key + 1);
            return near_[key];
        }
        return far_[key];
    }
    TextIds cache_;
    std::vector<Judged> near_;
    std::unordered_map<uint32_t, Judged> far_;
    std::vector<std::pair<std::string_view, uint32_t>> hints_;  // the last document's keys, in order
    int depth_ = 0;
    bool last_added_ = false;
};

}  // namespace

// ---- reading -------------------------------------------------------------------------------------

// Builds Boost.JSON values the way its parser does, on a value stack: an object is made from
// its members at once (the keys are known to differ), not by an insert and a look-up per key.
struct Reader {
    static void push(js::value_stack& st, const uint8_t* p, const Dict* dict) {
        const Value v(p, dict);
        switch (*p) {
            case kNull: st.push_null(); break;
            case kFalse: st.push_bool(false); break;
            case kTrue: st.push_bool(true); break;
            case kInt64: st.push_int64(v.get_int64()); break;
            case kUint64: st.push_uint64(v.get_uint64()); break;
            case kDouble:
            case kWholeDouble: st.push_double(v.get_double()); break;
            case kText:
            case kRef: st.push_string(v.get_string()); break;
            case kObject: {
                const uint8_t* end = p + 5 + read_u32(p + 1);
                size_t n = 0;
                for (const uint8_t* at = p + 5; at < end; ++n) {
                    st.push_key(dict->text(read_varint(at)));
                    push(st, at, dict);
                    at = skip(at);
                }
                st.push_object(n);
                break;
            }
            default: {
                const uint8_t* end = p + 5 + read_u32(p + 1);
                size_t n = 0;
                for (const uint8_t* at = p + 5; at < end; at = skip(at), ++n) push(st, at, dict);
                st.push_array(n);
                break;
            }
        }
    }

    static js::value build(const uint8_t* p, const Dict* dict) {
        thread_local js::value_stack t_stack;
        t_stack.reset();
        push(t_stack, p, dict);
        return t_stack.release();
    }
};

js::kind Value::kind() const {
    if (tree_) return tree_->kind();
    if (!p_) return js::kind::null;
    switch (*p_) {
        case kNull: return js::kind::null;
        case kFalse:
        case kTrue: return js::kind::bool_;
        case kInt64: return js::kind::int64;
        case kUint64: return js::kind::uint64;
        case kDouble:
        case kWholeDouble: return js::kind::double_;
        case kText:
        case kRef: return js::kind::string;
        case kObject: return js::kind::object;
        default: return js::kind::array;
    }
}

bool Value::is_number() const {
    const auto k = kind();
    return k == js::kind::int64 || k == js::kind::uint64 || k == js::kind::double_;
}

bool Value::get_bool() const {
    if (tree_) return tree_->get_bool();
    return *p_ == kTrue;
}

int64_t Value::get_int64() const {
    if (tree_) return tree_->get_int64();
    const uint8_t* p = p_ + 1;
    return unzigzag(read_varint(p));
}

uint64_t Value::get_uint64() const {
    if (tree_) return tree_->get_uint64();
    const uint8_t* p = p_ + 1;
    return read_varint(p);
}

double Value::get_double() const {
    if (tree_) return tree_->get_double();
    if (*p_ == kWholeDouble) {
        const uint8_t* p = p_ + 1;
        return static_cast<double>(unzigzag(read_varint(p)));
    }
    double d;
    std::memcpy(&d, p_ + 1, 8);
    return d;
}

std::string_view Value::get_string() const {
    if (tree_) return tree_->get_string();
    const uint8_t* p = p_ + 1;
    const uint64_t n = read_varint(p);
    if (*p_ == kRef) return dict_->text(n);
    return {reinterpret_cast<const char*>(p), static_cast<size_t>(n)};
}

Object Value::get_object() const {
    if (tree_) return Object(&tree_->get_object());
    return Object(p_ + 5, p_ + 5 + read_u32(p_ + 1), dict_);
}

Array Value::get_array() const {
    if (tree_) return Array(&tree_->get_array());
    return Array(p_ + 5, p_ + 5 + read_u32(p_ + 1), dict_);
}

std::optional<std::string_view> Value::if_string() const {
    if (!is_string()) return std::nullopt;
    return get_string();
}

std::optional<Object> Value::if_object() const {
    if (!is_object()) return std::nullopt;
    return get_object();
}

std::optional<Array> Value::if_array() const {
    if (!is_array()) return std::nullopt;
    return get_array();
}

std::optional<bool> Value::if_bool() const {
    if (!is_bool()) return std::nullopt;
    return get_bool();
}

template <class T>
T Value::to_number() const {
    if (tree_) return tree_->to_number<T>();
    js::value primitive;
    switch (kind()) {
        case js::kind::int64: primitive = get_int64(); break;
        case js::kind::uint64: primitive = get_uint64(); break;
        case js::kind::double_: primitive = get_double(); break;
        default: break;  // Boost.JSON's own error for a value that is no number
    }
    return primitive.to_number<T>();
}

template double Value::to_number<double>() const;
template int64_t Value::to_number<int64_t>() const;
template uint64_t Value::to_number<uint64_t>() const;
template int Value::to_number<int>() const;

js::value Value::json() const {
    if (tree_) return *tree_;
    if (!p_) return nullptr;
    return Reader::build(p_, dict_);
}

// ---- objects and arrays -------------------------------------------------------------------------

Member Object::iterator::operator*() const {
    if (tree_) return Member(tree_->key(), Value(&tree_->value()));
    const uint8_t* p = p_;
    const uint64_t key = read_varint(p);
    return Member(dict_->text(key), Value(p, dict_));
}

Object::iterator& Object::iterator::operator++() {
    if (tree_) {
        ++tree_;
        return *this;
    }
    (void)read_varint(p_);
    p_ = skip(p_);
    return *this;
}

Object::iterator Object::begin() const {
    iterator it;
    if (tree_) it.tree_ = tree_->begin();
    else {
        it.p_ = p_;
        it.dict_ = dict_;
    }
    return it;
}

Object::iterator Object::end() const {
    iterator it;
    if (tree_) it.tree_ = tree_->end();
    else {
        it.p_ = end_;
        it.dict_ = dict_;
    }
    return it;
}

size_t Object::size() const {
    if (tree_) return tree_->size();
    size_t n = 0;
    for (auto it = begin(), e = end(); it != e; ++it) ++n;
    return n;
}

std::optional<Value> Object::if_contains(std::string_view key) const {
    if (tree_) {
        if (const auto* v = tree_->if_contains(key)) return Value(v);
        return std::nullopt;
    }
    for (const uint8_t* p = p_; p < end_;) {
        const uint64_t id = read_varint(p);
        if (same_text(dict_->text(id), key)) return Value(p, dict_);
        p = skip(p);
    }
    return std::nullopt;
}

Value Object::at(std::string_view key) const {
    if (auto v = if_contains(key)) return *v;
    throw std::out_of_range("key not found");
}

js::object Object::json() const {
    if (tree_) return *tree_;
    // The object's own bytes start with its tag, five bytes before its members.
    return std::move(Reader::build(p_ - 5, dict_).get_object());
}

Value Array::iterator::operator*() const {
    if (tree_) return Value(tree_);
    return Value(p_, dict_);
}

Array::iterator& Array::iterator::operator++() {
    if (tree_) ++tree_;
    else p_ = skip(p_);
    return *this;
}

Array::iterator Array::begin() const {
    iterator it;
    if (tree_) it.tree_ = tree_->begin();
    else {
        it.p_ = p_;
        it.dict_ = dict_;
    }
    return it;
}

Array::iterator Array::end() const {
    iterator it;
    if (tree_) it.tree_ = tree_->end();
    else {
        it.p_ = end_;
        it.dict_ = dict_;
    }
    return it;
}

size_t Array::size() const {
    if (tree_) return tree_->size();
    size_t n = 0;
    for (const uint8_t* p = p_; p < end_; p = skip(p)) ++n;
    return n;
}

Value Array::at(size_t i) const {
    if (tree_) return Value(&tree_->at(i));
    const uint8_t* p = p_;
    for (size_t k = 0; k < i && p < end_; ++k) p = skip(p);
    if (p >= end_) throw std::out_of_range("index out of range");
    return Value(p, dict_);
}

js::array Array::json() const {
    if (tree_) return *tree_;
    return std::move(Reader::build(p_ - 5, dict_).get_array());
}

// ---- the list -------------------------------------------------------------------------------------

struct List::Block {
    explicit Block(size_t n) : bytes(new uint8_t[std::max<size_t>(n, 1)]), capacity(n) {}
    Block(std::unique_ptr<uint8_t[]> taken, size_t n) : bytes(std::move(taken)), size(n), capacity(n) {}
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    size_t capacity = 0;
};

// One key's index: the positions of the documents holding each text, ascending; documents held
// as Boost.JSON values (changed in place until the list is sealed) are read at each query.
struct List::Index {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<uint32_t>, Hash, std::equal_to<>> at;
    std::vector<uint32_t> held;  // ascending
    // Of the plain index: the positions found by an ObjectId's text, ascending (as_text leaves
    // them out).
    std::vector<uint32_t> ids;
};

struct List::Indexes {
    Indexes() = default;
    Indexes(const Indexes& other) {
        std::lock_guard lock(other.m);
        by_key = other.by_key;
    }
    // An index is named by its key and its fold (none for the plain index).
    struct Order {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return std::tie(a.first, a.second) < std::tie(b.first, b.second);
        }
    };
    mutable std::mutex m;
    std::map<std::pair<std::string, uintptr_t>, Index, Order> by_key;
};

std::optional<std::string_view> as_text(std::string_view text, std::string&) { return text; }

namespace {
constexpr size_t kTailBlock = 64 * 1024;

uintptr_t name_of(Fold fold) { return reinterpret_cast<uintptr_t>(fold); }

// A member's value as an index reads it: for the plain index (no fold) a text, or the text of
// {"$oid"} (`by_id` then set); for a folded one what the fold gives of a text.
std::optional<std::string_view> index_text(const Value& v, Fold fold, std::string& scratch, bool* by_id = nullptr) {
    if (v.is_string()) return fold ? fold(v.get_string(), scratch) : std::optional(v.get_string());
    if (fold) return std::nullopt;
    if (const auto inner = v.if_object())
        if (const auto oid = inner->if_contains("$oid"); oid && oid->is_string()) {
            if (by_id) *by_id = true;
            return oid->get_string();
        }
    return std::nullopt;
}

// The text a document's key holds, as an index reads it.
std::optional<std::string_view> key_text(const Value& doc, std::string_view key, Fold fold, std::string& scratch,
                                         bool* by_id = nullptr) {
    const auto o = doc.if_object();
    if (!o) return std::nullopt;
    const auto v = o->if_contains(key);
    if (!v) return std::nullopt;
    return index_text(*v, fold, scratch, by_id);
}

void insert_sorted(std::vector<uint32_t>& list, uint32_t i) {
    if (list.empty() || list.back() < i) list.push_back(i);
    else list.insert(std::lower_bound(list.begin(), list.end(), i), i);
}

void erase_sorted(std::vector<uint32_t>& list, uint32_t i) {
    auto at = std::lower_bound(list.begin(), list.end(), i);
    if (at != list.end() && *at == i) list.erase(at);
}

thread_local std::string t_scratch;

// An encoder per thread and dictionary, kept while the dictionary lives.
// The thread's encoders of the last few collections it wrote (a command writes several).
Encoder& encoder_for(const std::shared_ptr<Dict>& dict) {
    struct Kept {
        std::weak_ptr<Dict> dict;
        std::unique_ptr<Encoder> encoder;
    };
    thread_local std::vector<Kept> t_kept;
    for (size_t i = 0; i < t_kept.size(); ++i)
        if (t_kept[i].dict.lock() == dict) {
            if (i != 0) std::rotate(t_kept.begin(), t_kept.begin() + static_cast<std::ptrdiff_t>(i),
                                    t_kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return *t_kept.front().encoder;
        }
    if (t_kept.size() == 8) t_kept.pop_back();
    t_kept.insert(t_kept.begin(), Kept{dict, std::make_unique<Encoder>(*dict)});
    return *t_kept.front().encoder;
}
}  // namespace

List::List() : dict_(std::make_shared<Dict>()), indexes_(std::make_shared<Indexes>()) {}

List::List(const js::array& docs) : List() {
    slots_.reserve(docs.size());
    for (const auto& d : docs) push_back(d);
}

List::List(const List& other)
    : dict_(other.dict_),
      blocks_(other.blocks_),
      slots_(other.slots_),
      // A copy's indexes are its own: one list's lazily built index must never serve another.
      indexes_(std::make_shared<Indexes>(*other.indexes_)),
      dead_(other.dead_),
      bytes_(other.bytes_) {
    trees_.reserve(other.trees_.size());
    for (const auto& t : other.trees_) trees_.push_back(t ? std::make_unique<js::value>(*t) : nullptr);
    tree_at_ = other.tree_at_;
    if (other.whole_) whole_ = std::make_unique<js::array>(*other.whole_);
}

List& List::operator=(const List& other) {
    if (this != &other) *this = List(other);
    return *this;
}

List::List(List&&) noexcept = default;
List& List::operator=(List&&) noexcept = default;
List::~List() = default;

size_t List::size() const { return whole_ ? whole_->size() : slots_.size(); }

Value List::operator[](size_t i) const {
    if (whole_) return Value(&(*whole_)[i]);
    return of(slots_[i]);
}

Value List::at(size_t i) const {
    if (i >= size()) throw std::out_of_range("index out of range");
    return (*this)[i];
}

js::array List::json() const {
    if (whole_) return *whole_;
    js::array out;
    out.reserve(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) out.push_back((*this)[i].json());
    return out;
}

void List::append_text(std::string& out, size_t i) const { json::append(out, (*this)[i]); }

const uint8_t* List::encode(const js::value& v) {
    std::string& buf = t_scratch;
    buf.clear();
    encoder_for(dict_).value(buf, v);
    if (!tail_ || tail_->capacity - tail_->size < buf.size()) {
        auto block = std::make_shared<Block>(std::max(kTailBlock, buf.size()));
        bytes_ += block->capacity;
        blocks_.push_back(block);
        tail_ = std::move(block);
    }
    uint8_t* at = tail_->bytes.get() + tail_->size;
    std::memcpy(at, buf.data(), buf.size());
    tail_->size += buf.size();
    return at;
}

namespace {
size_t encoded_size(List::Slot s) {
    if (s & kTreeBit) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(s);
    return static_cast<size_t>(skip(p) - p);
}
}  // namespace

// ---- the indexes ----------------------------------------------------------------------------------

List::Indexes* List::own_indexes() {
    if (!indexes_) indexes_ = std::make_shared<Indexes>();
    return indexes_.get();
}

void List::forget_indexes() {
    if (indexes_ && indexes_->by_key.empty()) return;
    indexes_ = std::make_shared<Indexes>();
}

// Takes document i out of every index (before it changes).
void List::unindex(size_t i) {
    if (!indexes_ || indexes_->by_key.empty()) return;
    Indexes* own = own_indexes();
    const bool held = (slots_[i] & kTreeBit) != 0;
    const auto pos = static_cast<uint32_t>(i);
    std::string scratch;
    for (auto& [name, index] : own->by_key) {
        bool by_id = false;
        if (held) {
            erase_sorted(index.held, pos);
        } else if (auto text = key_text((*this)[i], name.first, reinterpret_cast<Fold>(name.second), scratch, &by_id)) {
            if (auto it = index.at.find(*text); it != index.at.end()) {
                erase_sorted(it->second, pos);
                if (it->second.empty()) index.at.erase(it);
            }
            if (by_id) erase_sorted(index.ids, pos);
        }
    }
}

// Puts document i into every index (after it changed).
void List::reindex(size_t i) {
    if (!indexes_ || indexes_->by_key.empty()) return;
    Indexes* own = own_indexes();
    const bool held = (slots_[i] & kTreeBit) != 0;
    const auto pos = static_cast<uint32_t>(i);
    std::string scratch;
    for (auto& [name, index] : own->by_key) {
        bool by_id = false;
        if (held) insert_sorted(index.held, pos);
        else if (auto text = key_text((*this)[i], name.first, reinterpret_cast<Fold>(name.second), scratch, &by_id)) {
            auto it = index.at.find(*text);
            if (it == index.at.end()) it = index.at.emplace(std::string(*text), std::vector<uint32_t>{}).first;
            insert_sorted(it->second, pos);
            if (by_id) insert_sorted(index.ids, pos);
        }
    }
}

namespace {

// Below this many documents an index is built on one thread.
constexpr size_t kIndexAlone = 200'000;

// The index a query reads: as_text reads the plain one, leaving out what it found by ObjectIds.
Fold stored(Fold fold) { return fold == &as_text ? nullptr : fold; }

}  // namespace

// The member of the compact document at `p` under the key with dictionary id `key`, as
// key_text finds it: by its id, not by comparing texts.
std::optional<Value> List::member_at(const uint8_t* p, uint64_t key, const Dict* dict) {
    if (*p != kObject) return std::nullopt;
    const uint8_t* end = p + 5 + read_u32(p + 1);
    for (p += 5; p < end;) {
        if (read_varint(p) == key) return Value(p, dict);
        p = skip(p);
    }
    return std::nullopt;
}

const List::Index& List::index_of(std::string_view key, Fold fold) const {
    auto found = indexes_->by_key.find(std::pair(key, name_of(fold)));
    if (found != indexes_->by_key.end()) return found->second;
    // A key no compact document holds is not in the dictionary.
    const std::optional<uint32_t> key_id = dict_->find(key);
    const size_t n = slots_.size();
    const size_t parts =
        n < kIndexAlone ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::min<size_t>(16, n / (kIndexAlone / 2)));
    std::vector<Index> built(parts);
    auto build = [&](size_t k) {
        Index& part = built[k];
        std::string scratch;
        // Documents of a day or a student mostly come together: the last text's positions first.
        std::string_view last_text;
        std::vector<uint32_t>* last = nullptr;
        for (size_t i = n * k / parts, to = n * (k + 1) / parts; i < to; ++i) {
            const auto pos = static_cast<uint32_t>(i);
            const Slot s = slots_[i];
            if (s & kTreeBit) {
                part.held.push_back(pos);
                continue;
            }
            if (!key_id) continue;
            const auto member = member_at(reinterpret_cast<const uint8_t*>(s), *key_id, dict_.get());
            if (!member) continue;
            bool by_id = false;
            const auto text = index_text(*member, fold, scratch, &by_id);
            if (!text) continue;
            if (by_id) part.ids.push_back(pos);
            if (!last || *text != last_text) {
                auto it = part.at.find(*text);
                if (it == part.at.end()) it = part.at.emplace(std::string(*text), std::vector<uint32_t>{}).first;
                last = &it->second;
                last_text = it->first;  // the fold's scratch is written again for the next document
            }
            last->push_back(pos);
        }
    };
    if (parts == 1) build(0);
    else {
        std::vector<std::thread> threads;
        for (size_t k = 1; k < parts; ++k) threads.emplace_back(build, k);
        build(0);
        for (auto& t : threads) t.join();
    }
    Index index = std::move(built[0]);
    for (size_t k = 1; k < parts; ++k) {
        index.held.insert(index.held.end(), built[k].held.begin(), built[k].held.end());
        index.ids.insert(index.ids.end(), built[k].ids.begin(), built[k].ids.end());
        for (auto& [text, positions] : built[k].at) {
            auto& into = index.at[text];
            into.insert(into.end(), positions.begin(), positions.end());
        }
    }
    for (auto& [text, positions] : index.at) positions.shrink_to_fit();
    return indexes_->by_key.emplace(std::pair(std::string(key), name_of(fold)), std::move(index)).first->second;
}

size_t List::count_where(std::string_view key, std::string_view value) const { return count_where(key, value, nullptr); }
std::vector<size_t> List::where(std::string_view key, std::string_view value) const { return where(key, value, nullptr); }
std::vector<std::pair<std::string, size_t>> List::values_of(std::string_view key) const {
    return values_of(key, nullptr);
}

size_t List::count_where(std::string_view key, std::string_view value, Fold fold) const {
    if (whole_ || !indexes_) return where(key, value, fold).size();
    std::lock_guard lock(indexes_->m);
    const Index& index = index_of(key, stored(fold));
    std::string scratch;
    size_t n = 0;
    if (auto it = index.at.find(value); it != index.at.end()) {
        n = it->second.size();
        if (fold == &as_text)
            for (uint32_t i : index.ids)
                if (std::binary_search(it->second.begin(), it->second.end(), i)) --n;
    }
    for (uint32_t i : index.held)
        if (key_text((*this)[i], key, fold, scratch) == value) ++n;
    return n;
}

std::vector<size_t> List::where(std::string_view key, std::string_view value, Fold fold) const {
    std::vector<size_t> out;
    std::string scratch;
    if (whole_ || !indexes_) {
        for (size_t i = 0; i < size(); ++i)
            if (key_text((*this)[i], key, fold, scratch) == value) out.push_back(i);
        return out;
    }
    std::lock_guard lock(indexes_->m);
    const Index& index = index_of(key, stored(fold));
    if (auto it = index.at.find(value); it != index.at.end()) {
        if (fold == &as_text && !index.ids.empty())
            std::set_difference(it->second.begin(), it->second.end(), index.ids.begin(), index.ids.end(),
                                std::back_inserter(out));
        else
            out.assign(it->second.begin(), it->second.end());
    }
    if (!index.held.empty()) {
        for (uint32_t i : index.held)
            if (key_text((*this)[i], key, fold, scratch) == value) out.push_back(i);
        std::sort(out.begin(), out.end());
    }
    return out;
}

std::vector<std::pair<std::string, size_t>> List::values_of(std::string_view key, Fold fold) const {
    std::vector<std::pair<std::string, size_t>> out;
    std::string scratch;
    if (whole_ || !indexes_) {
        std::map<std::string, size_t, std::less<>> counted;
        for (size_t i = 0; i < size(); ++i)
            if (auto text = key_text((*this)[i], key, fold, scratch)) ++counted[std::string(*text)];
        return {counted.begin(), counted.end()};
    }
    std::lock_guard lock(indexes_->m);
    const Index& index = index_of(key, stored(fold));
    // What the held documents add, and what the ObjectIds take away from the texts alone.
    std::unordered_map<std::string, int64_t> extra;
    for (uint32_t i : index.held)
        if (auto text = key_text((*this)[i], key, fold, scratch)) ++extra[std::string(*text)];
    if (fold == &as_text)
        for (uint32_t i : index.ids)
            if (auto text = key_text((*this)[i], key, nullptr, scratch)) --extra[std::string(*text)];
    out.reserve(index.at.size() + extra.size());
    for (const auto& [text, positions] : index.at) {
        size_t n = positions.size();
        if (auto e = extra.find(text); e != extra.end()) {
            n = static_cast<size_t>(static_cast<int64_t>(n) + e->second);
            extra.erase(e);
        }
        if (n > 0) out.emplace_back(text, n);
    }
    for (auto& [text, n] : extra)
        if (n > 0) out.emplace_back(text, static_cast<size_t>(n));
    return out;
}

// ---- changes ----------------------------------------------------------------------------------------

void List::push_back(const js::value& v) {
    if (whole_) {
        whole_->push_back(v);
        return;
    }
    slots_.push_back(reinterpret_cast<Slot>(encode(v)));
    reindex(slots_.size() - 1);
}

List::Slot List::set(size_t i, const js::value& v) {
    if (whole_) {
        (*whole_)[i] = v;
        return 0;
    }
    unindex(i);
    const Slot old = slots_[i];
    dead_ += encoded_size(old);
    slots_[i] = reinterpret_cast<Slot>(encode(v));
    reindex(i);
    return old;
}

js::value& List::checkout(size_t i, Slot* before) {
    if (whole_) return (*whole_)[i];
    const Slot old = slots_[i];
    if (before) *before = old;
    if (old & kTreeBit) return *trees_[old & ~kTreeBit];
    unindex(i);
    dead_ += encoded_size(old);
    trees_.push_back(std::make_unique<js::value>((*this)[i].json()));
    tree_at_.push_back(static_cast<uint32_t>(i));
    slots_[i] = kTreeBit | (trees_.size() - 1);
    reindex(i);  // held as a tree: read at each query until sealed
    return *trees_.back();
}

void List::put_slot(size_t i, Slot s) {
    unindex(i);
    slots_[i] = s;
    reindex(i);
}

void List::pop_back() {
    if (whole_) {
        whole_->pop_back();
        return;
    }
    unindex(slots_.size() - 1);
    dead_ += encoded_size(slots_.back());
    slots_.pop_back();
}

Value List::of(Slot s) const {
    if (s & kTreeBit) return Value(trees_[s & ~kTreeBit].get());
    return Value(reinterpret_cast<const uint8_t*>(s), dict_.get());
}

// Changes that move positions start the indexes again (they are rare: deletes and their undoing).
void List::insert_slot(size_t i, Slot s) {
    forget_indexes();
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(i), s);
}

void List::insert_slots(const std::vector<size_t>& positions, const std::vector<Slot>& slots) {
    forget_indexes();
    std::vector<Slot> merged;
    merged.reserve(slots_.size() + slots.size());
    size_t next = 0, kept = 0;
    for (size_t pos = 0; pos < slots_.size() + slots.size(); ++pos) {
        if (next < positions.size() && positions[next] == pos) merged.push_back(slots[next++]);
        else merged.push_back(slots_[kept++]);
    }
    slots_ = std::move(merged);
}

bool List::needs_seal() const {
    return whole_ || !trees_.empty() || (dead_ > (size_t{4} << 20) && dead_ * 2 > bytes_);
}

List::Slot List::erase(size_t i) {
    if (whole_) {
        whole_->erase(whole_->begin() + static_cast<std::ptrdiff_t>(i));
        return 0;
    }
    forget_indexes();
    const Slot old = slots_[i];
    dead_ += encoded_size(old);
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
    return old;
}

std::vector<List::Slot> List::erase_many(const std::vector<size_t>& positions) {
    std::vector<Slot> removed;
    if (whole_) {
        size_t kept = 0, next = 0;
        for (size_t read = 0; read < whole_->size(); ++read) {
            if (next < positions.size() && positions[next] == read) {
                ++next;
                continue;
            }
            if (kept != read) (*whole_)[kept] = std::move((*whole_)[read]);
            ++kept;
        }
        whole_->resize(kept);
        return removed;
    }
    forget_indexes();
    removed.reserve(positions.size());
    size_t kept = 0, next = 0;
    for (size_t read = 0; read < slots_.size(); ++read) {
        if (next < positions.size() && positions[next] == read) {
            ++next;
            removed.push_back(slots_[read]);
            dead_ += encoded_size(slots_[read]);
            continue;
        }
        slots_[kept++] = slots_[read];
    }
    slots_.resize(kept);
    return removed;
}

js::array& List::whole() {
    if (!whole_) {
        forget_indexes();
        auto all = std::make_unique<js::array>();
        all->reserve(slots_.size());
        for (size_t i = 0; i < slots_.size(); ++i) all->push_back((*this)[i].json());
        // The compact documents stay until the list is sealed: values read from them before
        // stay valid while the change goes on.
        whole_ = std::move(all);
    }
    return *whole_;
}

void List::seal() {
    if (whole_) {
        auto all = std::move(whole_);
        slots_.clear();
        trees_.clear();
        tree_at_.clear();
        blocks_.clear();
        tail_.reset();
        bytes_ = dead_ = 0;
        // A list rewritten whole starts a dictionary of its own: the old one's texts may be
        // mostly gone.
        dict_ = std::make_shared<Dict>();
        slots_.reserve(all->size());
        for (const auto& d : *all) slots_.push_back(reinterpret_cast<Slot>(encode(d)));
        return;
    }
    if (!trees_.empty()) {
        auto put_back = [&](size_t i) {
            unindex(i);
            slots_[i] = reinterpret_cast<Slot>(encode(*trees_[slots_[i] & ~kTreeBit]));
            reindex(i);
        };
        // Trees go back where they were checked out: a save of a few documents among years of
        // them must not look at every slot. Only a delete or an undo that moved or dropped one
        // makes the whole list looked through.
        bool in_place = true;
        for (size_t k = 0; k < tree_at_.size() && in_place; ++k)
            in_place = tree_at_[k] < slots_.size() && slots_[tree_at_[k]] == (kTreeBit | k);
        if (in_place) {
            for (uint32_t pos : tree_at_) put_back(pos);
        } else {
            for (size_t i = 0; i < slots_.size(); ++i)
                if (slots_[i] & kTreeBit) put_back(i);
        }
        trees_.clear();
        tree_at_.clear();
    }
    if (dead_ > (size_t{4} << 20) && dead_ * 2 > bytes_) drop_unused();
}

void List::drop_unused() {
    std::vector<std::shared_ptr<const Block>> old = std::move(blocks_);
    blocks_.clear();
    tail_.reset();
    bytes_ = dead_ = 0;
    size_t live = 0;
    for (Slot s : slots_) live += encoded_size(s);
    auto block = std::make_shared<Block>(std::max<size_t>(live, 1));
    for (auto& s : slots_) {
        const auto* p = reinterpret_cast<const uint8_t*>(s);
        const size_t n = static_cast<size_t>(skip(p) - p);
        uint8_t* at = block->bytes.get() + block->size;
        std::memcpy(at, p, n);
        block->size += n;
        s = reinterpret_cast<Slot>(at);
    }
    bytes_ = block->capacity;
    blocks_.push_back(std::move(block));
}

size_t List::memory() const {
    size_t n = bytes_ + slots_.capacity() * sizeof(Slot) + dict_->memory();
    for (const auto& t : trees_) n += t ? 64 : 0;
    return n;
}

// ---- the list as bytes -----------------------------------------------------------------------------

namespace {

bool read_varint_within(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
    v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const uint8_t b = *p++;
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Where the value at `p` ends, when it ends by `end` (its own bytes are not looked into).
const uint8_t* skip_within(const uint8_t* p, const uint8_t* end) {
    const uint8_t* at = p + 1;
    uint64_t n = 0;
    switch (*p) {
        case kNull:
        case kFalse:
        case kTrue: return at;
        case kInt64:
        case kUint64:
        case kWholeDouble:
        case kRef: return read_varint_within(at, end, n) ? at : nullptr;
        case kDouble: return end - p >= 9 ? p + 9 : nullptr;
        case kText: return read_varint_within(at, end, n) && n <= static_cast<uint64_t>(end - at) ? at + n : nullptr;
        case kObject:
        case kArray:
            if (end - p < 5) return nullptr;
            n = read_u32(p + 1);
            return n <= static_cast<uint64_t>(end - p - 5) ? p + 5 + n : nullptr;
        default: return nullptr;
    }
}

}  // namespace

bool List::write_image(size_t piece, const std::function<bool(std::string_view, bool)>& put) const {
    if (whole_) return false;
    std::string buf;
    buf.reserve(piece + 64 * 1024);
    for (Slot s : slots_) {
        if (s & kTreeBit) return false;
        const auto* p = reinterpret_cast<const uint8_t*>(s);
        const size_t n = static_cast<size_t>(skip(p) - p);
        if (!buf.empty() && buf.size() + n > piece) {
            if (!put(buf, false)) return false;
            buf.clear();
        }
        buf.append(reinterpret_cast<const char*>(p), n);
    }
    if (!buf.empty() && !put(buf, false)) return false;
    buf.clear();
    // The texts come last: every id the documents name was handed out before this count is read.
    const size_t texts = dict_->size();
    put_varint(buf, slots_.size());
    put_varint(buf, texts);
    for (size_t id = 0; id < texts; ++id) {
        const std::string_view t = dict_->text(id);
        put_varint(buf, t.size());
        buf.append(t);
    }
    return put(buf, true);
}

std::optional<List> List::read_image(std::vector<ImagePiece> pieces, std::string_view last) {
    const auto* p = reinterpret_cast<const uint8_t*>(last.data());
    const auto* end = p + last.size();
    uint64_t docs = 0, texts = 0;
    if (!read_varint_within(p, end, docs) || !read_varint_within(p, end, texts)) return std::nullopt;
    List out;
    for (uint64_t id = 0; id < texts; ++id) {
        uint64_t n = 0;
        if (!read_varint_within(p, end, n) || n > static_cast<uint64_t>(end - p)) return std::nullopt;
        if (out.dict_->intern({reinterpret_cast<const char*>(p), static_cast<size_t>(n)}) != id) return std::nullopt;
        p += n;
    }
    if (p != end) return std::nullopt;
    out.slots_.reserve(docs);
    for (auto& piece : pieces) {
        const uint8_t* at = piece.bytes.get();
        const uint8_t* stop = at + piece.size;
        while (at < stop) {
            const uint8_t* next = skip_within(at, stop);
            if (!next || out.slots_.size() == docs) return std::nullopt;
            out.slots_.push_back(reinterpret_cast<Slot>(at));
            at = next;
        }
        out.bytes_ += piece.size;
        out.blocks_.push_back(std::make_shared<Block>(std::move(piece.bytes), piece.size));
    }
    if (out.slots_.size() != docs) return std::nullopt;
    return out;
}

// ---- building from text ---------------------------------------------------------------------------

struct Builder::Piece {
    std::shared_ptr<List::Block> block;
    std::vector<List::Slot> slots;
};

Builder::Builder(size_t max_depth) : max_depth_(max_depth), dict_(std::make_shared<Dict>()), lock_(new std::mutex) {}
Builder::~Builder() = default;

bool Builder::add(size_t index, std::string_view text) {
    // The documents are parsed into a tree that lives only while this piece is encoded, in a
    // buffer the thread keeps from piece to piece: the allocator never sees the tree (memory it
    // lends to many threads at once it mostly keeps, scattered, once they are gone).
    constexpr size_t kArena = size_t{24} << 20;
    thread_local std::unique_ptr<unsigned char[]> t_arena(new unsigned char[kArena]);
    thread_local std::string t_bytes;
    thread_local std::vector<size_t> t_offsets;
    js::monotonic_resource arena(t_arena.get(), kArena);
    js::parse_options options;
    options.max_depth = max_depth_;
    StreamParser parser(options);
    parser.reset(&arena);
    boost::system::error_code ec;
    parser.write("[", 1, ec);
    if (!ec) parser.write(text.data(), text.size(), ec);
    if (!ec) parser.write("]", 1, ec);
    if (!ec) parser.finish(ec);
    if (ec) return false;
    const js::value parsed = parser.release();
    const auto& docs = parsed.get_array();
    // The thread's encoder for this dictionary, kept from piece to piece: its cache spares the
    // dictionary's lock for every text it has met before.
    Encoder& encoder = encoder_for(dict_);
    std::string& bytes = t_bytes;
    bytes.clear();
    std::vector<size_t>& offsets = t_offsets;
    offsets.clear();
    for (const auto& d : docs) {
        offsets.push_back(bytes.size());
        encoder.value(bytes, d);
    }
    auto piece = std::make_unique<Piece>();
    piece->block = std::make_shared<List::Block>(std::max<size_t>(bytes.size(), 1));
    std::memcpy(piece->block->bytes.get(), bytes.data(), bytes.size());
    piece->block->size = bytes.size();
    piece->slots.reserve(offsets.size());
    for (size_t at : offsets) piece->slots.push_back(reinterpret_cast<List::Slot>(piece->block->bytes.get() + at));
    std::lock_guard lock(*lock_);
    if (pieces_.size() <= index) pieces_.resize(index + 1);
    pieces_[index] = std::move(piece);
    return true;
}

Result<List> Builder::finish() {
    List out;
    out.dict_ = dict_;
    size_t n = 0;
    for (const auto& piece : pieces_) {
        if (!piece) return fail(std::string("a piece of the collection is missing"));
        n += piece->slots.size();
    }
    out.slots_.reserve(n);
    for (auto& piece : pieces_) {
        out.slots_.insert(out.slots_.end(), piece->slots.begin(), piece->slots.end());
        out.bytes_ += piece->block->capacity;
        out.blocks_.push_back(std::move(piece->block));
    }
    pieces_.clear();
    return out;
}

}  // namespace json::doc
