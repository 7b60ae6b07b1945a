// The ledger's commands. Every service failure travels inside the ActionResult; only
// unreadable arguments reject.
#include "accounting/service.hpp"
#include "bridge/bridge.hpp"
#include "bridge/record_fields.hpp"

namespace bridge {

namespace service = accounting::service;

namespace {
// Used only when the call sends no limit; a sent one goes to the service unchanged.
constexpr uint64_t kJournalPageSize = 100;
}  // namespace

// Each entry ties a command name and the module "finance" to a handler. The handlers read all
// their arguments before calling the service, so an unreadable one rejects the call before the
// ledger is touched. The service's result, good or failed, is then wrapped by action.
void register_accounting_commands(Table& t) {
    // ---- chart and settings
    t.add("accounting_get_chart_of_accounts_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        return action(service::get_chart_of_accounts(c.app, c.session, org_id));
    });
    t.add("accounting_get_settings_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        return action(service::get_settings(c.app, c.session, org_id));
    });
    t.add("accounting_update_settings_cmd", "module:finance", [](Call& c) -> Reply {
        // The settings update and the reconciliation require the organisation id; the other
        // commands accept its absence.
        auto org_id = c.text("orgId");
        auto patch = c.json("patch");
        return action(service::update_settings(c.app, c.session, org_id, patch));
    });

    // ---- journal and reports
    t.add("accounting_get_journal_entries_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        // Without a limit the service is asked for 100 entries; a limit of 25 asks for 25.
        auto limit = c.opt_count("limit").value_or(kJournalPageSize);
        return action(service::get_journal_entries(c.app, c.session, org_id, limit));
    });
    t.add("accounting_get_trial_balance_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        return action(service::get_trial_balance(c.app, c.session, org_id));
    });
    t.add("accounting_get_statements_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.opt_text("orgId");
        // Both stay empty when no range is sent, and within a range either date may be absent by
        // itself.
        std::optional<std::string> start, end;
        if (auto range = c.opt_record("range", {"startDate", "endDate"}, "DateRangeInput")) {
            RecordFields fields(c, "range", *range);
            start = fields.opt_text("startDate");
            end = fields.opt_text("endDate");
        }
        return action(service::get_statements(c.app, c.session, org_id, start, end));
    });

    // ---- back-fill and reconciliation
    t.add("accounting_backfill_cmd", "module:finance", [](Call& c) -> Reply {
        // The id may be left out although this is a write; backfill then settles the organisation
        // through writer_org.
        auto org_id = c.opt_text("orgId");
        return action(service::backfill(c.app, c.session, org_id));
    });
    t.add("accounting_reconcile_cmd", "module:finance", [](Call& c) -> Reply {
        auto org_id = c.text("orgId");
        auto counted_cash = c.number("countedCash");
        auto counted_bank = c.number("countedBank");
        auto notes = c.opt_text("notes");
        // The service takes the notes before the two counts, unlike the reading order above. Both
        // counts are read as the same type, so swapping cash and bank would go unnoticed by the
        // compiler.
        return action(service::reconcile(c.app, c.session, org_id, notes, counted_cash, counted_bank));
    });
}

}  // namespace bridge
