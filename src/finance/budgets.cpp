// Budgets and the two reports over them. Spending is never stored: each read parses the
// expenses once (category, status, time, amount) and every budget sums its own category's.
#include "finance/budgets.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "db/ids.hpp"
#include "finance/service.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace finance::service {

namespace js = boost::json;
using common::opt_text_of;

namespace {

// Shared by the check ahead of a change, the update itself and the delete, so a missing budget
// gives the same text on each path.
constexpr std::string_view kBudgetNotFound = "Budget not found";

// One expense as the budgets read it: only approved and pending ones are kept.
struct SpendItem {
    // Milliseconds as parse_iso_ms gives them. Empty when the expense has no date text, when that
    // text gives no time, or when the time is exactly 0.
    std::optional<int64_t> when;  // none: counts whatever the window
    double amount;
};

// The counting expenses by category text, in stored order within each.
using SpendIndex = std::unordered_map<std::string, std::vector<SpendItem>>;

// A missing field and a text that does not parse both come back as none, which callers read as "no
// limit" for a budget's dates and as "undated" for an expense.
template <class Doc>
std::optional<int64_t> time_of(const Doc& doc, std::string_view key) {
    auto text = opt_text_of(doc, key);
    if (!text) return std::nullopt;
    return store_util::parse_iso_ms(*text);
}

// Files the expense under its category when it is approved or pending.
template <class Doc>
void index_expense(SpendIndex& index, const Doc& e) {
    auto category = opt_text_of(e, "category");
    auto status = opt_text_of(e, "status");
    // A missing status equals neither text, so such an expense is left out, as is one without a
    // category, which no budget could claim by name.
    if (!category || (status != "approved" && status != "pending")) return;
    auto when = time_of(e, "date");
    // Time 0 counts as no date. Left in place, it would fall before almost any start date and the
    // expense would drop out of dated budgets.
    if (when && *when == 0) when.reset();
    index[std::string(*category)].push_back({when, common::number_or_zero(e, "amount")});
}

// Sums the category's expenses inside the budget's window, both ends included; a missing end
// leaves that side open. With a window of 1000 to 2000 ms, items of 50 at 1000, 30 at 2001 and 20
// undated give 50 + 20 = 70.
template <class Doc>
double spent_from(const SpendIndex& index, const Doc& budget) {
    // A budget without a category text looks under the empty key, where an expense lacking a
    // category is never filed.
    auto category = opt_text_of(budget, "category").value_or("");
    auto it = index.find(std::string(category));
    if (it == index.end()) return 0.0;
    auto lower = time_of(budget, "startDate");
    auto upper = time_of(budget, "endDate");
    double total = 0;
    for (const auto& item : it->second)
        if (!item.when || ((!lower || *item.when >= *lower) && (!upper || *item.when <= *upper)))
            total += item.amount;
    return total;
}

// The stored amount of a budget: a JSON number, else 0.
double budget_amount(const js::object& budget) { return common::number_or_zero(budget, "amount"); }

// The organisation's counting expenses (none when they cannot be read) and its budgets.
struct BudgetBook {
    SpendIndex spending;
    std::vector<js::object> budgets;
};

// The organisation's budget with this `_id` is among the documents, else "Budget not found".
Result<void> require_budget(const json::doc::List& docs, std::string_view org, std::string_view budget_id) {
    for (const auto& d : docs)
        if (db::ids::org_id_matches(d, org) && id_matches(d.get_object(), budget_id)) return {};
    return fail(std::string(kBudgetNotFound));
}

// The module right, the organisation's budget with this `_id` (held from the read to the
// write), then the patch `make` builds for the signed-in user merged into it.
template <class MakePatch>
Result<js::object> change_budget(const AppState& app, const SessionState& session, std::string_view budget_id,
                                 MakePatch make) {
    // The right is settled before the collection is opened, so a caller without it learns nothing
    // about which budgets exist.
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    auto hold = store_util::open_collection(app, BUDGETS);
    if (!hold) return fail(hold.error());
    if (auto found = require_budget(hold->docs(), org, budget_id); !found) return fail(std::move(found.error()));
    // Runs only once the budget is known to exist, so an unknown id answers "Budget not found"
    // even when the patch is malformed too. An error from `make` leaves the store unwritten.
    Result<js::object> patch = make(*ctx);
    if (!patch) return patch;
    return store_util::update_doc_by_id(app, BUDGETS, org, budget_id, std::move(*patch), kBudgetNotFound);
}

// The module right and the requested organisation, then its expenses and budgets.
Result<BudgetBook> org_book(const AppState& app, const SessionState& session, std::optional<std::string_view> org_id) {
    auto ctx = finance_org(app, session, FINANCE, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    BudgetBook book;
    // A failed read of the expenses is passed over and every budget then shows 0 spent, whereas a
    // failed read of the budgets below fails the whole call.
    if (auto expenses = store_util::read_shared(app, EXPENSES))
        for (const auto& e : **expenses)
            if (e.is_object() && db::ids::org_id_matches(e, ctx->company_id)) index_expense(book.spending, e.get_object());
    auto budgets = store_util::read_org_docs(app, BUDGETS, ctx->company_id);
    if (!budgets) return fail(std::move(budgets.error()));
    book.budgets = std::move(*budgets);
    return book;
}

}  // namespace

// Applies the same category, status and window rules as the reports, to expenses the caller
// supplies and without filtering them by organisation. It indexes the whole list on each call; the
// reports build one index and share it among their budgets.
double compute_budget_spent(const std::vector<js::object>& expenses, const js::object& budget) {
    SpendIndex index;
    for (const auto& e : expenses) index_expense(index, e);
    return spent_from(index, budget);
}

Result<std::vector<js::object>> get_budgets_by_org(const AppState& app, const SessionState& session,
                                                   std::optional<std::string_view> org_id) {
    auto book = org_book(app, session, org_id);
    if (!book) return fail(std::move(book.error()));
    // Replaces whatever `spent` the document was stored with, in the answer only; nothing is
    // written back.
    for (auto& b : book->budgets) b["spent"] = spent_from(book->spending, b);
    sort_created_desc(book->budgets);
    // The move is needed because `budgets` is a member reached through `book`, not a local; a
    // plain return would copy the whole list.
    return std::move(book->budgets);
}

Result<js::object> create_budget(const AppState& app, const SessionState& session, const js::value& data) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    if (!data.is_object()) return fail("Invalid budget payload");
    // A copy, since the payload is const and the fields below are set on it.
    auto doc = data.get_object();
    common::protect_created(doc, org, false);
    common::stamp_actors(doc, ctx->user.id);
    // Set after the payload is copied, so an orgId sent by the client cannot place the budget in
    // another organisation.
    doc["orgId"] = org;
    // These defaults test only whether the key is present, so a value that was sent, even null, is
    // not replaced by them.
    if (!doc.contains("spent")) doc["spent"] = 0.0;
    if (!doc.contains("status")) doc["status"] = "draft";
    if (!doc.contains("createdBy")) doc["createdBy"] = ctx->user.id;
    // Read once, so a new budget carries identical creation and update times.
    auto now = store_util::iso_now();
    doc["createdAt"] = now;
    doc["updatedAt"] = now;
    return store_util::insert_org_doc(app, BUDGETS, org, std::move(doc));
}

