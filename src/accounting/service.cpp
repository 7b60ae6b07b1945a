/*
 * Keeps a double-entry ledger for each organisation and works out its reports. The functions that
 * take a session first settle the organisation through reader_org or writer_org, and the helpers
 * behind them trust the id they are given. A chart of accounts and a settings document are created
 * on first use, and journal entries are then written through post_entries, which holds one entry
 * per organisation and source reference. No balance is stored: the trial balance, the statements
 * and the reconciliation each sum the posted entries again, in the books' currency.
 */
#include "accounting/service.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "access/rights.hpp"
#include "accounting/common.hpp"
#include "currencies/convert.hpp"
#include "db/ids.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace accounting::service {

namespace js = boost::json;

namespace {

// ---- the organisation of a call --------------------------------------------------------------

constexpr std::string_view kForbidden = "Forbidden";
constexpr std::string_view kWriteModule = "finance";

// The session decides the organisation and the requested id is only compared with it, so the
// answer is the session's own company id in both the given and the omitted case.
Result<std::string> org_of(Result<admin::access::OwnerContext> ctx, std::optional<std::string_view> org_id) {
    if (!ctx) return fail(std::move(ctx.error()));
    // A missing id means the session's own organisation. A given one has to match exactly, so an
    // empty text is refused for a session of a named company.
    if (org_id && *org_id != ctx->company_id) return fail(std::string(kForbidden));
    return std::move(ctx->company_id);
}

}  // namespace

Result<std::string> reader_org(const AppState& app, const SessionState& session,
                               std::optional<std::string_view> org_id) {
    // The ledger is shown on the finance pages only.
    return org_of(admin::access::session_org_for_module(app, session, kWriteModule), org_id);
}

Result<std::string> writer_org(const AppState& app, const SessionState& session,
                               std::optional<std::string_view> org_id) {
    return org_of(admin::access::session_org_for_module(app, session, kWriteModule), org_id);
}

namespace {

// ---- the chart and the settings ------------------------------------------------------------------

struct Account {
    // Views rather than strings: an Account may only be built from text that outlives it, as the
    // literals below do.
    std::string_view code, name, type;
};

// The first digits here agree with type_of_code, and reconcile looks up 1000 and 1010 by code.
// Changing a code needs the same change in those places and in the rules that post to it.
constexpr Account kDefaultChart[] = {
    {"1000", "Cash on hand", "asset"},         {"1010", "Bank", "asset"},
    {"1100", "Accounts receivable", "asset"},  {"2000", "Accounts payable", "liability"},
    {"2100", "Payroll payable", "liability"},  {"3000", "Owner equity", "equity"},
    {"4000", "Sales revenue", "revenue"},      {"4100", "POS & cashier revenue", "revenue"},
    {"5000", "Operating expenses", "expense"}, {"5100", "Payroll expense", "expense"},
};

// The one account the rules post to that the chart does not hold (the reconciliation's surplus).
constexpr Account kOtherIncome = {"4200", "Other income", "revenue"};

bool has_org_doc(const AppState& app, std::string_view collection, std::string_view org) {
    auto snap = store_util::read_shared(app, collection);
    if (!snap) return false;  // an unreadable collection counts as none
    // One matching document is enough, which is what lets ensure_seed leave a partly emptied chart
    // as the organisation left it.
    return std::any_of((*snap)->begin(), (*snap)->end(),
                       [&](const auto& d) { return db::ids::org_id_matches(d, org); });
}

// The organisation's documents of the collection, in place in the snapshot, sorted by a text key.
std::vector<json::doc::Object> org_docs_sorted(const json::doc::List& docs, std::string_view org, std::string_view key,
                                               bool descending,
                                               std::function<bool(const json::doc::Object&)> keep = {}) {
    // The keys and objects point into the snapshot behind `docs`, and so does the returned list:
    // the caller must hold that snapshot until it has finished with the result.
    std::vector<std::pair<std::string_view, json::doc::Object>> keyed;
    for (const auto& d : docs) {
        if (!db::ids::org_id_matches(d, org)) continue;
        const auto o = d.get_object();
        if (keep && !keep(o)) continue;
        keyed.emplace_back(text_in(o, key), o);
    }
    // Documents with equal keys stay in stored order in both directions, because each comparison
    // is strict and the sort is stable.
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
        return descending ? a.first > b.first : a.first < b.first;
    });
    std::vector<json::doc::Object> out;
    out.reserve(keyed.size());
    for (const auto& [k, o] : keyed) out.push_back(o);
    return out;
}

