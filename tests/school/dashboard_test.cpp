/*
 * Checks the figures of a school's dashboard, from counts of students, classes and staff to fees
 * and six-month trends. The fixture takes today's date, the months and the current term from the
 * clock; tests plant documents dated relative to those and compare the stats command's answer.
 * Each plant adds a document of another school, so a figure that forgot the organisation would be
 * off. Later tests call the rules behind the figures directly: months, student levels, payment
 * types and term membership. One more compares the page's list of commands with the registered
 * ones.
 */
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "school/dashboard.hpp"
#include "school/school_term.hpp"
#include "school/service.hpp"
#include "school_fixture.hpp"
#include "store_util/time.hpp"

namespace school_tests {
namespace {

namespace dashboard = school::dashboard;
namespace term = school::school_term;

class Dashboard : public SchoolTest {
protected:
    // The date and the months come from one ISO time text: its first ten characters are the date,
    // and its year and month choose the trend window. The term is the default of the "terms"
    // structure, which applies as long as a test saves no other structure.
    Dashboard() {
        const std::string now = store_util::iso_now();
        today_ = now.substr(0, 10);
        months_ = dashboard::six_months_ending(std::stoll(now.substr(0, 4)), std::stoll(now.substr(5, 2)));
        term_ = term::default_term_for_structure("terms", store_util::now_ms());
    }
    value stats(object args = {}) { return data("school_get_dashboard_stats_cmd", args); }
    // Plants documents of this school (orgId added), and one of another school.
    void plant(std::string_view collection, std::initializer_list<object> docs) {
        // Documents are added to what is stored, so a collection can be planted more than once. On
        // an empty collection the foreign document takes index 0 and the school's own start at 1,
        // which the later edits by index rely on.
        auto all = file(collection);
        all.push_back(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"status", "active"}, {"date", today_},
                             {"isSchoolPayment", true}, {"amount", 1000}, {"createdAt", today_}, {"eventAt", today_}});
        // Taken by value, because the elements of an initializer list are const and need orgId
        // added.
        for (auto d : docs) {
            d["orgId"] = org_;
            all.push_back(std::move(d));
        }
        put(collection, all);
    }
    // A time text in the i-th month of the trends (0 the oldest).
    std::string in_month(size_t i) const { return months_[i].key + "-15T10:00:00.000Z"; }

    std::string today_;
    std::array<dashboard::TrendMonth, 6> months_;
    term::SchoolTerm term_;
};

// Money is turned into whole hundredths so that lists compare exactly: 150.5 becomes 15050. Counts
// are taken as they are.
std::vector<int64_t> series(const value& trend, std::string_view key) {
    std::vector<int64_t> out;
    for (const auto& p : trend.as_array()) {
        const auto& v = p.at(key);
        out.push_back(v.is_double() ? static_cast<int64_t>(v.as_double() * 100) : v.as_int64());
    }
    return out;
}

TEST_F(Dashboard, ASchoolWithoutRecordsHasZerosInEveryFigure) {
    auto d = stats();
    EXPECT_EQ(keys(d), (std::vector<std::string>{
                           "totalStudents", "activeStudents", "classCount", "staffCount", "schoolPayments",
                           "feesThisMonth", "feesToday", "attendanceToday", "attendancePresent", "attendanceAbsent",
                           "attendanceLate", "pendingAdmissions", "openDiscipline", "healthRecords", "securityToday",
                           "assetsCount", "enabledLevels", "institutionName", "byLevel", "enrollmentTrend", "feeTrend",
                           "asOf"}));
    for (auto key : {"totalStudents", "activeStudents", "classCount", "schoolPayments", "attendanceToday",
                     "pendingAdmissions", "openDiscipline", "healthRecords", "securityToday", "assetsCount"})
        EXPECT_EQ(d.at(key), 0) << key;
    // Money stays a floating-point number even at zero, unlike the counts above, which are
    // integers.
    for (auto key : {"feesThisMonth", "feesToday"}) {
        EXPECT_TRUE(d.at(key).is_double()) << key;
        EXPECT_EQ(d.at(key).as_double(), 0.0) << key;
    }
    EXPECT_EQ(d.at("enabledLevels"), (array{"primary", "high_school", "tertiary"}));
    EXPECT_TRUE(d.at("institutionName").is_null());
    EXPECT_EQ(d.at("byLevel"), (array{object{{"level", "primary"}, {"students", 0}, {"classes", 0}},
                                      object{{"level", "high_school"}, {"students", 0}, {"classes", 0}},
                                      object{{"level", "tertiary"}, {"students", 0}, {"classes", 0}}}));
    ASSERT_EQ(d.at("enrollmentTrend").as_array().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(d.at("enrollmentTrend").as_array()[i],
                  (object{{"month", months_[i].label}, {"monthKey", months_[i].key}, {"students", 0}}));
        const auto& fee = d.at("feeTrend").as_array()[i];
        EXPECT_EQ(keys(fee), (std::vector<std::string>{"month", "monthKey", "collected"}));
        EXPECT_TRUE(fee.at("collected").is_double());
    }
    EXPECT_EQ(d.at("asOf"), value(today_));
}

