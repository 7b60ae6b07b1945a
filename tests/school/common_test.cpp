/*
 * Pins down the helpers for school documents: sorting by text keys, cleaning what a page sends
 * before it is created or merged, stamping new records, reading stored fields leniently and adding
 * totals without overflow. The helpers work on plain Boost.JSON objects in memory, so no store or
 * session is set up. Many results are compared as written text, because that fixes the key order
 * as well as the values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "json/writer.hpp"
#include "school/common.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;
namespace common = school::common;

std::vector<std::string> ids(const std::vector<object>& docs) {
    std::vector<std::string> out;
    for (const auto& d : docs) out.emplace_back(common::text_of(d, "_id"));
    return out;
}

TEST(SchoolCommon, SortIsStableInByteOrder) {
    std::vector<object> docs{
        object{{"_id", "1"}, {"k", "b"}},
        object{{"_id", "2"}, {"k", "B"}},
        object{{"_id", "3"}},                  // missing: ""
        object{{"_id", "4"}, {"k", "B"}},
        object{{"_id", "5"}, {"k", 7}},        // not text: ""
        object{{"_id", "6"}, {"k", "Ba"}},
        object{{"_id", "7"}, {"k", "\u00e9"}},  // beyond ASCII sorts after "z"
        object{{"_id", "8"}, {"k", "z"}},
    };
    auto asc = docs;
    common::sort_by_text_keys(asc, {"k"});
    // Documents without text under the key sort as "" and come first; 3 before 5 and 2 before 4
    // show that equal keys keep their order. "Ba" follows "B" and precedes "b", since capitals
    // have the smaller bytes.
    EXPECT_EQ(ids(asc), (std::vector<std::string>{"3", "5", "2", "4", "6", "1", "8", "7"}));
    auto desc = docs;
    // Not the ascending result reversed: 2 still precedes 4, and 3 precedes 5.
    common::sort_by_text_keys(desc, {"k"}, common::Order::descending);
    EXPECT_EQ(ids(desc), (std::vector<std::string>{"7", "8", "1", "6", "2", "4", "3", "5"}));  // ties keep order
    std::vector<object> two{object{{"_id", "a"}, {"x", "1"}, {"y", "b"}}, object{{"_id", "b"}, {"x", "1"}, {"y", "a"}},
                            object{{"_id", "c"}, {"x", "0"}, {"y", "z"}}};
    common::sort_by_text_keys(two, {"x", "y"});
    EXPECT_EQ(ids(two), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(SchoolCommon, PageInputRules) {
    const std::string org = "O";
    object input{{"name", "n"},          {"companyId", "P"},  {"_id", "x"},        {"recordedBy", "u"},
                 {"orgId", "P"},         {"createdBy", "u"},  {"createdAt", "t"},  {"approvedBy", "u"},
                 {"updatedBy", "u"},     {"room", "r"}};
    auto created = input;
    // A create keeps _id, orgId and createdAt at this step; a patch has to lose them as well,
    // since a merge would otherwise carry them into the stored document.
    common::drop_untrusted_keys(created, org);
    EXPECT_EQ(json::to_string(created), R"({"name":"n","_id":"x","orgId":"P","createdAt":"t","room":"r"})");
    auto patch = input;
    common::drop_protected_keys(patch, org);
    EXPECT_EQ(json::to_string(patch), R"({"name":"n","room":"r"})");

    object own{{"companyId", "O"}, {"a", 1}};
    common::drop_protected_keys(own, org);
    EXPECT_EQ(json::to_string(own), R"({"companyId":"O","a":1})");  // the session's own organisation may stay

    object doc{{"_id", "d"}, {"orgId", "O"}, {"name", "old"}, {"createdAt", "c"}};
    // The null overwrites name where it stands, "extra" is appended, and the sent _id and orgId
    // are skipped.
    common::merge_patch(doc, object{{"name", nullptr}, {"_id", "x"}, {"extra", array{1}}, {"orgId", "P"}}, org);
    EXPECT_EQ(json::to_string(doc), R"({"_id":"d","orgId":"O","name":null,"createdAt":"c","extra":[1]})");

    // A module's own protected keys leave the rest in the patch's order.
    object module_patch{{"a", 1}, {"studentId", "s"}, {"b", 2}, {"occupied", 3}, {"c", 3}};
    constexpr std::string_view module_keys[] = {"studentId", "occupied"};
    common::drop_protected_keys(module_patch, org, module_keys);
    EXPECT_EQ(json::to_string(module_patch), R"({"a":1,"b":2,"c":3})");
    object merged{{"studentId", "kept"}};
    // The span covers just the first module key, so studentId is protected here and "occupied" is
    // not.
    common::merge_patch(merged, object{{"studentId", "x"}, {"z", 1}, {"y", 2}}, org, std::span(module_keys, 1));
    EXPECT_EQ(json::to_string(merged), R"({"studentId":"kept","z":1,"y":2})");

    object target;
    object from{{"a", nullptr}, {"b", " x "}, {"c", "  "}, {"d", 5}};
    common::copy_if_present(target, from, "a");
    common::copy_if_present(target, from, "missing");
    // Trimmed copying leaves out what has no text to give: "c" is blank after trimming and "d" is
    // a number. The plain copy above carries even the null of "a".
    common::copy_trimmed_if_present(target, from, "b");
    common::copy_trimmed_if_present(target, from, "c");
    common::copy_trimmed_if_present(target, from, "d");
    EXPECT_EQ(json::to_string(target), R"({"a":null,"b":"x"})");
    object given;
    for (auto key : {"a", "missing", "c", "d"}) common::copy_unless_null(given, from, key);
    EXPECT_EQ(json::to_string(given), R"({"c":"  ","d":5})");
    // In a patch, blank text becomes "" instead of being dropped, so a page can clear a field;
    // values that are not text stay as they are.
    common::trim_patch_field(from, "b");
    common::trim_patch_field(from, "c");
    common::trim_patch_field(from, "d");
    EXPECT_EQ(json::to_string(from), R"({"a":null,"b":"x","c":"","d":5})");
}

TEST(SchoolCommon, StampingAndTheOrgArgument) {
    object doc{{"orgId", "P"}, {"name", "n"}};
    common::stamp_new_record(doc, "O", "user-1");
    std::vector<std::string> keys;
    for (const auto& kv : doc) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"orgId", "name", "_id", "recordedBy", "createdAt", "updatedAt"}));
    // orgId is overwritten at its old place, which is why it still leads the key list, and the
    // missing keys are appended.
    EXPECT_EQ(doc.at("orgId"), "O");
    EXPECT_EQ(doc.at("recordedBy"), "user-1");
    EXPECT_EQ(doc.at("_id").as_string().size(), 24u);

    EXPECT_TRUE(common::check_org_arg(std::nullopt, "O"));
    EXPECT_TRUE(common::check_org_arg(std::string_view("O"), "O"));
    auto other = common::check_org_arg(std::string("o"), "O");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "Cannot access another organization");
}

TEST(SchoolCommon, StoredValuesOfTheWrongTypeReadAsAbsent) {
    object d{{"s", "t"}, {"n", 3}, {"u", uint64_t{1} << 63}, {"f", 2.5}, {"inf", std::numeric_limits<double>::infinity()},
             {"b", true}, {"bs", "true"}, {"a", array{}}, {"o", object{}}, {"nul", nullptr}};
    EXPECT_EQ(common::opt_text_of(d, "s"), "t");
    EXPECT_FALSE(common::opt_text_of(d, "n"));
    EXPECT_EQ(common::text_of(d, "a"), "");
    EXPECT_EQ(common::number_of(d, "n"), 3.0);
    EXPECT_EQ(common::number_of(d, "u"), 9223372036854775808.0);
    EXPECT_EQ(common::number_of(d, "f"), 2.5);
    // Infinity reads as absent, as text and a missing key do.
    EXPECT_FALSE(common::number_of(d, "inf"));
    EXPECT_FALSE(common::number_of(d, "s"));
    EXPECT_FALSE(common::number_of(d, "missing"));
    EXPECT_EQ(common::int64_of(d, "n"), 3);
    // "u" is 2^63, one above INT64_MAX, and "f" has a fraction; neither is rounded or cut to fit.
    for (auto key : {"u", "f", "s", "b", "nul", "missing"}) EXPECT_FALSE(common::int64_of(d, key)) << key;
    // INT64_MAX is held as an unsigned number here and is still accepted, because its value fits.
    object wide{{"max", uint64_t{INT64_MAX}}, {"min", INT64_MIN}, {"neg", -3}};
    EXPECT_EQ(common::int64_of(wide, "max"), INT64_MAX);
    EXPECT_EQ(common::int64_of(wide, "min"), INT64_MIN);
    EXPECT_EQ(common::int64_of(wide, "neg"), -3);
    // The parser makes 2.0 a floating-point number, and int64_of goes by the kind, not by whether
    // the value is whole.
    EXPECT_FALSE(common::int64_of(boost::json::parse(R"({"two":2.0})").as_object(), "two"));
    EXPECT_TRUE(common::is_true(d, "b"));
    EXPECT_FALSE(common::is_true(d, "bs"));
    EXPECT_NE(common::array_of(d, "a"), nullptr);
    EXPECT_EQ(common::array_of(d, "o"), nullptr);
    EXPECT_NE(common::object_of(d, "o"), nullptr);
    EXPECT_EQ(common::object_of(d, "nul"), nullptr);
}

TEST(SchoolCommon, TotalsStopAtTheLargestValue) {
    constexpr auto max = std::numeric_limits<int64_t>::max();
    constexpr auto min = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(common::saturating_add(int64_t{2}, int64_t{-5}), -3);
    EXPECT_EQ(common::saturating_add(max, int64_t{1}), max);
    EXPECT_EQ(common::saturating_add(min, int64_t{-1}), min);
    // Opposite signs cannot overflow, so the plain sum stands.
    EXPECT_EQ(common::saturating_add(max, min), -1);
    constexpr auto big = std::numeric_limits<double>::max();
    EXPECT_EQ(common::saturating_add(1.0, 0.5), 1.5);
    // A plain sum would be infinity; the result stays at the largest finite value.
    EXPECT_EQ(common::saturating_add(big, big), big);
    EXPECT_EQ(common::saturating_add(-big, -big), -big);
}

}  // namespace
