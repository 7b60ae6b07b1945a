// The school fee views' list of the school payments at the till: cut by fee type, search and
// period, with the totals by fee type and the trend over all of them.
#include "finance_fixture.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"

namespace finance_tests {
namespace {

using V = std::vector<std::string>;

// Seeds till entries that are recognised as school payments in different ways, along with a shop
// sale and a foreign entry that must stay out.
class SchoolCollections : public FinanceTest {
protected:
    void SetUp() override {
        FinanceTest::SetUp();
        // Completes an entry with its id and organisation, and makes it a sale unless it brings a
        // type of its own, as the refund does.
        auto tx = [&](std::string_view id, object fields) {
            fields["_id"] = id;
            fields["orgId"] = org_;
            if (!fields.contains("type")) fields["type"] = "sale";
            return value(std::move(fields));
        };
        // Some entries name their fee by paymentTypeId, others just by a paymentType text: "Bus
        // transport" counts as transport and "Registration" as other, while "General Sale" is no
        // school payment. The currency, the missing createdAt and the year 1999 each test one rule
        // of their own.
        put("cashier_transactions",
            array{tx("tuition", {{"amount", 300}, {"paymentTypeId", "tuition-fees"}, {"paymentType", "Tuition Fees"},
                                 {"isSchoolPayment", true}, {"studentName", "Tendai Moyo"}, {"studentNumber", "ST1"},
                                 {"className", "Grade 1"}, {"reference", "R-1"}, {"createdAt", "2020-03-10T10:00:00.000Z"}}),
                  tx("bus", {{"amount", 50}, {"paymentType", "Bus transport"}, {"createdAt", "2020-03-12T10:00:00.000Z"}}),
                  tx("refund", {{"type", "refund"}, {"amount", 20}, {"paymentTypeId", "uniform-fee"},
                                {"createdAt", "2020-02-10T12:00:00.000Z"}}),
                  tx("registration", {{"amount", 15}, {"paymentType", "Registration"}, {"schoolTermId", "2019-T1"},
                                      {"createdAt", "2020-01-05T12:00:00.000Z"}}),
                  tx("shop", {{"amount", 99}, {"paymentType", "General Sale"}, {"createdAt", "2020-03-13T10:00:00.000Z"}}),
                  tx("rand", {{"amount", 425.5}, {"currency", "ZAR"}, {"exchangeRateToUsd", 0.05},
                              {"paymentTypeId", "tuition-fees"}, {"createdAt", "2020-03-11T10:00:00.000Z"}}),
                  tx("undated", {{"amount", 10}, {"paymentTypeId", "tuition-fees"}, {"isSchoolPayment", true},
                                 {"date", "2020-03-15"}}),
                  tx("long-ago", {{"amount", 5}, {"paymentTypeId", "tuition-fees"}, {"createdAt", "1999-03-20T00:00:00.000Z"}}),
                  value(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"type", "sale"}, {"amount", 1},
                               {"paymentTypeId", "tuition-fees"}})});
    }
    object window(object args) { return data("finance_get_school_collections_cmd", args).as_object(); }
};

