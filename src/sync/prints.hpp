#pragma once
// What changed in a local collection since this desktop's last completed run of it, whatever
// wrote it (a command, a restore, an import): a fingerprint of each of the organisation's
// documents (its id and its body, each hashed to 64 bits) kept at the end of every completed run
// in a file beside the state (marks.hpp), set against the fingerprints of the file as it is.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "json/doc.hpp"

#include "json/result.hpp"

namespace syncing::prints {

struct Print {
    uint64_t id = 0;
    uint64_t body = 0;
};

// The top bit of a kept body: the server held another organisation's document under this id when
// the run looked, which only the whole comparison settles.
inline constexpr uint64_t FOREIGN = uint64_t{1} << 63;

uint64_t id_hash(const boost::json::value& id);
uint64_t body_hash(const boost::json::value& doc);

// The fingerprints of the organisation's documents of one version of a local collection.
struct Local {
    struct Row {
        uint64_t id = 0;
        uint64_t body = 0;
        size_t pos = 0;  // in the file
    };
    uint64_t version = 0;
    std::vector<Row> rows;          // the organisation's documents with an id, the first of each id, in file order
    std::vector<uint64_t> foreign;  // sorted: the ids that other organisations' documents of the file hold
    std::string digest;             // of the rows as a table (Table::digest)
    bool foreign_holds(uint64_t id) const;
};
// Of `docs`, the collection as it is at `version`; worked out again only when the version moved.
std::shared_ptr<const Local> of(const std::filesystem::path& db_dir, std::string_view collection,
                                std::string_view org, const json::doc::List& docs, uint64_t version);
// Of the collection as the store holds it now; null when it cannot be read.
std::shared_ptr<const Local> current(const std::filesystem::path& db_dir, std::string_view collection,
                                     std::string_view org);

// The fingerprints a completed run left, by id.
class Table {
public:
    Table() = default;
    explicit Table(std::vector<Print> prints);
    // The kept body of the id (FOREIGN set when so marked).
    std::optional<uint64_t> body(uint64_t id) const;
    const std::vector<Print>& prints() const { return prints_; }
    // Of the ids and bodies, marks aside: equal to a Local's digest when the file holds those documents.
    std::string digest() const;

private:
    std::vector<Print> prints_;  // sorted by id, one per id
};

// Kept in `file` under a generation that the state's record names; a file of another
// generation, or one that does not read, is none.
Result<void> save(const std::filesystem::path& file, const Table& table, std::string_view generation);
std::optional<Table> load(const std::filesystem::path& file, std::string_view generation);

}  // namespace syncing::prints
