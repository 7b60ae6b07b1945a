/*
 * Runs the payroll record commands against a real store and checks both the answer and the stored
 * files. A create is followed through three places: the record, a mirrored expense and a journal
 * entry, the last two tied to the record by a sourceRef that ends in its _id. Updates and deletes
 * are then shown to change the record alone. Where order, ids or the owning organisation matter,
 * plant writes the documents directly instead of going through a create.
 */
#include "payroll_fixture.hpp"

#include "store_util/time.hpp"

namespace payroll_tests {
namespace {

// Separates "Payroll" from the employee's label in a journal memo. The tests compare memos byte
// for byte, so the blanks on both sides count.
constexpr const char* kDash = " \u2014 ";

class PayrollRecords : public PayrollTest {
protected:
    std::vector<object> expenses() { return stored("expenses"); }
    std::vector<object> journal() { return stored("journal_entries"); }
    // Plants the organisation's records (and one of another organisation) in the given order.
    void plant(std::vector<object> docs) {
        // The other organisation's record comes first and has a later period than the records the
        // tests plant, so a list that failed to filter by organisation would show it at the top.
        // Tests reach for it by the id "theirs".
        array all{object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"payPeriod", "2099-01"}, {"employeeId", "E1"}}};
        for (auto& d : docs) {
            // Replaces whatever orgId the document came with, so planted documents belong to the
            // signed-in organisation.
            d["orgId"] = org_;
            all.push_back(std::move(d));
        }
        // Replaces the whole collection: records created earlier are gone unless the caller passes
        // them in again. Expenses and journal entries are not touched.
        put(kRecords, std::move(all));
    }
};

TEST_F(PayrollRecords, ACreateStoresTheStatutoryFiguresThenMirrorsAndPosts) {
    // Taken before the call, so createdAt cannot be earlier. The two are compared as text, which
    // works because ISO times of one format sort by time.
    auto before = store_util::iso_now();
    auto doc = create(object{{"employeeId", "E1"}, {"payPeriod", "2026-06"}, {"gross", 1000}});
    // The order is part of the check: sent keys first, then the computed figures, then the stamps.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"employeeId", "payPeriod", "gross", "payrollCountry", "currency",
                                                   "zwPaye", "zwAidsLevy", "zwNssaEmployee", "zwNssaEmployer",
                                                   "employerCost", "net", "netPay", "deductions", "createdAt",
                                                   "updatedAt", "recordId", "orgId", "_id"}));
    // For a gross of 1000 the employee's deductions come to 242.65, of which 205 is PAYE, leaving
    // 757.35. The employer pays 31.5 on top of the gross, which gives 1031.5.
    EXPECT_EQ(doc.at("zwPaye"), 205.0);
    EXPECT_EQ(doc.at("net"), 757.35);
    EXPECT_EQ(doc.at("employerCost"), 1031.5);
    EXPECT_EQ(doc.at("orgId"), value(org_));
    EXPECT_TRUE(is_object_id(doc.at("_id")));
    EXPECT_TRUE(is_object_id(doc.at("recordId")));
    // recordId is generated separately and is not a copy of _id. The other commands look a record
    // up by its _id, although their argument is called recordId.
    EXPECT_NE(doc.at("_id"), doc.at("recordId"));
    EXPECT_GE(std::string(doc.at("createdAt").as_string()), before);
    EXPECT_EQ(stored(kRecords), std::vector<object>{doc.as_object()});

    const auto id = id_of(doc);
    auto mirrored = expenses();
    ASSERT_EQ(mirrored.size(), 1u);
    EXPECT_EQ(mirrored[0].at("category"), "Payroll");
    EXPECT_EQ(mirrored[0].at("status"), "approved");
    EXPECT_EQ(mirrored[0].at("sourceRef"), value("payroll:" + id));
    // The expense carries the gross, while the journal entry below carries the employer cost of
    // 1031.5.
    EXPECT_EQ(mirrored[0].at("amount"), 1000.0);
    EXPECT_EQ(mirrored[0].at("currency"), "USD");

    auto entries = journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("sourceRef"), value("payroll:accrued:" + id));
    EXPECT_EQ(entries[0].at("memo"), value(std::string("Payroll") + kDash + "E1"));
    // Debit and credit must stay equal for the entry to balance, so a change to the amount has to
    // reach both lines.
    EXPECT_EQ(entries[0].at("lines").at(0).at("accountCode"), "5100");
    EXPECT_EQ(entries[0].at("lines").at(0).at("debit"), 1031.5);
    EXPECT_EQ(entries[0].at("lines").at(1).at("accountCode"), "2100");
    EXPECT_EQ(entries[0].at("lines").at(1).at("credit"), 1031.5);

    // Finance's own mirroring later finds the record mirrored already.
    ASSERT_TRUE(ok("finance_get_expenses_by_org_cmd", object{{"orgId", org_}, {"range", nullptr}}).is_object());
    EXPECT_EQ(expenses().size(), 1u);
}

