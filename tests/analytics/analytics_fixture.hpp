#pragma once
// A signed-in owner whose collections are planted whole, in the shapes the modules store,
// beside another school's documents and documents that name no organisation (which belong to
// nobody and must count nowhere).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "store_util/time.hpp"
#include "support/org_fixture.hpp"

namespace analytics_tests {

using boost::json::array;
using boost::json::object;
using boost::json::value;

inline constexpr const char* kOtherOrg = "65a1b2c3d4e5f60718290002";
inline constexpr int64_t kDayMs = 86'400'000;

class AnalyticsTest : public testing_support::OrgFixture {
protected:
    // Adds to the collection the given documents with this school's orgId, then one document
    // of another school and one without an organisation, both copies of the first given one.
    void plant(std::string_view collection, std::initializer_list<object> docs) {
        array all = file(collection);
        for (auto d : docs) {
            d["orgId"] = org_;
            all.push_back(std::move(d));
        }
        if (docs.size() > 0) {
            object theirs = *docs.begin();
            theirs["orgId"] = kOtherOrg;
            object nobodys = *docs.begin();
            nobodys.erase("orgId");
            all.push_back(std::move(theirs));
            all.push_back(std::move(nobodys));
        }
        put(collection, std::move(all));
    }
    // A time text `days` days from now (negative: in the past).
    static std::string days_from_now(int64_t days) { return store_util::ms_to_iso(store_util::now_ms() + days * kDayMs); }
    static std::string today() { return store_util::iso_now().substr(0, 10); }
    static std::string date_days_ago(int64_t days) { return days_from_now(-days).substr(0, 10); }
};

}  // namespace analytics_tests
