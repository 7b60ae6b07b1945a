#pragma once
// Documents as the store holds them in memory (db/store.hpp). A collection is a List: its documents in a
// compact binary form of the store's own (each key and each repeated text kept once per
// collection, numbers and literals typed), read in place through Value, Object and Array,
// which answer what a Boost.JSON value would (kinds, texts, numbers, keys in their order)
// without building it. json() builds the Boost.JSON value of a document, for the documents a
// command returns or changes; a document being changed is held as a Boost.JSON value until
// its transaction ends, and reads of it see that value.
//
// Byte for byte, a document read back is what was stored: every kind Boost.JSON tells apart
// (int64, uint64, double, the texts as they are, keys in their order, repeated keys) is kept.
//
// A List shared as a snapshot is never changed (the store copies it first); the texts of a
// collection are shared by its copies and only ever added to, so values read from one stay
// valid as long as the List (or any copy of it) lives.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/result.hpp"

namespace json::doc {

namespace js = boost::json;

class Dict;
class Object;
class Array;
class List;

// A value inside a stored document, read in place. Cheap to copy; valid while its List lives.
class Value {
public:
    Value() = default;  // null
    // A Boost.JSON value read through the same interface, for helpers written once for both.
    static Value of(const js::value& v) { return Value(&v); }

    js::kind kind() const;
    bool is_null() const { return kind() == js::kind::null; }
    bool is_bool() const { return kind() == js::kind::bool_; }
    bool is_int64() const { return kind() == js::kind::int64; }
    bool is_uint64() const { return kind() == js::kind::uint64; }
    bool is_double() const { return kind() == js::kind::double_; }
    bool is_number() const;
    bool is_string() const { return kind() == js::kind::string; }
    bool is_array() const { return kind() == js::kind::array; }
    bool is_object() const { return kind() == js::kind::object; }
    bool is_primitive() const { return !is_array() && !is_object(); }

    // The value of that kind; the kind must be right.
    bool get_bool() const;
    int64_t get_int64() const;
    uint64_t get_uint64() const;
    double get_double() const;
    std::string_view get_string() const;
    Object get_object() const;
    Array get_array() const;

    // The value when it is of that kind.
    std::optional<std::string_view> if_string() const;
    std::optional<Object> if_object() const;
    std::optional<Array> if_array() const;
    std::optional<bool> if_bool() const;

    // A number as T, as Boost.JSON's to_number converts it (throws when it is no number or
    // does not fit).
    template <class T>
    T to_number() const;

    // The Boost.JSON value; also wherever a js::value is asked for.
    js::value json() const;
    explicit operator js::value() const { return json(); }

    // A text equal to `s`.
    bool operator==(std::string_view s) const { return is_string() && get_string() == s; }
    bool operator==(const char* s) const { return *this == std::string_view(s); }

private:
    friend class Object;
    friend class Array;
    friend class List;
    friend struct Reader;
    Value(const uint8_t* p, const Dict* dict) : p_(p), dict_(dict) {}
    explicit Value(const js::value* tree) : tree_(tree) {}
    const uint8_t* p_ = nullptr;  // the compact form, at its tag
    const Dict* dict_ = nullptr;
    const js::value* tree_ = nullptr;  // or a Boost.JSON value
};

// The Boost.JSON value of either kind, for code written once for both.
inline const js::value& json_of(const js::value& v) { return v; }
inline js::value json_of(const Value& v) { return v.json(); }

// One key of an object with its value, as Boost.JSON's key_value_pair names them.
class Member {
public:
    std::string_view key() const { return key_; }
    Value value() const { return value_; }

private:
    friend class Object;
    Member(std::string_view key, Value value) : key_(key), value_(value) {}
    std::string_view key_;
    Value value_;
};

// An object inside a stored document, read in place.
class Object {
public:
    static Object of(const js::object& o) { return Object(&o); }
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Member;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Member;
        Member operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return p_ == o.p_ && tree_ == o.tree_; }

    private:
        friend class Object;
        const uint8_t* p_ = nullptr;
        const Dict* dict_ = nullptr;
        const js::key_value_pair* tree_ = nullptr;
    };

    iterator begin() const;
    iterator end() const;
    size_t size() const;
    bool empty() const { return begin() == end(); }
    // The value of the first member with this key (Boost.JSON keeps only the last of repeated
    // keys when it parses, so there is never a second).
    std::optional<Value> if_contains(std::string_view key) const;
    bool contains(std::string_view key) const { return if_contains(key).has_value(); }
    // The value of `key`; throws std::out_of_range when there is none.
    Value at(std::string_view key) const;
    // The Boost.JSON object; also wherever a js::object is asked for.
    js::object json() const;
    explicit operator js::object() const { return json(); }