TEST_F(Dashboard, StudentsAndClassesCountByActivityAndLevel) {
    put("school_settings", array{object{{"_id", "set"}, {"orgId", org_}, {"enabledLevels", array{"tertiary", "primary"}},
                                        {"institutionName", object{{"en", "Hill"}}}}});
    // "dup" stands twice with different levels. Both count as classes, but for looking up a
    // student's level the later one, "tertiary", wins.
    plant("school_classes", {object{{"_id", "cP"}, {"educationLevel", "primary"}},
                             object{{"_id", "cH"}, {"educationLevel", "high_school"}},
                             object{{"_id", "cX"}},
                             object{{"_id", "cT"}, {"educationLevel", "tertiary"}},
                             object{{"_id", "dup"}, {"educationLevel", "primary"}},
                             object{{"_id", "dup"}, {"educationLevel", "tertiary"}}});
    // Five are active: a missing status and one that is not text count as active, while "Active"
    // and "graduated" do not.
    plant("school_students",
          {object{{"status", "active"}, {"educationLevel", "tertiary"}, {"classId", "cP"}, {"createdAt", in_month(0)}},
           object{{"createdAt", in_month(3)}},  // no status, level or class: active, primary
           object{{"status", "Active"}, {"educationLevel", "primary"}, {"createdAt", in_month(5)}},
           object{{"status", "active"}, {"educationLevel", "bogus"}, {"classId", "cH"}, {"createdAt", "2001-01-01"}},
           object{{"status", 3}, {"classId", object{{"$oid", "cH"}}}},
           object{{"status", "graduated"}, {"educationLevel", "high_school"}, {"createdAt", in_month(1)}},
           object{{"status", "active"}, {"classId", "dup"}, {"createdAt", months_[5].key}}});
    auto d = stats();
    EXPECT_EQ(d.at("totalStudents"), 7);
    EXPECT_EQ(d.at("activeStudents"), 5);
    EXPECT_EQ(d.at("classCount"), 6);
    EXPECT_EQ(d.at("enabledLevels"), (array{"tertiary", "primary"}));
    EXPECT_EQ(d.at("institutionName"), (object{{"en", "Hill"}}));
    // The high-school student is not shown: that level is not enabled.
    EXPECT_EQ(d.at("byLevel"), (array{object{{"level", "tertiary"}, {"students", 2}, {"classes", 2}},
                                      object{{"level", "primary"}, {"students", 2}, {"classes", 3}}}));
    // A running total of students whatever their status: 2 in the oldest month with the one from
    // 2001, one more in months 1 and 3, two more in month 5. The student without createdAt is left
    // out, so it ends at 6 of 7.
    EXPECT_EQ(series(d.at("enrollmentTrend"), "students"), (std::vector<int64_t>{2, 3, 3, 4, 4, 6}));
}

