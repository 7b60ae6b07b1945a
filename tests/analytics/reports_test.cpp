// The reports page's data through the command table: a school with known answers, the
// period and input rules, an empty school and a signed-out caller.
#include <map>
#include <string>
#include <vector>

#include "analytics/service.hpp"
#include "analytics_fixture.hpp"
#include "json/writer.hpp"
#include "school/school_term.hpp"

namespace analytics_tests {
namespace {

constexpr const char* kReports = "analytics_get_reports_page_data_cmd";
// Compared as a list with the keys of the summary, so the order of the fields is pinned as well as
// their names; comparing two JSON objects would not show the order.
const std::vector<std::string> kSummaryKeys = {
    "students",          "activeStudents", "classes",    "staff",      "feesCollected",     "attendanceRate",
    "attendancePresent", "attendanceAbsent", "attendanceLate", "pendingAdmissions", "openDiscipline", "assets",
    "posRevenue",        "posOrders",      "financeRevenue", "expenses", "netIncome",        "inventoryItems",
    "lowStock",          "outOfStock"};

class Reports : public AnalyticsTest {
protected:
    value report(const value& input) { return data(kReports, object{{"input", input}}); }
    value report() { return data(kReports); }
    // The trend's label of the month holding a time text, "Mar 26".
    static std::string label_of(std::string_view iso_text) {
        // A one-month trend ending at the given time has that month as its sole entry. Taking the
        // label from the module keeps the expected text right in whatever month the tests run.
        return analytics::service::trend_months(*store_util::parse_iso_ms(iso_text), 1).front().label;
    }
    // A trend series by label.
    static std::map<std::string, double> by_label(const value& trend, std::string_view key) {
        // Counts are stored as integers and money as doubles, so both are brought to double here.
        // Another kind of value would make as_int64 throw.
        std::map<std::string, double> out;
        for (const auto& e : trend.as_array()) {
            const auto& v = e.at(key);
            out[std::string(e.at("label").as_string())] += v.is_double() ? v.as_double() : double(v.as_int64());
        }
        return out;
    }
    int64_t own_users() {
        int64_t n = 0;
        for (const auto& d : file("users"))
            if (const auto* o = d.as_object().if_contains("orgId"); o && *o == value(org_)) ++n;
        return n;
    }
};

TEST_F(Reports, ASchoolWithKnownRecords) {
    // Taken before the users below are planted, because plant appends to the same file and the
    // owner's account is already in it.
    const int64_t staff_before = own_users();
    // The five students count in the total whatever their dates. Only the three with a createdAt
    // can be placed among the trend's new students.
    plant("school_students", {object{{"status", "active"}, {"createdAt", days_from_now(-10)}},
                              object{{"createdAt", days_from_now(-40)}},
                              object{{"status", "Active"}, {"createdAt", days_from_now(0)}},
                              object{{"status", "graduated"}}, object{{"status", 3}}});
    plant("school_classes", {object{{"name", "P1"}}, object{{"name", "P2"}}});
    // Marks are placed by the day they are for, not by when they were saved.
    plant("school_attendance", {object{{"status", "present"}, {"date", today()}, {"createdAt", days_from_now(0)}},
                                object{{"status", "present"}, {"date", today()}, {"createdAt", days_from_now(-100)}},
                                object{{"status", "present"}, {"date", date_days_ago(1)}},
                                object{{"status", "absent"}, {"date", date_days_ago(2)}},
                                object{{"status", "late"}, {"date", date_days_ago(45)}, {"createdAt", days_from_now(0)}},
                                object{{"status", "Present"}, {"date", today()}},
                                object{{"status", "excused"}, {"date", today()}}});
    // The status is matched exactly, so "Pending" is not a pending admission. The record without a
    // status goes to the mix as "unknown".
    plant("school_admissions", {object{{"status", "pending"}}, object{{"status", "Pending"}}, object{},
                                object{{"status", "waitlisted"}}});
    plant("school_discipline", {object{{"status", "open"}}, object{{"status", "closed"}}, object{{"status", "Open"}}});
    plant("assets", {object{{"name", "bus"}}, object{{"name", "piano"}}, object{{"name", "lab"}}});
    plant("users", {object{{"email", "a@school.test"}}, object{{"email", "b@school.test"}}});
    // A payment is a school fee by its isSchoolPayment flag, or else by its type. "transport" and
    // "uniform-2" count as a paymentTypeId and "tuition fees" as a paymentType, but "Transport" as
    // a paymentType does not, so its 999 stays out. A flag of false does not shut out the uniform
    // payment.
    plant("cashier_transactions",
          {object{{"isSchoolPayment", true}, {"paymentType", "Tuition Fees"}, {"amount", 100}, {"createdAt", days_from_now(-5)}},
           object{{"isSchoolPayment", true}, {"paymentType", "Books"}, {"amount", "60"}, {"createdAt", days_from_now(-3)}},
           object{{"paymentTypeId", "transport"}, {"amount", 40}, {"createdAt", days_from_now(-2)}},
           object{{"paymentType", "Transport"}, {"amount", 999}, {"createdAt", days_from_now(-2)}},
           object{{"isSchoolPayment", false}, {"paymentType", 5}, {"paymentTypeId", "uniform-2"}, {"type", "refund"},
                  {"amount", -60}, {"createdAt", days_from_now(-1)}},
           object{{"paymentType", "tuition fees"}, {"amount", 25.5}, {"createdAt", days_from_now(-40)}},
           object{{"isSchoolPayment", true}, {"amount", "abc"}, {"createdAt", days_from_now(0)}},
           object{{"isSchoolPayment", true}, {"amount", 10}, {"completedAt", days_from_now(-50)},
                  {"createdAt", days_from_now(0)}}});

    // Five fees fall within the last 30 days and make 100 + 60 + 40 + 60 + 0 = 260: the -60 enters
    // as 60, and "abc" as 0 though it still counts as a payment. Two are too old: one was created
    // 40 days ago, the other has a completedAt of 50 days ago, which goes before its createdAt of
    // today.
    auto r = report();
    EXPECT_EQ(keys(r), (std::vector<std::string>{"range", "summary", "trend", "feeMix", "admissionsMix",
                                                 "attendanceBreakdown", "topProducts", "paymentMix"}));
    EXPECT_EQ(r.at("range"), "30d");
    const auto& s = r.at("summary");
    EXPECT_EQ(keys(s), kSummaryKeys);
    // posOrders is the number of those five fees. Late is 0 because that mark is dated 45 days
    // back, although it was saved today; "Present" and "excused" count under none of the three
    // statuses.
    const std::map<std::string, int64_t> counts = {
        {"students", 5},          {"activeStudents", 3},   {"classes", 2},        {"staff", staff_before + 2},
        {"attendancePresent", 3}, {"attendanceAbsent", 1}, {"attendanceLate", 0}, {"pendingAdmissions", 1},
        {"openDiscipline", 1},    {"assets", 3},           {"posOrders", 5},      {"expenses", 0},
        {"inventoryItems", 3},    {"lowStock", 0},         {"outOfStock", 0}};
    for (const auto& [key, want] : counts) EXPECT_EQ(s.at(key), want) << key;
    for (auto key : {"feesCollected", "posRevenue", "financeRevenue", "netIncome"}) {
        // as_double throws on an integer, so the kind is checked first. The four figures agree
        // because there are no expenses to take off.
        ASSERT_TRUE(s.at(key).is_double()) << key;
        EXPECT_EQ(s.at(key).as_double(), 260.0) << key;
    }
    ASSERT_TRUE(s.at("attendanceRate").is_double());
    // 3 present out of 3 + 1 + 0 marks is 75 percent; the marks with other statuses are not in the
    // divisor.
    EXPECT_EQ(s.at("attendanceRate").as_double(), 75.0);
    EXPECT_EQ(r.at("attendanceBreakdown"), (object{{"present", 3}, {"absent", 1}, {"late", 0}}));

    // Largest total first; equal totals in byte order of the type.
    EXPECT_EQ(r.at("feeMix"), (array{object{{"method", "Tuition Fees"}, {"count", 1}, {"amount", 100.0}},
                                     object{{"method", "Books"}, {"count", 1}, {"amount", 60.0}},
                                     object{{"method", "uniform-2"}, {"count", 1}, {"amount", 60.0}},
                                     object{{"method", "transport"}, {"count", 1}, {"amount", 40.0}},
                                     object{{"method", "other"}, {"count", 1}, {"amount", 0.0}}}));
    // Both mixes are the same list. An entry is named by the paymentType, by the paymentTypeId
    // when the type is not text, as for uniform-2, and "other" when there is neither.
    EXPECT_EQ(r.at("paymentMix"), r.at("feeMix"));
    // With equal counts the byte order decides, and capitals come before small letters, so
    // "Pending" leads.
    EXPECT_EQ(r.at("admissionsMix"), (array{object{{"status", "Pending"}, {"count", 1}},
                                            object{{"status", "pending"}, {"count", 1}},
                                            object{{"status", "unknown"}, {"count", 1}},
                                            object{{"status", "waitlisted"}, {"count", 1}}}));
    EXPECT_EQ(r.at("topProducts"), array{});

    // The trend counts every month of its own, whatever the period.
    const auto& trend = r.at("trend");
    ASSERT_EQ(trend.as_array().size(), 6u);
    EXPECT_EQ(trend.as_array().back().at("label"), value(label_of(days_from_now(0))));
    EXPECT_EQ(keys(trend.as_array().front()), (std::vector<std::string>{"label", "feesCollected", "newStudents",
                                                                        "attendanceMarks", "posRevenue",
                                                                        "financeRevenue", "expenses"}));
    // The expected months are worked out from the ages of the planted records, since which of them
    // share a month depends on the day the test runs.
    std::map<std::string, double> fees, students, marks;
    for (auto [when, amount] : {std::pair{-5, 100.0}, {-3, 60.0}, {-2, 40.0}, {-1, 60.0}, {-40, 25.5}, {0, 0.0}, {-50, 10.0}})
        fees[label_of(days_from_now(when))] += amount;
    for (int when : {-10, -40, 0}) students[label_of(days_from_now(when))] += 1;
    // One entry for each of the seven planted marks: the trend counts "Present" and "excused" too,
    // which the breakdown leaves out.
    for (int when : {0, 0, -1, -2, -45, 0, 0}) marks[label_of(days_from_now(when))] += 1;
    // The trend lists six months, some without records, while the expected maps hold just the
    // months touched. Dropping zeros on both sides makes them comparable, also for the payment
    // whose amount reads as 0.
    auto nonzero = [](std::map<std::string, double> m) {
        std::erase_if(m, [](const auto& kv) { return kv.second == 0; });
        return m;
    };
    EXPECT_EQ(nonzero(by_label(trend, "feesCollected")), nonzero(fees));
    EXPECT_EQ(by_label(trend, "financeRevenue"), by_label(trend, "feesCollected"));
    EXPECT_EQ(nonzero(by_label(trend, "newStudents")), students);
    EXPECT_EQ(nonzero(by_label(trend, "attendanceMarks")), marks);
    for (const auto& e : trend.as_array()) {
        EXPECT_EQ(e.at("posRevenue"), 0);
        EXPECT_EQ(e.at("expenses"), 0);
        EXPECT_TRUE(e.at("feesCollected").is_double());
    }
}

TEST_F(Reports, TheRangeSetsThePeriodAndTheTrendLength) {
    // Each amount is twice the one before, so a sum tells which payments were counted: 30 is 10 +
    // 20, and 70 is 10 + 20 + 40. The payment of 500 days ago lies before even the 12m period,
    // which starts on the first of the month a year back.
    plant("cashier_transactions",
          {object{{"isSchoolPayment", true}, {"amount", 10}, {"createdAt", days_from_now(-3)}},
           object{{"isSchoolPayment", true}, {"amount", 20}, {"createdAt", days_from_now(-20)}},
           object{{"isSchoolPayment", true}, {"amount", 40}, {"createdAt", days_from_now(-200)}},
           object{{"isSchoolPayment", true}, {"amount", 80}, {"createdAt", days_from_now(-500)}}});
    // An unknown range is echoed as it came but works as 30d, so "30D" and "weekly" both give 30
    // and six months; null is echoed as "30d". With 90d the payment of 200 days ago stays out, and
    // the trend is shorter than for 30d.
    const struct {
        value range;
        std::string echoed;
        double fees;
        size_t months;
    } cases[] = {
        {"7d", "7d", 10, 6},     {"30d", "30d", 30, 6},   {nullptr, "30d", 30, 6}, {"30D", "30D", 30, 6},
        {"", "", 30, 6},         {"weekly", "weekly", 30, 6}, {"12m", "12m", 70, 12}, {"90d", "90d", 30, 3},
    };
    for (const auto& c : cases) {
        auto r = report(object{{"range", c.range}});
        EXPECT_EQ(r.at("range"), value(c.echoed)) << json::to_string(c.range);
        EXPECT_EQ(r.at("summary").at("feesCollected").as_double(), c.fees) << json::to_string(c.range);
        EXPECT_EQ(r.at("trend").as_array().size(), c.months) << json::to_string(c.range);
    }
    // "term" without school settings: the default term holding today, never past today.
    const auto t = school::school_term::resolve_school_term(nullptr, store_util::now_ms());
    // Which payments lie in the term depends on the day the test runs, so the expected sum is
    // worked out from the resolved bounds, both inclusive. The planted times are in the past, so
    // stopping the term at today changes nothing here.
    double in_term = 0;
    for (auto [days, amount] : {std::pair{-3, 10.0}, {-20, 20.0}, {-200, 40.0}, {-500, 80.0}}) {
        const int64_t when = *store_util::parse_iso_ms(days_from_now(days));
        if (t.startMs <= when && when <= t.endMs) in_term += amount;
    }
    auto term = report(object{{"range", "term"}});
    EXPECT_EQ(term.at("trend").as_array().size(), 3u);
    EXPECT_EQ(term.at("summary").at("feesCollected").as_double(), in_term);
}

TEST_F(Reports, InputRules) {
    plant("school_students", {object{{"status", "active"}}});
    // A missing input, a null one, an empty object and a null range are one and the same request.
    EXPECT_EQ(report(), report(nullptr));
    EXPECT_EQ(report(), report(object{{"range", nullptr}}));
    EXPECT_EQ(report(), report(object{}));
    EXPECT_EQ(report(array{"7d"}).at("range"), "7d");
    // Another organisation beside the range is ignored: the session's school is read.
    auto other = report(object{{"range", "7d"}, {"orgId", kOtherOrg}});
    EXPECT_EQ(other.at("range"), "7d");
    EXPECT_EQ(other.at("summary").at("students"), 1);
    for (const value& bad : {value(7), value("7d"), value(true), value(object{{"range", 7}}),
                             value(object{{"range", object{}}}), value(array{"7d", "30d"}), value(array{})}) {
        auto why = rejected(kReports, object{{"input", bad}});
        EXPECT_NE(why.find("input"), std::string::npos) << json::to_string(bad) << ": " << why;
    }
}

TEST_F(Reports, AnEmptySchoolGetsZeros) {
    auto empty = report();
    // Counts are compared with 0, money and the rate with 0.0, because Boost.JSON does not hold
    // the two kinds to be equal.
    for (const auto& key : {"students", "classes", "attendancePresent", "pendingAdmissions", "assets", "posOrders"})
        EXPECT_EQ(empty.at("summary").at(key), 0) << key;
    for (const auto& key : {"feesCollected", "attendanceRate", "netIncome"})
        EXPECT_EQ(empty.at("summary").at(key), 0.0) << key;
    EXPECT_EQ(empty.at("feeMix"), array{});
    EXPECT_EQ(empty.at("admissionsMix"), array{});
    // The months are listed even with nothing to put in them; the signed-out report has an empty
    // trend instead.
    EXPECT_EQ(empty.at("trend").as_array().size(), 6u);
    for (const auto& e : empty.at("trend").as_array()) EXPECT_EQ(e.at("attendanceMarks"), 0);

    EXPECT_EQ(report(object{{"range", "7d"}}).at("range"), "7d");
    EXPECT_EQ(report().at("range"), "30d");
}

// The page's figures are for those who may open the reports page; nobody signed in gets the
// empty report.
TEST_F(Reports, ASignedOutCallerGetsTheEmptyReportAndAMemberWithoutTheReportsKeyIsRefused) {
    plant("school_students", {object{{"status", "active"}}});
    ok("auth_logout");
    // The range asked for is still echoed. The student planted above shows that the zeros come
    // from the missing session and not from an empty file.
    EXPECT_EQ(json::to_string(report(object{{"range", "90d"}})),
              R"({"range":"90d","summary":{"students":0,"activeStudents":0,"classes":0,"staff":0,"feesCollected":0,)"
              R"("attendanceRate":0,"attendancePresent":0,"attendanceAbsent":0,"attendanceLate":0,)"
              R"("pendingAdmissions":0,"openDiscipline":0,"assets":0,"posRevenue":0,"posOrders":0,)"
              R"("financeRevenue":0,"expenses":0,"netIncome":0,"inventoryItems":0,"lowStock":0,"outOfStock":0},)"
              R"("trend":[],"feeMix":[],"admissionsMix":[],"attendanceBreakdown":{"present":0,"absent":0,"late":0},)"
              R"("topProducts":[],"paymentMix":[]})");
    EXPECT_EQ(report().at("range"), "30d");
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    // Registering takes the owner, hence the sign-in before it, and leaves the new member in the
    // session, on which the refusal checked next relies.
    auto member = testing_support::register_member(app_, session_, owner_, "clerk@school.test", {"library"});
    EXPECT_EQ(error(kReports), "Access denied: you are not assigned the reports module");
    testing_support::sign_in(app_, session_, owner_.email, owner_.password);
    ok("admin_update_user_modules_cmd",
       object{{"input", object{{"userId", member.id}, {"allowedModules", array{"reports"}}}}});
    testing_support::sign_in(app_, session_, member.email, member.password);
    EXPECT_EQ(report().at("summary").at("students"), 1);
}

// Fees taken at the till in another currency are added in the school's.
TEST_F(Reports, FeesInAnotherCurrencyAreAddedInTheSchoolsCurrency) {
    // At 18.5 ZAR to the dollar, 1850 ZAR are worth 100, so the two payments come to 200.
    ok("currencies_update_exchange_rates_cmd", object{{"rates", object{{"ZAR", 18.5}}}});
    plant("cashier_transactions",
          {object{{"isSchoolPayment", true}, {"amount", 100}, {"currency", "USD"}, {"exchangeRateToUsd", 1},
                  {"paymentType", "Tuition Fees"}, {"createdAt", days_from_now(0)}},
           object{{"isSchoolPayment", true}, {"amount", 1850}, {"currency", "ZAR"}, {"exchangeRateToUsd", 1 / 18.5},
                  {"paymentType", "Tuition Fees"}, {"createdAt", days_from_now(0)}}});
    auto r = report();
    // Compared with a tolerance, because 1 / 18.5 has no exact binary form.
    EXPECT_NEAR(r.at("summary").at("feesCollected").as_double(), 200.0, 1e-9);
    EXPECT_NEAR(r.at("feeMix").as_array().at(0).at("amount").as_double(), 200.0, 1e-9);
    double trend = 0;
    for (const auto& e : r.at("trend").as_array()) trend += e.at("feesCollected").as_double();
    EXPECT_NEAR(trend, 200.0, 1e-9);
}

TEST_F(Reports, AnInfiniteAmountMakesTheTotalNull) {
    // The text "inf" reads as infinity, for which JSON has no number, so null is written in its
    // place. That shows in the written text, which is why the text is searched.
    plant("cashier_transactions", {object{{"isSchoolPayment", true}, {"amount", "inf"}, {"createdAt", days_from_now(0)}}});
    auto answer = ok(kReports);
    const auto text = json::to_string(answer);
    EXPECT_NE(text.find("\"feesCollected\":null"), std::string::npos) << text;
}

// The marks and the payments are found through the indexes of their dates: a school whose file
// holds only its own marks has them counted from the index, one that shares its file has them
// read one by one. Either way each counts where its own date text places it, whatever its form.
TEST_F(Reports, EachMarkAndPaymentCountsWhereItsOwnTimeTextPlacesIt) {
    // The expected places are derived from one reading of the clock: the first millisecond of the
    // trend's oldest month, and midnight UTC 29 days before today, where the default period
    // starts.
    const int64_t now = store_util::now_ms();
    const int64_t first = analytics::service::trend_months(now, 6).front().first_ms;
    const int64_t period_from = now - now % kDayMs - 29 * kDayMs;
    const auto day_of = [](int64_t ms) { return store_util::ms_to_iso(ms).substr(0, 10); };
    // Gives days without leading zeros, such as 2026-3-7, which must count like the padded form
    // although they sort differently as text.
    const auto unpadded = [](int64_t ms) {
        const auto d = store_util::utc_date_of_ms(ms);
        return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
    };
    const int64_t three_ago = now - now % kDayMs - 3 * kDayMs;
    // Each mark's date and the time it counts at (none: nowhere).
    const struct {
        // A mark's date may be a bare day, which counts at midnight UTC. Hours beyond 23 carry
        // over: 99 hours are 4 days and 3 hours, so a text two days before the trend lands 2 days
        // and 3 hours inside it.
        value date;
        const char* status;
        std::optional<int64_t> at;
    } marks[] = {
        {value(today()), "present", now - now % kDayMs},
        {value(today() + "T10:00:00Z"), "absent", *store_util::parse_iso_ms(today() + "T10:00:00Z")},
        {value(unpadded(three_ago)), "late", three_ago},
        // A day before the trend whose hours carry it into the trend's first month.
        {value(day_of(first - 2 * kDayMs) + "T99:00:00Z"), "present", first - 2 * kDayMs + 99 * 3'600'000},
        {value(day_of(first - 2 * kDayMs)), "present", std::nullopt},
        {value(object{{"$oid", today()}}), "present", std::nullopt},
        {value(20260105), "present", std::nullopt},
        {value("not a date"), "present", std::nullopt},
    };
    // Each payment's times and the time it counts at: the first of them that reads.
    const struct {
        object times;
        // Powers of two, so a sum shows which payments are in it: 1 + 2 + 8 = 11 for the period,
        // with 16 more in the trend.
        double amount;
        // A readable completedAt decides even when it is too old, so the payment of 4 counts
        // nowhere. A bare day is no time for a payment, unlike for a mark, so the 32 is left out
        // too.
        std::optional<int64_t> at;
    } payments[] = {
        {object{{"completedAt", "garbage"}, {"createdAt", days_from_now(-2)}}, 1, *store_util::parse_iso_ms(days_from_now(-2))},
        {object{{"completedAt", days_from_now(-1)}, {"createdAt", days_from_now(-400)}}, 2,
         *store_util::parse_iso_ms(days_from_now(-1))},
        {object{{"completedAt", days_from_now(-400)}, {"createdAt", days_from_now(-1)}}, 4, std::nullopt},
        {object{{"createdAt", object{{"$oid", days_from_now(-1)}}}, {"date", days_from_now(-3)}}, 8,
         *store_util::parse_iso_ms(days_from_now(-3))},
        {object{{"createdAt", day_of(first - 2 * kDayMs) + "T99:00:00Z"}}, 16, first - 2 * kDayMs + 99 * 3'600'000},
        {object{{"createdAt", today()}}, 32, std::nullopt},
    };
    std::map<std::string, double> month_marks, month_fees;
    std::map<std::string, int64_t> statuses;
    double fees = 0;
    // Written to the file without plant, whose extra documents for the other school and for nobody
    // would make the file a shared one in both passes.
    array own_marks, own_payments;
    for (const auto& m : marks) {
        own_marks.push_back(object{{"orgId", org_}, {"date", m.date}, {"status", m.status}});
        if (!m.at) continue;
        month_marks[label_of(store_util::ms_to_iso(*m.at))] += 1;
        if (*m.at >= period_from) ++statuses[m.status];
    }
    for (const auto& p : payments) {
        object t = p.times;
        t["orgId"] = org_;
        t["isSchoolPayment"] = true;
        t["amount"] = p.amount;
        own_payments.push_back(std::move(t));
        if (!p.at) continue;
        month_fees[label_of(store_util::ms_to_iso(*p.at))] += p.amount;
        if (*p.at >= period_from) fees += p.amount;
    }
    auto nonzero = [](std::map<std::string, double> m) {
        std::erase_if(m, [](const auto& kv) { return kv.second == 0; });
        return m;
    };
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "a file shared with another school" : "the school's own file");
        array marks_file = own_marks, payments_file = own_payments;
        if (shared) {
            marks_file.push_back(object{{"orgId", kOtherOrg}, {"date", today()}, {"status", "present"}});
            payments_file.push_back(object{{"orgId", kOtherOrg}, {"isSchoolPayment", true}, {"amount", 64},
                                           {"createdAt", days_from_now(0)}});
        }
        put("school_attendance", std::move(marks_file));
        put("cashier_transactions", std::move(payments_file));
        auto r = report();
        EXPECT_EQ(nonzero(by_label(r.at("trend"), "attendanceMarks")), month_marks);
        EXPECT_EQ(nonzero(by_label(r.at("trend"), "feesCollected")), month_fees);
        // Indexing the map supplies 0 for a status not seen. The absent mark at 10:00 may lie
        // ahead of the present moment, yet it counts, because the period lasts to the end of
        // today.
        EXPECT_EQ(r.at("attendanceBreakdown"),
                  (object{{"present", statuses["present"]}, {"absent", statuses["absent"]}, {"late", statuses["late"]}}));
        EXPECT_EQ(r.at("summary").at("feesCollected").as_double(), fees);
    }
}

TEST_F(Reports, AnUnreadableCollectionCountsAsEmpty) {
    plant("school_classes", {object{{"name", "P1"}}});
    plant("school_students", {object{{"status", "active"}}});
    // Damaged after planting, so the file is there but cannot be read; the classes are still
    // counted.
    testing_support::write_file(file_of("school_students"), "not a sealed collection");
    auto r = report();
    EXPECT_EQ(r.at("summary").at("students"), 0);
    EXPECT_EQ(r.at("summary").at("classes"), 1);
}

}  // namespace
}  // namespace analytics_tests
