// The window a page keeps on a long list: the newest part with the count of all, and the search.
#include <gtest/gtest.h>

#include "json/text.hpp"
#include "json/writer.hpp"
#include "store_util/lists.hpp"
#include "store_util/time.hpp"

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

TEST(FirstWindow, CopiesTheFirstOfAListReadInPlaceWithTheCountOfAll) {
    const auto list = docs({{"adams", nullptr}, {"banda", nullptr}, {"dube", nullptr}});
    std::vector<json::doc::Object> in_place;
    for (const auto& d : list) in_place.push_back(json::doc::Object::of(d));
    EXPECT_EQ(json::to_string(store_util::first_window(in_place, 2)),
              R"({"rows":[{"_id":"adams"},{"_id":"banda"}],"total":3})");
    EXPECT_EQ(ids(store_util::first_window(in_place, 9)), (std::vector<std::string>{"adams", "banda", "dube"}));
    EXPECT_EQ(json::to_string(store_util::first_window({}, 3)), R"({"rows":[],"total":0})");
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

// A typed ASCII letter is found in every character whose full lower case holds it (the Kelvin
// sign is a "k"); a search never finds what the full lower case lacks (the cases above).
TEST(ListSearch, FindsAnAsciiLetterWhereTheFullCaseMappingPutsIt) {
    auto utf8 = [](char32_t cp) {
        std::string out;
        if (cp < 0x800) out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000)
            out += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        else
            out += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        return out;
    };
    int with_letters = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const auto character = "1" + utf8(cp) + "2";  // beside ASCII of its own
        const auto lower = text::to_lower(character);
        for (char c : lower) {
            if (c < 'a' || c > 'z') continue;
            ++with_letters;
            if (!store_util::ListSearch(std::string_view(&c, 1)).in({character}))
                ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << " holds " << c;
        }
    }
    EXPECT_EQ(with_letters, 2);  // the dotted capital I and the Kelvin sign
}

// A window of times is found through the indexes of the keys by day: every document one of whose
// texts parse_iso_ms reads into the window is found, whatever form the text takes, and documents
// whose texts begin with days far from it are not.
TEST(DatedWithin, FindsEveryTextThatReadsIntoTheWindowAndNotTheFarDays) {
    const std::string texts[] = {"2026-03-10T00:00:00.000Z", "2026-03-10T23:59:59Z", "2026-03-06T99:99:99Z",
                                 "2026-03-11T-9:-9:-9Z",     "2026-03-10 07:00:00",  "2026-02-38T12:00:00Z",
                                 "+026-03-10T00:00:00Z",     "2026-03-10",           "garbage",
                                 "",                         "2026-04-20T08:00:00Z", "2025-03-10T08:00:00Z"};
    array docs;
    for (const auto& t : texts) {
        docs.push_back(object{{"first", t}});
        docs.push_back(object{{"first", "2030-01-01T00:00:00Z"}, {"second", t}});
    }
    docs.push_back(object{{"first", object{{"$oid", "2026-03-10T00:00:00Z"}}}});
    docs.push_back(object{{"first", 5}});
    docs.push_back(object{});
    const json::doc::List list(docs);
    auto reads_within = [&](size_t i, int64_t from, int64_t to) {
        for (const char* key : {"first", "second"})
            if (const auto* v = docs[i].as_object().if_contains(key); v && v->is_string())
                if (auto ms = store_util::parse_iso_ms(v->get_string()); ms && from <= *ms && *ms <= to) return true;
        return false;
    };
    constexpr int64_t kDay = 86'400'000;
    const int64_t day = *store_util::parse_iso_ms("2026-03-10T00:00:00Z");
    for (const auto& [from, to] : {std::pair{day, day + kDay - 1}, {day, day}, {day + 3 * kDay, day + 4 * kDay},
                                   {day - 400 * kDay, day - 300 * kDay}, {int64_t{0}, int64_t{0}}}) {
        const auto found = store_util::dated_within(list, {"first", "second"}, from, to);
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
        for (size_t i = 0; i < list.size(); ++i)
            if (reads_within(i, from, to)) {
                EXPECT_TRUE(std::binary_search(found.begin(), found.end(), i)) << i;
            }
        // What reads as no time, or only as a day far from the window, is never looked at.
        for (size_t i : found)
            for (const char* far : {"garbage", "", "2026-03-10", "2030-01-01T00:00:00Z"})
                EXPECT_NE(docs[i], value(object{{"first", far}})) << far;
    }
    // Far from every day, only the text that begins with no day of digits is looked at.
    for (size_t i : store_util::dated_within(list, {"first"}, day + 90 * kDay, day + 91 * kDay))
        EXPECT_EQ(docs[i], value(object{{"first", "+026-03-10T00:00:00Z"}}));
}

}  // namespace