// Seeds before taking the snapshot, so a new organisation gets the default accounts on its first
// call. Codes are ordered as text: "1000", "1010", "200", "2000".
Result<js::array> chart_of(const AppState& app, std::string_view org) {
    ensure_seed(app, org);
    auto snap = store_util::read_shared(app, CHART);
    if (!snap) return fail(std::move(snap.error()));
    js::array out;
    for (const auto& a : org_docs_sorted(**snap, org, "code", false)) out.push_back(a.json());
    return out;
}

// True means the patch may not set this key. A companyId passes only when it already names the
// organisation, so a client can send back a settings document it has read without moving it
// elsewhere.
bool is_protected_setting(const js::key_value_pair& kv, std::string_view org) {
    std::string_view k = kv.key();
    if (k == "companyId") return !(kv.value().is_string() && kv.value().get_string() == org);
    return k == "_id" || k == "orgId" || k == "createdAt" || k == "recordedBy";
}

}  // namespace

// Merges the patch into the organisation's first settings document, top-level key by key: a nested
// object in the patch replaces the stored one whole, and keys the patch leaves out keep their
// values. A patch that is not an object changes nothing but the stamps.
Result<bool> apply_settings_patch(const AppState& app, std::string_view org, const js::value& patch) {
    auto docs = store_util::read_org_docs(app, SETTINGS, org);
    if (!docs) return fail(std::move(docs.error()));
    js::object copy = docs->empty() ? js::object{{"orgId", org}} : std::move(docs->front());
    std::string id(text_in(copy, "_id"));
    if (const auto* p = patch.if_object())
        for (const auto& kv : *p)
            if (!is_protected_setting(kv, org)) copy[kv.key()] = kv.value();
    copy["orgId"] = org;
    // Set after the merge because updatedAt is not a protected key: a value sent in the patch is
    // overwritten here.
    copy["updatedAt"] = store_util::iso_now();
    auto stored = store_util::update_doc_by_id(app, SETTINGS, org, id, std::move(copy));
    if (!stored) return fail(std::move(stored.error()));
    return true;
}

// The accounts carry no organisation yet; ensure_seed stamps each one before storing it.
js::array default_coa() {
    js::array out;
    for (const auto& a : kDefaultChart)
        out.push_back(js::object{{"code", a.code}, {"name", a.name}, {"type", a.type}, {"enabled", true}, {"system", true}});
    return out;
}

// Creates whichever of the two is missing, each checked on its own, so an organisation with a
// chart but no settings gets only the settings. It does not top up an existing chart: a default
// account removed later stays away while any other account remains. Insert errors are dropped, so
// callers must still cope with finding nothing afterwards.
void ensure_seed(const AppState& app, std::string_view org) {
    if (!has_org_doc(app, CHART, org)) {
        std::vector<js::object> accounts;
        for (auto& a : default_coa()) {
            auto& o = a.as_object();
            o["orgId"] = org;
            accounts.push_back(std::move(o));
        }
        (void)store_util::insert_org_docs(app, CHART, org, std::move(accounts));
    }
    if (!has_org_doc(app, SETTINGS, org)) {
        // autoPostFromOps starts as true, the same answer auto_post_setting gives when the key is
        // absent.
        js::object settings{{"orgId", org},           {"basis", "hybrid"},         {"fiscalYearStartMonth", 1},
                            {"autoPostFromOps", true}, {"cashOpeningBalance", 0},  {"bankOpeningBalance", 0},
                            {"seededAt", store_util::iso_now()}};
        (void)store_util::insert_org_doc(app, SETTINGS, org, std::move(settings));
    }
}

Result<js::array> get_chart_of_accounts(const AppState& app, const SessionState& session,
                                        std::optional<std::string_view> org_id) {
    auto org = reader_org(app, session, org_id);
    if (!org) return fail(std::move(org.error()));
    return chart_of(app, *org);
}

