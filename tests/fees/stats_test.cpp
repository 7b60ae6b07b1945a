/*
 * Checks the totals on the fees page by seeding the collections directly and asking for the
 * statistics in one call. The figures come from the stored fields as they are, across invoices,
 * structures, scholarships and classes, and rows of another organisation are left out.
 */
#include "fees_fixture.hpp"

namespace fees_tests {
namespace {

using FeeStats = FeesTest;

TEST_F(FeeStats, AnEmptySchoolHasNothingButZeros) {
    // Compared as text, which also fixes the key order and the kind of number: counts print as 0,
    // sums as 0.0.
    EXPECT_EQ(json::to_string(data("fees_get_stats_cmd")),
              "{\"structures\":0,\"invoices\":0,\"billed\":0.0,\"collected\":0.0,\"outstanding\":0.0,\"overdue\":0,"
              "\"scholarships\":0,\"activeScholarships\":0,\"classesWithFees\":0}");
}

TEST_F(FeeStats, CountsAndSumsTheStoredRecords) {
    auto inv = [&](object o) {
        o["orgId"] = org_;
        return o;
    };
    put("school_fee_invoices",
        array{inv(object{{"amount", 100}, {"paidAmount", 150}, {"status", "paid"}}),          // overpaid: nothing owed
              inv(object{{"amount", "40"}, {"paidAmount", 10}, {"status", "pending"}}),       // text amount counts 0
              inv(object{{"amount", 60.5}, {"status", "overdue"}}),                           // no paid amount
              inv(object{{"amount", 80}, {"paidAmount", 0}, {"status", "cancelled"}}),       // cancelled still counts
              inv(object{{"amount", 30}, {"paidAmount", 5}, {"status", "Overdue"}, {"dueDate", "2000-01-01"}}),
              object{{"orgId", kOtherOrg}, {"amount", 999}, {"status", "overdue"}}});
    put("school_fee_structures", array{object{{"orgId", org_}, {"active", false}}, object{{"orgId", org_}},
                                       object{{"orgId", kOtherOrg}}});
    put("school_scholarships", array{object{{"orgId", org_}, {"status", "active"}}, object{{"orgId", org_}, {"status", "expired"}},
                                     object{{"orgId", org_}, {"status", "Active"}}, object{{"orgId", kOtherOrg}, {"status", "active"}}});
    put("school_classes", array{object{{"orgId", org_}, {"feesPerTerm", 350}}, object{{"orgId", org_}, {"feesPerTerm", 0.5}},
                                object{{"orgId", org_}, {"feesPerTerm", 0}}, object{{"orgId", org_}, {"feesPerTerm", -5}},
                                object{{"orgId", org_}, {"feesPerTerm", "500"}}, object{{"orgId", kOtherOrg}, {"feesPerTerm", 9}}});
    // Billed is 100 + 0 + 60.5 + 80 + 30, collected 150 + 10 + 0 + 0 + 5. Outstanding is summed
    // per invoice and never below 0 for one: 0 + 0 + 60.5 + 80 + 25 = 165.5, not 270.5 - 165.
    // Statuses match exactly, so "Overdue" and "Active" are not counted, and a class needs a
    // numeric fee above 0.
    EXPECT_EQ(json::to_string(data("fees_get_stats_cmd")),
              "{\"structures\":2,\"invoices\":5,\"billed\":270.5,\"collected\":165.0,\"outstanding\":165.5,"
              "\"overdue\":1,\"scholarships\":3,\"activeScholarships\":1,\"classesWithFees\":2}");
}

TEST_F(FeeStats, AnUnreadableCollectionCountsAsEmpty) {
    put("school_fee_invoices", array{object{{"orgId", org_}, {"amount", 100}}});
    put("school_fee_structures", array{object{{"orgId", org_}}});
    // Damaged after a row was stored, so a zero shows that the failed read counted as empty while
    // the structures were still read.
    damage("school_fee_invoices");
    auto stats = data("fees_get_stats_cmd");
    EXPECT_EQ(stats.at("invoices"), 0);
    EXPECT_EQ(stats.at("billed").as_double(), 0.0);
    EXPECT_EQ(stats.at("structures"), 1);
}

}  // namespace
}  // namespace fees_tests
