/*
 * Produces JSON text by one recursive walk over a value, appending to a string the caller owns and
 * clearing nothing already in it. The public functions differ in the indent and starting depth
 * they hand to write(), which picks a form by kind and calls itself for elements and members.
 * Strings and object keys go through append_string, doubles through append_double, so escaping and
 * number layout are the same in compact and indented text. No state is kept between calls.
 */
#include "json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "json/doc.hpp"
#include "json/text.hpp"

namespace json {
namespace {

// Whether none of the 8 bytes of `w` needs an escape: no '"', no '\\', none below 0x20.
bool plain_word(uint64_t w) {
    // Tests the bytes in parallel: subtracting 0x20 from a byte below it borrows and sets its high
    // bit, so 0x1F gives 0xFF while 0x20 gives 0. The `~w` term drops bytes that had the high bit
    // already, so UTF-8 bytes from 0x80 up count as plain. A borrow can mark a neighbour wrongly,
    // but only next to a real hit, so the comparison with zero stays exact.
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    // XOR with a repeated character turns its matches into zero bytes, which this then finds.
    auto has_zero = [](uint64_t x) { return (x - ones) & ~x & highs; };
    return (((w - ones * 0x20) & ~w & highs) | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) == 0;
}

// Copies unescaped stretches whole and breaks them only at a byte that needs an escape. The
// reserve takes at least twice the old capacity, so many long strings appended in turn do not
// reallocate each time. For 160000 bytes into an empty string, `need` is 160000 + 10000 + 64 =
// 170064.
void append_string(std::string& out, std::string_view s) {
    // A long text (a file's text in Base64) is copied once, with room for the few bytes after it.
    if (const size_t need = out.size() + s.size() + s.size() / 16 + 64; s.size() > (size_t{1} << 16) && need > out.capacity())
        out.reserve(std::max(need, 2 * out.capacity()));
    out.push_back('"');
    size_t run = 0;  // start of the pending run of bytes that need no escape
    for (size_t i = 0; i < s.size();) {
        // Eight bytes at a time through the plain stretches.
        for (uint64_t w; i + 8 <= s.size() && (std::memcpy(&w, s.data() + i, 8), plain_word(w));) i += 8;
        // The word loop can stop exactly at the end, where s[i] would be out of range.
        if (i == s.size()) break;
        // Where plain char is signed, bytes from 0x80 up would be negative, compare below 0x20 and
        // be escaped.
        unsigned char c = static_cast<unsigned char>(s[i]);
        const char* esc = nullptr;
        switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            case '\t': esc = "\\t"; break;
            case '\b': esc = "\\b"; break;
            case '\f': esc = "\\f"; break;
            default:
                if (c >= 0x20) {
                    ++i;
                    continue;
                }
        }
        // For a"b the quote at i = 1 flushes `a`, its escape is written, and `run` becomes 2, so
        // the append after the loop adds `b`.
        out.append(s.data() + run, i - run);
        run = i + 1;
        if (esc) {
            out.append(esc);
        } else {
            out.append("\\u00");
            text::append_hex(out, {&c, 1});
        }
        ++i;
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void append_double(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    // Shortest digits from to_chars in scientific form, then laid out so that
    // integral values keep ".0" and very large or small ones use an exponent.
    char buf[64];
    // The longest result, sign, 17 digits, point and three-digit exponent, is far below 64
    // characters, so the error code is not consulted.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    size_t epos = sci.find('e');
    std::string_view mant = sci.substr(0, epos);
    int exp10 = 0;
    // from_chars accepts a minus sign but no plus, so the plus is stepped over: "e+01" reads as 1,
    // "e-07" as -7.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    std::string digits;
    for (char ch : mant)
        if (ch != '.') digits.push_back(ch);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits == "0") {
        out.append(negative ? "-0.0" : "0.0");
        return;
    }
    const int k = static_cast<int>(digits.size());
    // For 12.5 the scientific form is 1.25e+01, so the digits are 125, exp10 is 1 and kk is 2: the
    // point goes after the second digit.
    const int kk = exp10 + 1;  // position of the decimal point relative to the digits
    if (negative) out.push_back('-');
    // 100 has digits "1" and kk = 3, giving "1", "00", ".0". The limit of 16 sends 1e16, with kk =
    // 17, to the exponent form.
    if (k <= kk && kk <= 16) {
        out.append(digits);
        out.append(static_cast<size_t>(kk - k), '0');
        out.append(".0");
    } else if (0 < kk && kk <= 16) {
        out.append(digits, 0, static_cast<size_t>(kk));
        out.push_back('.');
        out.append(digits, static_cast<size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        // 0.00012 has digits "12" and kk = -3, so three zeros follow the point. 1e-5 is still
        // written this way; 1e-6 is not.
        out.append("0.");
        out.append(static_cast<size_t>(-kk), '0');
        out.append(digits);
    } else {
        // A single digit gets no point, and the exponent has neither plus nor padding: "1e16",
        // "1.5e-7".
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        char eb[16];
        auto er = std::to_chars(eb, eb + sizeof eb, kk - 1);
        out.append(eb, static_cast<size_t>(er.ptr - eb));
    }
}

template <class Int>
void append_int(std::string& out, Int i) {
    // The longest 64-bit integer text is 20 characters, so 24 suffice.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, static_cast<size_t>(res.ptr - buf));
}

// A Boost.JSON value, or a stored value read in place (json/doc.hpp): both are written by this
// one function, so that a document gives the same text whichever form holds it.
template <class V>
void write(std::string& out, const V& v, int indent, int depth) {
    auto newline = [&](int d) {
        out.push_back('\n');
        out.append(static_cast<size_t>(indent * d), ' ');
    };
    // Both value types must offer the same kind() values, getters and iteration, since this body
    // is compiled for each. Nesting costs one call level per container.
    switch (v.kind()) {
        case boost::json::kind::null: out.append("null"); break;
        case boost::json::kind::bool_: out.append(v.get_bool() ? "true" : "false"); break;
        case boost::json::kind::int64: append_int(out, v.get_int64()); break;
        case boost::json::kind::uint64: append_int(out, v.get_uint64()); break;
        case boost::json::kind::double_: append_double(out, v.get_double()); break;
        case boost::json::kind::string: append_string(out, v.get_string()); break;
        case boost::json::kind::array: {
            const auto& a = v.get_array();
            out.push_back('[');
            bool first = true;
            for (const auto& e : a) {
                if (!first) out.push_back(',');
                first = false;
                if (indent) newline(depth + 1);
                write(out, e, indent, depth + 1);
            }
            // The closing bracket returns to the container's own depth; an empty container stays
            // on one line as [].
            if (indent && !a.empty()) newline(depth);
            out.push_back(']');
            break;
        }
        case boost::json::kind::object: {
            const auto& o = v.get_object();
            out.push_back('{');
            bool first = true;
            for (const auto& kv : o) {
                if (!first) out.push_back(',');
                first = false;
                if (indent) newline(depth + 1);
                append_string(out, kv.key());
                out.push_back(':');
                if (indent) out.push_back(' ');
                write(out, kv.value(), indent, depth + 1);
            }
            if (indent && !o.empty()) newline(depth);
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::string to_string(const boost::json::value& v) {
    std::string out;
    write(out, v, 0, 0);
    return out;
}

std::string to_pretty_string(const boost::json::value& v) {
    std::string out;
    write(out, v, 2, 0);
    return out;
}

void append(std::string& out, const boost::json::value& v) { write(out, v, 0, 0); }

void append(std::string& out, const doc::Value& v) { write(out, v, 0, 0); }

void append_pretty(std::string& out, const boost::json::value& v, int depth) { write(out, v, 2, depth); }

void append_pretty(std::string& out, const doc::Value& v, int depth) { write(out, v, 2, depth); }

void append(std::string& out, const boost::json::array& a) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : a) {
        if (!first) out.push_back(',');
        first = false;
        // With indent 0 the depth has no effect on the text.
        write(out, e, 0, 1);
    }
    out.push_back(']');
}

std::string format_double(double d) {
    std::string out;
    append_double(out, d);
    return out;
}

}  // namespace json
