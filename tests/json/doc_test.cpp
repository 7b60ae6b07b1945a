// The compact form gives back exactly what was stored: every kind, every text, keys in order,
// through the list's changes, and from text as Boost.JSON parses it.
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/doc.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;
using json::doc::List;
using json::doc::Value;

// The tests hold the compact List, its Value views and the Builder against Boost.JSON. Documents
// from samples() or register_of() go into a List, the same changes are made to a plain array, and
// the two are compared as text or value by value. For lookups the measure is scanned(), a plain
// walk over the list whose positions where(), count_where() and values_of() must agree with under
// each fold. Documents move between states on the way: checkout() and whole() hand out editable
// Boost.JSON values, and seal() encodes them again.
js::array samples() {
    js::array docs;
    // Values that are easily altered on the way: 350.0 is whole but must stay a double, 5e-324 is
    // the smallest positive double, and 7 as uint64 would fit an int64. 9007199254740993.0 is 2^53
    // + 1, which a double cannot hold, so it is already 9007199254740992 here.
    docs.push_back(js::object{{"_id", "65a1b2c3d4e5f60718293a4b"},
                              {"orgId", "org-1"},
                              {"amount", 350.0},
                              {"paid", 12.5},
                              {"negZero", -0.0},
                              {"big", 9007199254740993.0},
                              {"huge", 1e300},
                              {"tiny", 5e-324},
                              {"count", int64_t{-42}},
                              {"max", std::numeric_limits<int64_t>::max()},
                              {"min", std::numeric_limits<int64_t>::min()},
                              {"unsigned", std::numeric_limits<uint64_t>::max()},
                              {"smallUnsigned", uint64_t{7}},
                              {"yes", true},
                              {"no", false},
                              {"none", nullptr},
                              {"empty", ""},
                              {"quote", "say \"hi\"\n\ttab \\ and \u00e9 \u2014 \xF0\x9F\x98\x80"},
                              {"long", std::string(300, 'x')},
                              {"emptyObject", js::object{}},
                              {"emptyArray", js::array{}},
                              {"lines", js::array{js::object{{"code", "1000"}, {"debit", 10.0}},
                                                  js::object{{"code", "4000"}, {"credit", 10.0}}, 3, "four", nullptr}},
                              {"nested", js::object{{"a", js::object{{"b", js::array{js::array{1, 2}, js::object{}}}}}}}});
    // Documents need not be objects. Tests reach these by position, the bare text as list[2] and
    // the last object as list[5], so a new sample belongs at the end.
    docs.push_back(js::array{1, "two", js::object{{"three", 3}}});
    docs.push_back("a bare text");
    docs.push_back(17);
    docs.push_back(nullptr);
    // Keys in an order that is not sorted, and one key used at several depths.
    docs.push_back(js::object{{"z", 1}, {"a", js::object{{"z", "inner"}}}, {"m", js::array{js::object{{"z", 2}}}}});
    return docs;
}

// Many documents whose texts repeat, and some whose texts never do.
js::array register_of(size_t n) {
    js::array docs;
    // Student ids repeat every 40 documents and dates every 9, while _id and note are new each
    // time. For i = 45 this gives student-5, present (45 % 7 is 3) and 2026-01-01.
    for (size_t i = 0; i < n; ++i)
        docs.push_back(js::object{{"_id", "id-" + std::to_string(i)},
                                  {"studentId", "student-" + std::to_string(i % 40)},
                                  {"status", i % 7 ? "present" : "absent"},
                                  {"note", "unique note " + std::to_string(i)},
                                  {"createdAt", "2026-01-0" + std::to_string(1 + i % 9) + "T07:30:00.000Z"}});
    return docs;
}

// Equality of Boost.JSON objects ignores the order of members, so order is checked through the
// text.
std::string text_of(const js::value& v) { return json::to_string(v); }

