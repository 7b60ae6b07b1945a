#pragma once
// Small text helpers shared by every layer.
#include <span>
#include <string>
#include <string_view>

namespace text {

// Removes Unicode White_Space characters (not only ASCII blanks) from both ends.
std::string_view trim(std::string_view s);
std::string trim_copy(std::string_view s);

bool is_valid_utf8(std::string_view s);
// Replaces every ill-formed UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view s);

// Decodes one UTF-8 code point at `i`; returns its length, 0 when ill-formed.
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp);

bool is_white_space(char32_t cp);

// Appends the two lower-case hexadecimal digits of each byte, the high one first.
void append_hex(std::string& out, std::span<const unsigned char> bytes);
// The bytes as lower-case hexadecimal text, two digits each.
std::string to_hex(std::span<const unsigned char> bytes);

// The value of one hexadecimal digit (either case), -1 for any other character.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Full Unicode case mappings (not locale-specific): a character may become several,
// as a sharp s upper-cases to "SS". Ill-formed UTF-8 becomes U+FFFD first.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// Only the letters a to z become A to Z; every other byte stays (codes, not prose).
std::string ascii_upper(std::string_view s);

}  // namespace text
