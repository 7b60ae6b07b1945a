#pragma once
// The names of the server's collections.
#include <string>
#include <string_view>

namespace syncing::collections {

// The server collection that mirrors a local one: the local name when the prefix is
// blank (Unicode white space trimmed), else the trimmed prefix, "_" and the name.
std::string collection_with_prefix(std::string_view name, std::string_view prefix);

}  // namespace syncing::collections