// Each document is read in three ways, rebuilt as a Boost.JSON value, appended as text and printed
// indented from the compact form, and each must match the original.
TEST(CompactDocs, EveryValueReadsBackAsStored) {
    for (const auto& docs : {samples(), register_of(3000)}) {
        const List list(docs);
        ASSERT_EQ(list.size(), docs.size());
        for (size_t i = 0; i < docs.size(); ++i) {
            EXPECT_EQ(text_of(list[i].json()), text_of(docs[i])) << i;
            EXPECT_TRUE(list[i].json() == docs[i]) << i;  // kinds too: int64, uint64 and double apart
            std::string appended;
            list.append_text(appended, i);
            EXPECT_EQ(appended, text_of(docs[i]));
            // Indented, at any depth, as the Boost.JSON value is.
            for (int depth : {0, 3}) {
                std::string in_place, tree;
                json::append_pretty(in_place, list[i], depth);
                json::append_pretty(tree, docs[i], depth);
                EXPECT_EQ(in_place, tree) << i << " at depth " << depth;
            }
        }
        EXPECT_EQ(text_of(list.json()), text_of(docs));
    }
}

TEST(CompactDocs, ReadsInPlaceAsBoostJsonWould) {
    const js::array docs = samples();
    const List list(docs);
    const auto o = list[0].get_object();
    const auto& t = docs[0].get_object();
    EXPECT_EQ(o.size(), t.size());
    // Counts along with the compact object's iteration to pick the Boost.JSON member at the same
    // place, so the loop checks the order of keys as well as their kinds.
    size_t k = 0;
    for (auto member : o) {
        EXPECT_EQ(member.key(), (t.begin() + static_cast<std::ptrdiff_t>(k))->key());
        EXPECT_EQ(member.value().kind(), (t.begin() + static_cast<std::ptrdiff_t>(k))->value().kind()) << member.key();
        ++k;
    }
    EXPECT_EQ(o.at("orgId").get_string(), "org-1");
    EXPECT_TRUE(o.at("orgId") == "org-1");
    // A number does not equal the text that spells it.
    EXPECT_FALSE(o.at("amount") == "350");
    EXPECT_EQ(o.at("amount").to_number<double>(), 350.0);
    EXPECT_EQ(o.at("count").to_number<double>(), -42.0);
    EXPECT_EQ(o.at("max").get_int64(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(o.at("unsigned").get_uint64(), std::numeric_limits<uint64_t>::max());
    // The kind is kept even where the value would fit an int64.
    EXPECT_TRUE(o.at("smallUnsigned").is_uint64());
    // -0.0 equals 0.0, so only the sign bit can tell that it was kept.
    EXPECT_TRUE(std::signbit(o.at("negZero").get_double()));
    EXPECT_EQ(o.at("big").get_double(), 9007199254740993.0);
    EXPECT_FALSE(o.contains("missing"));
    EXPECT_THROW(o.at("missing"), std::out_of_range);
    // to_number converts between kinds of number but does not parse texts.
    EXPECT_THROW(o.at("quote").to_number<double>(), std::exception);
    const auto lines = o.at("lines").get_array();
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].get_object().at("code").get_string(), "4000");
    EXPECT_TRUE(lines[4].is_null());
    // The array has five elements, so 5 is the first position past the end.
    EXPECT_THROW(lines.at(5), std::out_of_range);
    EXPECT_EQ(list[2].get_string(), "a bare text");
    EXPECT_EQ(list[5].get_object().at("a").get_object().at("z").get_string(), "inner");
    // The same interface over a Boost.JSON value.
    const Value viewed = Value::of(docs[0]);
    EXPECT_EQ(viewed.get_object().at("lines").get_array()[0].get_object().at("debit").get_double(), 10.0);
}

