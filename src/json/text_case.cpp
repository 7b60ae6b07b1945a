// Case mappings through ICU, kept apart from the byte-level helpers.
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <optional>
#include <vector>

#include "json/text.hpp"

namespace text {

namespace {

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Plain ASCII maps letter for letter under the full mappings too: no round trip through ICU.
std::optional<std::string> ascii_case(std::string_view s, bool lower) {
    std::string out(s);
    for (auto& c : out) {
        // One non-ASCII byte abandons the attempt, and map_case then starts again from the
        // original text.
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string map_case(std::string_view s, CaseMap map) {
    if (s.empty()) return {};
    // The function passed in also tells the direction: anything but u_strToLower counts as
    // upper-casing.
    if (auto ascii = ascii_case(s, map == u_strToLower)) return std::move(*ascii);
    const std::string in = utf8_lossy(s);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n16 = 0;
    // ICU is called twice for each step, first without a buffer to learn the length, then to
    // write. The first call leaves an overflow error in `err`, and ICU functions do nothing when
    // handed a failure, hence the reset before each call.
    u_strFromUTF8(nullptr, 0, &n16, in.data(), static_cast<int32_t>(in.size()), &err);
    std::vector<UChar> wide(static_cast<size_t>(n16) + 1);
    err = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &n16, in.data(), static_cast<int32_t>(in.size()),
                  &err);
    // When ICU fails the text comes back unmapped, but with ill-formed bytes already replaced.
    if (U_FAILURE(err)) return in;
    // The root locale ("") gives the language-independent full mapping.
    err = U_ZERO_ERROR;
    // The length is measured again because mapping can change it: one sharp s becomes two letters.
    int32_t mapped_len = map(nullptr, 0, wide.data(), n16, "", &err);
    std::vector<UChar> mapped(static_cast<size_t>(mapped_len) + 1);
    err = U_ZERO_ERROR;
    map(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(), n16, "", &err);
    if (U_FAILURE(err)) return in;
    int32_t n8 = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &n8, mapped.data(), mapped_len, &err);
    // Sized without room for a closing NUL, which ICU reports as a warning and not as a failure.
    std::string out(static_cast<size_t>(n8), '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), n8, &n8, mapped.data(), mapped_len, &err);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return in;
    return out;
}

}  // namespace

std::string to_lower(std::string_view s) { return map_case(s, u_strToLower); }
std::string to_upper(std::string_view s) { return map_case(s, u_strToUpper); }

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    // Bytes of multi-byte characters lie outside a to z, so UTF-8 text keeps its length and stays
    // well formed.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace text