Result<js::object> get_settings(const AppState& app, const SessionState& session,
                                std::optional<std::string_view> org_id) {
    auto org = reader_org(app, session, org_id);
    if (!org) return fail(std::move(org.error()));
    ensure_seed(app, *org);
    auto docs = store_util::read_org_docs(app, SETTINGS, *org);
    if (!docs) return fail(std::move(docs.error()));
    // Reached when there are still no settings after seeding, for instance because the insert
    // failed: the page gets the main defaults, and nothing is stored.
    if (docs->empty()) return js::object{{"orgId", *org}, {"basis", "hybrid"}, {"autoPostFromOps", true}};
    return std::move(docs->front());
}

Result<bool> update_settings(const AppState& app, const SessionState& session, std::string_view org_id,
                             const js::value& patch) {
    auto org = writer_org(app, session, org_id);
    if (!org) return fail(std::move(org.error()));
    // Seeding first gives the patch a stored document to merge into.
    ensure_seed(app, *org);
    return apply_settings_patch(app, *org, patch);
}

// ---- journal ----------------------------------------------------------------------------------

double round_cents(double x) { return std::round(x * 100.0) / 100.0; }

// Each side is rounded to cents on its own before it is stored: 12.346 becomes 1234.6, then 1235,
// then 12.35. The name is a copy from the day of posting; the reports take theirs from the chart
// by code, so renaming an account does not alter old lines.
js::object jl(std::string_view code, std::string_view name, double debit, double credit) {
    return js::object{{"accountCode", code},
                      {"accountName", name},
                      {"debit", round_cents(debit)},
                      {"credit", round_cents(credit)}};
}

namespace {

// The amounts of an entry are in the books' currency of the day it was posted, which it names
// with that day's rate, so that a later change of the books' currency converts it.
js::object entry_of(std::string_view org, EntryDraft& d, const currencies::Converter& books) {
    js::object e;
    e["orgId"] = org;
    e["date"] = store_util::iso_now();
    e["memo"] = std::move(d.memo);
    e["sourceType"] = std::move(d.source_type);
    // An entry without a source id has no sourceId key at all, rather than a null one.
    if (d.source_id) e["sourceId"] = std::move(*d.source_id);
    e["sourceRef"] = d.source_ref;
    e["lines"] = std::move(d.lines);
    e["status"] = "posted";
    e["postedAt"] = store_util::iso_now();
    e["currency"] = books.code();
    e["exchangeRateToUsd"] = books.usd_per_unit();
    return e;
}

}  // namespace

// Returns one entry per draft, in the drafts' order, whether it was just written or already there.
// With references A, B, B where A is stored, out[0] is the stored A, `fresh` holds B once,
// fresh_of is {SIZE_MAX, 0, 0}, and out[1] and out[2] are both the new B. It does not seed the
// ledger; callers do that first.
Result<std::vector<js::object>> post_entries(const AppState& app, std::string_view org,
                                             std::vector<EntryDraft> drafts) {
    std::vector<js::object> out(drafts.size());
    if (drafts.empty()) return out;
    // Opened before the look-up and held through the insert, so that the check for an existing
    // reference and the write work on the same state of the journal.
    auto txn = store_util::open_collection(app, JOURNAL);
    if (!txn) return fail(std::move(txn.error()));
    // Each draft's reference through the journal's index of references: the first entry of the
    // organisation that holds it, as a scan in file order would find it.
    std::unordered_map<std::string_view, json::doc::Object> stored;
    const auto& journal = txn->docs();
    for (const auto& draft : drafts) {
        if (stored.contains(draft.source_ref)) continue;
        for (size_t i : journal.where("sourceRef", draft.source_ref)) {
            // The index covers the whole journal, and two organisations can hold the same
            // reference, so a hit counts only when it belongs to this one.
            if (!db::ids::org_id_matches(journal[i], org)) continue;
            const auto o = journal[i].get_object();
            const auto ref = o.if_contains("sourceRef");
            if (!ref || !ref->is_string()) continue;
            // Key and object both point into the transaction's documents, so `stored` must not be
            // used beyond the life of `txn`.
            stored.emplace(ref->get_string(), o);
            break;
        }
    }

    std::vector<js::object> fresh;
    std::optional<currencies::Converter> books;  // read only for an entry to write
    std::vector<size_t> fresh_of(drafts.size(), SIZE_MAX);  // draft -> its place in `fresh`
    std::unordered_map<std::string, size_t> batch;           // reference -> place in `fresh`
    for (size_t i = 0; i < drafts.size(); ++i) {
        const std::string& ref = drafts[i].source_ref;
        if (auto it = stored.find(ref); it != stored.end()) {
            // The stored entry answers for the draft, whose own amounts and memo are dropped.
            out[i] = it->second.json();
        } else if (auto b = batch.find(ref); b != batch.end()) {
            fresh_of[i] = b->second;
        } else {
            // The place is noted before the entry is pushed, while the size of `fresh` is still
            // the index the entry will get.
            batch.emplace(ref, fresh.size());
            fresh_of[i] = fresh.size();
            // Loaded once, so all the new entries of a batch name the same currency and rate.
            if (!books) books = currencies::load_org_currency(app, org);
            fresh.push_back(entry_of(org, drafts[i], *books));
        }
    }
    // When every reference was already stored, nothing is written.
    if (fresh.empty()) return out;
    // The insert opens the same collection inside this transaction: one read, one write.
    auto written = store_util::insert_org_docs(app, JOURNAL, org, std::move(fresh));
    if (!written) return fail(std::move(written.error()));
    // Relies on the insert returning the documents in the order they were handed over; the places
    // in fresh_of are indexes into that list.
    for (size_t i = 0; i < drafts.size(); ++i)
        if (fresh_of[i] != SIZE_MAX) out[i] = (*written)[fresh_of[i]];
    return out;
}

