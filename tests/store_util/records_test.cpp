/*
 * Covers two parts of record writing: stripping protected keys from a patch, and telling a hook
 * about committed changes. For the hook, the fixture installs two recording functions that append
 * to one global list. The tests then edit a collection through a transaction, commit it, and
 * compare the list with what reached the store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.hpp"
#include "json/writer.hpp"
#include "store_util/docs.hpp"
#include "store_util/records.hpp"
#include "support/fixture.hpp"

namespace {

using boost::json::object;
using store_util::KeyOrder;

TEST(RecordKeys, OneProtectedSetInEitherFamilysOrder) {
    // The protected keys are _id, orgId, createdAt, a foreign companyId and the extra names in
    // own, which leaves a, b and c. With kept they stay in order. With last_fills_gap the last
    // member moves into a removed one's place, so c ends up where _id stood.
    const object patch{{"_id", 1},      {"a", 2},         {"orgId", 3}, {"b", 4}, {"createdAt", 5},
                       {"companyId", "other"}, {"own", 6}, {"c", 7}};
    constexpr std::string_view own[] = {"own"};
    // The keys are dropped in place, so each order works on its own copy of the patch.
    auto kept = patch;
    store_util::drop_protected_keys(kept, "org", KeyOrder::kept, own);
    EXPECT_EQ(json::to_string(kept), R"({"a":2,"b":4,"c":7})");
    auto filled = patch;
    store_util::drop_protected_keys(filled, "org", KeyOrder::last_fills_gap, own);
    EXPECT_EQ(json::to_string(filled), R"({"c":7,"a":2,"b":4})");

    // The organisation's own companyId may stay; any other value of it (a number too) may not.
    for (auto order : {KeyOrder::kept, KeyOrder::last_fills_gap}) {
        object mine{{"companyId", "org"}, {"x", 1}};
        store_util::drop_protected_keys(mine, "org", order);
        EXPECT_EQ(json::to_string(mine), R"({"companyId":"org","x":1})");
        object number{{"companyId", 5}, {"x", 1}};
        store_util::drop_foreign_company(number, "org", order);
        EXPECT_EQ(json::to_string(number), R"({"x":1})");
    }
}

// What the hook was handed, in order: "saved <org> <collection> <_id>" or "removed ...".
std::vector<std::string> g_handed;

// The hook passes no context of its own, hence the global list. The document must have a text _id,
// since at and as_string throw otherwise.
void note_saved(const std::filesystem::path&, std::string_view org, std::string_view collection,
                const object& doc) {
    g_handed.push_back("saved " + std::string(org) + " " + std::string(collection) + " " +
                       std::string(doc.at("_id").as_string()));
}
void note_removed(const std::filesystem::path&, std::string_view org, std::string_view collection,
                  std::string_view id) {
    g_handed.push_back("removed " + std::string(org) + " " + std::string(collection) + " " + std::string(id));
}

class ChangeHook : public testing_support::AppFixture {
protected:
    // The hook outlives a single test, so the list is emptied here and the destructor puts the
    // application's hook back for whatever runs next.
    ChangeHook() {
        g_handed.clear();
        store_util::set_change_hook({note_saved, note_removed});
    }
    ~ChangeHook() override { app::install_change_hook(); }
};

TEST_F(ChangeHook, OnlyAWrittenChangeIsHandedOn) {
    const object a{{"_id", "a"}, {"orgId", "O"}}, b{{"_id", "b"}, {"orgId", "O"}};
    {
        auto txn = store_util::open_collection(app_, "assets");
        ASSERT_TRUE(txn);
        txn->push_back(a);
        txn->push_back(b);
        // One commit of two documents gives two hook calls, in the order of the vector. The same
        // transaction is then edited and committed again.
        ASSERT_TRUE(store_util::commit_saved(app_, *txn, "O", "assets", std::vector{a, b}));
        txn->erase(0);
        ASSERT_TRUE(store_util::commit_removed(app_, *txn, "O", "assets", "a"));
    }
    EXPECT_EQ(g_handed, (std::vector<std::string>{"saved O assets a", "saved O assets b", "removed O assets a"}));

    // From here the store directory refuses writes. Where that cannot be arranged the rest is
    // skipped, after the checks above have already run.
    testing_support::Unwritable locked(app_.db_dir());
    if (!locked.ok()) GTEST_SKIP() << "cannot lock the store here";
    auto txn = store_util::open_collection(app_, "assets");
    ASSERT_TRUE(txn);
    txn->push_back(object{{"_id", "c"}, {"orgId", "O"}});
    EXPECT_FALSE(store_util::commit_saved(app_, *txn, "O", "assets", object{{"_id", "c"}}));
    // Still the two saves and one removal from before: the failed commit handed nothing on.
    EXPECT_EQ(g_handed.size(), 3u);
}

}  // namespace