TEST_F(Dashboard, FeesCountSchoolPaymentsAtTheTill) {
    const std::string last_year = std::to_string(std::stoll(today_.substr(0, 4)) - 1);
    // Keeps the dash and the part after the year, so last year's term with the same number can be
    // built, as in "2025-T2" from "2026-T2".
    const std::string number = term_.id.substr(term_.id.find('-'));  // "-T2"
    plant("cashier_transactions",
          {object{{"isSchoolPayment", true}, {"amount", 100}, {"createdAt", store_util::iso_now()}},
           object{{"isSchoolPayment", false}, {"paymentType", "Tuition Fees"}, {"amount", -50.5}, {"createdAt", today_ + "T00:00:01.000Z"}},
           object{{"paymentTypeId", "transport"}, {"amount", "20"}, {"createdAt", today_}},
           object{{"paymentType", "Stationery"}, {"amount", 999}, {"createdAt", today_}},
           object{{"isSchoolPayment", true}, {"amount", 30}, {"schoolTermId", term_.id}, {"createdAt", in_month(0)}},
           // Last year's term of the same number is not this term's.
           object{{"isSchoolPayment", true},
                  {"amount", 70},
                  {"schoolTermId", last_year + number},
                  {"schoolTermLabel", "Term " + number.substr(2) + " " + last_year},
                  {"createdAt", last_year + today_.substr(4) + "T09:00:00.000Z"}}});
    auto d = stats();
    // Five of six count: three by their flag, and two by their payment type, although one of those
    // carries a false flag and the other an amount in text. Stationery is not a school fee.
    EXPECT_EQ(d.at("schoolPayments"), 5);
    // Despite its key this is the sum of the current term: 100 + 50.5 + 30. The negative amount is
    // added by its size, the text "20" adds nothing, and the 30 counts through its term id
    // although it was paid five months back.
    EXPECT_DOUBLE_EQ(d.at("feesThisMonth").as_double(), 180.5);
    EXPECT_DOUBLE_EQ(d.at("feesToday").as_double(), 150.5);
    auto collected = series(d.at("feeTrend"), "collected");
    // The trend goes by the date of payment instead, so the 30 lands in the oldest month; last
    // year's 70 lies outside the window.
    EXPECT_EQ(collected, (std::vector<int64_t>{3000, 0, 0, 0, 0, 15050}));
}

// Payments taken in another currency are added in the school's own.
TEST_F(Dashboard, FeesInAnotherCurrencyAreAddedInTheSchoolsCurrency) {
    ok("currencies_update_exchange_rates_cmd", object{{"rates", object{{"ZAR", 18.5}}}});
    const std::string now = store_util::iso_now();
    // 1850 at 18.5 to the dollar is worth 100 dollars, so the two payments are equal: together 200
    // in USD, or 1850 + 1850 = 3700 in ZAR.
    plant("cashier_transactions",
          {object{{"isSchoolPayment", true}, {"amount", 100}, {"currency", "USD"}, {"exchangeRateToUsd", 1},
                  {"schoolTermId", term_.id}, {"createdAt", now}},
           object{{"isSchoolPayment", true}, {"amount", 1850}, {"currency", "ZAR"}, {"exchangeRateToUsd", 1 / 18.5},
                  {"schoolTermId", term_.id}, {"createdAt", now}}});
    const struct {
        const char* school_currency;
        double total;
    } cases[] = {{"USD", 200}, {"ZAR", 3700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.school_currency);
        put("school_settings", array{object{{"orgId", org_}, {"currency", c.school_currency}}});
        auto d = stats();
        EXPECT_EQ(d.at("schoolPayments"), 2);
        EXPECT_NEAR(d.at("feesToday").as_double(), c.total, 1e-9);
        EXPECT_NEAR(d.at("feesThisMonth").as_double(), c.total, 1e-9);
        EXPECT_NEAR(d.at("feeTrend").as_array().back().at("collected").as_double(), c.total, 1e-9);
    }
}

