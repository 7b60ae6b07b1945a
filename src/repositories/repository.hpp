#pragma once
// Organisation-scoped access to one collection, whatever keeps it.
#include <filesystem>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/result.hpp"

namespace repositories {

class CollectionRepository {
public:
    virtual ~CollectionRepository() = default;
    // The organisation's documents, in stored order.
    virtual Result<std::vector<boost::json::object>> read_all(const std::filesystem::path& dir,
                                                              std::string_view org) const = 0;
    // Replaces the organisation's documents with `docs`: the others keep their order and
    // the organisation's follow them, in the order given.
    virtual Result<void> write_all(const std::filesystem::path& dir, std::string_view org,
                                   const std::vector<boost::json::object>& docs) const = 0;
};

}  // namespace repositories