private:
    friend class Value;
    Object(const uint8_t* body, const uint8_t* end, const Dict* dict) : p_(body), end_(end), dict_(dict) {}
    explicit Object(const js::object* tree) : tree_(tree) {}
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
    const Dict* dict_ = nullptr;
    const js::object* tree_ = nullptr;
};

// An array inside a stored document, read in place.
class Array {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Value;
        Value operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return p_ == o.p_ && tree_ == o.tree_; }

    private:
        friend class Array;
        const uint8_t* p_ = nullptr;
        const Dict* dict_ = nullptr;
        const js::value* tree_ = nullptr;
    };

    iterator begin() const;
    iterator end() const;
    size_t size() const;
    bool empty() const { return begin() == end(); }
    // The element at `i`; throws std::out_of_range past the end.
    Value at(size_t i) const;
    Value operator[](size_t i) const { return at(i); }
    js::array json() const;
    explicit operator js::array() const { return json(); }

private:
    friend class Value;
    Array(const uint8_t* body, const uint8_t* end, const Dict* dict) : p_(body), end_(end), dict_(dict) {}
    explicit Array(const js::array* tree) : tree_(tree) {}
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
    const Dict* dict_ = nullptr;
    const js::array* tree_ = nullptr;
};

// How a folded index reads a document (List::where with a fold): from the text of the
// document's member (a text only, never an ObjectId's), the text `fold` gives, as a view of
// `text` or of `scratch`; none leaves the document out. The function is the index's name, so a
// fold is one plain function, the same each time.
using Fold = std::optional<std::string_view> (*)(std::string_view text, std::string& scratch);
// The fold that keeps each text as it is: the member's texts alone, without the ObjectIds the
// plain index also reads (figures counted from the index: a status, a date). It reads the plain
// index, leaving out what that found by ObjectIds, so it costs no index of its own.
std::optional<std::string_view> as_text(std::string_view text, std::string& scratch);

// The documents of one collection, in order.
class List {
public:
    List();
    // Encodes the documents of `docs`.
    explicit List(const js::array& docs);
    List(const List& other);
    List& operator=(const List& other);
    List(List&&) noexcept;
    List& operator=(List&&) noexcept;
    ~List();

    size_t size() const;
    bool empty() const { return size() == 0; }
    Value operator[](size_t i) const;
    Value at(size_t i) const;  // throws std::out_of_range past the end
    Value back() const { return (*this)[size() - 1]; }

    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Value;
        iterator() = default;
        Value operator*() const { return (*list_)[i_]; }
        Value operator[](difference_type n) const { return (*list_)[i_ + static_cast<size_t>(n)]; }
        iterator& operator++() { ++i_; return *this; }
        iterator operator++(int) { auto old = *this; ++i_; return old; }
        iterator& operator--() { --i_; return *this; }
        iterator operator--(int) { auto old = *this; --i_; return old; }
        iterator& operator+=(difference_type n) { i_ += static_cast<size_t>(n); return *this; }
        iterator& operator-=(difference_type n) { i_ -= static_cast<size_t>(n); return *this; }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        auto operator<=>(const iterator& o) const { return i_ <=> o.i_; }
        bool operator==(const iterator& o) const { return i_ == o.i_; }
        // The position in the list.
        size_t index() const { return i_; }

