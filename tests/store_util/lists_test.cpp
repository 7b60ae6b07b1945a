// The window a page keeps on a long list: the newest part with the count of all, and the search.
#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "store_util/lists.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

std::vector<object> docs(std::initializer_list<std::pair<const char*, value>> items) {
    std::vector<object> out;
    for (const auto& [id, at] : items) {
        object d{{"_id", id}};
        if (!at.is_null()) d["at"] = at;
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<std::string> ids(const object& window) {
    std::vector<std::string> out;
    for (const auto& d : window.at("rows").as_array()) out.emplace_back(d.as_object().at("_id").as_string());
    return out;
}

TEST(NewestWindow, KeepsTheNewestInTheListsOrderWithTheCountOfAll) {
    // A list in its own order (by name, say), each with the time it was made.
    const auto list = docs({{"adams", "2026-03-02"}, {"banda", nullptr}, {"dube", "2026-03-09"}, {"moyo", "2026-03-01"},
                            {"ncube", "2026-03-09"}, {"phiri", 7}});
    struct Case {
        uint64_t limit;
        std::optional<std::string_view> key;
        std::vector<std::string> rows;
    } cases[] = {
        {2, "at", {"dube", "ncube"}},
        {1, "at", {"dube"}},  // a tie goes to the earlier in the list
        {3, "at", {"adams", "dube", "ncube"}},
        {5, "at", {"adams", "banda", "dube", "moyo", "ncube"}},  // a missing or non-text time is the oldest
        {6, "at", {"adams", "banda", "dube", "moyo", "ncube", "phiri"}},
        {50, "at", {"adams", "banda", "dube", "moyo", "ncube", "phiri"}},
        {0, "at", {}},
        {2, std::nullopt, {"adams", "banda"}},  // a list that is newest first already
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " " + std::string(c.key.value_or("<none>")));
        auto window = store_util::newest_window(list, c.limit, c.key);
        EXPECT_EQ(ids(window), c.rows);
        EXPECT_EQ(window.at("total"), 6);
    }
    EXPECT_EQ(json::to_string(store_util::newest_window({}, 3)), R"({"rows":[],"total":0})");
}

TEST(ListSearch, FindsTheTypedTextInAnyTextWithoutRegardToCase) {
    struct Case {
        std::optional<std::string_view> typed;
        bool found;
    } cases[] = {
        {std::nullopt, true}, {"", true},          {"   ", true},     {"moyo", true},  {"  MOYO ", true},
        {"endai m", true},    {"école", true},     {"ÉCOLE", true},   {"FEE-12", true}, {"zulu", false},
        {"moyo fee", false},  // one text must hold all of it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed.value_or("<none>")));
        EXPECT_EQ(store_util::ListSearch(c.typed).in({"Tendai Moyo", "", "Petite École", "fee-1234"}), c.found);
    }
    EXPECT_FALSE(store_util::ListSearch("a").in({}));
    EXPECT_TRUE(store_util::ListSearch(" ").empty());
}

}  // namespace