TEST_F(PayrollRecords, LedgerAmountAndLabelOfRecordsTheRulesLeaveAlone) {
    struct Case {
        const char* what;
        object data;
        double amount;
        std::string memo;
        // How many expenses this record adds, not the total so far.
        size_t expenses;
    };
    const std::string dash = kDash;
    // The keys are tried in the order net, netPay, amount, and the first one present decides even
    // when it is not a number: net "x" books 0 although netPay is 70. The label behaves alike: an
    // empty employeeId still counts and leaves "Payroll" with a bare separator, while an id object
    // gives no label and no separator.
    const Case cases[] = {
        {"gross as text: the sent net, named by employeeName",
         object{{"employeeId", "E1"}, {"employeeName", "Rudo Moyo"}, {"gross", "800"}, {"net", 640}}, 640,
         "Payroll" + dash + "Rudo Moyo", 1},
        {"no gross: netPay, an object id gives no label",
         object{{"employeeId", object{{"$oid", "E1"}}}, {"netPay", 70}}, 70, "Payroll", 0},
        {"a non-numeric net does not fall through", object{{"net", "x"}, {"netPay", 70}, {"amount", 9}}, 0, "Payroll", 0},
        {"amount last", object{{"amount", 12.5}, {"employeeId", ""}}, 12.5, "Payroll" + dash, 0},
    };
    // The store is not reset between cases, so the expected number of expenses has to be
    // accumulated.
    size_t mirrored = 0;
    for (const auto& c : cases) {
        auto doc = create(c.data);
        EXPECT_FALSE(doc.as_object().contains("zwPaye")) << c.what;
        // Entries come in file order, so the last one should belong to the record just created;
        // the sourceRef check below confirms it.
        auto entry = journal().back();
        EXPECT_EQ(entry.at("sourceRef"), value("payroll:accrued:" + id_of(doc))) << c.what;
        EXPECT_EQ(entry.at("lines").at(0).at("debit"), c.amount) << c.what;
        EXPECT_EQ(entry.at("memo"), value(c.memo)) << c.what;
        mirrored += c.expenses;
        EXPECT_EQ(expenses().size(), mirrored) << c.what;
    }
}

TEST_F(PayrollRecords, ACreateKeepsWhatAnotherCountrySent) {
    object sent{{"employeeId", "E1"},
                {"payrollCountry", "ZA"},
                {"currency", "ZAR"},
                {"gross", 1000},
                {"deductions", object{{"tax", 100}, {"insurance", 10}, {"retirement", 0}, {"other", 0}}},
                {"net", 890}};
    auto doc = create(sent).as_object();
    // Compares only the keys that were sent, since the stored record also has stamps such as _id
    // and createdAt.
    for (const auto& kv : sent) EXPECT_EQ(doc.at(kv.key()), kv.value()) << kv.key();
    EXPECT_FALSE(doc.contains("zwPaye"));
    // The expense stays in rand but the journal is in dollars: 1000 / 18.5 gives 54.05 after
    // rounding to cents. Booking the net of 890 would have given 48.11.
    ASSERT_EQ(expenses().size(), 1u);
    EXPECT_EQ(expenses()[0].at("currency"), "ZAR");  // the mirror keeps the record's currency
    // The gross beats the net, booked in the organisation's dollars (18.5 rand a dollar).
    EXPECT_EQ(journal()[0].at("lines").at(0).at("debit"), 54.05);
}

TEST_F(PayrollRecords, ACreateStampsIdentityAndOrganisationAtTheSentPlaces) {
    auto doc = create(object{{"_id", "mine"},
                             {"orgId", kOtherOrg},
                             {"companyId", kOtherOrg},
                             {"createdAt", "2001-01-01T00:00:00.000Z"},
                             {"recordId", 7},
                             {"gross", "n/a"}});
    // Overwritten keys keep the position they were sent in, companyId is dropped, and only
    // updatedAt is appended. The text gross keeps the computed figures out of the list.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"_id", "orgId", "gross", "createdAt", "recordId", "updatedAt"}));
    EXPECT_NE(doc.at("_id"), "mine");
    EXPECT_EQ(doc.at("orgId"), value(org_));
    EXPECT_NE(doc.at("createdAt"), "2001-01-01T00:00:00.000Z");
    // Unlike _id, orgId and createdAt, a sent recordId is kept, even as a number.
    EXPECT_EQ(doc.at("recordId"), 7);

    // None of these payloads may leave a trace: the counts below still show just the first create.
    for (value bad : {value(array{1}), value("text"), value(nullptr)})
        EXPECT_EQ(error("payroll_create_record_cmd", object{{"data", bad}}), "Invalid payroll payload");
    EXPECT_EQ(stored(kRecords).size(), 1u);
    EXPECT_EQ(journal().size(), 1u);
}

