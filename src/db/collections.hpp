#pragma once
// The collection catalogue: every collection's name and its file in the store directory.
#include <array>
#include <string>
#include <string_view>

namespace db::collections {

// Every collection the store knows, in the order the status list reports them.
extern const std::array<std::string_view, 65> STORE_COLLECTIONS;
// The synchronised collections, in the order the synchronisation walks them.
extern const std::array<std::string_view, 47> SYNCED_COLLECTIONS;

// The file name of a collection; a name outside the catalogue gets name + ".collection.json".
std::string collection_file(std::string_view name);
// True when the name is one of SYNCED_COLLECTIONS (exact comparison).
bool is_synced(std::string_view name);
// False for a name that could leave the store directory or hides control characters:
// "/", "\", "..", NUL and every other control character.
bool is_valid_name(std::string_view name);

}  // namespace db::collections