TEST_F(Dashboard, TodaysAttendanceAdmissionsDisciplineHealthSecurityStaffAndAssets) {
    const std::string yesterday = store_util::ms_to_iso(store_util::now_ms() - 86400000).substr(0, 10);
    // Today's total is 4 because the "excused" mark counts though it has no figure of its own. The
    // date has to equal today's exactly: the one with a time behind it is left out.
    plant("school_attendance", {object{{"date", today_}, {"status", "present"}}, object{{"date", today_}, {"status", "absent"}},
                                object{{"date", today_}, {"status", "late"}}, object{{"date", today_}, {"status", "excused"}},
                                object{{"date", today_ + "T08:00:00Z"}, {"status", "present"}},
                                object{{"date", yesterday}, {"status", "present"}}});
    // Pending covers "pending", "interview" and "waitlisted", in exact case; an admission without
    // a status is not counted.
    plant("school_admissions", {object{{"status", "pending"}}, object{{"status", "interview"}}, object{{"status", "waitlisted"}},
                                object{{"status", "accepted"}}, object{{"status", "Pending"}}, object{}});
    plant("school_discipline", {object{{"status", "open"}}, object{{"status", "open"}}, object{{"status", "resolved"}},
                                object{{"status", "Open"}}});
    plant("school_health", {object{}, object{}, object{}});
    // Unlike the attendance date, eventAt may carry a time behind today's date and still count. A
    // number is passed over.
    plant("school_security", {object{{"eventAt", today_ + "T07:00:00.000Z"}}, object{{"eventAt", today_}},
                              object{{"eventAt", yesterday + "T23:00:00.000Z"}}, object{{"eventAt", 5}}});
    plant("assets", {object{}, object{{"companyId", "x"}}});
    // Accounts may exist before the test plants any, so it checks the growth by 2 and not a fixed
    // count.
    const auto staff = stats().at("staffCount").as_int64();
    plant("users", {object{{"id", "m1"}}, object{{"id", "m2"}}});

    auto d = stats();
    EXPECT_EQ(d.at("attendanceToday"), 4);
    EXPECT_EQ(d.at("attendancePresent"), 1);
    EXPECT_EQ(d.at("attendanceAbsent"), 1);
    EXPECT_EQ(d.at("attendanceLate"), 1);
    EXPECT_EQ(d.at("pendingAdmissions"), 3);
    EXPECT_EQ(d.at("openDiscipline"), 2);
    EXPECT_EQ(d.at("healthRecords"), 3);
    EXPECT_EQ(d.at("securityToday"), 2);
    EXPECT_EQ(d.at("assetsCount"), 2);
    EXPECT_EQ(d.at("staffCount"), staff + 2);
}

TEST_F(Dashboard, UnreadableRecordsCountAsNoneButUnreadableSettingsFail) {
    plant("school_students", {object{{"status", "active"}}});
    // Plain text in place of a stored collection cannot be read; those figures drop to 0 while the
    // students are still counted.
    testing_support::write_file(file_of("school_attendance"), "not a sealed file");
    testing_support::write_file(file_of("cashier_transactions"), "not a sealed file");
    auto d = stats();
    EXPECT_EQ(d.at("totalStudents"), 1);
    EXPECT_EQ(d.at("attendanceToday"), 0);
    EXPECT_EQ(d.at("schoolPayments"), 0);

    testing_support::write_file(file_of("school_settings"), "not a sealed file");
    EXPECT_NE(error("school_get_dashboard_stats_cmd"), "");
}

// The next start answers the till's and the register's figures from the windows the store kept
// beside their images, with the saves made since followed on them: the same figures.
TEST_F(Dashboard, FiguresAreTheSameFromTheKeptWindowsAtTheNextStart) {
    // tuning hands out the store's shared settings by reference, so a copy is kept and put back in
    // the last line; otherwise these values would carry over into later tests of the process.
    const auto saved = db::store::tuning();
    db::store::tuning().image_floor = 0;
    db::store::tuning().log_floor = 0;
    db::store::tuning().fold_floor = uint64_t{1} << 40;
    const std::string last_year = std::to_string(std::stoll(today_.substr(0, 4)) - 1);
    plant("cashier_transactions",
          {object{{"isSchoolPayment", true}, {"amount", 100}, {"createdAt", store_util::iso_now()}},
           object{{"isSchoolPayment", true}, {"amount", 30}, {"schoolTermId", term_.id}, {"createdAt", last_year + "-01-05T09:00:00.000Z"}},
           object{{"paymentType", "Tuition Fees"}, {"amount", 12.25}, {"createdAt", in_month(2)}},
           object{{"isSchoolPayment", true}, {"amount", 40}, {"createdAt", last_year + "-02-01T09:00:00.000Z"}}});
    plant("school_attendance", {object{{"date", today_}, {"status", "present"}}, object{{"date", "2020-01-01"}, {"status", "late"}}});
    const value before = stats();
    // Opens the collection, lets f edit it and commits. An ASSERT in here leaves the lambda and
    // not the test, so the test goes on after a failed one.
    auto change = [&](std::string_view collection, const std::function<void(db::store::CollectionTxn&)>& f) {
        auto txn = db::store::CollectionTxn::open(app_.db_dir(), db::store::DB_NAME, collection);
        ASSERT_TRUE(txn) << txn.error();
        f(*txn);
        ASSERT_TRUE(txn->commit());
    };
    // Saves that go to the change log: a payment added, one taken back, a mark corrected, one added.
    change("cashier_transactions", [&](auto& t) {
        t.push_back(object{{"orgId", org_}, {"isSchoolPayment", true}, {"amount", 7.5}, {"createdAt", store_util::iso_now()}});
        // Index 0 is the other school's document, so this takes back today's payment of 100.
        t.erase(1);
    });
    change("school_attendance", [&](auto& t) {
        // Index 1 is today's "present" mark.
        t.at(1).as_object()["status"] = "late";
        t.push_back(object{{"orgId", org_}, {"date", today_}, {"status", "absent"}});
    });
    const value now = stats();
    // Makes sure the edits show in the figures; without this, answers that missed them would pass
    // the comparisons below.
    EXPECT_NE(json::to_string(now), json::to_string(before));
    // Lets go of what the store holds for this root, so the next call has to open it afresh, as
    // after a start.
    db::store::release_store(root_.path());
    EXPECT_EQ(json::to_string(stats()), json::to_string(now));
    // And once the collections are open whole.
    ASSERT_TRUE(db::store::read_shared(app_.db_dir(), db::store::DB_NAME, "cashier_transactions"));
    ASSERT_TRUE(db::store::read_shared(app_.db_dir(), db::store::DB_NAME, "school_attendance"));
    EXPECT_EQ(json::to_string(stats()), json::to_string(now));
    db::store::tuning() = saved;
}

