// The money book's commands. Every service failure travels inside the ActionResult; only
// unreadable arguments reject (a non-finite number anywhere in a payload among them).
#include "bridge/bridge.hpp"
#include "finance/common.hpp"
#include "finance/service.hpp"
#include "bridge/record_fields.hpp"
#include "store_util/time.hpp"

namespace bridge {

namespace service = finance::service;
using finance::common::read_date_range;

// Binds each money book command name to an access rule and a handler that reads the arguments,
// calls one finance service function and wraps its result as the reply. Handlers keep no state of
// their own: the application and session come with the call. List commands also turn loose filter
// records into the typed filter structs the services take, and some choose between a whole list
// and a cut window by whether a limit was sent. Bad arguments are refused while they are being
// read, before the service is called.
void register_finance_commands(Table& t) {
    // ---- invoices
    t.add("finance_create_invoice_cmd", "module:finance", [](Call& c) -> Reply {
        auto data = c.json("data");
        return action(service::create_invoice(c.app, c.session, data));
    });
    t.add("finance_update_invoice_cmd", "module:finance", [](Call& c) -> Reply {
        // Each argument is read in its own statement because C++ does not fix the order in which
        // call arguments are evaluated; this way the first bad one is the one reported.
        auto invoice_id = c.text("invoiceId");
        auto data = c.json("data");
        return action(service::update_invoice(c.app, c.session, invoice_id, data));
    });
    t.add("finance_delete_invoice_cmd", "module:finance", [](Call& c) -> Reply {
        auto invoice_id = c.text("invoiceId");
        return action(service::delete_invoice(c.app, c.session, invoice_id));
    });
    t.add("finance_get_invoice_cmd", "module:finance", [](Call& c) -> Reply {
        auto invoice_id = c.text("invoiceId");
        return action(service::get_invoice(c.app, c.session, invoice_id));
    });
    t.add("finance_get_invoices_by_org_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        auto range = read_date_range(c, "range");
        return action(service::get_invoices_by_org(c.app, c.session, org_id, range.start_date, range.end_date));
    });

