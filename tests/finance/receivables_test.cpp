// The Receivables tab's list: invoices, the students' term fees and the money collected, in
// one list the tab cuts by status and search, with its figures over every row.
#include "finance_fixture.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"

namespace finance_tests {
namespace {

using V = std::vector<std::string>;

// Seeds one organisation with invoices, term fees and money collected, plus entries that must stay
// out of the list, so that each expected figure can be worked out by hand.
class Receivables : public FinanceTest {
protected:
    void SetUp() override {
        FinanceTest::SetUp();
        // One second back, so the stamp already lies in the past when the command runs. The
        // expected trend month subtracts the same second.
        const auto now = store_util::ms_to_iso(store_util::now_ms() - 1'000);
        // i1 is paid, i2 is sent and long overdue, and i3 has no status, which the list shows as
        // draft. The fourth belongs to another organisation and must add nothing.
        put("invoices", array{object{{"_id", "i1"}, {"orgId", org_}, {"customerName", "Ash Ltd"}, {"total", 100},
                                     {"status", "paid"}, {"lines", array{object{{"description", "Chairs"}}}},
                                     {"dueDate", "2020-02-01T00:00:00.000Z"}, {"createdAt", "2020-01-15T12:00:00.000Z"}},
                              object{{"_id", "i2"}, {"invoiceId", "INV-LATE"}, {"orgId", org_}, {"customerEmail", "b@x.test"},
                                     {"total", 60}, {"status", "sent"}, {"dueDate", "2020-03-01T00:00:00.000Z"},
                                     {"createdAt", "2020-02-15T12:00:00.000Z"}},
                              object{{"_id", "i3"}, {"orgId", org_}, {"total", 40.5}, {"dueDate", "2999-01-01T00:00:00.000Z"},
                                     {"createdAt", now}},
                              object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"total", 7}}});
        // The class with a fee of 0 is there for Farai, who must get no fee row.
        put("school_classes", array{object{{"_id", "c1"}, {"orgId", org_}, {"name", "Grade 1"}, {"feesPerTerm", 350}},
                                    object{{"_id", "c2"}, {"orgId", org_}, {"name", "Free"}, {"feesPerTerm", 0}}});
        put("school_students", array{object{{"_id", "s1"}, {"orgId", org_}, {"firstName", "Tendai"}, {"lastName", "Moyo"},
                                             {"studentNumber", "ST1"}, {"classId", "c1"}},
                                     object{{"_id", "s2"}, {"orgId", org_}, {"firstName", "Farai"}, {"lastName", "Dube"},
                                            {"classId", "c2"}},
                                     object{{"_id", "s3"}, {"orgId", org_}, {"firstName", "Rudo"}, {"lastName", "Ncube"},
                                            {"studentNumber", "ST3"}, {"classId", "c1"}}});
        // Rudo's term fee paid in full at the till; the sale is mirrored as a payment too.
        put("cashier_transactions", array{object{{"_id", "tx3"}, {"orgId", org_}, {"type", "sale"}, {"amount", 350},
                                                 {"isSchoolPayment", true}, {"studentId", "s3"},
                                                 {"paymentTypeId", "tuition-fees"}, {"description", "Term fee Rudo"},
                                                 {"cashierName", "Chipo"}, {"createdAt", now}}});
        // Just pos1 is to be listed from these: "held" is still pending, and "bank" is completed
        // but names no source.
        put("payments", array{object{{"_id", "pos1"}, {"orgId", org_}, {"sourceType", "pos"}, {"status", "completed"},
                                     {"amount", 25}, {"notes", ""}, {"transactionId", "ORD-9"},
                                     {"createdAt", "2020-03-10T12:00:00.000Z"}},
                              object{{"_id", "held"}, {"orgId", org_}, {"sourceType", "cashier"}, {"status", "pending"}, {"amount", 10}},
                              object{{"_id", "bank"}, {"orgId", org_}, {"status", "completed"}, {"amount", 80}}});
    }
    object window(object args) { return data("finance_get_receivables_cmd", args).as_object(); }
    // Finds the payment that mirrors the till sale tx3 and returns its row id, "payment-" plus the
    // stored id. The seed holds no such payment, so this is of use after the command has run;
    // before that it gives an empty text.
    std::string mirror() {
        for (const auto& p : stored("payments"))
            if (p.contains("sourceRef") && p.at("sourceRef") == value("cashier:tx3")) return "payment-" + id_of(p);
        return "";
    }
};

TEST_F(Receivables, InvoicesThenTermFeesThenCollectionsCutByStatusAndSearch) {
    // This first call must come before mirror(), and its figures are the baseline for the cut
    // lists below.
    const auto all = window({{"limit", 20}});
    const auto till = mirror();
    ASSERT_NE(till, "");
    // Invoices run from the newest created to the oldest, then come the term fees, then the
    // collections, again newest first.
    EXPECT_EQ(field(all.at("rows"), "_id"), (V{"i3", "i2", "i1", "school-s1", "school-s3", till, "payment-pos1"}));
    // total counts the matching rows before the limit: with a limit of 2 two rows come back, yet
    // total stays 7. collections and school_fees split the same matches, here 2 and 2, which
    // leaves three invoices. Search ignores case and reaches amounts, invoice lines, class names
    // and order numbers, and it combines with a status filter.
    struct Case {
        object args;
        V rows;
        int64_t total, collections, school_fees;
    } cases[] = {
        {{{"limit", 2}}, {"i3", "i2"}, 7, 2, 2},
        {{{"limit", 20}, {"filters", object{{"status", "outstanding"}}}}, {"school-s1"}, 1, 0, 1},
        {{{"limit", 20}, {"filters", object{{"status", "collected"}}}}, {till, "payment-pos1"}, 2, 2, 0},
        {{{"limit", 20}, {"filters", object{{"status", "draft"}}}}, {"i3"}, 1, 0, 0},
        {{{"limit", 20}, {"search", "MOYO"}}, {"school-s1"}, 1, 0, 1},
        {{{"limit", 20}, {"search", "ord-9"}}, {"payment-pos1"}, 1, 1, 0},  // an empty note gives way to the order
        {{{"limit", 20}, {"search", "40.5"}}, {"i3"}, 1, 0, 0},
        {{{"limit", 20}, {"search", "chairs"}}, {"i1"}, 1, 0, 0},
        {{{"limit", 20}, {"search", "grade 1"}}, {"school-s1", "school-s3"}, 2, 0, 2},
        {{{"limit", 20}, {"filters", object{{"status", "paid"}}}, {"search", "ncube"}}, {"school-s3"}, 1, 0, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.args));
        auto w = window(c.args);
        EXPECT_EQ(keys(w), (V{"rows", "total", "found", "figures"}));
        EXPECT_EQ(field(w.at("rows"), "_id"), c.rows);
        EXPECT_EQ(w.at("total"), c.total);
        EXPECT_EQ(w.at("found"), value(object{{"collections", c.collections}, {"schoolFees", c.school_fees}}));
        // The figures and charts stay those of every row.
        EXPECT_EQ(w.at("figures"), all.at("figures"));
    }
    const auto& f = all.at("figures").as_object();
    // i2 with 60, i3 with 40.5 and Tendai's unpaid fee of 350 make 450.5. The paid i1 and Rudo's
    // settled fee are left out.
    EXPECT_DOUBLE_EQ(f.at("total").as_double(), 60 + 40.5 + 350);  // open invoices and the fee still due
    // Three invoices and two term fees; the two collections are not among them.
    EXPECT_EQ(f.at("totalCount"), 5);
    // i1 is past its due date too, but it is paid, so i2 alone is overdue.
    EXPECT_DOUBLE_EQ(f.at("overdue").as_double(), 60);
    EXPECT_EQ(f.at("overdueCount"), 1);
    // i3 alone: the till sale bears the same stamp but adds nothing here.
    EXPECT_DOUBLE_EQ(f.at("thisMonth").as_double(), 40.5);
    // The 350 counts once, although Rudo's fee and the payment mirroring its sale are both listed.
    // paidCount follows suit with 3, not 4.
    EXPECT_DOUBLE_EQ(f.at("paid").as_double(), 100 + 350 + 25);
    EXPECT_EQ(f.at("paidCount"), 3);
    // Covers invoices alone and runs from draft to paid, not by amount.
    EXPECT_EQ(json::to_string(f.at("byStatus")), R"([["draft",40.5],["sent",60.0],["paid",100.0]])");
    V months;
    for (const auto& m : f.at("trend").as_array()) months.emplace_back(m.at("month").as_string());
    // The months are those in which invoices were created. The collection of March 2020 opens no
    // month of its own.
    EXPECT_EQ(months, (V{"2020-01", "2020-02", store_util::local_month_key(store_util::now_ms() - 1'000)}));

    // Each row as the tab draws it.
    const auto& rows = all.at("rows").as_array();
    // Compared as text to fix the key order and the decimal form of amounts. i2 has no
    // customerName, and the key is left out instead of being written as null.
    EXPECT_EQ(json::to_string(rows.at(1)),
              R"({"source":"invoice","_id":"i2","customerEmail":"b@x.test","total":60.0,"dueDate":"2020-03-01T00:00:00.000Z",)"
              R"("createdAt":"2020-02-15T12:00:00.000Z","status":"sent","invoiceId":"INV-LATE"})");
    // The term's label depends on the day the test runs, so the description is built from the
    // row's own termLabel instead of a fixed text.
    auto school = rows.at(3).as_object();
    EXPECT_EQ(keys(school), (V{"source", "_id", "customerName", "customerEmail", "studentNumber", "className", "termLabel",
                               "description", "total", "remaining", "dueDate", "status"}));
    EXPECT_EQ(school.at("customerName"), "Tendai Moyo");
    EXPECT_EQ(school.at("description"), value(std::string(school.at("termLabel").as_string()) + " school fees \u00b7 Grade 1"));
    EXPECT_EQ(school.at("remaining"), 350.0);
    EXPECT_EQ(school.at("status"), "outstanding");
    // Nothing marks the fee itself as paid: the status follows from the till sale of 350 against a
    // fee of 350.
    EXPECT_EQ(rows.at(4).at("status"), "paid");
    auto cashier = rows.at(5).as_object();
    EXPECT_EQ(keys(cashier), (V{"source", "_id", "customerName", "description", "total", "remaining", "dueDate", "createdAt",
                                "status", "receivedBy"}));
    // The sale names no customer, so a general label takes that place, while receivedBy carries
    // the cashier's name.
    EXPECT_EQ(cashier.at("customerName"), "Cashier sale");
    EXPECT_EQ(cashier.at("description"), "Term fee Rudo");
    EXPECT_EQ(cashier.at("receivedBy"), "Chipo");

    EXPECT_EQ(error("finance_get_receivables_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");
    // A status that is not text must be rejected, with some message; its wording is left open.
    EXPECT_NE(rejected("finance_get_receivables_cmd", object{{"filters", object{{"status", 1}}}}), "");
}

}  // namespace
}  // namespace finance_tests
