/*
 * Exercises the mirroring of payroll records into expenses, first record by record and then as a
 * sync of a whole organisation. A mirror carries "payroll:" plus the record's id in sourceRef, and
 * the tests find it again through that key. Calls repeat on purpose: a second call must succeed
 * without adding or rewriting anything. Records and expenses are planted with put() and read back
 * with stored(), so what is checked is the stored result and not just the return value.
 */
#include <functional>
#include <sstream>

#include "finance/service.hpp"
#include "finance_fixture.hpp"
#include "store_util/time.hpp"

namespace finance_tests {
namespace {

namespace svc = finance::service;

class PayrollMirror : public FinanceTest {
protected:
    // Scans the stored expenses and returns a copy of the first whose sourceRef names the record.
    // The key is looked up with if_contains because expenses entered by hand may have none, and
    // at() would throw on them. An empty result means the record has no mirror, which several
    // tests expect.
    std::optional<object> mirror_of(std::string_view record_id) {
        for (auto& e : stored("expenses"))
            if (const auto* ref = e.if_contains("sourceRef"); ref && *ref == value("payroll:" + std::string(record_id)))
                return e;
        return std::nullopt;
    }
};

TEST_F(PayrollMirror, ARecordBecomesOneApprovedExpense) {
    // Taken before the call, so the mirror's date can be checked against it later. Both are ISO
    // texts of one form, which sort in time order.
    auto before = store_util::iso_now();
    // Both net and netPay are given, with different amounts, to show which one wins: the notes
    // below must say 2200.00, not 1.00.
    object record{{"_id", "r1"},       {"gross", 2500},   {"employeeName", "Rudo Moyo"}, {"payPeriod", "2026-03"},
                  {"net", 2200},       {"netPay", 1},     {"zwPaye", 250},               {"zwNssaEmployee", 50},
                  {"currency", "ZWG"}};
    ASSERT_TRUE(svc::record_payroll_expense(app_, org_, record));
    ASSERT_TRUE(svc::record_payroll_expense(app_, org_, record));  // once
    auto all = stored("expenses");
    ASSERT_EQ(all.size(), 1u);
    const auto& e = all[0];
    // The comparison includes the order of the keys. _id and orgId come after the mirror's own
    // fields.
    EXPECT_EQ(keys(e), (std::vector<std::string>{"amount", "category", "status", "sourceType", "sourceRef", "sourceId",
                                                 "description", "notes", "currency", "date", "createdAt", "_id",
                                                 "orgId"}));
    // The expense is the gross of 2500; the net of 2200 appears in the notes alone.
    EXPECT_EQ(e.at("amount"), 2500.0);
    EXPECT_EQ(e.at("category"), "Payroll");
    EXPECT_EQ(e.at("status"), "approved");
    EXPECT_EQ(e.at("sourceId"), "r1");
    EXPECT_EQ(e.at("description"), value(std::string("Salary") + kDash + "Rudo Moyo" + kDash + "2026-03"));
    EXPECT_EQ(e.at("notes"), "Zimbabwe payroll \u00b7 Gross 2500.00 \u00b7 Net 2200.00 \u00b7 PAYE 250.00 \u00b7 NSSA 50.00");
    EXPECT_EQ(e.at("currency"), "ZWG");  // the currency the record was paid in
    EXPECT_EQ(e.at("date"), e.at("createdAt"));
    EXPECT_GE(std::string(e.at("date").as_string()), before);
    EXPECT_TRUE(journal().empty());  // payroll posts its own accrual
}

TEST_F(PayrollMirror, LabelsAmountsAndWhatIsNotMirrored) {
    // The three optionals are set together or empty together. An empty description means that the
    // record must leave no mirror.
    struct Case {
        const char* what;
        object record;
        std::optional<std::string> description, notes, currency;
    };
    const std::string dash = kDash;
    // A text gross is parsed ("1500.5" gives 1500.50), but a text net counts as 0, and netPay does
    // not step in because net is present. Rounding works on the binary value: 0.125 is an exact
    // tie and goes to the even 0.12, while 2.675 is stored slightly below the tie and gives 2.67.
    // A gross that is zero, absent, unreadable, too large for a double or led by a blank makes no
    // expense.
    const Case cases[] = {
        {"no labels", object{{"_id", "a"}, {"gross", 10}, {"employeeName", 3}},
         "Salary" + dash + "Employee" + dash + "Pay period",
         "Zimbabwe payroll \u00b7 Gross 10.00 \u00b7 Net 0.00 \u00b7 PAYE 0.00 \u00b7 NSSA 0.00", "USD"},
        {"employee id, net as text", object{{"_id", "b"}, {"gross", "1500.5"}, {"employeeId", "E-7"}, {"net", "2200"}, {"netPay", 900}},
         "Salary" + dash + "E-7" + dash + "Pay period",
         "Zimbabwe payroll \u00b7 Gross 1500.50 \u00b7 Net 0.00 \u00b7 PAYE 0.00 \u00b7 NSSA 0.00", "USD"},
        {"net pay without net, half cents to even", object{{"_id", "c"}, {"gross", 0.125}, {"netPay", 2.675}},
         "Salary" + dash + "Employee" + dash + "Pay period",
         "Zimbabwe payroll \u00b7 Gross 0.12 \u00b7 Net 2.67 \u00b7 PAYE 0.00 \u00b7 NSSA 0.00", "USD"},
        {"gross of 0", object{{"_id", "d"}, {"gross", 0}}, std::nullopt, std::nullopt, std::nullopt},
        {"gross not a number", object{{"_id", "e"}, {"gross", "lots"}}, std::nullopt, std::nullopt, std::nullopt},
        {"gross that overflows", object{{"_id", "f"}, {"gross", "1e400"}}, std::nullopt, std::nullopt, std::nullopt},
        {"gross with blanks", object{{"_id", "g"}, {"gross", " 5"}}, std::nullopt, std::nullopt, std::nullopt},
        {"no gross", object{{"_id", "h"}}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Success is expected for the skipped records too: having nothing to mirror is not an
        // error.
        ASSERT_TRUE(svc::record_payroll_expense(app_, org_, c.record));
        auto id = std::string(c.record.at("_id").as_string());
        auto e = mirror_of(id);
        // Compares presence in both directions, so an unexpected mirror fails as surely as a
        // missing one.
        ASSERT_EQ(e.has_value(), c.description.has_value());
        if (!e) continue;
        EXPECT_EQ(e->at("description"), value(*c.description));
        EXPECT_EQ(e->at("notes"), value(*c.notes));
        EXPECT_EQ(e->at("currency"), value(*c.currency));
    }
    // A usable gross does not help without an id, since the mirror could not be tied to its
    // record.
    auto missing = svc::record_payroll_expense(app_, org_, object{{"gross", 5}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Payroll record id missing");
}

TEST_F(PayrollMirror, TheSyncMirrorsEveryRecordAndRedatesOldMirrors) {
    // Two records can be mirrored. The others lack an id, belong to another organisation or name
    // no organisation at all.
    put("payroll_records", array{object{{"_id", "r1"}, {"orgId", org_}, {"gross", 100}},
                                 object{{"orgId", org_}, {"gross", 100}},
                                 object{{"_id", "r3"}, {"orgId", org_}, {"gross", 300}},
                                 object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"gross", 1}},
                                 object{{"_id", "nobody"}, {"gross", 1}}});
    // Of these three expenses just "old" is due a new date: "fine" has a recent one, and "manual"
    // is as old but has no payroll source.
    put("expenses", array{object{{"_id", "old"}, {"orgId", org_}, {"sourceType", "payroll"}, {"sourceRef", "payroll:x"},
                                 {"date", "1999-06-01T00:00:00.000Z"}},
                          object{{"_id", "fine"}, {"orgId", org_}, {"sourceType", "payroll"}, {"sourceRef", "payroll:y"},
                                 {"date", "2026-06-01T00:00:00.000Z"}},
                          object{{"_id", "manual"}, {"orgId", org_}, {"date", "1999-06-01T00:00:00.000Z"}}});
    auto before = store_util::iso_now();
    std::stringstream captured;
    // std::cerr is redirected for the one call and restored before any assertion. A failing ASSERT
    // returns at once and would otherwise leave std::cerr writing to a destroyed buffer.
    auto* old = std::cerr.rdbuf(captured.rdbuf());
    auto synced = svc::sync_payroll_expenses_for_org(app_, org_);
    std::cerr.rdbuf(old);
    // The record without an id is logged and passed over: the sync still succeeds, and r3, stored
    // after it, gets its mirror.
    ASSERT_TRUE(synced);
    EXPECT_EQ(captured.str(), "[finance] payroll expense sync failed: Payroll record id missing\n");
    // Three planted expenses plus the mirrors of r1 and r3.
    EXPECT_EQ(stored("expenses").size(), 5u);
    EXPECT_TRUE(mirror_of("r1") && mirror_of("r3"));
    EXPECT_FALSE(mirror_of("theirs") || mirror_of("nobody"));
    auto all = stored("expenses");
    // The redated mirror keeps its place in the list. One stamp goes into date, createdAt and
    // updatedAt, so the three are equal.
    auto redated = all[0];
    EXPECT_GE(std::string(redated.at("date").as_string()), before);
    EXPECT_EQ(redated.at("createdAt"), redated.at("date"));
    EXPECT_EQ(redated.at("updatedAt"), redated.at("date"));
    EXPECT_EQ(all[1].at("date"), "2026-06-01T00:00:00.000Z");
    EXPECT_EQ(all[2].at("date"), "1999-06-01T00:00:00.000Z");  // not a payroll mirror
    // A second run writes nothing.
    auto node = inode("expenses");
    // An unchanged inode stands for no write, which relies on a write putting a new file in place
    // of the old one.
    ASSERT_TRUE(svc::sync_payroll_expenses_for_org(app_, org_));
    EXPECT_EQ(inode("expenses"), node);
}

// A run that found nothing to do is not repeated until the records or the expenses change: each
// change after it is mirrored by the next run.
TEST_F(PayrollMirror, EachChangeAfterARunWithNothingToDoIsMirroredByTheNext) {
    const object r1{{"_id", "r1"}, {"orgId", org_}, {"gross", 100}};
    const object r2{{"_id", "r2"}, {"orgId", org_}, {"gross", 200}};
    struct Case {
        const char* change;
        std::function<void()> make;
        const char* mirrored;  // the record whose mirror the next run makes
    };
    // The lambdas capture by reference and run inside the loop below, while r1, r2 and the fixture
    // are still alive.
    const std::vector<Case> cases{
        {"a record added", [&] { put("payroll_records", array{r1, r2}); }, "r2"},
        {"a mirror removed", [&] { put("expenses", array{}); }, "r1"},
        {"a mirror of an unset clock",
         [&] {
             // Starts from the mirror the sync itself made, so that the old date is the one
             // difference the next run can notice.
             auto mirror = stored("expenses").at(0);
             mirror["date"] = "1999-06-01T00:00:00.000Z";
             put("expenses", array{mirror});
         },
         "r1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Both collections are reset so that no case inherits the records or mirrors of the one
        // before.
        put("payroll_records", array{r1});
        put("expenses", array{});
        // The first run makes r1's mirror and the second finds nothing to do. The change has to
        // come after that second run, because that is the state in which a later run could be
        // skipped.
        ASSERT_TRUE(svc::sync_payroll_expenses_for_org(app_, org_));
        ASSERT_TRUE(svc::sync_payroll_expenses_for_org(app_, org_));  // nothing to do
        ASSERT_TRUE(mirror_of("r1"));
        c.make();
        // Taken after the change, so a mirror dated at or after it points to the last run and not
        // to the two before.
        const auto before = store_util::iso_now();
        ASSERT_TRUE(svc::sync_payroll_expenses_for_org(app_, org_));
        auto mirror = mirror_of(c.mirrored);
        ASSERT_TRUE(mirror);
        EXPECT_GE(std::string(mirror->at("date").as_string()), before);
    }
}

}  // namespace
}  // namespace finance_tests