    // ---- payments
    t.add("finance_create_payment_cmd", "module:finance", [](Call& c) -> Reply {
        auto data = c.json("data");
        return action(service::create_payment(c.app, c.session, data));
    });
    t.add("finance_update_payment_cmd", "module:finance", [](Call& c) -> Reply {
        auto payment_id = c.text("paymentId");
        auto data = c.json("data");
        return action(service::update_payment(c.app, c.session, payment_id, data));
    });
    t.add("finance_get_payments_by_org_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        auto filters = read_text_filters(c, "filters", {"status", "method"}, "PaymentFilters");
        auto window = read_list_window(c);
        // Without a limit the caller gets the organisation's whole list, and neither the filters
        // nor the search take part.
        if (!window.limit) return action(service::get_payments_by_org(c.app, c.session, org_id));
        // Copies the filter's text into a string the filter struct owns, keeping an absent field
        // absent and not turning it into empty text.
        auto own = [&](std::string_view field) {
            auto v = filters.get(field);
            return v ? std::optional<std::string>(*v) : std::nullopt;
        };
        // Only the search is moved out of `window`; its limit is still read on the next line.
        service::PaymentFilters f{own("status"), own("method"), std::move(window.search)};
        return action(service::get_payments_window(c.app, c.session, org_id, f, *window.limit));
    });
    t.add("finance_get_receivables_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        auto filters = read_text_filters(c, "filters", {"status"}, "ReceivableFilters");
        auto window = read_list_window(c);
        // No limit is passed as the largest count, so one service function serves both the cut and
        // the full list.
        return action(service::get_receivables_window(c.app, c.session, org_id, filters.get("status"), window.search,
                                                      window.limit.value_or(UINT64_MAX)));
    });
    t.add("finance_get_payments_by_invoice_cmd", "module:finance", [](Call& c) -> Reply {
        auto invoice_id = c.text("invoiceId");
        return action(service::get_payments_by_invoice(c.app, c.session, invoice_id));
    });

    // ---- expenses
    t.add("finance_create_expense_cmd", "module:finance", [](Call& c) -> Reply {
        auto data = c.json("data");
        return action(service::create_expense(c.app, c.session, data));
    });
    t.add("finance_update_expense_cmd", "module:finance", [](Call& c) -> Reply {
        auto expense_id = c.text("expenseId");
        auto data = c.json("data");
        return action(service::update_expense(c.app, c.session, expense_id, data));
    });
    t.add("finance_delete_expense_cmd", "module:finance", [](Call& c) -> Reply {
        auto expense_id = c.text("expenseId");
        return action(service::delete_expense(c.app, c.session, expense_id));
    });
    t.add("finance_get_expenses_by_org_cmd", "module:finance|audit", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        auto range = read_date_range(c, "range");
        // Read ahead of the branch because both answers below use it: the window as its size, the
        // plain list as the cut made by `list_answer`.
        auto limit = c.opt_count("limit");
        auto sort = c.opt_text("sort");
        auto direction = c.opt_text("direction");
        // The Expenses tab and the reports ask for their part with their filters, and the figures.
        if (auto record = c.opt_record("filters", {"search", "category", "status", "from", "to", "recordedFrom", "recordedTo"},
                                       "ExpenseFilters")) {
            RecordFields fields(c, "filters", *record);
            // An absent time means no bound, but one that was sent and cannot be parsed rejects
            // the call, so a mistyped bound cannot silently widen the list.
            auto instant = [&](std::string_view field) -> std::optional<int64_t> {
                auto text = fields.opt_text(field);
                if (!text) return std::nullopt;
                auto ms = store_util::parse_iso_ms(*text);
                if (!ms) c.fail_arg("filters", std::string(field) + " is not a time");
                return ms;
            };
            service::ExpenseFilters f;
            f.category = fields.opt_text("category");
            f.status = fields.opt_text("status");
            f.from = instant("from");
            f.to = instant("to");
            f.recorded_from = instant("recordedFrom");
            f.recorded_to = instant("recordedTo");
            f.search = store_util::ListSearch(fields.opt_text("search"));
            // Left out, the sort keeps the filter struct's default; a name outside these three
            // rejects the call.
            if (sort) {
                if (*sort != "date" && *sort != "amount" && *sort != "category") c.fail_arg("sort", "expected date, amount or category");
                f.sort = std::move(*sort);
            }
            // Only the exact word "asc" gives ascending order; a missing direction or any other
            // word means descending and is not refused.
            f.ascending = direction == "asc";
            return action(service::get_expenses_window(c.app, c.session, org_id, range.start_date, range.end_date, f,
                                                       limit.value_or(UINT64_MAX)));
        }
        // The audit page asks for the pending ones only, a few of them and their count.
        auto status = c.opt_text("status");
        return list_answer(service::get_expenses_by_org(c.app, c.session, org_id, range.start_date, range.end_date, status),
                           limit);
    });
    t.add("finance_get_expenses_by_status_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        auto status = c.text("status");
        return action(service::get_expenses_by_status(c.app, c.session, org_id, status));
    });

    // ---- settings
    t.add("finance_get_finance_settings_cmd", "signed-in", [](Call& c) -> Reply {
        // Reading the settings asks only for a signed-in user, while the update below asks for the
        // finance module.
        auto org_id = c.opt_text("orgId");
        return action(service::get_finance_settings(c.app, c.session, org_id));
    });
    t.add("finance_update_finance_settings_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        auto settings = c.json("settings");
        return action(service::update_finance_settings(c.app, c.session, org_id, settings));
    });

    // ---- the till
    t.add("finance_create_cashier_transaction_cmd", "module:cashier", [](Call& c) -> Reply {
        auto data = c.json("data");
        return action(service::create_cashier_transaction(c.app, c.session, data));
    });
    t.add("finance_get_cashier_transactions_filtered_cmd", "module:cashier|finance|audit", [](Call& c) -> Reply {
        // With no filter record the struct stays empty, which means no filter and no limit.
        service::CashierFilters f;
        if (auto record = c.opt_record("filters", {"orgId", "cashierId", "startDate", "endDate", "limit"},
                                       "CashierTransactionFiltersInput")) {
            RecordFields fields(c, "filters", *record);
            // In this command the organisation and the limit travel inside the filter record; the
            // next command takes the organisation as an argument of its own.
            f.org_id = fields.opt_text("orgId");
            f.cashier_id = fields.opt_text("cashierId");
            f.start_date = fields.opt_text("startDate");
            f.end_date = fields.opt_text("endDate");
            f.limit = fields.opt_count("limit");
        }
        return action(service::get_cashier_transactions_filtered(c.app, c.session, f));
    });
    t.add("finance_get_cashier_transactions_cmd", "module:cashier", [](Call& c) -> Reply {
        service::CashierFilters f;
        f.org_id = c.opt_text("orgId");
        auto filters = read_text_filters(c, "filters", {"type", "accountCategoryId", "paymentTypeId", "startDate", "endDate"},
                                         "CashierPageFilters");
        // The struct needs its own strings, and an unsent field must stay empty: a filter set to
        // empty text would match only transactions whose field is empty.
        auto own = [&](std::string_view field) {
            auto v = filters.get(field);
            return v ? std::optional<std::string>(*v) : std::nullopt;
        };
        f.type = own("type");
        f.account_category_id = own("accountCategoryId");
        f.payment_type_id = own("paymentTypeId");
        f.start_date = own("startDate");
        f.end_date = own("endDate");
        auto window = read_list_window(c);
        // The search is set before the branch, so here it narrows the plain list as well as the
        // window.
        f.search = std::move(window.search);
        // A limit changes the shape of the answer, not just its length: the window carries the
        // figures over all matches, the other call returns bare transactions.
        if (window.limit) return action(service::get_cashier_window(c.app, c.session, f, *window.limit));
        return action(service::get_cashier_transactions(c.app, c.session, f));
    });
    t.add("finance_get_school_collections_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        auto filters = read_text_filters(c, "filters", {"kind"}, "SchoolCollectionFilters");
        auto window = read_list_window(c);
        service::SchoolCollectionFilters f;
        if (auto kind = filters.get("kind")) f.kind = std::string(*kind);
        f.search = std::move(window.search);
        // The period is optional as a whole, but once sent its kind is required and must be one of
        // the three words below.
        if (auto record = c.opt_record("period", {"kind", "from", "to"}, "SchoolPeriod")) {
            RecordFields fields(c, "period", *record);
            f.period = fields.text("kind");
            if (*f.period != "month" && *f.period != "year" && *f.period != "term")
                c.fail_arg("period", "expected month, year or term");
            // Pairs each field name with the address of the bound it fills, so both ends go
            // through the same parsing and the same refusal. Either end may be left out.
            for (auto [field, bound] : {std::pair{"from", &f.from}, {"to", &f.to}})
                if (auto text = fields.opt_text(field)) {
                    *bound = store_util::parse_iso_ms(*text);
                    if (!*bound) c.fail_arg("period", std::string(field) + " is not a time");
                }
        }
        // As with receivables, a missing limit becomes the largest count and the same window
        // function answers.
        return action(service::get_school_collections_window(c.app, c.session, org_id, f, window.limit.value_or(UINT64_MAX)));
    });
    t.add("finance_get_daily_cash_summary_cmd", "module:cashier", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        auto date = c.opt_text("date");
        // The date goes on as text without a check here; the service answers for the current day
        // when it is missing or cannot be parsed, so a bad date does not reject this call.
        return action(service::get_daily_cash_summary(c.app, c.session, org_id, date));
    });
}

}  // namespace bridge
