/*
 * Turns each payroll and leave command into a one-line call and lets tests look at what was
 * stored. The wrappers nest the payload under the argument names the commands take and hand it to
 * the inherited data function, while stored reads the collection file, so an answer can be checked
 * against the stored copy.
 */
#pragma once
// A signed-in owner and the payroll, leave and staff-list commands called the way the payroll,
// finance and HR pages call them.
#include <string>
#include <vector>

#include "support/org_fixture.hpp"

namespace payroll_tests {

using boost::json::array;
using boost::json::object;
using boost::json::value;

inline constexpr const char* kOtherOrg = "65a1b2c3d4e5f60718290002";
inline constexpr std::string_view kRecords = "payroll_records";
inline constexpr std::string_view kLeave = "leave_requests";

class PayrollTest : public testing_support::OrgFixture {
protected:
    // The parameter hides the inherited function of the same name, hence this->.
    value create(value data) { return this->data("payroll_create_record_cmd", object{{"data", std::move(data)}}); }
    value update(std::string_view id, value patch) {
        return this->data("payroll_update_record_cmd", object{{"recordId", id}, {"data", std::move(patch)}});
    }
    // A null limit is sent as an explicit null, which the list tests expect to mean no limit.
    value records(value limit = nullptr) {
        return data("payroll_get_records_for_current_org_cmd", object{{"limit", std::move(limit)}});
    }

    value request(value data) {
        return this->data("payroll_create_leave_request_cmd", object{{"data", std::move(data)}});
    }
    value requests(value limit = nullptr) {
        return data("payroll_get_leave_requests_for_current_org_cmd", object{{"limit", std::move(limit)}});
    }

    // The organisation's stored documents of a collection, in file order.
    std::vector<object> stored(std::string_view collection) {
        std::vector<object> out;
        // Only an orgId held as plain text matches; a document that keeps it as an $oid object is
        // left out.
        for (auto& d : file(collection))
            if (const auto* o = d.if_object(); o && o->contains("orgId") && o->at("orgId") == value(org_)) out.push_back(*o);
        return out;
    }

    static std::string id_of(const value& doc) { return std::string(doc.at("_id").as_string()); }
    static bool is_object_id(const value& v) {
        // Upper-case hex digits fail the check too.
        if (!v.is_string() || v.as_string().size() != 24) return false;
        for (char ch : v.as_string())
            if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
        return true;
    }
};

}  // namespace payroll_tests