// Seeds, then posts a batch of one. The front element exists on success because post_entries
// returns as many entries as it got drafts.
Result<js::object> post_journal(const AppState& app, std::string_view org, EntryDraft draft) {
    ensure_seed(app, org);
    std::vector<EntryDraft> one;
    one.push_back(std::move(draft));
    auto posted = post_entries(app, org, std::move(one));
    if (!posted) return fail(std::move(posted.error()));
    return std::move(posted->front());
}

// Only a stored boolean false turns posting off. Unreadable settings, no settings, a missing key
// or a value of another type, such as 0 or "false", all leave it on. The first document of the
// organisation decides.
bool auto_post_setting(const AppState& app, std::string_view org) {
    auto snap = store_util::read_shared(app, SETTINGS);
    if (!snap) return true;
    for (const auto& d : **snap) {
        if (!db::ids::org_id_matches(d, org)) continue;
        const auto on = d.get_object().if_contains("autoPostFromOps");
        return !(on && on->is_bool() && !on->get_bool());
    }
    return true;
}

bool auto_post_enabled(const AppState& app, std::string_view org) {
    ensure_seed(app, org);
    return auto_post_setting(app, org);
}

// Sorts all posted entries newest first and only then applies the limit, so the limit keeps the
// latest ones. Only those kept are turned into JSON, and a limit of 0 gives an empty list.
Result<js::array> get_journal_entries(const AppState& app, const SessionState& session,
                                      std::optional<std::string_view> org_id, uint64_t limit) {
    auto org = reader_org(app, session, org_id);
    if (!org) return fail(std::move(org.error()));
    auto snap = store_util::read_shared(app, JOURNAL);
    if (!snap) return fail(std::move(snap.error()));
    auto posted = org_docs_sorted(**snap, *org, "postedAt", true, is_posted<json::doc::Object>);
    js::array out;
    // The smaller value is taken in 64 bits before narrowing, so a huge limit cannot wrap where
    // size_t is smaller.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, posted.size()));
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(posted[i].json());
    return out;
}

// ---- trial balance and statements -----------------------------------------------------------

