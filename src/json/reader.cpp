/*
 * Turns JSON text into Boost.JSON values, working out doubles again from their own text where the
 * parser's result may be slightly off. Boost's basic_parser reads the text and calls Handler,
 * which stacks up values until one complete value is left. The one-shot parse and StreamParser
 * share this handler. Either way the value stack is reset with the result's storage before any
 * text is written, and the value is released only after the parser has seen the end of the text.
 */
#include "json/reader.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace json {

namespace {

namespace js = boost::json;
using ec_t = boost::system::error_code;

// The correctly rounded double of a JSON number's text. Out of range, the parser's own value
// tells which way: infinity for a number too large, zero for one too small.
double exact(double approx, std::string_view text) {
    // Up to 15 digits without an exponent the parser's value is already exact: the digits make a
    // whole number a double holds, divided once by a power of ten a double holds.
    if (text.size() <= 16) {
        // Leading zeros count as digits too, which at worst sends a short number down the slower
        // path. Sixteen characters leave room for 15 digits and a point.
        size_t digits = 0;
        bool exponent = false;
        for (char c : text) {
            digits += c >= '0' && c <= '9';
            exponent |= c == 'e' || c == 'E';
        }
        if (digits <= 15 && !exponent) return approx;
    }
    double v = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up. A number out of range reports an error instead and falls
    // through: 1e400 gives infinity, and -1e-400 gives -0.0 because the sign is copied.
    if (err == std::errc() && end == text.data() + text.size()) return v;
    const double magnitude = std::fabs(approx) >= 1 ? std::numeric_limits<double>::infinity() : 0.0;
    return std::copysign(magnitude, approx);
}

// Builds values on a value stack as Boost.JSON's own parser does; only doubles differ.
struct Handler {
    // basic_parser takes its size limits from these four constants and reports an error when a
    // text exceeds one.
    static constexpr size_t max_object_size = js::object::max_size();
    static constexpr size_t max_array_size = js::array::max_size();
    static constexpr size_t max_key_size = js::string::max_size();
    static constexpr size_t max_string_size = js::string::max_size();

    js::value_stack st;
    std::string split;  // the start of a number whose text came in an earlier part

    template <class... Args>
    explicit Handler(Args&&... args) : st(std::forward<Args>(args)...) {}

    bool on_document_begin(ec_t&) { return true; }
    bool on_document_end(ec_t&) { return true; }
    bool on_object_begin(ec_t&) { return true; }
    // Replaces the top n keys and values with one object. For {"a":1} the stack receives the key,
    // then 1, and push_object(1) folds them together; on_array_end does the same with n elements.
    bool on_object_end(size_t n, ec_t&) {
        st.push_object(n);
        return true;
    }
    bool on_array_begin(ec_t&) { return true; }
    bool on_array_end(size_t n, ec_t&) {
        st.push_array(n);
        return true;
    }
    // Pieces of a long or divided key wait on the stack until push_key adds the last one; strings
    // work the same way.
    bool on_key_part(js::string_view s, size_t, ec_t&) {
        st.push_chars(s);
        return true;
    }
    bool on_key(js::string_view s, size_t, ec_t&) {
        st.push_key(s);
        return true;
    }
    bool on_string_part(js::string_view s, size_t, ec_t&) {
        st.push_chars(s);
        return true;
    }
    bool on_string(js::string_view s, size_t, ec_t&) {
        st.push_string(s);
        return true;
    }
    bool on_number_part(js::string_view s, ec_t&) {
        split.append(s.data(), s.size());
        return true;
    }
    bool on_int64(int64_t i, js::string_view, ec_t&) {
        // The parser has already worked out the integer, so collected text is dropped. Left
        // behind, a "12" from here would make a later 0.5 read as 120.5.
        split.clear();
        st.push_int64(i);
        return true;
    }
    bool on_uint64(uint64_t u, js::string_view, ec_t&) {
        split.clear();
        st.push_uint64(u);
        return true;
    }
    bool on_double(double d, js::string_view s, ec_t&) {
        if (split.empty()) {
            st.push_double(exact(d, {s.data(), s.size()}));
        } else {
            // `s` holds only the last part of the number, so it is joined to the earlier ones
            // before the exact reading.
            split.append(s.data(), s.size());
            st.push_double(exact(d, split));
            split.clear();
        }
        return true;
    }
    bool on_bool(bool b, ec_t&) {
        st.push_bool(b);
        return true;
    }
    bool on_null(ec_t&) {
        st.push_null();
        return true;
    }
    bool on_comment_part(js::string_view, ec_t&) { return true; }
    bool on_comment(js::string_view, ec_t&) { return true; }
};

using Parser = js::basic_parser<Handler>;

}  // namespace

js::value parse(std::string_view text, ec_t& ec, js::storage_ptr sp, const js::parse_options& options) {
    // Working memory for the value stack, declared before the parser so that it outlives it. The
    // result itself takes its memory from `sp`.
    unsigned char temp[BOOST_JSON_STACK_BUFFER_SIZE];
    Parser p(options, js::storage_ptr(), temp, sizeof temp);
    p.handler().st.reset(std::move(sp));
    // The false says that no more text follows, so an incomplete value is an error here.
    const size_t n = p.write_some(false, text.data(), text.size(), ec);
    if (!ec && n < text.size()) {
        ec = js::error::extra_data;
    }
    // The text "null" gives this same value, so callers must look at `ec` to tell failure from
    // success.
    if (ec) return nullptr;
    return p.handler().st.release();
}

js::value parse(std::string_view text, const js::parse_options& options) {
    ec_t ec;
    js::value v = parse(text, ec, {}, options);
    if (ec) boost::throw_exception(boost::system::system_error(ec));
    return v;
}

struct StreamParser::Impl {
    explicit Impl(const js::parse_options& options) : p(options) {}
    Parser p;
};

StreamParser::StreamParser(const js::parse_options& options) : impl_(std::make_unique<Impl>(options)) { reset(); }
// Defined here because unique_ptr can destroy Impl only where its type is complete.
StreamParser::~StreamParser() = default;

void StreamParser::reset(js::storage_ptr sp) {
    // Parser state, collected number text and value stack are cleared together; anything left from
    // an abandoned value would leak into the next one.
    impl_->p.reset();
    impl_->p.handler().split.clear();
    impl_->p.handler().st.reset(std::move(sp));
}

size_t StreamParser::write(const char* data, size_t size, ec_t& ec) {
    const size_t n = impl_->p.write_some(true, data, size, ec);
    if (!ec && n < size) {
        ec = js::error::extra_data;
        // Records the error in the parser, so that later writes and finish fail as well.
        impl_->p.fail(ec);
    }
    return n;
}

// An empty last part marks the end. A number at the top level needs this: after "12" the next part
// could still bring more digits.
void StreamParser::finish(ec_t& ec) { impl_->p.write_some(false, nullptr, 0, ec); }

js::value StreamParser::release() {
    // Finishes the value if the caller has not, and throws when it is incomplete.
    if (!impl_->p.done()) {
        ec_t ec;
        finish(ec);
        if (ec) boost::throw_exception(boost::system::system_error(ec));
    }
    return impl_->p.handler().st.release();
}

}  // namespace json