TEST_F(Dashboard, ServesOnlyTheSessionsSchoolToEveryMember) {
    plant("school_students", {object{{"status", "active"}}});
    EXPECT_EQ(stats(object{{"orgId", org_}}).at("totalStudents"), 1);
    EXPECT_EQ(error("school_get_dashboard_stats_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");
    // Registering the porter moves the session to that member, so the next call is answered for
    // someone who is not the owner.
    testing_support::register_member(app_, session_, owner_, "porter@school.test");
    EXPECT_EQ(stats().at("totalStudents"), 1);
    ok("auth_logout");
    EXPECT_EQ(error("school_get_dashboard_stats_cmd"), "Not signed in");
}

// The page shows a figure only when the stats command it names is listed as registered; the
// list must follow the command table, so a module that lands its stats command shows its card.
TEST(DashboardFigures, TheListedStatsCommandsAreTheRegisteredOnes) {
    const char* fixtures = std::getenv("ZELK_TEST_FIXTURES");
    ASSERT_NE(fixtures, nullptr) << "ZELK_TEST_FIXTURES is not set";
    auto path = std::filesystem::path(fixtures).parent_path().parent_path() / "web" / "data" / "dashboard-figures.json";
    auto table = boost::json::parse(testing_support::read_file(path)).as_object();
    std::set<std::string> listed;
    for (const auto& c : table.at("registered").as_array()) listed.emplace(c.as_string());
    std::set<std::string> named;
    for (auto part : {"figures", "charts"})
        for (const auto& f : table.at(part).as_array())
            if (const auto& c = f.at("command"); c.is_string()) named.emplace(c.as_string());
    // Works in both directions for the commands that cards name: a registered one must be listed,
    // and one that is not registered must not be.
    for (const auto& command : named)
        EXPECT_EQ(listed.contains(command), bridge::has_command(command))
            << command << (bridge::has_command(command) ? " is registered: list it" : " is not registered: unlist it")
            << " under \"registered\" in web/data/dashboard-figures.json";
    for (const auto& command : listed) EXPECT_TRUE(named.contains(command)) << command << " is read by no card";
}

// ---- the pure rules --------------------------------------------------------------------------

TEST(DashboardMonths, SixMonthsEndingWithTheGivenOne) {
    // January makes the window reach back into the year before.
    auto jan = dashboard::six_months_ending(2026, 1);
    std::vector<std::string> got;
    for (const auto& m : jan) got.push_back(m.key + " " + std::string(m.label));
    EXPECT_EQ(got, (std::vector<std::string>{"2025-08 Aug", "2025-09 Sep", "2025-10 Oct", "2025-11 Nov", "2025-12 Dec",
                                             "2026-01 Jan"}));
    EXPECT_EQ(dashboard::six_months_ending(2026, 12)[0].key, "2026-07");
}

TEST(DashboardLevels, AStudentsOwnLevelTextWinsOverTheClass) {
    const dashboard::ClassLevels classes{{"p", "primary"}, {"h", "high_school"}, {"none", std::nullopt}};
    // Text in educationLevel settles the matter, so "bogus" gives "primary" and not the class's
    // "high_school". A number is no text and lets the class decide, whose id may also be wrapped
    // in "$oid".
    const std::pair<object, std::string_view> cases[] = {
        {object{{"educationLevel", "tertiary"}, {"classId", "p"}}, "tertiary"},
        {object{}, "primary"},
        {object{{"educationLevel", "bogus"}, {"classId", "h"}}, "primary"},
        {object{{"educationLevel", 4}, {"classId", "h"}}, "high_school"},
        {object{{"classId", object{{"$oid", "h"}}}}, "high_school"},
        {object{{"classId", "none"}}, "primary"},
        {object{{"classId", "missing"}}, "primary"},
    };
    for (const auto& [student, level] : cases)
        EXPECT_EQ(dashboard::student_level(student, classes), level) << json::to_string(student);
}

TEST(SchoolPayments, PaymentTypesOfSchoolFees) {
    using O = std::optional<std::string_view>;
    // Each case is the type's id, its name and the expected answer. Ids and names follow different
    // rules: the bare id "tuition" is refused, while "Tuition" as a name is accepted below. Case
    // does not matter, and a name may carry more words.
    const std::tuple<O, O, bool> cases[] = {
        {"transport", std::nullopt, true},      {"Uniform-Fee", std::nullopt, true},
        {"tuition-fees", std::nullopt, true},   {"tuition", std::nullopt, false},
        {std::nullopt, "School Fees · Term 1", true}, {std::nullopt, "LIBRARY fine", true},
        {std::nullopt, "Hostel", true},          {std::nullopt, "Stationery", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& [id, name, want] : cases)
        EXPECT_EQ(term::is_school_payment_type(id, name), want) << id.value_or("-") << " / " << name.value_or("-");
    EXPECT_TRUE(school::service::is_school_cashier_payment(object{{"isSchoolPayment", true}}));
    // A false flag does not rule a payment out; its type is still asked. The text "true" does not
    // count as the flag.
    EXPECT_TRUE(school::service::is_school_cashier_payment(object{{"isSchoolPayment", false}, {"paymentType", "Tuition"}}));
    EXPECT_FALSE(school::service::is_school_cashier_payment(object{{"isSchoolPayment", "true"}}));
}

TEST(SchoolPayments, ATransactionBelongsToTheTermOfItsOwnYear) {
    // 2026-06-10: the default term is "2026-T2", Term 2 · May–Aug 2026.
    const auto t = term::default_term_for_structure("terms", 1781049600000);
    ASSERT_EQ(t.id, "2026-T2");
    // A term id has to match whole, a label by term number and by the year if it names one, and a
    // date has to lie from 1 May to 31 August. Such a hint outweighs the flag, as the September
    // payment shows. Where none is usable, as with a date at time zero, an unreadable date or an
    // id that is a number, isSchoolPayment decides.
    const std::pair<object, bool> cases[] = {
        {object{{"schoolTermId", "2026-T2"}}, true},
        {object{{"schoolTermId", "2025-T2"}, {"createdAt", "2025-06-01T08:00:00.000Z"}}, false},
        {object{{"schoolTermId", "T2"}}, false},
        {object{{"schoolTermLabel", "Term 2 \u00b7 May\u2013Aug 2026"}}, true},
        {object{{"schoolTermLabel", "t2 2026 fees"}}, true},
        {object{{"schoolTermLabel", "Term 2, 2026"}}, true},
        {object{{"schoolTermLabel", "Term 2 \u00b7 May\u2013Aug 2025"}}, false},
        {object{{"schoolTermLabel", "Term 2"}}, true},  // names no year: not another year's
        {object{{"createdAt", "2026-05-01T00:00:00.000Z"}}, true},
        {object{{"createdAt", "2026-08-31T23:59:59.000Z"}}, true},
        {object{{"createdAt", "2026-09-01T00:00:00.000Z"}, {"isSchoolPayment", true}}, false},
        {object{{"createdAt", "1970-01-01T00:00:00.000Z"}, {"isSchoolPayment", true}}, true},
        {object{{"createdAt", "soon"}, {"isSchoolPayment", false}}, false},
        {object{{"schoolTermId", 7}, {"isSchoolPayment", true}}, true},
    };
    for (const auto& [tx, want] : cases) EXPECT_EQ(term::transaction_in_term(tx, t), want) << json::to_string(tx);
}

}  // namespace
}  // namespace school_tests