namespace {

// Running totals, left unrounded; rows_of rounds once at the end so that rounding steps do not add
// up.
struct Sums {
    double debit = 0;
    double credit = 0;
};

// Together with the transparent std::equal_to<>, this lets the map be searched by string_view
// without building a string for every journal line.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using SumsByCode = std::unordered_map<std::string, Sums, TextHash, std::equal_to<>>;

// An entry's lines in the books' currency: an entry kept in another converts by its own rate; one
// that names no currency was posted in the books' own.
void add_lines(SumsByCode& sums, const json::doc::Object& entry, const currencies::Converter& books) {
    const auto lines = entry.if_contains("lines");
    if (!lines || !lines->is_array()) return;
    // Most entries are kept in the books' own currency: told from the code alone.
    const auto code = opt_text_in(entry, "currency");
    const bool convert = code && !books.is_target(*code);
    // Uses the currency and rate the entry itself names, so entries posted at different rates each
    // convert by their own before they are summed.
    const auto kept_in = convert ? currencies::doc_currency_of(entry) : currencies::DocCurrency{};
    auto amount = [&](const json::doc::Object& line, std::string_view key) {
        const double a = number_in(line, key);
        return convert ? books.convert(a, kept_in) : a;
    };
    for (const auto& l : lines->get_array()) {
        const auto line = l.if_object();
        if (!line) continue;
        std::string_view code = text_in(*line, "accountCode");
        auto it = sums.find(code);
        if (it == sums.end()) it = sums.emplace(std::string(code), Sums{}).first;
        it->second.debit += amount(*line, "debit");
        it->second.credit += amount(*line, "credit");
    }
}

// The per-code sums of the organisation's posted entries; with a range, also of those it keeps.
struct Books {
    // Without a range only this one is filled, and it is also what the balance sheet rests on when
    // there is a range.
    SumsByCode all;
    SumsByCode in_range;
};

Result<Books> read_books(const AppState& app, std::string_view org, const store_util::DayRange* range) {
    auto snap = store_util::read_shared(app, JOURNAL);
    if (!snap) return fail(std::move(snap.error()));
    Books books;
    // Loaded once per report, so that every entry is converted to the same target.
    const auto in_currency = currencies::load_org_currency(app, org);
    for (const auto& d : **snap) {
        if (!db::ids::org_id_matches(d, org)) continue;
        const auto entry = d.get_object();
        if (!is_posted(entry)) continue;
        add_lines(books.all, entry, in_currency);
        // The range looks at the entry's date, not at postedAt. An entry inside it is counted in
        // both maps, which are never added together.
        if (range && range->keeps(text_in(entry, "date"))) add_lines(books.in_range, entry, in_currency);
    }
    return books;
}

// A code the chart lacks takes its type from its first digit and its name from the rule that
// posts to it, else the code itself.
std::string_view type_of_code(std::string_view code) {
    // An empty code and any first digit outside 1 to 5 end up as an asset, so "6000" is shown as
    // debit-normal.
    switch (code.empty() ? '\0' : code.front()) {
        case '1': return "asset";
        case '2': return "liability";
        case '3': return "equity";
        case '4': return "revenue";
        case '5': return "expense";
        default: return "asset";
    }
}

std::string_view rule_name_of(std::string_view code) {
    for (const auto& a : kDefaultChart)
        if (a.code == code) return a.name;
    return code == kOtherIncome.code ? kOtherIncome.name : code;
}

// Joins the chart with the codes that have sums, one row per code. The views in Row and `seen`
// point into `chart` and `sums`, or at constants, so both arguments must stay alive until the JSON
// is built.
js::array rows_of(const js::array& chart, const SumsByCode& sums) {
    struct Row {
        std::string_view code, name, type;
        Sums sums;
    };
    std::vector<Row> rows;
    std::unordered_set<std::string_view> seen;
    for (const auto& a : chart) {
        const auto& account = a.get_object();
        std::string_view code = text_in(account, "code");
        if (!seen.insert(code).second) continue;  // a code shared by two accounts counts once
        auto it = sums.find(code);
        rows.push_back({code, opt_text_in(account, "name").value_or(code),
                        opt_text_in(account, "type").value_or("asset"), it == sums.end() ? Sums{} : it->second});
    }
    // Codes with entries but no account still get a row, such as 4200 from a reconciliation
    // surplus; otherwise their amounts would be missing from the report.
    for (const auto& [code, s] : sums)
        if (!seen.contains(code)) rows.push_back({code, rule_name_of(code), type_of_code(code), s});
    // The map has no fixed order, so this sort is what makes the report come out the same each
    // time.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.code < b.code; });

    js::array out;
    for (const auto& r : rows) {
        bool debit_normal = r.type == "asset" || r.type == "expense";
        // The balance is positive on the account's normal side: an asset with debit 150 and credit
        // 40 has 110, a revenue account with credit 150 and no debit has 150. Types other than
        // asset and expense count as credit-normal.
        double balance = round_cents(debit_normal ? r.sums.debit - r.sums.credit : r.sums.credit - r.sums.debit);
        // Drops accounts without movement but keeps those that cancel out: debit 50 and credit 50
        // is listed with balance 0.
        if (!(r.sums.debit > 0 || r.sums.credit > 0 || std::fabs(balance) > 0.001)) continue;
        out.push_back(js::object{{"code", r.code},
                                 {"name", r.name},
                                 {"type", r.type},
                                 {"debit", round_cents(r.sums.debit)},
                                 {"credit", round_cents(r.sums.credit)},
                                 {"balance", balance}});
    }
    return out;
}

// The whole trial balance, and with a range the rows of the entries it keeps.
struct Balances {
    js::array rows;
    // Empty optional means no range was asked for; an empty array means the range kept no entries.
    // get_statements depends on that difference.
    std::optional<js::array> in_range;
};

Result<Balances> balances_of(const AppState& app, std::string_view org, const store_util::DayRange* range) {
    auto chart = chart_of(app, org);
    // An error without text gets a readable one here, and the callers above do likewise.
    if (!chart) return fail(chart.error().empty() ? std::string("Failed to load COA") : std::move(chart.error()));
    auto books = read_books(app, org, range);
    if (!books) return fail(books.error().empty() ? std::string("Failed to load journals") : std::move(books.error()));
    Balances out{rows_of(*chart, books->all), std::nullopt};
    if (range) out.in_range = rows_of(*chart, books->in_range);
    return out;
}

struct Totals {
    double revenue = 0, expenses = 0, assets = 0, liabilities = 0;
    js::array lines;
};

// Adds up finished rows by type. Equity rows are passed over, since get_statements derives equity
// instead, and only revenue and expense rows become statement lines.
Totals totals_of(const js::array& rows) {
    Totals t;
    for (const auto& r : rows) {
        const auto& row = r.get_object();
        auto type = opt_text_in(row, "type");
        if (!type) continue;
        double balance = number_in(row, "balance");
        if (*type == "asset") t.assets += balance;
        else if (*type == "liability") t.liabilities += balance;
        else if (*type == "revenue" || *type == "expense") {
            t.lines.push_back(js::object{{"code", text_in(row, "code")},
                                         {"name", text_in(row, "name")},
                                         {"amount", balance},
                                         {"section", *type}});
            (*type == "revenue" ? t.revenue : t.expenses) += balance;
        }
    }
    return t;
}

}  // namespace