Result<js::object> update_budget(const AppState& app, const SessionState& session, std::string_view budget_id,
                                 const js::value& data) {
    return change_budget(app, session, budget_id, [&](const admin::access::OwnerContext& ctx) -> Result<js::object> {
        if (!data.is_object()) return fail("Invalid budget patch");
        auto patch = data.get_object();
        common::protect_patch(patch, ctx.company_id);
        common::stamp_actors(patch, ctx.user.id);
        // Set last, so an `updatedAt` inside the patch is overwritten by the server's time.
        patch["updatedAt"] = store_util::iso_now();
        return patch;
    });
}

Result<js::object> update_budget_status(const AppState& app, const SessionState& session,
                                        std::string_view budget_id, std::string_view status) {
    return change_budget(app, session, budget_id, [&](const admin::access::OwnerContext& ctx) -> Result<js::object> {
        auto now = store_util::iso_now();
        js::object patch{{"status", status}, {"updatedAt", now}};
        // Approval records the signed-in user and the same instant as `updatedAt`. Other statuses
        // put neither field in the patch, so the merge leaves an earlier approval's fields as they
        // were.
        if (status == "approved") {
            patch["approvedBy"] = ctx.user.id;
            patch["approvedAt"] = now;
        }
        return patch;
    });
}

Result<bool> delete_budget(const AppState& app, const SessionState& session, std::string_view budget_id) {
    auto ctx = finance_org(app, session, FINANCE);
    if (!ctx) return fail(std::move(ctx.error()));
    auto removed = store_util::delete_doc_by_id(app, BUDGETS, ctx->company_id, budget_id);
    // Three outcomes are kept apart: a store error passes through unchanged, "nothing removed"
    // becomes the not-found error, and a real removal returns true.
    if (removed && !*removed) return fail(std::string(kBudgetNotFound));
    return removed;
}

