/*
 * Checks the financial summary and the monthly trends by filling the store with small documents
 * and comparing the figures with sums worked out by hand. The summary goes through its command,
 * which reads the machine's clock and first mirrors payroll and cashier rows into expenses and
 * payments. The trends mostly call the service directly with a fixed clock, so that the month
 * labels and sums stay the same on any day. Both convert amounts into the reporting currency and
 * place documents by their own times, and undated invoices and cashier sales count in whatever
 * period is asked for.
 */
#include "finance/reporting.hpp"
#include "finance/summary.hpp"
#include "finance_fixture.hpp"
#include "store_util/time.hpp"

namespace finance_tests {
namespace {

namespace svc = finance::service;

class Summary : public FinanceTest {
protected:
    // Stamps the session's organisation on the fields, replacing an orgId already there. Rows
    // meant for another organisation are therefore written as plain objects.
    object doc(object fields) {
        fields["orgId"] = org_;
        return fields;
    }
    // A null input leaves the "input" argument out altogether instead of sending a null.
    object summary(value input) {
        object args;
        if (!input.is_null()) args["input"] = input;
        return data("finance_get_financial_summary_cmd", args).as_object();
    }
    // The end is given as midnight on the 31st, but the period runs to 23:59:59 that day, so
    // documents from later on the 31st still count.
    object march() {
        return summary(object{{"orgId", org_},
                              {"startDate", "2026-03-01T00:00:00.000Z"},
                              {"endDate", "2026-03-31T00:00:00.000Z"}});
    }
    // Accepts an integer or a double, since a JSON figure may be held as either; a missing key or
    // a text throws and fails the test.
    static double num(const object& o, std::string_view key) { return o.at(key).to_number<double>(); }
};

// Reported in "ZAR" with the built-in rates (EUR 0.92, ZAR 18.5 per dollar).
TEST_F(Summary, EveryFigureConvertsIntoTheReportingCurrencyBeforeItAdds) {
    put("finance_settings", array{doc({{"reportingCurrency", "ZAR"}})});
    // Invoice revenue takes the paid ones of the period and the undated. The first uses its own
    // rate instead of the built-in one: 100 * 1.1 * 18.5 = 2035. The undated text "10" is read as
    // 10 rand, which makes 2045. The sent and overdue invoices go to the receivable, 200 + 40 *
    // 18.5 = 940, even the one from 2020.
    put("invoices",
        array{doc({{"status", "paid"}, {"total", 100}, {"currency", "EUR"}, {"exchangeRateToUsd", 1.1},
                   {"createdAt", "2026-03-05T09:00:00.000Z"}}),
              doc({{"status", "paid"}, {"total", 50}, {"createdAt", "2026-04-01T00:00:00.000Z"}}),  // after
              doc({{"status", "paid"}, {"total", "10"}, {"currency", "ZAR"}}),                     // undated
              doc({{"status", "sent"}, {"total", 200}, {"currency", "ZAR"}, {"createdAt", "2020-01-01T00:00:00.000Z"}}),
              doc({{"status", "overdue"}, {"total", 40}, {"createdAt", "2026-03-02T00:00:00.000Z"}}),
              object{{"orgId", kOtherOrg}, {"status", "paid"}, {"total", 1e6}}});
    // The 92 euros are 100 dollars, or 1850 rand, and the 30 rand late on the 31st bring the
    // expenses to 1880. The pending one from February stays out of that sum but is counted in
    // pendingExpenses, which looks at no dates. The rejected one counts nowhere.
    put("expenses", array{doc({{"status", "pending"}, {"amount", 92}, {"currency", "EUR"},
                               {"date", "2026-03-15T00:00:00.000Z"}}),
                          doc({{"status", "approved"}, {"amount", 30}, {"currency", "ZAR"},
                               {"date", "2026-03-31T23:00:00.000Z"}}),
                          doc({{"status", "pending"}, {"amount", 5}, {"date", "2026-02-01T00:00:00.000Z"}}),
                          doc({{"status", "rejected"}, {"amount", 1000}, {"date", "2026-03-15T00:00:00.000Z"}})});
    // The completion time decides before the creation time: p1 was created in March but completed
    // in April, so it is out. The completedAt of p2 cannot be read, so its createdAt places it in
    // March. The pending p3 is no revenue, which leaves one order of 7 rand.
    put("pos_orders", array{doc({{"_id", "p1"}, {"status", "completed"}, {"total", 20},
                                 {"completedAt", "2026-04-02T00:00:00.000Z"}, {"createdAt", "2026-03-03T00:00:00.000Z"}}),
                            doc({{"_id", "p2"}, {"status", "completed"}, {"total", 7}, {"currency", "ZAR"},
                                 {"completedAt", "bad"}, {"createdAt", "2026-03-04T00:00:00.000Z"}}),
                            doc({{"_id", "p3"}, {"status", "pending"}, {"total", 99},
                                 {"createdAt", "2026-03-04T00:00:00.000Z"}})});
    // A refund is subtracted by its size, whatever its sign: the -2 takes 37 rand away. With the
    // sale of 185 and the undated deposit of 3 that gives 151. The sale in May adds no revenue,
    // yet cashierTransactions counts it, hence 4.
    put("cashier_transactions",
        array{doc({{"_id", "c1"}, {"type", "sale"}, {"amount", 10}, {"createdAt", "2026-03-06T00:00:00.000Z"}}),
              doc({{"_id", "c2"}, {"type", "refund"}, {"amount", -2}, {"createdAt", "2026-03-07T00:00:00.000Z"}}),
              doc({{"_id", "c3"}, {"type", "sale"}, {"amount", 1000}, {"createdAt", "2026-05-01T00:00:00.000Z"}}),
              doc({{"_id", "c4"}, {"type", "deposit"}, {"amount", 3}, {"currency", "ZAR"}})});
    // The payable is 46 / 0.92 * 18.5 = 925 plus 12 * 18.5 = 222, so 1147 rand. The completed
    // payment and the other organisation's are left out.
    put("payments", array{doc({{"status", "pending"}, {"amount", 46}, {"currency", "EUR"}}),
                          doc({{"status", "pending"}, {"amount", 12}, {"createdAt", "2019-01-01T00:00:00.000Z"}}),
                          doc({{"status", "completed"}, {"amount", 500}}),
                          object{{"orgId", kOtherOrg}, {"status", "pending"}, {"amount", 1e6}}});

    auto s = march();
    EXPECT_EQ(keys(s), (std::vector<std::string>{"invoiceRevenue", "posRevenue", "cashierRevenue",
                                                 "cashierTransactions", "posOrders", "totalRevenue", "totalExpenses",
                                                 "netIncome", "accountsReceivable", "accountsPayable",
                                                 "overdueInvoices", "pendingExpenses", "reportingCurrency", "period"}));
    // Dividing by 0.92 turns euros into dollars and 18.5 turns those into rand. The sums are
    // doubles, so they are compared within a few units in the last place, not bit for bit.
    double eur_expense = 92 * (1 / 0.92) * 18.5;
    double invoices = 0.0 + 100 * 1.1 * 18.5 + 10;
    double cashier = (10 * 18.5 + 3) - 2 * 18.5;
    EXPECT_DOUBLE_EQ(num(s, "invoiceRevenue"), invoices);
    EXPECT_DOUBLE_EQ(num(s, "posRevenue"), 7);
    EXPECT_EQ(s.at("posOrders"), 1);
    EXPECT_DOUBLE_EQ(num(s, "cashierRevenue"), cashier);
    EXPECT_EQ(s.at("cashierTransactions"), 4);
    EXPECT_DOUBLE_EQ(num(s, "totalRevenue"), (invoices + 7) + cashier);
    EXPECT_DOUBLE_EQ(num(s, "totalExpenses"), eur_expense + 30);
    EXPECT_DOUBLE_EQ(num(s, "netIncome"), (invoices + 7) + cashier - (eur_expense + 30));
    EXPECT_DOUBLE_EQ(num(s, "accountsReceivable"), 200 + 40 * 18.5);
    EXPECT_DOUBLE_EQ(num(s, "accountsPayable"), 46 / 0.92 * 18.5 + 12 * 18.5);  // the pending payments, of any date
    EXPECT_EQ(s.at("overdueInvoices"), 1);
    EXPECT_EQ(s.at("pendingExpenses"), 2);
    EXPECT_EQ(s.at("reportingCurrency"), "ZAR");
    EXPECT_EQ(s.at("period"), (value{{"start", "2026-03-01T00:00:00.000Z"}, {"end", "2026-03-31T23:59:59.000Z"}}));
}

// The receivable is the books' invoices sent or overdue; the school's fee invoices are the fees
// page's and the Schools view's outstanding, not this figure.
TEST_F(Summary, TheReceivableIsTheBooksInvoicesNotTheSchoolsFeeInvoices) {
    put("school_fee_invoices", array{doc({{"studentId", "s1"}, {"amount", 1125}, {"paidAmount", 0}, {"status", "overdue"}})});
    auto s = summary(nullptr);
    EXPECT_EQ(s.at("accountsReceivable"), 0.0);
    EXPECT_EQ(s.at("overdueInvoices"), 0);
    // The same call now finds an invoice of the books, which shows that the zero before came from
    // where the fee invoice is kept and not from its status.
    put("invoices", array{doc({{"status", "overdue"}, {"total", 300}})});
    s = summary(nullptr);
    EXPECT_EQ(s.at("accountsReceivable"), 300.0);
    EXPECT_EQ(s.at("overdueInvoices"), 1);
}

TEST_F(Summary, ThePeriodIsTheCurrentMonthUnlessBothDatesAreGiven) {
    // The expected month is worked out from the same clock and the same month_bounds_ms that the
    // service offers, so the test holds in whatever month it runs.
    auto today = store_util::utc_date_of_ms(store_util::now_ms());
    auto [first, last] = svc::month_bounds_ms(today.year, today.month);
    value month{{"start", store_util::ms_to_iso(first)}, {"end", store_util::ms_to_iso(last)}};
    auto empty = summary(nullptr);
    EXPECT_EQ(empty.at("period"), month);
    // A start alone is dropped whole: the period is the current month, not the given start up to
    // now.
    EXPECT_EQ(summary(object{{"startDate", "2026-03-01T10:30:00.000Z"}}).at("period"), month);
    for (auto key : {"invoiceRevenue", "posRevenue", "cashierRevenue", "totalRevenue", "totalExpenses", "netIncome",
                     "accountsReceivable", "accountsPayable"})
        EXPECT_EQ(empty.at(key), 0.0) << key;
    EXPECT_EQ(empty.at("reportingCurrency"), "USD");

    struct Case {
        value input;
        std::string start, end;
    };
    // The last millisecond of today, which is where an unreadable end falls. A readable end stops
    // at 23:59:59.000 instead.
    auto today_end = store_util::ms_to_iso(store_util::date_start_ms(today.year, today.month, today.day) + 86'399'999);
    // The list form gives the organisation, the start and the end by position. The start keeps its
    // time of day while the end is moved to the end of its day. A start without a time of day is
    // not read as a time and falls to the epoch, 1970-01-01.
    for (const auto& c : std::vector<Case>{
             {array{nullptr, "2026-03-01T10:30:00.000Z", "2026-03-10T08:00:00.000Z"},
              "2026-03-01T10:30:00.000Z", "2026-03-10T23:59:59.000Z"},
             {object{{"startDate", "2026-03-01"}, {"endDate", "2026-03-10T08:00:00.000Z"}},
              "1970-01-01T00:00:00.000Z", "2026-03-10T23:59:59.000Z"},
             {object{{"startDate", "2026-03-01T00:00:00.000Z"}, {"endDate", "later"}},
              "2026-03-01T00:00:00.000Z", today_end},
         })
        EXPECT_EQ(summary(c.input).at("period"), (value{{"start", c.start}, {"end", c.end}})) << json::to_string(c.input);

    // An end before the start dates nothing in, yet the undated still count.
    put("invoices", array{doc({{"status", "paid"}, {"total", 12}})});
    EXPECT_EQ(summary(object{{"startDate", "2026-03-10T00:00:00.000Z"}, {"endDate", "2026-03-01T00:00:00.000Z"}})
                  .at("invoiceRevenue"),
              12.0);

    // A list must hold all three places, a date must be a text, and the input itself must be an
    // object or a list.
    for (value bad : {value(array{nullptr, nullptr}), value(object{{"startDate", 5}}), value("x")})
        EXPECT_FALSE(call("finance_get_financial_summary_cmd", object{{"input", bad}}).resolved) << json::to_string(bad);
}

// The period's documents are found through the indexes of their times and statuses: each still
// counts where its own texts place it, the undated in every period, those of an unset clock (before
// 2000) at the time of the read, whatever form the texts take and whichever keys they lack.
TEST_F(Summary, EachDocumentCountsWhereItsOwnTimesPlaceIt) {
    const auto today = store_util::utc_date_of_ms(store_util::now_ms());
    // The first millisecond of the current month. Ten days before it is sure to lie in the month
    // before, whatever the lengths of the months.
    const int64_t month = svc::month_bounds_ms(today.year, today.month).first;
    const auto at = [](int64_t ms) { return store_util::ms_to_iso(ms); };
    const auto day = [&](int64_t ms) { return at(ms).substr(0, 10); };
    const int64_t earlier = month - 10 * 86'400'000;  // last month
    // A day before the month whose hours carry it into the month.
    const std::string carried = day(month - 86'400'000) + "T30:00:00Z";
    // The amounts are powers of two, so a sum tells which rows were counted: 47 is 1 + 2 + 4 + 8 +
    // 32. The 16 belongs to last month and the 64 to another organisation. The 32 names its
    // organisation by companyId and must still be found.
    put("cashier_transactions",
        array{doc({{"type", "sale"}, {"amount", 1}, {"createdAt", "1999-06-01T00:00:00Z"}}),
              doc({{"type", "sale"}, {"amount", 2}, {"createdAt", "garbage"}}),
              doc({{"type", "sale"}, {"amount", 4}}),
              doc({{"type", "sale"}, {"amount", 8}, {"createdAt", carried}}),
              doc({{"type", "sale"}, {"amount", 16}, {"createdAt", at(earlier)}}),
              object{{"companyId", org_}, {"type", "sale"}, {"amount", 32}, {"createdAt", at(month)}},
              object{{"orgId", kOtherOrg}, {"type", "sale"}, {"amount", 64}, {"createdAt", at(month)}}});
    // A date without a time of day does not place an expense; createdAt then decides, so the 1
    // counts and the 2 does not. A full date goes before createdAt, which keeps the 32 out. The
    // one from 1990 counts as of now despite its older createdAt. With the undated 4 the total is
    // 13, and the old pending 16 shows up only in the pending count.
    put("expenses",
        array{doc({{"status", "approved"}, {"amount", 1}, {"date", day(month)}, {"createdAt", at(month)}}),
              doc({{"status", "approved"}, {"amount", 2}, {"date", day(month)}, {"createdAt", at(earlier)}}),
              doc({{"status", "approved"}, {"amount", 4}}),
              doc({{"status", "approved"}, {"amount", 8}, {"date", "1990-01-01T00:00:00Z"}, {"createdAt", at(earlier)}}),
              doc({{"status", "approved"}, {"amount", 32}, {"date", at(earlier)}, {"createdAt", at(month)}}),
              doc({{"status", "pending"}, {"amount", 16}, {"date", at(earlier - 400 * 86'400'000LL)}})});
    // An unreadable createdAt is treated like a missing one, so the 100 counts beside the carried
    // 200. The receivable ignores dates and takes the 50 of last month and the undated 25.
    put("invoices", array{doc({{"status", "paid"}, {"total", 100}, {"createdAt", "garbage"}}),
                          doc({{"status", "paid"}, {"total", 200}, {"createdAt", carried}}),
                          doc({{"status", "paid"}, {"total", 400}, {"createdAt", at(earlier)}}),
                          doc({{"status", "sent"}, {"total", 50}, {"createdAt", at(earlier)}}),
                          doc({{"status", "overdue"}, {"total", 25}})});
    // When completedAt cannot be read, the order's date places it, so the 1 counts. A readable
    // completedAt from last month keeps the 8 out although it was created this month. Unlike an
    // undated invoice, an order without any time is left out of the month.
    put("pos_orders", array{doc({{"status", "completed"}, {"total", 1}, {"completedAt", "garbage"}, {"date", at(month)}}),
                            doc({{"status", "completed"}, {"total", 2}, {"createdAt", carried}}),
                            doc({{"status", "completed"}, {"total", 4}}),  // of no time: at the epoch
                            doc({{"status", "completed"}, {"total", 8}, {"completedAt", at(earlier)}, {"createdAt", at(month)}}),
                            doc({{"status", "pending"}, {"total", 16}, {"completedAt", at(month)}})});
    auto s = summary(object{{"orgId", org_}});
    EXPECT_EQ(num(s, "posRevenue"), 1 + 2);
    EXPECT_EQ(s.at("posOrders"), 2);
    EXPECT_EQ(num(s, "cashierRevenue"), 1 + 2 + 4 + 8 + 32);
    EXPECT_EQ(s.at("cashierTransactions"), 6);
    EXPECT_EQ(num(s, "totalExpenses"), 1 + 4 + 8);
    EXPECT_EQ(s.at("pendingExpenses"), 1);
    EXPECT_EQ(num(s, "invoiceRevenue"), 100 + 200);
    EXPECT_EQ(num(s, "accountsReceivable"), 50 + 25);
    EXPECT_EQ(s.at("overdueInvoices"), 1);
}

TEST_F(Summary, MirrorsRunBeforeTheSumsAndNotForAnotherOrganisation) {
    put("payroll_records", array{doc({{"_id", "r1"}, {"gross", 1500}, {"employeeName", "Ann"}})});
    // Dated now so that the sale falls in the current month, the period used when no dates are
    // sent.
    put("cashier_transactions", array{doc({{"_id", "c1"}, {"type", "sale"}, {"amount", 25}, {"paymentType", "cash"},
                                           {"createdAt", store_util::iso_now()}})});
    // The refusal must come before the mirrors run, or a rejected request would already have
    // written expenses and payments.
    EXPECT_EQ(error("finance_get_financial_summary_cmd", object{{"input", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
    EXPECT_TRUE(stored("expenses").empty());
    EXPECT_TRUE(stored("payments").empty());

    auto s = summary(object{{"orgId", org_}});
    EXPECT_EQ(s.at("totalExpenses"), 1500.0);  // the payroll mirror, dated now
    EXPECT_EQ(s.at("cashierRevenue"), 25.0);
    // The sourceRef names the row that was mirrored, by its kind and _id, and so ties each copy to
    // its source.
    EXPECT_EQ(field(stored("expenses"), "sourceRef"), (std::vector<std::string>{"payroll:r1"}));
    EXPECT_EQ(field(stored("payments"), "sourceRef"), (std::vector<std::string>{"cashier:c1"}));
    summary(nullptr);
    EXPECT_EQ(stored("expenses").size(), 1u);  // mirrored once
}

class Trends : public Summary {
protected:
    // Goes through the command and thus the machine's clock; pinned is the one to use where the
    // months must be known beforehand.
    array trends(value input) {
        object args;
        if (!input.is_null()) args["input"] = input;
        return data("finance_get_finance_monthly_trends_cmd", args).as_array();
    }
    static constexpr int64_t kMid = 1'797'206'400'000;  // 2026-12-14T00:00:00Z
    static int64_t mid_december() { return kMid; }
    static int64_t early_february() { return 1'801'612'800'000; }  // 2027-02-03T00:00:00Z
    // Calls the service without the command layer to pass a clock of its own. No organisation is
    // given, so the session's is used. A failure is recorded and answered as an empty list, which
    // lets the caller's checks go on without reading a missing result.
    std::vector<object> pinned(std::optional<uint64_t> months, svc::Clock clock = mid_december) {
        auto r = svc::get_finance_monthly_trends(app_, session_, std::nullopt, months, clock);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : std::vector<object>{};
    }
};

TEST_F(Trends, LabelsEndWithTheCurrentMonthAndTheCountIsLimited) {
    EXPECT_EQ(field(pinned(std::nullopt), "month"),
              (std::vector<std::string>{"Jul 26", "Aug 26", "Sep 26", "Oct 26", "Nov 26", "Dec 26"}));
    // Three months back from February cross the new year, so both the month and the year of the
    // label must change.
    EXPECT_EQ(field(pinned(3, early_february), "month"), (std::vector<std::string>{"Dec 26", "Jan 27", "Feb 27"}));
    // Asking for 100 gives the limit of 24: from December 2026 back 23 months is January 2025.
    EXPECT_EQ(pinned(100).size(), 24u);
    EXPECT_EQ(field(pinned(100), "month").front(), "Jan 25");

    // Through the command, against the machine's clock.
    auto today = store_util::utc_date_of_ms(store_util::now_ms());
    static const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Room for three letters, a space, two digits and the closing null, as in "Dec 26".
    char label[8];
    std::snprintf(label, sizeof label, "%s %02d", kNames[today.month - 1], static_cast<int>(today.year % 100));
    auto six = trends(nullptr);
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six.back().at("month"), label);
    EXPECT_EQ(keys(six.back()), (std::vector<std::string>{"month", "revenue", "expenses"}));
    EXPECT_EQ(six.back().at("revenue"), 0.0);
    // The count is raised to at least one month, so 0 still answers the current one.
    EXPECT_EQ(trends(object{{"months", 0}}).size(), 1u);
    EXPECT_EQ(trends(array{nullptr, 3}).size(), 3u);
    // The count must be a whole number written as an integer: 6.0 is refused although its value is
    // whole, and so is the text "6". A list needs both the organisation and the count.
    for (value bad : {value(object{{"months", -1}}), value(object{{"months", 2.5}}), value(object{{"months", 6.0}}),
                      value(object{{"months", "6"}}), value(array{nullptr}), value(7)})
        EXPECT_FALSE(call("finance_get_finance_monthly_trends_cmd", object{{"input", bad}}).resolved)
            << json::to_string(bad);
    EXPECT_EQ(error("finance_get_finance_monthly_trends_cmd", object{{"input", object{{"orgId", kOtherOrg}}}}),
              "Cannot access another organization");
}

TEST_F(Trends, EachMonthAddsItsOwnDocumentsAndTheUndatedOnesAddToEvery) {
    put("finance_settings", array{doc({{"reportingCurrency", "EUR"}})});
    // The sent invoice lies in November like the paid one but must add nothing, since revenue
    // takes paid invoices.
    put("invoices", array{doc({{"status", "paid"}, {"total", 5}, {"currency", "EUR"}}),  // every month
                          doc({{"status", "paid"}, {"total", 100}, {"createdAt", "2026-11-20T00:00:00.000Z"}}),
                          doc({{"status", "sent"}, {"total", 1000}, {"createdAt", "2026-11-20T00:00:00.000Z"}})});
    // The expense from 1999 is placed at the pinned clock's now, which is December, and not at the
    // machine's. The pending 7 counts in November; the rejected 50 does not.
    put("expenses", array{doc({{"status", "pending"}, {"amount", 7}, {"currency", "EUR"},
                               {"date", "2026-11-10T00:00:00.000Z"}}),
                          doc({{"status", "approved"}, {"amount", 3}, {"currency", "EUR"},
                               {"date", "1999-01-01T00:00:00.000Z"}}),  // before 2000: now
                          doc({{"status", "rejected"}, {"amount", 50}, {"date", "2026-11-10T00:00:00.000Z"}})});
    // One second before November begins, to check that October's upper bound takes in its last
    // day.
    put("pos_orders", array{doc({{"status", "completed"}, {"total", 10}, {"currency", "EUR"},
                                 {"completedAt", "2026-10-31T23:59:59.000Z"}})});
    // The refund sits exactly on the first instant of December and must fall in that month. The
    // undated sale adds 1 to each of the three.
    put("cashier_transactions",
        array{doc({{"type", "refund"}, {"amount", 2}, {"currency", "EUR"}, {"createdAt", "2026-12-01T00:00:00.000Z"}}),
              doc({{"type", "sale"}, {"amount", 1}, {"currency", "EUR"}})});
    auto months = pinned(3);
    ASSERT_EQ(months.size(), 3u);
    double usd_100 = 100 * 0.92;  // a dollar invoice in euros
    struct Want {
        const char* month;
        double revenue, expenses;
    };
    // The revenues come to 16, 98 and 4: the undated 5 and 1 are in each, October adds the order
    // of 10, November the 92 euros, and December loses the refund of 2.
    std::vector<Want> want{{"Oct 26", (5 + 0.0 + 10) + 1, 0}, {"Nov 26", (5 + usd_100 + 0) + 1, 7},
                           {"Dec 26", (5 + 0.0 + 0) + (1 - 2.0), 3}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(months[i].at("month"), want[i].month);
        EXPECT_DOUBLE_EQ(months[i].at("revenue").to_number<double>(), want[i].revenue) << want[i].month;
        EXPECT_DOUBLE_EQ(months[i].at("expenses").to_number<double>(), want[i].expenses) << want[i].month;
    }
    EXPECT_TRUE(stored("payments").empty());  // no mirror runs
}

}  // namespace
}  // namespace finance_tests