// Covers the whole journal and checks no session: the caller must have settled the organisation
// already.
Result<js::array> trial_balance_of(const AppState& app, std::string_view org) {
    auto b = balances_of(app, org, nullptr);
    if (!b) return fail(std::move(b.error()));
    return std::move(b->rows);
}

Result<js::array> get_trial_balance(const AppState& app, const SessionState& session,
                                    std::optional<std::string_view> org_id) {
    auto org = reader_org(app, session, org_id);
    if (!org) return fail(std::move(org.error()));
    return trial_balance_of(app, *org);
}

Result<js::object> get_statements(const AppState& app, const SessionState& session,
                                  std::optional<std::string_view> org_id, std::optional<std::string_view> start,
                                  std::optional<std::string_view> end) {
    auto org = reader_org(app, session, org_id);
    if (!org) return fail(std::move(org.error()));
    auto range = store_util::day_range(start, end);
    // One given bound is enough to make a range; with neither, the second set of sums is not
    // built.
    bool bounded = range.from_ms || range.to_ms;
    auto b = balances_of(app, *org, bounded ? &range : nullptr);
    if (!b) return fail(b.error().empty() ? std::string("Failed trial balance") : std::move(b.error()));

    Totals sheet = totals_of(b->rows);
    // Only the income statement follows the range. The balance sheet and the trial balance cover
    // all posted entries, since a balance is the sum of everything so far.
    Totals income = b->in_range ? totals_of(*b->in_range) : sheet;
    js::object statement{{"revenue", round_cents(income.revenue)},
                         {"expenses", round_cents(income.expenses)},
                         {"payroll", 0.0},
                         {"netIncome", round_cents(income.revenue - income.expenses)},
                         {"lines", std::move(income.lines)}};
    // Equity is the remainder, so it takes in the accumulated profit: assets 500 and liabilities
    // 200 give 300, whatever the equity accounts hold.
    js::object balance_sheet{{"assets", round_cents(sheet.assets)},
                             {"liabilities", round_cents(sheet.liabilities)},
                             {"equity", round_cents(sheet.assets - sheet.liabilities)},
                             {"lines", js::array{}}};
    return js::object{{"basis", "hybrid"},
                      {"incomeStatement", std::move(statement)},
                      {"balanceSheet", std::move(balance_sheet)},
                      {"trialBalance", std::move(b->rows)}};
}