Result<std::vector<js::object>> get_budget_variance(const AppState& app, const SessionState& session,
                                                    std::optional<std::string_view> org_id) {
    auto book = org_book(app, session, org_id);
    if (!book) return fail(std::move(book.error()));
    std::vector<js::object> rows;
    for (auto& b : book->budgets) {
        // Drafts and other statuses are left out before any sum is made.
        if (opt_text_of(b, "status") != "approved") continue;
        double amount = budget_amount(b);
        double spent = spent_from(book->spending, b);
        b["spent"] = spent;
        b["variance"] = amount - spent;
        // Positive means money is left. An amount of 200 with 250 spent gives a variance of -50
        // and -25 percent; an amount of 0 or less gives 0 percent instead of a division by zero.
        b["variancePercentage"] = amount > 0 ? (amount - spent) / amount * 100 : 0.0;
        // The document can be moved because the book is local and this entry is not read again.
        // Rows keep the order the budgets were read in, with no sort as in get_budgets_by_org.
        rows.push_back(std::move(b));
    }
    return rows;
}

Result<js::object> get_budget_analytics(const AppState& app, const SessionState& session,
                                        std::optional<std::string_view> org_id, std::optional<std::string_view> period) {
    auto book = org_book(app, session, org_id);
    if (!book) return fail(std::move(book.error()));
    struct Sums {
        double budgeted = 0, spent = 0;
    };
    std::map<std::string, Sums> by_category;  // byte order, as the breakdown lists them
    double total_budgeted = 0, total_spent = 0;
    int64_t count = 0;
    for (const auto& b : book->budgets) {
        if (opt_text_of(b, "status") != "approved") continue;
        // With a period given, a budget that has no `period` text matches nothing and is left out.
        if (period && opt_text_of(b, "period") != *period) continue;
        double amount = budget_amount(b);
        // Each budget is summed on its own, so an expense inside the windows of two budgets of one
        // category enters both sums.
        double spent = spent_from(book->spending, b);
        auto& sums = by_category[std::string(opt_text_of(b, "category").value_or("uncategorized"))];
        total_budgeted += amount;
        sums.budgeted += amount;
        total_spent += spent;
        sums.spent += spent;
        ++count;
    }
    js::object breakdown;
    for (const auto& [category, sums] : by_category)
        breakdown[category] = js::object{{"budgeted", sums.budgeted}, {"spent", sums.spent}};
    // The rate comes from the totals, not from averaging the budgets' own rates: 100 with 90 spent
    // and 300 with 110 spent give 200 of 400, a rate of 50 and a variance of 200. With nothing
    // budgeted the rate is 0.
    return js::object{{"totalBudgeted", total_budgeted},
                      {"totalSpent", total_spent},
                      {"variance", total_budgeted - total_spent},
                      {"utilizationRate", total_budgeted > 0 ? total_spent / total_budgeted * 100 : 0.0},
                      {"categoryBreakdown", std::move(breakdown)},
                      {"budgetsCount", count}};
}

}  // namespace finance::service
