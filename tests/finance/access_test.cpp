/*
 * Checks who may call the finance and currency commands, and in which order the refusals come:
 * first the session, then the finance module, then the organisation named in the call. Two tables
 * of commands are run under different sessions, each expecting one exact message. The finance
 * payloads are ones the service itself would refuse, so the service's own message proves that the
 * access checks were passed. A last test covers arguments that cannot be read at all, where the
 * call is rejected instead of answered.
 */
#include "finance_fixture.hpp"
#include "support/accounts.hpp"

namespace finance_tests {
namespace {

// One row of the tables below. The arguments have to be readable, because an unreadable call is
// rejected and gives no message to compare.
struct Command {
    const char* name;
    object args;        // arguments that read, with a payload the service would refuse
    bool takes_org_id;  // an `orgId` argument that names another organisation is refused
};

// Every finance command; the payloads are of the wrong shape, so only the access checks can
// pass before the service's own answer.
std::vector<Command> finance_commands() {
    // A new finance command needs a row here to be covered by the access tests. The flag must be
    // true only if the command reads `orgId`, since the test then expects a foreign id to be
    // refused.
    return {
        {"finance_create_invoice_cmd", object{{"data", "x"}}, false},
        {"finance_update_invoice_cmd", object{{"invoiceId", "i"}, {"data", "x"}}, false},
        {"finance_delete_invoice_cmd", object{{"invoiceId", "i"}}, false},
        {"finance_get_invoice_cmd", object{{"invoiceId", "i"}}, false},
        {"finance_get_invoices_by_org_cmd", object{{"orgId", nullptr}, {"range", nullptr}}, true},
        {"finance_create_payment_cmd", object{{"data", "x"}}, false},
        {"finance_update_payment_cmd", object{{"paymentId", "p"}, {"data", "x"}}, false},
        {"finance_get_payments_by_org_cmd", object{{"orgId", nullptr}}, true},
        {"finance_get_payments_by_invoice_cmd", object{{"invoiceId", "i"}}, false},
        {"finance_get_receivables_cmd", object{{"orgId", nullptr}}, true},
        {"finance_create_expense_cmd", object{{"data", "x"}}, false},
        {"finance_update_expense_cmd", object{{"expenseId", "e"}, {"data", "x"}}, false},
        {"finance_delete_expense_cmd", object{{"expenseId", "e"}}, false},
        {"finance_get_expenses_by_org_cmd", object{{"orgId", nullptr}, {"range", nullptr}}, true},
        {"finance_get_expenses_by_status_cmd", object{{"orgId", nullptr}, {"status", "pending"}}, true},
        {"finance_update_finance_settings_cmd", object{{"orgId", nullptr}, {"settings", "x"}}, true},
    };
}

// The currency commands that change the installation's tables.
std::vector<Command> currency_writes() {
    // The first payload and the rates are well formed, so a missing access check would let them
    // through to a write instead of being hidden by a payload error.
    return {
        {"currencies_create_currency_cmd", object{{"data", object{{"code", "CHF"}, {"symbol", "Fr"}, {"decimals", 2}}}},
         false},
        {"currencies_update_currency_cmd", object{{"currencyId", "c"}, {"data", "x"}}, false},
        {"currencies_delete_currency_cmd", object{{"currencyId", "c"}}, false},
        {"currencies_update_exchange_rates_cmd", object{{"rates", object{{"EUR", 0.9}}}}, false},
    };
}

const std::string kDenied = "Access denied: you are not assigned the finance module";

class Access : public FinanceTest {
protected:
    void sign_out() { ok("auth_logout"); }
    void back_to_owner() { testing_support::sign_in(app_, session_, owner_.email, owner_.password); }
    // Takes the arguments by value, so the shared table row stays as it is when the organisation
    // is set or replaced.
    static object with_org(object args, std::string_view org) {
        args["orgId"] = org;
        return args;
    }
};

TEST_F(Access, SignedOutThenModuleThenOrganisationForEveryFinanceCommand) {
    sign_out();
    for (const auto& c : finance_commands()) {
        SCOPED_TRACE(c.name);
        // The session is checked first: the odd payloads and ids in the table do not change this
        // answer.
        EXPECT_EQ(error(c.name, c.args), "Not signed in");
    }

    // A member whose granted keys do not open the finance department; another organisation's
    // id does not come first.
    testing_support::register_member(app_, session_, owner_, "library@school.test", {"library"});
    for (const auto& c : finance_commands()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error(c.name, c.args), kDenied);
        if (c.takes_org_id) {
            // Both the module and the organisation are wrong here, and the module's message must
            // win.
            EXPECT_EQ(error(c.name, with_org(c.args, kOtherOrg)), kDenied);
        }
    }

    // The loops above ran as the library member. The owner passes the module check, which leaves
    // the organisation as the only ground for refusal.
    back_to_owner();
    for (const auto& c : finance_commands()) {
        if (!c.takes_org_id) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error(c.name, with_org(c.args, kOtherOrg)), "Cannot access another organization");
        // An empty id is not treated as missing: it differs from the session's organisation and is
        // refused, unlike a null.
        EXPECT_EQ(error(c.name, with_org(c.args, "")), "Cannot access another organization");
        // Compares the whole answers, so naming one's own organisation must change nothing against
        // the null in the table.
        EXPECT_EQ(ok(c.name, with_org(c.args, org_)), ok(c.name, c.args));  // the session's own id is as none
    }
    // Nothing was written by any refusal.
    for (auto collection : {"invoices", "payments", "expenses", "finance_settings"}) EXPECT_TRUE(file(collection).empty());
}