// ---- reconciliation -------------------------------------------------------------------------------

namespace {

constexpr std::string_view kReconciliationMemo = "Reconciliation adjustment";

// A code without a row counts as 0, which fits rows_of leaving out accounts that had no movement.
double balance_of(const js::array& rows, std::string_view code) {
    for (const auto& r : rows)
        if (text_in(r.get_object(), "code") == code) return number_in(r.get_object(), "balance");
    return 0;
}

// Moves the account's book balance onto the counted amount: a surplus is other income, a
// shortfall an operating expense.
EntryDraft adjustment(std::string_view account, std::string_view code, std::string_view name, double diff,
                      std::string_view memo) {
    // Lines hold positive amounts and the sign of `diff` picks the sides. For cash, +25 debits
    // 1000 and credits 4200 with 25; -25 debits 5000 and credits 1000 with 25.
    double amount = std::fabs(diff);
    js::array lines;
    if (diff > 0) {
        lines.push_back(jl(code, name, amount, 0));
        lines.push_back(jl(kOtherIncome.code, kOtherIncome.name, 0, amount));
    } else {
        lines.push_back(jl("5000", "Operating expenses", amount, 0));
        lines.push_back(jl(code, name, 0, amount));
    }
    std::string ref = "reconciliation:";
    // The time makes each reconciliation's reference new; with a fixed one, post_entries would
    // take a later adjustment for one already posted. The account name keeps cash and bank apart
    // when both are posted at the same moment.
    ref.append(account).append(":").append(store_util::iso_now());
    return EntryDraft{std::move(ref), "reconciliation", std::nullopt, std::string(memo), std::move(lines)};
}

void post_adjustment(const AppState& app, std::string_view org, double diff, std::string_view account,
                     std::string_view code, std::string_view name, std::string_view memo) {
    // A difference of one cent or less posts nothing, while 0.02 does. Written as a negated
    // comparison so that a NaN is also left out.
    if (!(std::fabs(diff) > 0.01)) return;
    std::vector<EntryDraft> one;
    one.push_back(adjustment(account, code, name, diff, memo));
    (void)post_entries(app, org, std::move(one));  // a failed posting leaves the answer as it is
}

}  // namespace

// Compares the counted amounts with the books, posts the differences, then records the count in
// the settings. With 500 in the books and 480 counted, cashDiff is -20, and the entry brings
// account 1000 down to 480. Reading the trial balance first also seeds the ledger, which
// post_entries needs done.
Result<js::object> reconcile(const AppState& app, const SessionState& session, std::string_view org_id,
                             std::optional<std::string_view> notes, double counted_cash, double counted_bank) {
    auto org = writer_org(app, session, org_id);
    if (!org) return fail(std::move(org.error()));
    auto rows = trial_balance_of(app, *org);
    if (!rows) return fail(rows.error().empty() ? std::string("Trial balance failed") : std::move(rows.error()));

    double book_cash = balance_of(*rows, "1000");
    double book_bank = balance_of(*rows, "1010");
    double cash_diff = round_cents(counted_cash - book_cash);
    double bank_diff = round_cents(counted_bank - book_bank);
    // The page sends "" when nothing was typed: that is no memo.
    std::string_view memo = notes && !notes->empty() ? *notes : kReconciliationMemo;
    // Cash and bank are posted as separate entries, so a difference in one leaves no trace in the
    // other and a failed write of one does not hold back the other.
    post_adjustment(app, *org, cash_diff, "cash", "1000", "Cash on hand", memo);
    post_adjustment(app, *org, bank_diff, "bank", "1010", "Bank", memo);

    // The opening balances take the counted amounts as they are. The trial balance does not read
    // them, and the difference is already in the journal, so adding them to a book balance would
    // count the money twice.
    js::object patch{{"cashOpeningBalance", counted_cash},
                     {"bankOpeningBalance", counted_bank},
                     {"lastReconciledAt", store_util::iso_now()}};
    (void)apply_settings_patch(app, *org, patch);
    // The book figures are those read before the adjustments, so they still show what the
    // differences were measured against.
    return js::object{{"bookCash", book_cash},     {"bookBank", book_bank}, {"countedCash", counted_cash},
                      {"countedBank", counted_bank}, {"cashDiff", cash_diff}, {"bankDiff", bank_diff}};
}

}  // namespace accounting::service