TEST_F(SchoolCollections, ThePartOfTheSchoolPaymentsWithTotalsAndTrendOverAll) {
    // The list without any cut, whose all-time totals and trend each narrower request must repeat.
    const auto all = window({{"limit", 20}});
    // A year outside 2000 to 2100 is read in this year: the newest; the undated one by its date.
    EXPECT_EQ(field(all.at("rows"), "_id"), (V{"long-ago", "undated", "bus", "rand", "tuition", "refund", "registration"}));
    // The row fills createdAt from the entry's date, in the short form it was stored in.
    EXPECT_EQ(all.at("rows").at(1).at("createdAt"), "2020-03-15");
    // Filters, search and period cut the rows alone or together. March 2020 leaves out "long-ago",
    // although it was stamped in a March, because that stamp is read in the current year. The term
    // also takes in the February refund, but not the registration, which is stamped for 2019-T1.
    struct Case {
        object args;
        V rows;
    } cases[] = {
        {{{"limit", 2}}, {"long-ago", "undated"}},
        {{{"limit", 20}, {"filters", object{{"kind", "tuition"}}}}, {"long-ago", "undated", "rand", "tuition"}},
        {{{"limit", 20}, {"filters", object{{"kind", "other"}}}}, {"registration"}},
        {{{"limit", 20}, {"search", "MOYO"}}, {"tuition"}},
        {{{"limit", 20}, {"search", "r-1"}}, {"tuition"}},
        {{{"limit", 20}, {"period", object{{"kind", "month"}, {"from", "2020-03-01T00:00:00.000Z"}, {"to", "2020-03-31T23:59:59.999Z"}}}},
         {"undated", "bus", "rand", "tuition"}},
        // The default term of the period's end, by the balances' rule: a stamp of another year is out.
        {{{"limit", 20}, {"period", object{{"kind", "term"}, {"to", "2020-04-30T23:59:59.999Z"}}}},
         {"undated", "bus", "rand", "tuition", "refund"}},
        {{{"limit", 20}, {"period", object{{"kind", "term"}, {"to", "2020-04-30T23:59:59.999Z"}}}, {"filters", object{{"kind", "uniform"}}}},
         {"refund"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(json::to_string(c.args));
        auto w = window(c.args);
        EXPECT_EQ(field(w.at("rows"), "_id"), c.rows);
        // Checked in each case, so that a filter or period cannot leak into the figures over all
        // payments.
        EXPECT_EQ(w.at("figures").at("allTime"), all.at("figures").at("allTime"));
        EXPECT_EQ(w.at("figures").at("trend"), all.at("figures").at("trend"));
    }
    const auto& f = all.at("figures").as_object();
    EXPECT_EQ(f.at("currency"), "USD");
    // Figures for a period are given when a period is asked for; otherwise the key is absent, not
    // null.
    EXPECT_FALSE(f.contains("period"));
    const auto& t = f.at("allTime").as_object();
    // 425.5 rand at 0.05 are 21.275 dollars, and the refund is subtracted, which makes 381.275.
    EXPECT_DOUBLE_EQ(t.at("total").as_double(), 5 + 10 + 50 + 21.275 + 300 - 20 + 15);  // the rand at its own rate
    EXPECT_DOUBLE_EQ(t.at("tuition").as_double(), 5 + 10 + 21.275 + 300);
    EXPECT_DOUBLE_EQ(t.at("transport").as_double(), 50);
    EXPECT_DOUBLE_EQ(t.at("uniform").as_double(), -20);  // a refund pays out
    EXPECT_DOUBLE_EQ(t.at("other").as_double(), 15);
    // The refund counts as a payment like the others, though it lowers the total.
    EXPECT_EQ(t.at("count"), 7);
    V months;
    for (const auto& m : f.at("trend").as_array()) months.emplace_back(m.at("month").as_string());
    // The entry of 1999 keeps its month and takes the current year, so the expected key has to be
    // worked out when the test runs.
    const auto this_year = std::to_string(store_util::utc_date_of_ms(store_util::now_ms()).year);
    EXPECT_EQ(months, (V{"2020-01", "2020-02", "2020-03", this_year + "-03"}));
    // Tuition is 300 + 21.275 + 10, the last from the undated entry. A fee type without payments
    // is written as 0.0.
    EXPECT_EQ(json::to_string(f.at("trend").at(2)),
              R"({"month":"2020-03","tuition":331.275,"transport":50.0,"uniform":0.0,"total":381.275})");

    // The limit of 1 shortens the rows but not the figures: total and count remain 4. That 381.275
    // equals the all-time total is chance, since the amounts outside the month, 5 - 20 + 15,
    // cancel out.
    auto month = window({{"limit", 1}, {"period", object{{"kind", "month"}, {"from", "2020-03-01T00:00:00.000Z"}, {"to", "2020-03-31T23:59:59.999Z"}}}});
    EXPECT_EQ(json::to_string(month.at("figures").at("period")),
              R"({"total":381.275,"tuition":331.275,"transport":50.0,"uniform":0.0,"other":0.0,"count":4})");
    EXPECT_EQ(month.at("total"), 4);
    // A limit of 0 is valid and asks for figures without rows. The term adds the refund to the
    // March payments: 381.275 - 20 = 361.275, over five entries.
    auto term = window({{"limit", 0}, {"period", object{{"kind", "term"}, {"to", "2020-04-30T23:59:59.999Z"}}}});
    EXPECT_EQ(json::to_string(term.at("figures").at("period")),
              R"({"total":361.275,"tuition":331.275,"transport":50.0,"uniform":-20.0,"other":0.0,"count":5})");
    EXPECT_EQ(term.at("rows"), array{});

    // A period of unknown kind, a start that is no date and a filter that is not text must each be
    // rejected instead of being ignored, which would return a list cut differently from what was
    // asked.
    for (const auto& bad : {object{{"period", object{{"kind", "week"}}}}, object{{"period", object{{"kind", "month"}, {"from", "soon"}}}},
                            object{{"filters", object{{"kind", 1}}}}})
        EXPECT_NE(rejected("finance_get_school_collections_cmd", bad), "") << json::to_string(bad);
    EXPECT_EQ(error("finance_get_school_collections_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");
}

}  // namespace
}  // namespace finance_tests
