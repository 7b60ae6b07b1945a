#pragma once
// A signed-in owner of a fresh organisation, the finance commands called the way the pages
// call them, and what they leave on disk: the records and the ledger's journal.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/org_fixture.hpp"

namespace finance_tests {

using boost::json::array;
using boost::json::object;
using boost::json::value;

inline constexpr const char* kOtherOrg = "65a1b2c3d4e5f60718290002";
inline constexpr const char* kDash = " \u2014 ";

class FinanceTest : public testing_support::OrgFixture {
protected:
    // The stored documents of one organisation, in file order.
    std::vector<object> stored(std::string_view collection, std::string_view org = {}) {
        std::string_view who = org.empty() ? std::string_view(org_) : org;
        std::vector<object> out;
        for (const auto& d : file(collection))
            if (const auto* o = d.as_object().if_contains("orgId"); o && o->is_string() && o->as_string() == who)
                out.push_back(d.as_object());
        return out;
    }
    // The organisation's journal entries with this source reference.
    std::vector<object> posted(std::string_view ref) {
        std::vector<object> out;
        for (auto& e : stored("journal_entries"))
            if (e.at("sourceRef") == value(ref)) out.push_back(std::move(e));
        return out;
    }
    std::vector<object> journal() { return stored("journal_entries"); }
    // The debit account of an entry's first line.
    static std::string debit_account(const object& entry) {
        return std::string(entry.at("lines").at(0).at("accountCode").as_string());
    }

    object create(std::string_view what, object payload) {
        return data(std::string("finance_create_") + std::string(what) + "_cmd", object{{"data", std::move(payload)}})
            .as_object();
    }
    object create_invoice(object data) { return create("invoice", std::move(data)); }
    object create_payment(object data) { return create("payment", std::move(data)); }
    object create_expense(object data) { return create("expense", std::move(data)); }
    value update_invoice(std::string_view ref, object patch) {
        return ok("finance_update_invoice_cmd", object{{"invoiceId", ref}, {"data", std::move(patch)}});
    }
    value update_payment(std::string_view id, object patch) {
        return ok("finance_update_payment_cmd", object{{"paymentId", id}, {"data", std::move(patch)}});
    }
    value update_expense(std::string_view id, object patch) {
        return ok("finance_update_expense_cmd", object{{"expenseId", id}, {"data", std::move(patch)}});
    }
    value invoice(std::string_view ref) { return data("finance_get_invoice_cmd", object{{"invoiceId", ref}}); }
    array payments() { return data("finance_get_payments_by_org_cmd", object{{"orgId", nullptr}}).as_array(); }

    // The organisation's automatic posting switch, written into its seeded settings.
    void set_auto_post(bool on) {
        data("accounting_get_settings_cmd");
        auto docs = file("accounting_settings");
        for (auto& d : docs)
            if (d.as_object().at("orgId") == value(org_)) d.as_object()["autoPostFromOps"] = on;
        put("accounting_settings", std::move(docs));
    }

    // Standard error while `run` runs.
    template <class Run>
    static std::string stderr_of(Run run) {
        std::stringstream captured;
        auto* old = std::cerr.rdbuf(captured.rdbuf());
        run();
        std::cerr.rdbuf(old);
        return captured.str();
    }

    static std::string id_of(const object& doc) { return std::string(doc.at("_id").as_string()); }
};

}  // namespace finance_tests