// The first half makes each change on the list and on a plain array; the second undoes its changes
// and must arrive at the documents it began with.
TEST(CompactDocs, ChangesAndTheirUndoKeepEveryOtherDocument) {
    const js::array docs = register_of(500);
    List list(docs);
    js::array expected = docs;

    list.push_back(js::object{{"_id", "new"}, {"status", "late"}});
    expected.push_back(js::object{{"_id", "new"}, {"status", "late"}});
    const auto before = list.set(3, js::object{{"_id", "id-3"}, {"status", "excused"}});
    expected[3] = js::object{{"_id", "id-3"}, {"status", "excused"}};
    // Gives an editable value in place of the compact one; what is written through the reference
    // is part of the list at once, before any seal.
    js::value& held = list.checkout(7);
    held.as_object()["status"] = "late";
    expected[7].as_object()["status"] = "late";
    const auto gone = list.erase(10);
    expected.erase(expected.begin() + 10);
    // Positions count in the list as it stands after the erase above, and all three refer to the
    // list before any of them is removed.
    const auto many = list.erase_many({0, 5, 6});
    // From the highest down, so that the lower positions still hold: taking out 0 first would move
    // 5 to 4.
    for (size_t i : {6, 5, 0}) expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(text_of(list.json()), text_of(expected));

    // A copy made now is not touched by what the list does next.
    const List copy = list;
    // Encodes the document checked out above. Neither the list's content nor the copy's may change
    // by it.
    list.seal();
    EXPECT_EQ(text_of(list.json()), text_of(expected));
    EXPECT_EQ(text_of(copy.json()), text_of(expected));

    List undone(docs);
    undone.push_back(js::object{{"x", 1}});
    const auto s = undone.set(2, js::object{{"x", 2}});
    const auto e = undone.erase(4);
    const auto m = undone.erase_many({0, 1});
    // Undone in the reverse order, because each position refers to the list as it was when the
    // change was made. From 500 documents the changes give 501, 501, 500 and 498; these steps go
    // back through 500, 501 and 501 to 500.
    undone.insert_slots({0, 1}, m);
    undone.insert_slot(4, e);
    undone.put_slot(2, s);
    undone.pop_back();
    EXPECT_EQ(text_of(undone.json()), text_of(docs));
    (void)before;
    (void)gone;
    (void)many;
}

TEST(CompactDocs, AWholeListChangedAnyWayIsEncodedAgain) {
    List list(register_of(100));
    // The whole list as one editable array, which may be changed in ways the list's own methods do
    // not offer.
    auto& all = list.whole();
    all.erase(all.begin(), all.begin() + 50);
    all.push_back(js::object{{"added", true}});
    // Taken while the list is still whole: seal() ends that state, and the reference is not used
    // after it.
    const std::string expected = text_of(all);
    list.seal();
    EXPECT_FALSE(list.is_whole());
    EXPECT_EQ(text_of(list.json()), expected);
}

TEST(CompactDocs, TextBuiltOnSeveralThreadsIsWhatBoostParses) {
    const js::array docs = register_of(4000);
    std::string text = text_of(docs);
    // Four pieces cut between documents, handed over out of order from threads.
    std::vector<std::string> pieces;
    // Drops the outer brackets, leaving documents separated by commas, the form the builder takes.
    const std::string inner = text.substr(1, text.size() - 2);
    size_t from = 0;
    for (int k = 1; k <= 4; ++k) {
        // Finds the first boundary at or after k quarters of the text; the + 1 puts the cut on the
        // comma, which the next piece skips. In {"a":1},{"b":2} the match is at 6, so the piece is
        // the first 7 characters and the next starts at 8. No text in these documents contains
        // such a boundary.
        size_t to = k == 4 ? inner.size() : inner.find("},{", inner.size() * k / 4) + 1;
        pieces.push_back(inner.substr(from, to - from));
        from = to + 1;
    }
    json::doc::Builder builder(1000);
    std::vector<std::thread> threads;
    // Runs k from 3 down to 0. k is captured by value because the loop goes on changing it; the
    // builder and the pieces are shared and outlive the threads, which are joined below. The
    // number given to add() places a piece, whatever the order of arrival.
    for (size_t k = 4; k-- > 0;) threads.emplace_back([&, k] { EXPECT_TRUE(builder.add(k, pieces[k])); });
    // All pieces must be in before finish() puts them together.
    for (auto& t : threads) t.join();
    auto built = builder.finish();
    ASSERT_TRUE(built);
    EXPECT_EQ(text_of(built->json()), text);

    // A piece that does not parse is refused; so is one cut inside a text.
    json::doc::Builder refusing(1000);
    EXPECT_FALSE(refusing.add(0, "{\"a\":1},{\"b\""));
    EXPECT_FALSE(refusing.add(0, "{\"a\":\"x},{y\"}"
                                 "},{"));
    // Deeper than allowed is refused as Boost.JSON refuses it.
    json::doc::Builder shallow(3);
    // With a limit of 3, three objects inside one another are refused and two are accepted. The
    // refusal does not stop the same position from being filled afterwards.
    EXPECT_FALSE(shallow.add(0, "{\"a\":{\"b\":{\"c\":1}}}"));
    EXPECT_TRUE(shallow.add(0, "{\"a\":{\"b\":1}}"));
}

}  // namespace

