/*
 * Runs the leave request commands against a store that also holds another organisation's record,
 * and checks what they answer and what stays stored. Documents get there either through the create
 * command or by planting, which writes the collection directly and so allows dates and field types
 * that a test needs exactly. Reads, updates, deletes and lists are then expected to act on the
 * current organisation's documents alone. Planting replaces what was there, so a test that has
 * already created a request must pass it back in.
 */
#include "payroll_fixture.hpp"

#include "store_util/time.hpp"

namespace payroll_tests {
namespace {

class LeaveRequests : public PayrollTest {
protected:
    // The foreign record comes first and matches the filters used below, Pending and E1, so a
    // query that forgets the organisation would return it. Each given document gets org_ as its
    // orgId, whatever it had before.
    void plant(std::vector<object> docs) {
        array all{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"status", "Pending"}, {"employeeId", "E1"}}};
        for (auto& d : docs) {
            d["orgId"] = org_;
            all.push_back(std::move(d));
        }
        put(kLeave, std::move(all));
    }
};

TEST_F(LeaveRequests, ACreateAddsItsKeysAfterTheSentOnes) {
    auto before = store_util::iso_now();
    auto empty = request(object{});
    // Keys missing from the payload are appended in this fixed order.
    EXPECT_EQ(keys(empty),
              (std::vector<std::string>{"createdAt", "updatedAt", "submittedDate", "requestId", "orgId", "_id"}));
    // ISO times of one format sort as text in time order, so a string comparison is enough; equal
    // values are allowed because both can fall in the same millisecond.
    EXPECT_GE(std::string(empty.at("submittedDate").as_string()), before);
    EXPECT_TRUE(is_object_id(empty.at("requestId")));
    EXPECT_TRUE(is_object_id(empty.at("_id")));
    EXPECT_NE(empty.at("requestId"), empty.at("_id"));

    // Sent keys keep their place. The _id, orgId and createdAt values are replaced, but
    // submittedDate and requestId are filled in only when the key is absent, so null and empty
    // text survive.
    auto sent = request(object{{"_id", "mine"}, {"employeeId", "E1"}, {"orgId", kOtherOrg}, {"createdAt", "then"},
                               {"submittedDate", nullptr}, {"requestId", ""}, {"status", "Pending"}});
    EXPECT_EQ(keys(sent), (std::vector<std::string>{"_id", "employeeId", "orgId", "createdAt", "submittedDate",
                                                    "requestId", "status", "updatedAt"}));
    EXPECT_NE(sent.at("_id"), "mine");
    EXPECT_EQ(sent.at("orgId"), value(org_));
    EXPECT_NE(sent.at("createdAt"), "then");
    EXPECT_EQ(sent.at("submittedDate"), nullptr);
    EXPECT_EQ(sent.at("requestId"), "");

    for (value bad : {value(array{}), value("text"), value(nullptr)})
        EXPECT_EQ(error("payroll_create_leave_request_cmd", object{{"data", bad}}), "Invalid leave request payload");
    EXPECT_EQ(stored(kLeave).size(), 2u);
}