TEST_F(PayrollRecords, GetAnswersNullOutsideTheOrganisation) {
    auto id = id_of(create(object{{"gross", 500}}));
    EXPECT_EQ(data("payroll_get_record_cmd", object{{"recordId", id}}).at("zwPaye"), 80.0);
    // Leaves only the other organisation's record, so the two lookups below cover a foreign id and
    // an unknown one. Both answer null, which does not reveal that the foreign record exists.
    plant({});
    EXPECT_EQ(data("payroll_get_record_cmd", object{{"recordId", "theirs"}}), nullptr);
    EXPECT_EQ(data("payroll_get_record_cmd", object{{"recordId", "nothing"}}), nullptr);
}

TEST_F(PayrollRecords, AnUpdateMergesAndRecomputesOnlyWhenTheGrossOrCountryChanges) {
    auto doc = create(object{{"employeeId", "E1"}, {"payPeriod", "2026-06"}, {"gross", 1000}});
    auto id = id_of(doc);
    // The page's edit with the same gross: typed deductions and net stored as sent.
    auto typed = update(id, object{{"_id", "x"}, {"orgId", kOtherOrg}, {"createdAt", "then"}, {"gross", 1000.0},
                                   {"deductions", object{{"tax", 50}, {"insurance", 0}, {"retirement", 0}, {"other", 0}}},
                                   {"net", 950}});
    EXPECT_EQ(typed.at("_id"), doc.at("_id"));
    EXPECT_EQ(typed.at("orgId"), value(org_));
    EXPECT_EQ(typed.at("createdAt"), doc.at("createdAt"));
    // The sent gross of 1000.0 equals the stored integer 1000 as a number, so nothing is
    // recomputed. Otherwise the typed net of 950 would have been replaced by 757.35.
    EXPECT_EQ(typed.at("net"), 950);
    EXPECT_EQ(typed.at("zwPaye"), 205.0);
    EXPECT_EQ(keys(typed), keys(doc));

    // A changed gross computes the figures again, in place.
    auto raised = update(id, object{{"gross", 2500}});
    // The figures tie together: 2500 less the tax of 700.4 and a further 31.5 leaves 1768.1, and
    // 2500 plus the employer's 31.5 gives 2531.5. That 31.5 is the same as for a gross of 1000.
    EXPECT_EQ(raised.at("zwPaye"), 680.0);
    EXPECT_EQ(raised.at("net"), 1768.1);
    EXPECT_EQ(raised.at("employerCost"), 2531.5);
    EXPECT_EQ(raised.at("deductions").at("tax"), 700.4);
    EXPECT_EQ(keys(raised), keys(doc));
    // Moving to another country keeps the last figures and stores what was sent.
    auto moved = update(id, object{{"payrollCountry", "ZA"}, {"net", 2000}});
    EXPECT_EQ(moved.at("net"), 2000);
    EXPECT_EQ(moved.at("payrollCountry"), "ZA");
    // Neither the expense nor the ledger follows an update.
    EXPECT_EQ(expenses().at(0).at("amount"), 1000.0);
    EXPECT_EQ(journal().size(), 1u);
}