namespace {

using json::doc::Fold;

// Folds as callers write them: a view of the text, or a text of their own in the scratch.
std::optional<std::string_view> first_three(std::string_view text, std::string&) { return text.substr(0, 3); }
// Returning nothing keeps a text out of the index. Otherwise the view points into scratch and
// holds only until scratch is next written.
std::optional<std::string_view> upper_unless_x(std::string_view text, std::string& scratch) {
    if (text.starts_with("x")) return std::nullopt;
    scratch.assign(text);
    // toupper is undefined for negative values, which a plain char can have for bytes above 127.
    for (auto& c : scratch) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return scratch;
}
// Every way an index reads a key: the plain one (none) and each kind of fold.
const Fold kFolds[] = {nullptr, json::doc::as_text, first_three, upper_unless_x};

// What where() must give: the positions a scan comparing the key finds (a folded index reads
// texts alone, as its fold gives them).
std::vector<size_t> scanned(const List& list, std::string_view key, std::string_view value, Fold fold = nullptr) {
    // Documents that are not objects or lack the key are passed over. Values that are neither a
    // text nor an {"$oid"} leave the optional empty, and an empty optional equals no value.
    std::vector<size_t> out;
    std::string scratch;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto o = list[i].if_object();
        if (!o) continue;
        const auto v = o->if_contains(key);
        if (!v) continue;
        std::optional<std::string_view> text;
        // Only the stored text is folded; the value looked for is compared as given. Under
        // upper_unless_x a stored student-3 is therefore found as STUDENT-3 and not as student-3.
        if (v->is_string()) text = fold ? fold(v->get_string(), scratch) : v->get_string();
        else if (auto inner = v->if_object(); inner && !fold)
            if (auto oid = inner->if_contains("$oid"); oid && oid->is_string()) text = oid->get_string();
        if (text == value) out.push_back(i);
    }
    return out;
}

