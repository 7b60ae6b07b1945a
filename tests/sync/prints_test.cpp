// The fingerprints of a local collection: what they tell apart, and that those a run carries
// through its own changes are the ones worked out afresh from the changed file.
#include <gtest/gtest.h>

#include <random>

#include "sync/prints.hpp"

namespace {

namespace js = boost::json;
namespace prints = syncing::prints;

TEST(Prints, TheContentCountsNotTheStampsNorWhereTheIdStands) {
    const auto body = [](const char* text) { return prints::body_hash(js::parse(text)); };
    const uint64_t plain = body(R"({"_id":"a","orgId":"o","n":2,"name":"Ann"})");
    EXPECT_EQ(body(R"({"orgId":"o","n":2,"name":"Ann","_id":"a","syncStatus":"synced","lastSyncedAt":"t"})"), plain);
    EXPECT_EQ(prints::body_hash(js::object{{"_id", "a"}, {"orgId", "o"}, {"n", uint64_t(2)}, {"name", "Ann"}}), plain);
    for (const char* other : {R"({"_id":"a","orgId":"o","n":2.0,"name":"Ann"})", R"({"_id":"a","orgId":"o","n":2,"name":"Anna"})",
                              R"({"_id":"a","n":2,"orgId":"o","name":"Ann"})", R"({"_id":"a","orgId":"o","n":[2],"name":"Ann"})",
                              R"({"_id":"a","orgId":"o","n":2,"name":"Ann","x":null})"}) {
        EXPECT_NE(body(other), plain) << other;
    }
    EXPECT_NE(prints::id_hash(js::string("65a1b2c3d4e5f60718293a4b")),
              prints::id_hash(js::object{{"$oid", "65a1b2c3d4e5f60718293a4b"}}));
}

// Random sets, appends and removals of the organisation's documents, in batches as the merges and
// the deletions make them, beside documents of another organisation.
TEST(Prints, CarriedThroughEditsTheyAreThoseWorkedOutAfresh) {
    const std::filesystem::path carried_dir = "/nowhere/carried", fresh_dir = "/nowhere/fresh";
    std::mt19937 rng(5);
    js::array docs;
    int next_id = 0;
    auto make = [&](bool mine) {
        return js::object{{"_id", "d" + std::to_string(next_id++)}, {"orgId", mine ? "o" : "other"}, {"v", int(rng() % 1000)}};
    };
    for (int i = 0; i < 200; ++i) docs.push_back(make(rng() % 5 != 0));
    uint64_t version = 1;
    auto carried = prints::of(carried_dir, "c", "o", json::doc::List(docs), version);
    for (int batch = 0; batch < 60; ++batch) {
        std::vector<prints::Edit> edits;
        if (batch % 3 == 2) {
            // removals, from the last, as the store's list shifts
            std::vector<size_t> at;
            for (const auto& row : carried->rows) {
                if (rng() % 20 == 0) at.push_back(row.pos);
            }
            for (auto it = at.rbegin(); it != at.rend(); ++it) {
                const auto* row = carried->find(prints::id_hash(docs[*it].at("_id")));
                ASSERT_NE(row, nullptr);
                edits.push_back({prints::Edit::erase, *it, row->id, row->body});
                docs.erase(docs.begin() + std::ptrdiff_t(*it));
            }
        } else {
            for (int k = 0; k < 8; ++k) {
                if (rng() % 2 && !carried->rows.empty()) {
                    const auto row = carried->rows[rng() % carried->rows.size()];
                    docs[row.pos].as_object()["v"] = int(rng() % 1000);
                    edits.push_back({prints::Edit::set, row.pos, row.id, prints::body_hash(docs[row.pos])});
                } else if (rng() % 4 == 0) {
                    docs.push_back(make(false));  // another organisation's: no edit of ours
                } else {
                    docs.push_back(make(true));
                    const auto& d = docs.back();
                    edits.push_back({prints::Edit::append, docs.size() - 1, prints::id_hash(d.at("_id")), prints::body_hash(d)});
                }
            }
        }
        const uint64_t read = prints::documents_read();
        prints::update(carried_dir, "c", "o", version, version + 1, edits);
        ++version;
        carried = prints::of(carried_dir, "c", "o", json::doc::List(docs), version);
        ASSERT_EQ(prints::documents_read(), read) << "batch " << batch << " was worked out again";
        const auto fresh = prints::of(fresh_dir, "c", "o", json::doc::List(docs), version);
        ASSERT_EQ(carried->rows.size(), fresh->rows.size()) << "batch " << batch;
        for (size_t k = 0; k < fresh->rows.size(); ++k) {
            EXPECT_EQ(carried->rows[k].id, fresh->rows[k].id) << batch << " " << k;
            EXPECT_EQ(carried->rows[k].body, fresh->rows[k].body) << batch << " " << k;
            EXPECT_EQ(carried->rows[k].pos, fresh->rows[k].pos) << batch << " " << k;
            EXPECT_EQ(carried->find(fresh->rows[k].id), &carried->rows[k]) << batch << " " << k;
        }
        EXPECT_TRUE(carried->digest == fresh->digest) << "batch " << batch;
    }
    // Edits that do not fit the kept fingerprints leave them to be worked out again.
    prints::update(carried_dir, "c", "o", version, version + 1, {{prints::Edit::set, 0, 12345, 1}});
    const uint64_t read = prints::documents_read();
    prints::of(carried_dir, "c", "o", json::doc::List(docs), version + 1);
    EXPECT_EQ(prints::documents_read(), read + docs.size());
}

TEST(Prints, ATableWithChangesIsTheTableOfTheChangedPrints) {
    std::vector<prints::Print> all;
    for (uint64_t id = 1; id <= 50; ++id) all.push_back({id * 7919 % 1000, id});
    const prints::Table table(all);
    // later puts of an id stand; drops win over puts
    std::vector<prints::Print> put{{3, 100}, {5000, 1}, {all[4].id, 200}, {5000, 2}, {all[9].id, 300}};
    const std::vector<uint64_t> drop{all[9].id, all[20].id, 424242};
    const auto changed = table.with(put, drop);
    std::map<uint64_t, uint64_t> expected;
    for (const auto& p : all) expected[p.id] = p.body;
    for (const auto& p : put) expected[p.id] = p.body;
    for (uint64_t id : drop) expected.erase(id);
    std::vector<prints::Print> want;
    for (const auto& [id, body] : expected) want.push_back({id, body});
    const prints::Table reference(want);
    ASSERT_EQ(changed.prints().size(), reference.prints().size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(changed.prints()[i].id, want[i].id);
        EXPECT_EQ(changed.prints()[i].body, want[i].body);
    }
    EXPECT_TRUE(changed.digest() == reference.digest());
    EXPECT_FALSE(changed.digest() == table.digest());
    // the mark of another organisation's server document does not change the digest
    EXPECT_TRUE(table.with({{all[0].id, all[0].body | prints::FOREIGN}}, {}).digest() == table.digest());
}

}  // namespace
