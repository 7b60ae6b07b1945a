#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "json/text.hpp"

namespace json {
namespace {

void append_string(std::string& out, std::string_view s) {
    out.push_back('"');
    size_t run = 0;  // start of the pending run of bytes that need no escape
    for (size_t i = 0; i < s.size(); ++i) {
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
                if (c >= 0x20) continue;
        }
        out.append(s.data() + run, i - run);
        run = i + 1;
        if (esc) {
            out.append(esc);
        } else {
            out.append("\\u00");
            text::append_hex(out, {&c, 1});
        }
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
    const int kk = exp10 + 1;  // position of the decimal point relative to the digits
    if (negative) out.push_back('-');
    if (k <= kk && kk <= 16) {
        out.append(digits);
        out.append(static_cast<size_t>(kk - k), '0');
        out.append(".0");
    } else if (0 < kk && kk <= 16) {
        out.append(digits, 0, static_cast<size_t>(kk));
        out.push_back('.');
        out.append(digits, static_cast<size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        out.append("0.");
        out.append(static_cast<size_t>(-kk), '0');
        out.append(digits);
    } else {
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
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, static_cast<size_t>(res.ptr - buf));
}

void write(std::string& out, const boost::json::value& v, int indent, int depth) {
    auto newline = [&](int d) {
        out.push_back('\n');
        out.append(static_cast<size_t>(indent * d), ' ');
    };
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

void append(std::string& out, const boost::json::array& a) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : a) {
        if (!first) out.push_back(',');
        first = false;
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
