#pragma once
// A signed-in owner whose school has two students (and another organisation has one), and
// the five commands of one record module called the way its page calls them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "school/school_fixture.hpp"
#include "store_util/time.hpp"

namespace welfare_tests {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using school_tests::kOtherOrg;

inline constexpr const char* kTendai = "5f00000000000000000000a1";   // ours, every field set
inline constexpr const char* kRudo = "5f00000000000000000000a2";     // ours, "$oid" id and companyId, no number
inline constexpr const char* kForeign = "5f00000000000000000000f1";  // another organisation's

class WelfareTest : public school_tests::SchoolTest {
protected:
    // `module` is the commands' prefix ("discipline" for discipline_create_cmd ...).
    WelfareTest(std::string module, std::string collection)
        : module_(std::move(module)), collection_(std::move(collection)) {
        put("school_students",
            array{object{{"_id", kForeign}, {"orgId", kOtherOrg}, {"firstName", "Alien"}, {"lastName", "Other"},
                         {"studentNumber", "ST259999Z"}},
                  object{{"_id", kTendai}, {"orgId", org_}, {"firstName", "Tendai"}, {"lastName", "Moyo"},
                         {"studentNumber", "ST251234A"}},
                  object{{"_id", object{{"$oid", kRudo}}}, {"companyId", org_}, {"firstName", "Rudo"}, {"lastName", 7}}});
    }

    std::string cmd(std::string_view verb) const { return module_ + "_" + std::string(verb) + "_cmd"; }

    value create(object input) { return data(cmd("create"), object{{"input", std::move(input)}}); }
    std::string create_error(value input) { return error(cmd("create"), object{{"input", std::move(input)}}); }
    value update(const value& id, object patch) {
        return data(cmd("update"), object{{"recordId", id}, {"input", std::move(patch)}});
    }
    std::string update_error(const value& id, value patch) {
        return error(cmd("update"), object{{"recordId", id}, {"input", std::move(patch)}});
    }
    value remove(const value& id) { return data(cmd("delete"), object{{"recordId", id}}); }
    value list(value filters = nullptr) { return data(cmd("get"), object{{"filters", std::move(filters)}}); }

    // The module's collection as stored, and a way to plant records of both organisations.
    array stored() { return file(collection_); }
    void plant(array docs) { put(collection_, std::move(docs)); }
    // The stored record with this id.
    object stored_doc(const value& id) {
        for (const auto& d : stored())
            if (d.as_object().at("_id") == id) return d.as_object();
        ADD_FAILURE() << "no record " << json::to_string(id);
        return {};
    }

    static std::string today() { return store_util::iso_now().substr(0, 10); }

    std::string module_;
    std::string collection_;
};

}  // namespace welfare_tests