    private:
        friend class List;
        iterator(const List* list, size_t i) : list_(list), i_(i) {}
        const List* list_ = nullptr;
        size_t i_ = 0;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }
    std::reverse_iterator<iterator> rbegin() const { return std::reverse_iterator<iterator>(end()); }
    std::reverse_iterator<iterator> rend() const { return std::reverse_iterator<iterator>(begin()); }

    // The whole list as Boost.JSON values (exports, whole-collection commands).
    js::array json() const;

    // The positions, ascending, of the documents whose top-level `key` is the text `value`, or an
    // object whose "$oid" is that text: what a scan comparing that key would find, without the
    // scan. The key's index is built on first use and kept up to date with the list.
    std::vector<size_t> where(std::string_view key, std::string_view value) const;
    // How many documents where() gives, without listing them.
    size_t count_where(std::string_view key, std::string_view value) const;
    // Each text the key holds (as where() reads it) with how many documents hold it, in no order.
    std::vector<std::pair<std::string, size_t>> values_of(std::string_view key) const;
    // The same three over the texts `fold` gives of the key's texts (a time's day, a number
    // upper-cased): the documents whose member is a text that folds to `value`. Each fold's
    // index is built on first use and kept up to date with the list, as the key's own.
    std::vector<size_t> where(std::string_view key, std::string_view value, Fold fold) const;
    size_t count_where(std::string_view key, std::string_view value, Fold fold) const;
    std::vector<std::pair<std::string, size_t>> values_of(std::string_view key, Fold fold) const;
    // The JSON text of the document at `i`, appended (what json::append writes for it).
    void append_text(std::string& out, size_t i) const;

    // ---- changes (the store's; readers never change a List) ----------------------------------
    // A slot is a document's place in the list, as an opaque number: what undoing a change
    // puts back.
    using Slot = uint64_t;
    void push_back(const js::value& v);
    // Replaces the document at `i`; gives what was there.
    Slot set(size_t i, const js::value& v);
    // The document at `i` as a Boost.JSON value to change in place until seal(); gives what
    // was there before (the same slot when it was already held so).
    js::value& checkout(size_t i, Slot* before = nullptr);
    Slot slot(size_t i) const { return slots_[i]; }
    // The document a slot holds.
    Value of(Slot s) const;
    void put_slot(size_t i, Slot s);
    void insert_slot(size_t i, Slot s);
    // Puts slots back at the positions (ascending, as they were before erase_many).
    void insert_slots(const std::vector<size_t>& positions, const std::vector<Slot>& slots);
    Slot erase(size_t i);
    // Removes the positions (ascending); gives what was at each.
    std::vector<Slot> erase_many(const std::vector<size_t>& positions);
    void pop_back();
    // The whole list as Boost.JSON values to change in any way until seal().
    js::array& whole();
    bool is_whole() const { return whole_ != nullptr; }
    // Back to the compact form: documents held as Boost.JSON values are encoded, and the space
    // of documents no longer in the list is given back once it is a large share.
    void seal();
    // Whether seal() has anything to do.
    bool needs_seal() const;

    // The memory the list holds (its bytes, its texts, its tables), for benchmarks and tests.
    size_t memory() const;

    // ---- the list as bytes, for a file of the store's own that reads back without parsing ------
    // Hands the list to `put` piece by piece: its documents' bytes, whole documents of about
    // `piece` bytes at a time (`last` false), then one piece with the count of documents and the
    // texts of the dictionary they name (`last` true). False when a document is held as a
    // Boost.JSON value (the list is being changed) or `put` gave false.
    bool write_image(size_t piece, const std::function<bool(std::string_view bytes, bool last)>& put) const;
    // The list write_image gave, made again from its pieces: the documents' pieces, whose memory
    // it takes over as they are, and the last one. None when they do not hold whole documents,
    // or not as many as the last piece says.
    struct ImagePiece {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };
    static std::optional<List> read_image(std::vector<ImagePiece> pieces, std::string_view last);

private:
    friend class Builder;
    friend struct Reader;
    struct Block;
    struct Index;
    struct Indexes;
    const uint8_t* encode(const js::value& v);
    void drop_unused();
    Indexes* own_indexes();
    // The index of the key's texts as `fold` gives them (none: the plain index, which also reads
    // ObjectIds), built when first asked for (the indexes' lock held).
    const Index& index_of(std::string_view key, Fold fold) const;
    static std::optional<Value> member_at(const uint8_t* p, uint64_t key, const Dict* dict);
    void forget_indexes();
    void unindex(size_t i);
    void reindex(size_t i);
    std::shared_ptr<Dict> dict_;
    std::vector<std::shared_ptr<const Block>> blocks_;
    std::shared_ptr<Block> tail_;  // where this list encodes its changes; never shared with a copy
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<js::value>> trees_;  // documents held as Boost.JSON values
    std::vector<uint32_t> tree_at_;                  // where each tree was checked out
    std::unique_ptr<js::array> whole_;             // the whole list so, after whole()
    std::shared_ptr<Indexes> indexes_;             // built as asked for; a copy copies them
    size_t dead_ = 0;                              // bytes of documents no longer in the list
    size_t bytes_ = 0;                             // bytes in the blocks
};

// Builds a List from the text of a JSON array on several threads: each thread hands the text
// of whole documents (a piece of the array) to add(), in any order of pieces, naming the
// piece's place; finish() puts the pieces in order. Parsing is json/reader.hpp's, to the same
// depth limit, so a piece gives exactly the values a whole parse of the text would.
class Builder {
public:
    explicit Builder(size_t max_depth);
    ~Builder();
    // Parses `text` (documents separated by commas, no brackets) as piece `index`; false when
    // it does not parse as that (nothing of it is kept then).
    bool add(size_t index, std::string_view text);
    // The list of every piece added, in index order; pieces must be 0..n-1 without a gap.
    Result<List> finish();

private:
    struct Piece;
    size_t max_depth_;
    std::shared_ptr<Dict> dict_;
    std::vector<std::unique_ptr<Piece>> pieces_;
    std::unique_ptr<std::mutex> lock_;
};

}  // namespace json::doc