TEST_F(LeaveRequests, GetUpdateAndDeleteStayInTheOrganisation) {
    auto doc = request(object{{"employeeId", "E1"}, {"status", "Pending"}, {"requestId", "R-1"}});
    auto id = id_of(doc);
    plant({stored(kLeave)[0]});
    // Despite the argument's name, the lookup compares the document's _id; the requestId field is
    // a separate value.
    EXPECT_EQ(data("payroll_get_leave_request_cmd", object{{"requestId", id}}), doc);
    EXPECT_EQ(data("payroll_get_leave_request_cmd", object{{"requestId", "theirs"}}), nullptr);
    EXPECT_EQ(data("payroll_get_leave_request_cmd", object{{"requestId", "R-1"}}), nullptr);  // _id only

    // The update merges into the stored document: a sent _id or orgId is ignored, and the other
    // fields keep their values and order.
    auto approved = data("payroll_update_leave_request_cmd",
                         object{{"requestId", id}, {"data", object{{"_id", "x"}, {"orgId", kOtherOrg}, {"status", "Approved"}}}});
    EXPECT_EQ(approved.at("status"), "Approved");
    EXPECT_EQ(approved.at("_id"), doc.at("_id"));
    EXPECT_EQ(approved.at("orgId"), value(org_));
    EXPECT_EQ(keys(approved), keys(doc));
    auto renamed = data("payroll_update_leave_request_cmd",
                        object{{"requestId", id}, {"data", object{{"requestId", "R-2"}, {"reason", nullptr}}}});
    EXPECT_EQ(renamed.at("requestId"), "R-2");
    EXPECT_EQ(renamed.at("reason"), nullptr);

    struct Case {
        const char* what;
        std::string command;
        object args;
        std::string message;
    };
    // The document is looked up before the payload is checked, so an unknown id with bad data
    // reports "not found". Another organisation's id gives that same answer.
    const Case cases[] = {
        {"update, not an object", "payroll_update_leave_request_cmd", object{{"requestId", id}, {"data", 3}}, "Invalid update payload"},
        {"update, missing comes first", "payroll_update_leave_request_cmd", object{{"requestId", "none"}, {"data", 3}}, "Leave request not found"},
        {"update, theirs", "payroll_update_leave_request_cmd", object{{"requestId", "theirs"}, {"data", object{}}}, "Leave request not found"},
        {"delete, theirs", "payroll_delete_leave_request_cmd", object{{"requestId", "theirs"}}, "Leave request not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.message) << c.what;
    // Comes last because the cases above still need the document.
    EXPECT_EQ(data("payroll_delete_leave_request_cmd", object{{"requestId", id}}), true);
    EXPECT_EQ(file(kLeave).size(), 1u);
    EXPECT_EQ(file(kLeave)[0].at("_id"), "theirs");
}

TEST_F(LeaveRequests, ListsAreNewestSubmittedFirstWithTheirFilters) {
    plant({object{{"_id", "date-only"}, {"submittedDate", "2026-06-01"}, {"status", "Pending"}, {"employeeId", "E1"}},
           object{{"_id", "after-epoch"}, {"submittedDate", "1970-01-01T00:00:01.000Z"}, {"status", "Approved"}},
           object{{"_id", "before-epoch"}, {"submittedDate", "1969-12-31T23:59:59.000Z"}, {"status", "Pending"}},
           object{{"_id", "new-1"}, {"submittedDate", "2026-06-02T08:00:00.100Z"}, {"status", "Pending"},
                  {"employeeId", object{{"$oid", "E1"}}}},
           object{{"_id", "new-2"}, {"submittedDate", "2026-06-02T08:00:00.900Z"}, {"status", "approved"}, {"employeeId", 1}},
           object{{"_id", "newest"}, {"submittedDate", "2026-06-03T08:00:00.000Z"}, {"status", "Approved"}, {"employeeId", "E1"}}});
    // Times are compared in whole seconds and ties keep the stored order, so new-1 (.100) stays
    // ahead of new-2 (.900). The date without a time counts as 0, which puts it between 1 second
    // after the epoch and 1 second before it.
    const std::vector<std::string> all{"newest", "new-1", "new-2", "after-epoch", "date-only", "before-epoch"};
    EXPECT_EQ(field(requests(), "_id"), all);
    EXPECT_EQ(field(requests(2), "_id"), (std::vector<std::string>{"newest", "new-1"}));
    // A limit of 0 means no results, not an unlimited list.
    EXPECT_TRUE(requests(0).as_array().empty());
    EXPECT_EQ(field(data("payroll_get_leave_requests_by_org_cmd", object{{"orgId", org_}}), "_id"), all);
    // The status is matched with its case, so "approved" is left out.
    EXPECT_EQ(field(data("payroll_get_leave_requests_by_status_cmd", object{{"orgId", org_}, {"status", "Approved"}}), "_id"),
              (std::vector<std::string>{"newest", "after-epoch"}));
    // An employeeId in the $oid form matches the plain text, but the number 1 does not.
    EXPECT_EQ(field(data("payroll_get_leave_requests_by_employee_cmd", object{{"employeeId", "E1"}}), "_id"),
              (std::vector<std::string>{"newest", "new-1", "date-only"}));
    // An empty orgId is refused like a foreign one and does not fall back to the caller's own
    // organisation.
    for (std::string_view other : {std::string_view(kOtherOrg), std::string_view("")}) {
        EXPECT_EQ(error("payroll_get_leave_requests_by_org_cmd", object{{"orgId", other}}),
                  "Cannot access another organization");
        EXPECT_EQ(error("payroll_get_leave_requests_by_status_cmd", object{{"orgId", other}, {"status", "Pending"}}),
                  "Cannot access another organization");
    }
}

}  // namespace
}  // namespace payroll_tests
