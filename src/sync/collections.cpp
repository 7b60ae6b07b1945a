/*
 * Joins a trimmed prefix and a local name with an underscore; a blank prefix leaves the name
 * untrimmed.
 */
#include "sync/collections.hpp"

#include "json/text.hpp"

namespace syncing::collections {

std::string collection_with_prefix(std::string_view name, std::string_view prefix) {
    const std::string_view p = text::trim(prefix);
    if (p.empty()) return std::string(name);
    std::string out(p);
    out += '_';
    out += name;
    return out;
}

}  // namespace syncing::collections
