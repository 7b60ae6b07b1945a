#pragma once
// A signed-in owner of a fresh organisation, the ledger commands called the way the pages
// call them, and the stored ledger as it is on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/org_fixture.hpp"

namespace ledger_tests {

using boost::json::array;
using boost::json::object;
using boost::json::value;

inline constexpr const char* kOtherOrg = "65a1b2c3d4e5f60718290002";
inline constexpr const char* kDash = " \u2014 ";

class LedgerTest : public testing_support::OrgFixture {
protected:
    // The stored documents of one organisation, in file order.
    std::vector<object> stored(std::string_view collection, std::string_view org) {
        std::vector<object> out;
        for (const auto& d : file(collection))
            if (const auto* o = d.as_object().if_contains("orgId"); o && o->is_string() && o->as_string() == org)
                out.push_back(d.as_object());
        return out;
    }
    std::vector<object> journal() { return stored("journal_entries", org_); }

    // The organisation's automatic posting switch, written into its seeded settings.
    void set_auto_post(value on) {
        data("accounting_get_settings_cmd");
        auto docs = file("accounting_settings");
        for (auto& d : docs)
            if (d.as_object().at("orgId") == value(org_)) d.as_object()["autoPostFromOps"] = on;
        put("accounting_settings", std::move(docs));
    }

    // A line as the rules write it, for comparing whole entries.
    static object line(std::string_view code, std::string_view name, double debit, double credit) {
        return object{{"accountCode", code}, {"accountName", name}, {"debit", debit}, {"credit", credit}};
    }
};

}  // namespace ledger_tests
