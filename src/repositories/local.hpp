/*
 * Declares a repository that is tied to one collection by name, while the directory and the
 * organisation come with each call.
 */
#pragma once
// The collection repository over the local store.
#include <string>

#include "repositories/repository.hpp"

namespace repositories::local {

class LocalRepository : public CollectionRepository {
public:
    explicit LocalRepository(std::string collection) : collection(std::move(collection)) {}

    Result<std::vector<boost::json::object>> read_all(const std::filesystem::path& dir,
                                                      std::string_view org) const override;
    Result<void> write_all(const std::filesystem::path& dir, std::string_view org,
                           const std::vector<boost::json::object>& docs) const override;

    // Both methods read this name on each call, so changing it redirects later reads and writes.
    std::string collection;
};

}  // namespace repositories::local
