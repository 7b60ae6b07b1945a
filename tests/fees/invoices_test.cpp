/*
 * Checks how an invoice gets its status and how invoices are created, changed, deleted and listed.
 * The status rule is called directly with a due date, an amount and a paid sum; the rest goes
 * through the fees commands, and several tests then compare the answer with the document in the
 * collection's file. Invoices are either made by the create command or put into the file as raw
 * documents where a test needs fixed ids, odd field types or rows of another organisation.
 * Refusals are checked by their exact text, so rewording a message in the service breaks these
 * tests.
 */
#include <regex>

#include "fees/fees.hpp"
#include "fees_fixture.hpp"
#include "school/school_term.hpp"

namespace fees_tests {
namespace {

namespace fees = school::fees;

// Adds two views of the same invoices to the signed-in school: the list command's answer and the
// raw file. Comparing an answer with the file shows that what was returned is also what was saved.
class Invoices : public FeesTest {
protected:
    // With no argument the `filters` key is left out of the call altogether, not sent as null.
    value list(value filters = nullptr) {
        object args;
        if (!filters.is_null()) args["filters"] = std::move(filters);
        return data("fees_get_invoices_cmd", args);
    }
    // Reads the file rather than asking a command, so it also finds rows of other organisations,
    // which the list hides. An unknown id records a failure and gives an empty object, so the test
    // runs on instead of stopping here.
    object stored(const value& id) {
        for (const auto& d : file("school_fee_invoices"))
            if (d.as_object().at("_id") == id) return d.as_object();
        ADD_FAILURE() << "no invoice " << json::to_string(id);
        return {};
    }
};

// ---- the status rule -----------------------------------------------------------------------

TEST(InvoiceStatus, FollowsPaymentThenDueDate) {
    // Taken from the clock so that the cases around today hold on whatever day the tests run. Each
    // is a ten-character UTC date, whose text order is also its date order.
    const std::string today = date_in_days(0), yesterday = date_in_days(-1), tomorrow = date_in_days(1);
    struct Case {
        std::optional<std::string> due;
        double amount, paid;
        std::string_view status;
    };
    // Around the tolerance, 99.9995 of 100 leaves 0.0005 and is paid, while 99.998 leaves 0.002
    // and is partial. The case with a time after today's date guards against comparing whole
    // texts: the longer text sorts after the bare date, yet the day is the same and must stay
    // pending. An empty due date counts as none.
    const Case cases[] = {
        {std::nullopt, 100, 0, "pending"},
        {yesterday, 100, 0, "overdue"},
        {yesterday, 100, -5, "overdue"},    // nothing paid
        {today, 100, 0, "pending"},         // due today is not overdue
        {today + "T00:00:00.000Z", 100, 0, "pending"},
        {tomorrow, 100, 0, "pending"},
        {"", 100, 0, "pending"},
        {"1999-12-31", 100, 0.01, "partial"},  // once anything is paid the date plays no part
        {std::nullopt, 100, 99.9995, "paid"},  // short by at most 0.001
        {std::nullopt, 100, 99.998, "partial"},
        {std::nullopt, 100, 100, "paid"},
        {std::nullopt, 100, 150, "paid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.due.value_or("<none>") + " " + std::to_string(c.paid));
        // The view points into the text held by the case, which outlives the call. It stays unset
        // for a case without a date, so that "no date" and an empty date are tested apart.
        std::optional<std::string_view> due;
        if (c.due) due = *c.due;
        EXPECT_EQ(fees::recompute_invoice_status(due, c.amount, c.paid), c.status);
    }
}

// ---- create --------------------------------------------------------------------------------

TEST_F(Invoices, CreateWritesTheKeysInOrderWithANumberFromTheId) {
    // The input is deliberately out of order and carries keys the caller may not decide, such as
    // the id, the organisation, the number, the recorder and the creation time. It also has a
    // null, a key that create does not know and no status.
    auto inv = create_invoice(object{{"description", "Term fees"},
                                     {"amount", 350},
                                     {"feeType", "tuition"},
                                     {"studentId", "stu1"},
                                     {"_id", "mine"},
                                     {"orgId", kOtherOrg},
                                     {"companyId", kOtherOrg},
                                     {"createdAt", "2000-01-01T00:00:00.000Z"},
                                     {"invoiceNumber", "FEE-MINE"},
                                     {"recordedBy", "someone"},
                                     {"paidAmount", 50},
                                     {"dueDate", "2030-01-10"},
                                     {"notes", nullptr},
                                     {"structureId", "struct1"},
                                     {"educationLevel", "primary"},
                                     {"termId", "2026-T1"},
                                     {"colour", "blue"}});
    // The order is create's own, not the input's: `description` was sent first but comes after
    // `termId`. The null `notes`, the unknown `colour` and `companyId` are dropped, and the name,
    // number and class keys come from the student's record.
    EXPECT_EQ(keys(inv), (std::vector<std::string>{"_id", "orgId", "studentId", "feeType", "amount", "paidAmount",
                                                  "status", "invoiceNumber", "recordedBy", "createdAt", "updatedAt",
                                                  "studentFirstName", "studentLastName", "studentNumber", "classId",
                                                  "className", "dueDate", "termId", "description", "structureId",
                                                  "educationLevel"}));
    std::string id(inv.at("_id").as_string());
    // Stops the test on a malformed id, because the expected invoice number is built from its
    // first eight characters.
    ASSERT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{24}")));
    std::string number = "FEE-" + id.substr(0, 8);
    // An id that starts with 0a1b2c3d gives FEE-0A1B2C3D. The cast to unsigned char is needed
    // because `toupper` is undefined for negative values other than EOF.
    for (auto& ch : number) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(inv.at("invoiceNumber"), number.c_str());
    EXPECT_EQ(inv.at("orgId"), org_.c_str());
    EXPECT_EQ(inv.at("recordedBy"), owner_.id.c_str());
    EXPECT_NE(inv.at("createdAt"), "2000-01-01T00:00:00.000Z");
    EXPECT_TRUE(inv.at("amount").is_double());  // an integral amount is stored as a float
    EXPECT_EQ(inv.at("amount").as_double(), 350.0);
    // 50 of 350 is paid and no status was sent, so the rule gives partial.
    EXPECT_EQ(inv.at("status"), "partial");
    EXPECT_EQ(inv.at("studentFirstName"), "Tendai");
    EXPECT_EQ(inv.at("className"), "Grade 1 Blue");
    // Compares the whole document, so a key that is only in the answer or only in the file fails
    // here.
    EXPECT_EQ(stored(inv.at("_id")), inv.as_object());
}

// A paid amount that is negative or not a number becomes 0. A sent status stands only if it is one
// of the known texts, matched with its case; otherwise it is worked out. "Paid" with 20 of 100
// therefore becomes partial, and "done" with 100 of 100 becomes paid.
TEST_F(Invoices, CreateWorksOutPaidAmountStatusAndStudentKeys) {
    auto a = create_invoice(invoice("stu2", 100, object{{"paidAmount", -5}}));
    EXPECT_EQ(a.at("paidAmount").as_double(), 0.0);
    EXPECT_EQ(a.at("status"), "pending");
    EXPECT_EQ(a.at("studentNumber"), "");  // a number that is not text
    // stu2 has no class, so the key is absent. This differs from the student number, which is kept
    // as an empty text when the record's value is unusable.
    EXPECT_FALSE(a.as_object().contains("classId"));
    EXPECT_EQ(create_invoice(invoice("stu2", 100, object{{"paidAmount", "30"}})).at("paidAmount").as_double(), 0.0);
    EXPECT_EQ(create_invoice(invoice("stu2", 100, object{{"dueDate", date_in_days(-1)}})).at("status"), "overdue");
    EXPECT_EQ(create_invoice(invoice("stu2", 100, object{{"status", "cancelled"}})).at("status"), "cancelled");
    EXPECT_EQ(create_invoice(invoice("stu2", 100, object{{"status", "Paid"}, {"paidAmount", 20}})).at("status"),
              "partial");
    EXPECT_EQ(create_invoice(invoice("stu2", 100, object{{"status", "done"}, {"paidAmount", 100}})).at("status"),
              "paid");
}

TEST_F(Invoices, CreateRefusesBadInput) {
    struct Case {
        // A general value rather than an object, so that a payload of the wrong type, the empty
        // array, can be a case too.
        value input;
        std::string_view error;
    };
    // Apart from the first, each payload is at fault in a single field. Fee types must match
    // exactly, with no trimming or change of case. A student of another organisation gets the same
    // answer as one that does not exist, so the caller cannot tell the two apart.
    const Case cases[] = {
        {array{}, "Invalid invoice payload"},
        {object{{"feeType", "tuition"}, {"amount", 1}}, "studentId is required"},
        {object{{"studentId", ""}, {"feeType", "tuition"}, {"amount", 1}}, "studentId is required"},
        {object{{"studentId", 7}, {"feeType", "tuition"}, {"amount", 1}}, "studentId is required"},
        {object{{"studentId", "stu1"}, {"amount", 1}}, "feeType is required"},
        {object{{"studentId", "stu1"}, {"feeType", "Tuition"}, {"amount", 1}}, "feeType is required"},
        {object{{"studentId", "stu1"}, {"feeType", " tuition"}, {"amount", 1}}, "feeType is required"},
        {object{{"studentId", "stu1"}, {"feeType", "tuition"}}, "amount must be > 0"},
        {object{{"studentId", "stu1"}, {"feeType", "tuition"}, {"amount", 0}}, "amount must be > 0"},
        {object{{"studentId", "stu1"}, {"feeType", "tuition"}, {"amount", -10}}, "amount must be > 0"},
        {object{{"studentId", "stu1"}, {"feeType", "tuition"}, {"amount", "100"}}, "amount must be > 0"},
        {object{{"studentId", "theirs"}, {"feeType", "tuition"}, {"amount", 1}}, "Student not found"},
        {object{{"studentId", "nobody"}, {"feeType", "tuition"}, {"amount", 1}}, "Student not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.input));
        EXPECT_EQ(error("fees_create_invoice_cmd", object{{"input", c.input}}), c.error);
    }
    // Checked once after all the cases, so one refusal that still wrote a row would fail here.
    EXPECT_TRUE(file("school_fee_invoices").empty());
}

TEST_F(Invoices, CreateStampsTheCurrentTermWhenNoneIsSent) {
    auto now = school::school_term::now_ms_pub();
    // Resolved from null settings, since the test has stored none at this point. Working the term
    // out from the clock keeps the test valid in whichever term it runs.
    auto current = school::school_term::resolve_school_term(nullptr, now);
    // A label without a usable id is replaced; the id is appended, the label keeps its place.
    auto a = create_invoice(invoice("stu1", 10, object{{"termLabel", "Old label"}, {"termId", ""}}));
    EXPECT_EQ(a.at("termId"), current.id.c_str());
    EXPECT_EQ(a.at("termLabel"), current.label.c_str());
    auto k = keys(a);
    EXPECT_EQ(std::vector<std::string>(k.end() - 2, k.end()), (std::vector<std::string>{"termId", "termLabel"}));
    // A sent id stands, and no label is added.
    auto b = create_invoice(invoice("stu1", 10, object{{"termId", "2026-T9"}}));
    EXPECT_EQ(b.at("termId"), "2026-T9");
    EXPECT_FALSE(b.as_object().contains("termLabel"));
    // The school's own term structure decides.
    put("school_settings", array{object{{"orgId", org_}, {"termStructure", "semesters"}}});
    // The expected term comes from the structure's name, at the same moment as before, so only the
    // stored setting accounts for a change of term.
    auto semester = school::school_term::default_term_for_structure("semesters", now);
    EXPECT_EQ(create_invoice(invoice("stu1", 10)).at("termId"), semester.id.c_str());
    // Settings that cannot be read leave the term as sent.
    damage("school_settings");
    // The invoice is still created: a failed read of the settings only skips the stamping. The
    // label that was replaced in the first case is left alone here and no id is added.
    auto c = create_invoice(invoice("stu1", 10, object{{"termLabel", "As sent"}}));
    EXPECT_EQ(c.at("termLabel"), "As sent");
    EXPECT_FALSE(c.as_object().contains("termId"));
}

TEST_F(Invoices, CreateAppendsAtTheEndAndQueuesOneChange) {
    enable_sync();
    put("school_fee_invoices", array{object{{"_id", "x1"}, {"orgId", kOtherOrg}}, object{{"_id", "m1"}, {"orgId", org_}},
                                     object{{"_id", "x2"}, {"orgId", kOtherOrg}}});
    auto inv = create_invoice(invoice("stu1", 10));
    // The file holds the rows of several organisations. Adding one must keep the foreign rows and
    // the order of those already there.
    EXPECT_EQ(field(file("school_fee_invoices"), "_id"),
              (std::vector<std::string>{"x1", "m1", "x2", std::string(inv.at("_id").as_string())}));
    auto q = queued();
    // Sync was on before the rows were seeded, yet one entry is expected: seeding the file
    // directly queues nothing. The test stops here on another count because the next line reads
    // the first entry.
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].at("collection"), "school_fee_invoices");
}

// The wording of the store's error is not fixed here. The message from create is taken as the
// reference, and list and delete must give the same one.
TEST_F(Invoices, AnUnreadableCollectionFailsWithTheStoresError) {
    damage("school_fee_invoices");
    auto message = create_invoice_error(invoice("stu1", 10));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(error("fees_get_invoices_cmd"), message);
    // The id does not exist either, so this also shows that the failed read is reported and not
    // turned into "Invoice not found".
    EXPECT_EQ(error("fees_delete_invoice_cmd", object{{"invoiceId", "x"}}), message);
}

// ---- update and delete -------------------------------------------------------------------------

TEST_F(Invoices, UpdateKeepsIdentityAndRecomputesTheStatusUnlessSent) {
    // Starts at 120 of 300, which is partial, so that the later change to paid can only come from
    // a new calculation.
    auto inv = create_invoice(invoice("stu1", 300, object{{"paidAmount", 120}}));
    const auto id = inv.at("_id");
    auto updated = update_invoice(id, object{{"studentId", "stu2"},
                                             {"invoiceNumber", "FEE-X"},
                                             {"orgId", kOtherOrg},
                                             {"_id", "other"},
                                             {"recordedBy", "someone"},
                                             {"createdAt", "2000-01-01T00:00:00.000Z"},
                                             {"paidAmount", 300},
                                             {"colour", "red"}});
    // The patch named all six of these keys with other values. They are ignored without an error,
    // while the rest of the same patch is applied.
    for (std::string_view key : {"studentId", "invoiceNumber", "orgId", "_id", "recordedBy", "createdAt"})
        EXPECT_EQ(updated.at(key), inv.at(key)) << key;
    EXPECT_EQ(updated.at("status"), "paid");
    EXPECT_EQ(keys(updated).back(), "colour");  // a new key is appended
    // The page's "Mark paid": the amount as paid and the status sent.
    auto marked = update_invoice(id, object{{"paidAmount", 10}, {"status", "paid"}});
    // 10 of 300 would be partial by the rule; the sent status wins over it.
    EXPECT_EQ(marked.at("status"), "paid");
    EXPECT_EQ(update_invoice(id, object{{"status", "pending"}}).at("status"), "pending");
    // Stored values are not tested: a text amount counts as 0 when the status is worked out.
    EXPECT_EQ(update_invoice(id, object{{"amount", "300"}, {"paidAmount", 0}}).at("status"), "pending");
    // The amount is still the text "300" from the update before, so it counts as 0. The paid sum
    // is not above 0 either, and that is decided first: the status is pending, although nothing is
    // left to pay.
    auto last = update_invoice(id, object{{"paidAmount", -3}});
    EXPECT_EQ(last.at("status"), "pending");
    EXPECT_EQ(stored(id), last.as_object());
}

TEST_F(Invoices, UpdateChecksThePatchAndTheOrganisation) {
    auto id = create_invoice(invoice("stu1", 10)).at("_id");
    EXPECT_EQ(error("fees_update_invoice_cmd", object{{"invoiceId", id}, {"input", "paid"}}), "Invalid patch");
    // Unlike create, update does not require a fee type, but one sent as text must be a known one.
    // A null is let through and stored, as the next check shows.
    EXPECT_EQ(error("fees_update_invoice_cmd", object{{"invoiceId", id}, {"input", object{{"feeType", "Tuition"}}}}),
              "Invalid feeType");
    EXPECT_TRUE(update_invoice(id, object{{"feeType", nullptr}}).at("feeType").is_null());
    auto theirs = object{{"_id", "theirs1"}, {"orgId", kOtherOrg}, {"status", "pending"}};
    // The foreign row is added to the documents already in the file, so both organisations have an
    // invoice there when the commands run.
    auto docs = file("school_fee_invoices");
    docs.push_back(theirs);
    put("school_fee_invoices", docs);
    // An invoice of another organisation is answered like an unknown id, for update and delete
    // alike, and the row must come through both calls unchanged.
    EXPECT_EQ(error("fees_update_invoice_cmd", object{{"invoiceId", "theirs1"}, {"input", object{{"status", "paid"}}}}),
              "Invoice not found");
    EXPECT_EQ(error("fees_delete_invoice_cmd", object{{"invoiceId", "theirs1"}}), "Invoice not found");
    EXPECT_EQ(stored("theirs1"), theirs);
}

TEST_F(Invoices, DeleteRemovesOnceAndAnswersNull) {
    auto id = create_invoice(invoice("stu1", 10)).at("_id");
    auto answer = ok("fees_delete_invoice_cmd", object{{"invoiceId", id}});
    // Compared as text because the `data` key has to be present with a null, not left out.
    EXPECT_EQ(json::to_string(answer), "{\"success\":true,\"data\":null}");
    EXPECT_EQ(error("fees_delete_invoice_cmd", object{{"invoiceId", id}}), "Invoice not found");
    EXPECT_TRUE(file("school_fee_invoices").empty());
}

// ---- list ----------------------------------------------------------------------------------------

TEST_F(Invoices, ListFiltersOnStoredTextsAndSortsByDueDateNewestFirst) {
    // Row d belongs to another organisation and must not appear; f is the school's own through
    // `companyId` instead of `orgId`. Rows b and e have no usable due date: one lacks the key, the
    // other holds a number.
    put("school_fee_invoices",
        array{object{{"_id", "a"}, {"orgId", org_}, {"studentId", "stu1"}, {"status", "pending"}, {"dueDate", "2026-01-10"}},
              object{{"_id", "b"}, {"orgId", org_}, {"studentId", "stu2"}, {"status", "overdue"}},
              object{{"_id", "c"}, {"orgId", org_}, {"studentId", "stu1"}, {"status", "pending"}, {"dueDate", "2026-03-01"}},
              object{{"_id", "d"}, {"orgId", kOtherOrg}, {"studentId", "stu1"}, {"status", "pending"}},
              object{{"_id", "e"}, {"orgId", org_}, {"studentId", "stu1"}, {"status", "pending"}, {"dueDate", 5}},
              object{{"_id", "f"}, {"companyId", org_}, {"studentId", "stu1"}, {"status", "Overdue"},
                     {"dueDate", "2020-01-01"}}});
    // Dated rows come first, newest to oldest: March, January, then 2020. The rows without a date
    // text follow in their stored order, b before e.
    EXPECT_EQ(field(list(), "_id"), (std::vector<std::string>{"c", "a", "f", "b", "e"}));
    EXPECT_EQ(field(list(object{{"status", "all"}}), "_id"), field(list(), "_id"));
    // Row f holds "Overdue" with a capital and is not matched, as the comparison is exact.
    EXPECT_EQ(field(list(object{{"status", "overdue"}}), "_id"), (std::vector<std::string>{"b"}));  // stored, not today's
    EXPECT_EQ(field(list(object{{"status", "pending"}, {"studentId", "stu1"}}), "_id"),
              (std::vector<std::string>{"c", "a", "e"}));
    // An empty student id is a filter that matches nothing, whereas the status "all" means no
    // filter.
    EXPECT_EQ(field(list(object{{"studentId", ""}}), "_id"), std::vector<std::string>{});
    // A filter of the wrong type rejects the call itself instead of answering with an error.
    EXPECT_EQ(rejected("fees_get_invoices_cmd", object{{"filters", object{{"status", 3}}}}).empty(), false);
}

TEST_F(Invoices, ThePageAsksForTheNewestPartOfItsLevelAndSearch) {
    // Builds rows that differ in due date, level, first name and invoice number but share a last
    // name and student number, so a search can match one row or all of them. A null level leaves
    // the key out.
    auto inv = [&](std::string_view id, std::string_view due, value level, std::string_view first, std::string_view number) {
        object o{{"_id", id},          {"orgId", org_},           {"studentId", "stu1"},      {"status", "pending"},
                 {"dueDate", due},     {"invoiceNumber", number}, {"studentFirstName", first}, {"studentLastName", "Moyo"},
                 {"studentNumber", "ST261001A"}};
        if (!level.is_null()) o["educationLevel"] = std::move(level);
        return o;
    };
    put("school_fee_invoices", array{inv("jan", "2026-01-10", "primary", "Tendai", "FEE-0001"),
                                     inv("mar", "2026-03-01", "high_school", "Rudo", "FEE-0002"),
                                     inv("feb", "2026-02-01", nullptr, "Farai", "FEE-0003"),
                                     inv("apr", "2026-04-01", "unknown", "Tariro", "FEE-0004"),
                                     inv("may", "2026-05-01", "primary", "Nyasha", "FEE-0005")});
    // `total` counts the matches before the limit cuts them. For high_school, mar and feb match,
    // feb because it names no level; a limit of 1 keeps mar, the newer, and the total stays 2. The
    // search ignores case and outer spaces and can span first and last name. It combines with the
    // filters: the student number matches all five rows, but none is paid, so the total is 0.
    struct Case {
        object args;
        std::vector<std::string> rows;
        int64_t total;
    } cases[] = {
        {{{"limit", 2}}, {"may", "apr"}, 5},
        {{{"limit", 10}}, {"may", "apr", "mar", "feb", "jan"}, 5},
        // Of the level, with those that name none; an unknown level is the first.
        {{{"educationLevel", "primary"}, {"limit", 10}}, {"may", "apr", "feb", "jan"}, 4},
        {{{"educationLevel", "high_school"}, {"limit", 1}}, {"mar"}, 2},
        {{{"search", " tendai moyo "}, {"limit", 10}}, {"jan"}, 1},
        {{{"search", "fee-000"}, {"limit", 3}}, {"may", "apr", "mar"}, 5},
        {{{"search", "st261001a"}, {"filters", object{{"status", "paid"}}}, {"limit", 3}}, {}, 0},
        {{{"limit", 0}}, {}, 5},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.args));
        // Sending a limit changes the answer's shape from a plain list to an object with `rows`
        // and `total`. A limit of 0 counts as sent and gives no rows with the full total.
        auto window = data("fees_get_invoices_cmd", c.args).as_object();
        EXPECT_EQ(field(window.at("rows"), "_id"), c.rows);
        EXPECT_EQ(window.at("total"), c.total);
    }
    // Without a limit the answer is the list, its filters still applied.
    EXPECT_EQ(field(data("fees_get_invoices_cmd", object{{"search", "rudo"}}), "_id"), (std::vector<std::string>{"mar"}));
    // A limit must be a whole number that is not negative; a text is not converted, even if it
    // holds digits.
    for (const value& bad : {value(-1), value(1.5), value("10")})
        EXPECT_NE(rejected("fees_get_invoices_cmd", object{{"limit", bad}}), "") << json::to_string(bad);
}

}  // namespace
}  // namespace fees_tests