// A list past the size whose indexes are built on several threads, in runs of one text as a
// day's register comes, with texts inline and in the dictionary, {"$oid"} ids, documents without
// the key, documents that are not objects and documents checked out.
TEST(CompactDocs, ALargeListsIndexFindsWhatAScanFinds) {
    js::array docs;
    for (size_t i = 0; i < 260'000; ++i) {
        // Six documents, at 7, 50007 and so on up to 250007.
        if (i % 50'000 == 7) {
            docs.push_back("not an object");
            continue;
        }
        js::object d{{"_id", "id-" + std::to_string(i)}, {"date", "2026-03-" + std::to_string(10 + i / 20'000)}};
        // A third of the documents have an ObjectId, a third a text and a third no studentId at
        // all; the first two share the same eleven ids.
        if (i % 3 == 0) d["studentId"] = js::object{{"$oid", "student-" + std::to_string(i % 11)}};
        else if (i % 3 == 1) d["studentId"] = "student-" + std::to_string(i % 11);
        if (i % 1000 == 0) d["note"] = "mark " + std::to_string(i);  // inline: every one new
        docs.push_back(std::move(d));
    }
    List list(docs);
    // Its date was 2026-03-16, since 123457 / 20000 is 6. The index must find it under the new
    // date and no longer under the old one.
    list.checkout(123'457).as_object()["date"] = "2026-03-99";
    for (const char* key : {"date", "studentId", "note", "_id"}) {
        // Each value is tried on each key, so most pairs must come back empty.
        for (const std::string value : {"2026-03-12", "2026-03-22", "2026-03-99", "student-3", "mark 5000", "id-259999"})
            EXPECT_EQ(list.where(key, value), scanned(list, key, value)) << key << " " << value;
    }
    // The first 20,000 positions have this date, except position 7, which is not an object.
    EXPECT_EQ(list.count_where("date", "2026-03-10"), 20'000u - 1);
    EXPECT_TRUE(list.where("no such key", "x").empty());
    // The folded indexes alike, built on several threads too; those of texts leave the ObjectIds out.
    for (Fold fold : kFolds)
        for (const std::string value : {"student-3", "STUDENT-3", "stu", "2026-03-12", "202"}) {
            EXPECT_EQ(list.where("studentId", value, fold), scanned(list, "studentId", value, fold)) << value;
            EXPECT_EQ(list.count_where("studentId", value, fold), scanned(list, "studentId", value, fold).size()) << value;
            EXPECT_EQ(list.where("date", value, fold), scanned(list, "date", value, fold)) << value;
        }
    size_t noted = 0;
    for (const auto& [text, n] : list.values_of("note")) noted += n;
    // One note for every thousandth document, 0 to 259000; none of these positions is among the
    // bare texts.
    EXPECT_EQ(noted, 260u);
}

TEST(CompactDocs, TheIndexFindsWhatAScanFindsThroughEveryChange) {
    List list(register_of(300));
    // What the list must hold: a seal puts each changed document back where it stands.
    js::array mirror = register_of(300);
    // A fixed seed, so a failing step fails again on the next run.
    std::mt19937 rng(7);
    // Ids run from 0 to 44 while the register starts with 40, so texts new to the index turn up
    // during the changes.
    auto student = [&] { return "student-" + std::to_string(rng() % 45); };
    auto check = [&](int step) {
        for (Fold fold : kFolds) {
            for (int s = 0; s < 45; s += 4)
                for (const std::string& value : {"student-" + std::to_string(s), "STUDENT-" + std::to_string(s)}) {
                    ASSERT_EQ(list.where("studentId", value, fold), scanned(list, "studentId", value, fold))
                        << "step " << step << " " << value;
                    ASSERT_EQ(list.count_where("studentId", value, fold), scanned(list, "studentId", value, fold).size())
                        << "step " << step << " " << value;
                }
            // Every text the index holds, each as often as a scan finds it, and none that a scan finds not.
            size_t counted = 0;
            for (const auto& [text, n] : list.values_of("studentId", fold)) {
                // Catches a text with a wrong count; the sum below catches one that the index
                // lacks.
                EXPECT_EQ(n, scanned(list, "studentId", text, fold).size()) << "step " << step << " " << text;
                counted += n;
            }
            // Under first_three every id folds to stu, so this alone counts them all. Under the
            // other folds it is 0 and the loop adds up the ids, in lower case for the plain index
            // and as_text, in capitals for upper_unless_x. No document is counted twice.
            size_t held = scanned(list, "studentId", "stu", fold).size();
            for (int s = 0; s < 45; ++s)
                for (const std::string& value : {"student-" + std::to_string(s), "STUDENT-" + std::to_string(s)})
                    held += scanned(list, "studentId", value, fold).size();
            EXPECT_EQ(counted, held) << "step " << step;
        }
    };
    // Checks the indexes before any change, so the steps that follow have to keep them up to date.
    check(-1);
    for (int step = 0; step < 400; ++step) {
        const size_t n = list.size();
        switch (rng() % 8) {
            case 0: {
                js::object added{{"studentId", student()}, {"status", "late"}};
                list.push_back(added);
                mirror.push_back(std::move(added));
                break;
            }
            case 1: {
                const size_t i = rng() % n;
                js::object changed{{"studentId", student()}};
                list.set(i, changed);
                mirror[i] = std::move(changed);
                break;
            }
            // as_object() holds for any position, because every change in this loop leaves an
            // object behind.
            case 2: {
                const size_t i = rng() % n;
                const auto id = student();
                list.checkout(i).as_object()["studentId"] = id;
                mirror[i].as_object()["studentId"] = id;
                break;
            }
            // Changes the id from a text to an ObjectId: the plain index still finds it, the
            // folded ones must drop it.
            case 3: {
                const size_t i = rng() % n;
                const js::object id{{"$oid", student()}};
                list.checkout(i).as_object()["studentId"] = id;
                mirror[i].as_object()["studentId"] = id;
                break;
            }
            case 4: {
                const size_t i = rng() % n;
                list.erase(i);
                mirror.erase(mirror.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            // The document loses the key altogether and must leave every index.
            case 5: {
                const size_t i = rng() % n;
                list.set(i, js::object{{"other", 1}});
                mirror[i] = js::object{{"other", 1}};
                break;
            }
            // Besides the indexes, each document itself is compared with the mirror after sealing.
            case 6:
                list.seal();
                ASSERT_EQ(list.size(), mirror.size());
                for (size_t i = 0; i < mirror.size(); ++i) ASSERT_EQ(list[i].json(), mirror[i]) << "step " << step << " at " << i;
                break;
            // A set and its undo. The mirror is left alone, so the index must again list the
            // document under its former id.
            default: {
                const size_t i = rng() % n;
                const auto before = list.set(i, js::object{{"studentId", student()}});
                list.put_slot(i, before);  // undone
                break;
            }
        }
        check(step);
    }
}

}  // namespace
