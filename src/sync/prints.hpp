#pragma once
// What changed in a local collection since this desktop's last completed run of it, whatever
// wrote it (a command, a restore, an import): a fingerprint of each of the organisation's
// documents (its id and its content, each hashed to 64 bits) kept at the end of every completed
// run in a file beside the state (marks.hpp), set against the fingerprints of the file as it is.
//
// The fingerprints of the file are worked out once per version of the collection, which walks
// its documents, and kept in memory. Every commit of the store carries them on to the version it
// makes (committed), so a changed collection is not walked again; and the kept ones of the last
// run are updated by what changed, never built again whole. When the file comes to hold the
// collection whole, their digest is noted under the file's stamp (at_rest), so that after a start
// a collection its file still holds so is known unchanged without being read.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "db/store.hpp"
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
uint64_t id_hash(const json::doc::Value& id);
// Of the document's content: its members in order, the synchronisation's own stamps
// ("syncStatus", "lastSyncedAt") and "_id" (which a server keeps first) aside, so that a server's
// copy and the local one fingerprint alike when they hold the same document.
uint64_t body_hash(const boost::json::value& doc);
uint64_t body_hash(const json::doc::Value& doc);

// Of a set of fingerprints, whatever their order, and updated one fingerprint at a time; the
// FOREIGN mark does not count.
struct Digest {
    uint64_t sum = 0;
    uint64_t twist = 0;
    void add(const Print& p);
    void remove(const Print& p);
    bool operator==(const Digest&) const = default;
    std::string text() const;
};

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
    bool duplicates = false;        // the organisation's documents hold an id twice (the rows the first)
    Digest digest;                  // of the rows
    bool foreign_holds(uint64_t id) const;
    // The row of the id, when the organisation's documents hold it.
    const Row* find(uint64_t id) const;
    // The rows by id.
    const std::vector<std::pair<uint64_t, uint32_t>>& by_id() const { return by_id_; }
    void index();  // after the rows changed
    // After rows were appended from `first` on: false when one of them repeats an id.
    bool index_from(size_t first);
    // After rows were taken out: `moved` gives each row's new index (UINT32_MAX: taken out).
    void reindex(const std::vector<uint32_t>& moved);

private:
    std::vector<std::pair<uint64_t, uint32_t>> by_id_;  // sorted by id: the row's index
};
// Of `docs`, the collection as it is at `version`; worked out again only when the version moved.
std::shared_ptr<const Local> of(const std::filesystem::path& db_dir, std::string_view collection,
                                std::string_view org, const json::doc::List& docs, uint64_t version);
// Of the collection as the store holds it now (worked out, when it must be, without holding the
// store); null when it cannot be read.
std::shared_ptr<const Local> current(const std::filesystem::path& db_dir, std::string_view collection,
                                     std::string_view org);
// How many documents the fingerprints were worked out from in this process (tests, benchmarks).
uint64_t documents_read();

// Carries the kept fingerprints of a collection through one commit of the store, whoever made it
// (a command, an import, a run), so that a changed collection is not walked again; those that
// do not fit the commit are dropped, to be worked out at the next look. For db::store::watch.
void committed(const db::store::Commit& commit);
// The collection's file holds it as it is at `version`: for each organisation whose fingerprints
// of that version are kept, and whose notes have a folder, their digest is noted there under the
// file's stamp, for the next start. For db::store::watch.
void at_rest(std::string_view dir, std::string_view collection, uint64_t version, const std::string& stamp);
// Where the organisation's notes of the store `db_dir` are kept.
void keep_notes(const std::filesystem::path& db_dir, std::string_view org, std::filesystem::path folder);
// The digest of the organisation's documents of the collection as its file holds them, when the
// file holds all of it and a note of that very file is kept: nothing of the collection is read.
std::optional<Digest> resting_digest(const std::filesystem::path& db_dir, std::string_view collection,
                                     std::string_view org);

// The fingerprints a completed run left, by id.
class Table {
public:
    Table() = default;
    // One per id, the first given of each.
    explicit Table(std::vector<Print> prints);
    // The kept body of the id (FOREIGN set when so marked).
    std::optional<uint64_t> body(uint64_t id) const;
    const std::vector<Print>& prints() const { return prints_; }
    const Digest& digest() const { return digest_; }
    // A copy with the prints of `put` in place of those their ids had, and `drop`'s ids taken out:
    // one pass over the table.
    Table with(std::vector<Print> put, std::vector<uint64_t> drop) const;

private:
    std::vector<Print> prints_;  // sorted by id, one per id
    Digest digest_;
};

// Kept in `file` under a generation that the state's record names, and in memory; a file of
// another generation, or one that does not read, is none.
Result<void> save(const std::filesystem::path& file, const Table& table, std::string_view generation);
std::shared_ptr<const Table> load(const std::filesystem::path& file, std::string_view generation);

}  // namespace syncing::prints
