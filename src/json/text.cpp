/*
 * Trims, checks and repairs UTF-8 text and writes bytes as hexadecimal. The UTF-8 functions rest
 * on decode_utf8, whose length of 0 marks ill-formed input: trimming stops there, the check fails
 * and the repair puts in a replacement character.
 */
#include "json/text.hpp"

#include <cstdint>
#include <cstring>

namespace text {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Needs i < s.size(). The lead byte gives the length and the first bits, and each following byte
// adds six more: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, length 3. `cp` means nothing when 0 is
// returned.
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects values written longer than needed (C0 80 for 0), those above the Unicode range, and
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::string_view trim(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        char32_t cp;
        size_t n = decode_utf8(s, start, cp);
        if (n == 0 || !is_white_space(cp)) break;
        start += n;
    }
    size_t end = s.size();
    while (end > start) {
        // Step back to the first byte of the last code point.
        size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
        char32_t cp;
        size_t n = decode_utf8(s, b, cp);
        // The code point must end exactly at `end`. For C3 A9 A9 the step back reaches C3, which
        // decodes to two bytes and not three, so the stray byte stops the trimming.
        if (n == 0 || b + n != end || !is_white_space(cp)) break;
        end = b;
    }
    return s.substr(start, end - start);
}

std::string trim_copy(std::string_view s) { return std::string(trim(s)); }

void append_hex(std::string& out, std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
}

std::string to_hex(std::span<const unsigned char> bytes) {
    std::string out;
    out.reserve(2 * bytes.size());
    append_hex(out, bytes);
    return out;
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Runs of ASCII, the bulk of stored files, are skipped eight bytes at a time.
        if (i + 8 <= s.size()) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            // A set top bit in any of the eight bytes means non-ASCII, whatever the byte order.
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        char32_t cp;
        size_t n = decode_utf8(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = decode_utf8(s, i, cp);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            // Moves on by one byte only, so a valid character right after a bad byte is kept; a
            // cut-off E2 82 gives two replacements.
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace text