TEST_F(Access, EveryMemberReadsTheSettingsThatEveryPagesCurrencyShows) {
    // Stores a currency so that the member's read can be checked against a known value.
    put("finance_settings", array{object{{"orgId", org_}, {"defaultCurrency", "ZAR"}}});
    testing_support::register_member(app_, session_, owner_, "library@school.test", {"library"});
    EXPECT_EQ(data("finance_get_finance_settings_cmd", object{{"orgId", org_}}).at("defaultCurrency"), "ZAR");
    EXPECT_EQ(error("finance_get_finance_settings_cmd", object{{"orgId", kOtherOrg}}), "Cannot access another organization");
    // The same member who could read the settings may not change them, even with a payload of the
    // right type.
    EXPECT_EQ(error("finance_update_finance_settings_cmd", object{{"orgId", nullptr}, {"settings", object{}}}), kDenied);
    sign_out();
    EXPECT_EQ(error("finance_get_finance_settings_cmd", object{{"orgId", nullptr}}), "Not signed in");
}

TEST_F(Access, AMemberWithFinanceOrAnotherKeyOfItsDepartmentPasses) {
    // Two different keys open the same department. Each member is registered in turn, and the
    // owner is signed in again between them.
    for (auto [email, key] : {std::pair{"f@school.test", "finance"}, {"c@school.test", "cashier"}}) {
        SCOPED_TRACE(key);
        testing_support::register_member(app_, session_, owner_, email, {key});
        // This message comes from the service, after the access checks, so it proves the member
        // got through without storing an invoice.
        EXPECT_EQ(error("finance_create_invoice_cmd", object{{"data", "x"}}), "Invalid invoice payload");
        back_to_owner();
    }
    // An admin is registered with no keys at all, so the role alone must open the module.
    testing_support::register_member(app_, session_, owner_, "a@school.test", {}, "admin");
    EXPECT_EQ(error("finance_create_invoice_cmd", object{{"data", "x"}}), "Invalid invoice payload");
}

TEST_F(Access, CurrencyReadsNeedNobodyAndWritesNeedFinance) {
    sign_out();
    for (const auto& c : currency_writes()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error(c.name, c.args), "Not signed in");
    }
    // Reading seeds and answers without a session.
    EXPECT_EQ(data("currencies_get_all_currencies_cmd").as_array().size(), 4u);
    EXPECT_TRUE(data("currencies_get_usd_exchange_rates_cmd").as_object().contains("rates"));
    // 100 USD gives 92.0, which means the seeded rate for EUR is 0.92. A change to the seeded
    // rates changes this number.
    EXPECT_EQ(data("currencies_convert_currency_cmd", object{{"amount", 100}, {"fromCode", "USD"}, {"toCode", "EUR"}})
                  .at("amount"),
              92.0);
    // The code is looked up without regard to case. The document found also supplies the id for
    // the next read, which must return the same one.
    auto usd = data("currencies_get_currency_by_code_cmd", object{{"code", "usd"}});
    EXPECT_EQ(data("currencies_get_currency_cmd", object{{"currencyId", usd.at("_id")}}), usd);

    // Taken after the reads above have seeded the table; taken earlier, the seeding itself would
    // look like a change made by the refused writes.
    auto before = file("currencies");
    testing_support::register_member(app_, session_, owner_, "library@school.test", {"library"});
    for (const auto& c : currency_writes()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error(c.name, c.args), kDenied);
    }
    // Creating CHF was a valid request apart from the access, so an unchanged table shows that the
    // refusal came before the write.
    EXPECT_EQ(file("currencies"), before);
}

TEST_F(Access, UnreadableArgumentsRejectTheCall) {
    // Covers missing required arguments, ids and dates of the wrong type, and numbers sent as text
    // or with a fraction where a whole one is needed. A range given as an array is rejected with
    // one entry as well as with three, and a plain text is no range either.
    const std::pair<const char*, object> cases[] = {
        {"finance_create_invoice_cmd", object{}},
        {"finance_update_invoice_cmd", object{{"data", object{}}}},
        {"finance_update_payment_cmd", object{{"paymentId", 7}, {"data", object{}}}},
        {"finance_get_expenses_by_status_cmd", object{{"orgId", nullptr}}},
        {"finance_get_invoices_by_org_cmd", object{{"orgId", 5}}},
        {"finance_get_invoices_by_org_cmd", object{{"range", array{"2026-01-01T00:00:00.000Z"}}}},
        {"finance_get_invoices_by_org_cmd", object{{"range", array{nullptr, nullptr, nullptr}}}},
        {"finance_get_expenses_by_org_cmd", object{{"range", object{{"startDate", 5}}}}},
        {"finance_get_expenses_by_org_cmd", object{{"range", "2026"}}},
        {"finance_update_finance_settings_cmd", object{{"orgId", nullptr}}},
        {"currencies_convert_currency_cmd", object{{"amount", "100"}, {"fromCode", "USD"}, {"toCode", "EUR"}}},
        {"currencies_create_currency_cmd", object{{"data", object{{"code", "CHF"}, {"symbol", "Fr"}, {"decimals", 2.5}}}}},
        {"currencies_create_currency_cmd", object{{"data", array{"CHF", "Fr"}}}},
        {"currencies_update_exchange_rates_cmd", object{}},
    };
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(json::to_string(args));
        // The call must not resolve at all. That differs from the refusals above, which come back
        // as an answer holding an error text.
        EXPECT_FALSE(call(name, args).resolved) << name;
    }
}

}  // namespace
}  // namespace finance_tests
