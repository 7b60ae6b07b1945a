#pragma once
// A signed-in owner's school with students, and the fee commands called as the fees page
// calls them.
#include <string>

#include "school/school_fixture.hpp"
#include "store_util/time.hpp"

namespace fees_tests {

using school_tests::array;
using school_tests::kOtherOrg;
using school_tests::object;
using school_tests::value;

// Today's and other days' UTC dates, as the status rule compares them.
inline std::string date_in_days(int days) {
    return store_util::ms_to_iso(store_util::now_ms() + int64_t{days} * 86400000).substr(0, 10);
}

// A JSON text as a string ("<not text>" for any other value), for comparisons.
inline std::string str(const value& v) { return v.is_string() ? std::string(v.get_string()) : "<not text>"; }

class FeesTest : public school_tests::SchoolTest {
protected:
    FeesTest() {
        put("school_students",
            array{object{{"_id", "stu1"}, {"orgId", org_}, {"firstName", "Tendai"}, {"lastName", "Moyo"},
                         {"studentNumber", "ST261001A"}, {"classId", "cls1"}, {"className", "Grade 1 Blue"}},
                  object{{"_id", "stu2"}, {"orgId", org_}, {"firstName", "Rudo"}, {"lastName", "Dube"},
                         {"studentNumber", 42}},
                  object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"firstName", "Other"}, {"lastName", "School"}}});
    }

    value create_invoice(object input) { return data("fees_create_invoice_cmd", object{{"input", std::move(input)}}); }
    std::string create_invoice_error(object input) {
        return error("fees_create_invoice_cmd", object{{"input", std::move(input)}});
    }
    value update_invoice(const value& id, object patch) {
        return data("fees_update_invoice_cmd", object{{"invoiceId", id}, {"input", std::move(patch)}});
    }
    static object invoice(std::string_view student, double amount, object extra = {}) {
        object o{{"studentId", student}, {"feeType", "tuition"}, {"amount", amount}};
        for (auto& kv : extra) o[kv.key()] = kv.value();
        return o;
    }
    // Makes a collection's file unreadable: its bytes no longer open.
    void damage(std::string_view collection) { testing_support::write_file(file_of(collection), "not a sealed file"); }
};

}  // namespace fees_tests