TEST_F(PayrollRecords, UpdateAndDeleteRefusals) {
    auto id = id_of(create(object{{"gross", 100}}));
    // Puts the created record back beside the foreign one. It is read before plant replaces the
    // collection, so it keeps the id used below.
    plant({stored(kRecords)[0]});
    struct Case {
        const char* what;
        std::string command;
        object args;
        std::string message;
    };
    // The record is looked up before the payload is checked, so an unknown id with null data
    // reports the missing record. A foreign record gets the same message as a missing one.
    const Case cases[] = {
        {"update, not an object", "payroll_update_record_cmd", object{{"recordId", id}, {"data", nullptr}}, "Invalid update payload"},
        {"update, missing record first", "payroll_update_record_cmd", object{{"recordId", "none"}, {"data", nullptr}}, "Payroll record not found"},
        {"update, another organisation's", "payroll_update_record_cmd", object{{"recordId", "theirs"}, {"data", object{}}}, "Payroll record not found"},
        {"delete, another organisation's", "payroll_delete_record_cmd", object{{"recordId", "theirs"}}, "Payroll record not found"},
        {"delete, missing", "payroll_delete_record_cmd", object{{"recordId", "none"}}, "Payroll record not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.message) << c.what;
    // The refused calls removed nothing: the own record and the foreign one are both still there.
    EXPECT_EQ(file(kRecords).size(), 2u);
    EXPECT_EQ(data("payroll_delete_record_cmd", object{{"recordId", id}}), true);
    EXPECT_EQ(file(kRecords).size(), 1u);  // only theirs is left
    EXPECT_EQ(expenses().size(), 1u);      // the mirror and the entry stay
    EXPECT_EQ(journal().size(), 1u);
}

TEST_F(PayrollRecords, ListOrdersFiltersAndLimit) {
    // Newest period first, then newest createdAt: in 2026-06 that gives e, d, b, then f, whose
    // createdAt is not a date; a follows with 2026-05 and c, without a period, comes last. For
    // employee E1, c is found through its $oid and f, with the number 5, is not.
    plant({object{{"_id", "a"}, {"payPeriod", "2026-05"}, {"employeeId", "E1"}, {"createdAt", "2026-05-30T10:00:00.000Z"}},
           object{{"_id", "b"}, {"payPeriod", "2026-06"}, {"employeeId", "E1"}, {"createdAt", "2026-06-01T10:00:00.000Z"}},
           object{{"_id", "c"}, {"employeeId", object{{"$oid", "E1"}}}},
           object{{"_id", "d"}, {"payPeriod", "2026-06"}, {"employeeId", "E2"}, {"createdAt", "2026-06-02T10:00:00.000Z"}},
           object{{"_id", "e"}, {"payPeriod", "2026-06"}, {"employeeId", "E1"}, {"createdAt", "2026-06-03T10:00:00.000Z"}},
           object{{"_id", "f"}, {"payPeriod", "2026-06"}, {"employeeId", 5}, {"createdAt", "bad"}}});
    EXPECT_EQ(field(records(), "_id"), (std::vector<std::string>{"e", "d", "b", "f", "a", "c"}));
    EXPECT_EQ(field(records(1), "_id"), (std::vector<std::string>{"e"}));
    // A limit of 0 gives an empty list and is not treated as a missing limit.
    EXPECT_TRUE(records(0).as_array().empty());
    EXPECT_EQ(field(data("payroll_get_records_by_org_cmd", object{{"orgId", org_}}), "_id"),
              (std::vector<std::string>{"e", "d", "b", "f", "a", "c"}));
    // One employee: newest period first, stored order within a period.
    EXPECT_EQ(field(data("payroll_get_records_by_employee_cmd", object{{"employeeId", "E1"}}), "_id"),
              (std::vector<std::string>{"b", "e", "a", "c"}));
    // One period: stored order, exact text.
    auto by_period = [&](std::string_view p) {
        return field(data("payroll_get_records_by_period_cmd", object{{"orgId", org_}, {"payPeriod", p}}), "_id");
    };
    // Unlike the full list, this keeps b before d and e, because createdAt plays no part. The
    // period is not normalised, so "2026-6" finds nothing.
    EXPECT_EQ(by_period("2026-06"), (std::vector<std::string>{"b", "d", "e", "f"}));
    EXPECT_TRUE(by_period("2026-6").empty());

    // An empty orgId is refused like a foreign one and does not fall back to the signed-in
    // organisation.
    for (std::string_view other : {std::string_view(kOtherOrg), std::string_view("")}) {
        EXPECT_EQ(error("payroll_get_records_by_org_cmd", object{{"orgId", other}}), "Cannot access another organization");
        EXPECT_EQ(error("payroll_get_records_by_period_cmd", object{{"orgId", other}, {"payPeriod", "2026-06"}}),
                  "Cannot access another organization");
    }
    // Leaving orgId out altogether is a different failure, whose message must name the argument.
    EXPECT_NE(rejected("payroll_get_records_by_org_cmd", object{}).find("orgId"), std::string::npos);
}

// The gross has to come from parsed text because JSON has no literal for infinity.
TEST_F(PayrollRecords, ANonFiniteGrossIsRefusedByTheBridge) {
    // 1e400 reads as infinity, as the shell parses the page's text.
    auto r = bridge::dispatch(app_, session_, "payroll_create_record_cmd", boost::json::parse(R"({"data":{"gross":1e400}})"));
    EXPECT_FALSE(r.resolved);
    EXPECT_TRUE(stored(kRecords).empty());
}

}  // namespace
}  // namespace payroll_tests
