/*
 * Keeps an organisation's payroll records and builds its staff list. Functions that take a session
 * first turn it into an organisation through a module check, and use that id for their store
 * calls. Creating a record computes its figures, stores it, then hands the stored copy to finance
 * and to the ledger, whose failures don't undo it. An update computes the figures again only when
 * their inputs change. Lists are read whole, then filtered, sorted and cut in memory. The staff
 * list maps user documents to entries and falls back to the signed-in account.
 */
#include "payroll/service.hpp"

#include <algorithm>
#include <cstdint>

#include "access/rights.hpp"
#include "accounting/posting.hpp"
#include "currencies/convert.hpp"
#include "db/ids.hpp"
#include "finance/common.hpp"
#include "finance/service.hpp"
#include "json/side_effect.hpp"
#include "json/text.hpp"
#include "payroll/common.hpp"
#include "payroll/zw.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace payroll::service {

namespace js = boost::json;
using json::opt_text_of;

namespace {

constexpr std::string_view kModule = "payroll";
constexpr std::string_view kNotFound = "Payroll record not found";
// The accounts page keeps the payroll too, and the audit page lists its filings.
constexpr std::string_view kAccountsPage[] = {kModule, "finance"};
// Used only by the by-organisation list; the other reads don't admit "audit".
constexpr std::string_view kFilingReaders[] = {kModule, "audit"};

// Without a list only "payroll" passes. Create, update, delete, the current-organisation list and
// the staff list pass kAccountsPage, which lets "finance" in as well.
Result<admin::access::OwnerContext> payroll_access(const AppState& app, const SessionState& session,
                                                   std::span<const std::string_view> modules = std::span(&kModule, 1)) {
    return admin::access::session_org_for_any_module(app, session, modules);
}

// A JSON number as a double.
std::optional<double> number(const js::value* v) {
    // The kind is tested first because to_number throws on a value that isn't a number.
    if (!v || !v->is_number()) return std::nullopt;
    return v->to_number<double>();
}

// The first of `net`, `netPay`, `amount` that is present, when it is a number; else 0.
double net_of(const js::object& record) {
    // Presence decides, not usefulness: {"net": "1200", "amount": 900} gives 0, because `net` is
    // found first and is text.
    for (auto key : {"net", "netPay", "amount"})
        if (const auto* v = record.if_contains(key)) return number(v).value_or(0.0);
    return 0.0;
}

// `employeeName` when text, else `employeeId` when text, else none.
std::optional<std::string_view> label_of(const js::object& record) {
    // The result is a view, so the record must stay alive and unchanged while it is used.
    if (auto name = opt_text_of(record, "employeeName")) return name;
    return opt_text_of(record, "employeeId");
}

// Newest period first (text, byte order), then, with `by_created`, newest `createdAt` first.
void sort_newest_period_first(std::vector<js::object>& docs, bool by_created) {
    common::sort_newest_first(docs, [&](const js::object& a, const js::object& b) {
        auto pa = json::text_of(a, "payPeriod"), pb = json::text_of(b, "payPeriod");
        // Byte order follows the calendar only for periods of equal width: "2024-10" ranks above
        // "2024-09", but "2024-9" would rank above both.
        if (pa != pb) return pa < pb ? -1 : 1;
        // A tie returned as 0 leaves records of the same period in stored order, since the sort is
        // stable.
        if (!by_created) return 0;
        auto ca = common::time_key(a, "createdAt"), cb = common::time_key(b, "createdAt");
        return ca == cb ? 0 : (ca < cb ? -1 : 1);
    });
}

// The patch changes what the statutory figures follow from.
bool changes_statutory_inputs(const js::object& doc, const js::object& patch) {
    auto differs = [&](std::string_view key) {
        const auto* sent = patch.if_contains(key);
        // A key the patch doesn't send can't count as a change.
        if (!sent) return false;
        const auto* stored = doc.if_contains(key);
        if (!stored) return true;
        // Numbers are compared as doubles because the JSON comparison below treats the integer
        // 1000 and the double 1000.0 as different, which would trigger a needless recomputation.
        if (sent->is_number() && stored->is_number()) return number(sent) != number(stored);
        return *sent != *stored;
    };
    // A patch of only {"net": 800} is therefore written as sent, with no recomputation.
    return differs("gross") || differs("payrollCountry") || differs("country");
}

// The keys an update copies back after recomputing. A figure that zw::apply_zw_defaults sets but
// this list lacks would be computed on update and not stored.
constexpr std::string_view kStatutoryKeys[] = {"payrollCountry", "currency", "zwPaye", "zwAidsLevy",
                                               "zwNssaEmployee", "zwNssaEmployer", "employerCost",
                                               "net",            "netPay",   "deductions"};

}  // namespace

// ---- payroll records ----------------------------------------------------------------------------

Result<js::object> create_payroll_record(const AppState& app, const SessionState& session, const js::value& data) {
    auto ctx = payroll_access(app, session, kAccountsPage);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = data.if_object();
    if (!in) return fail("Invalid payroll payload");

    auto record = zw::apply_zw_defaults(*in);
    finance::common::drop_foreign_company(record, org);
    // Comes after the payload is copied, so creation times sent by the caller are overwritten.
    common::stamp_times(record);
    if (!record.contains("recordId")) record["recordId"] = db::ids::make_object_id();
    if (!record.contains("orgId")) record["orgId"] = org;
    auto stored = store_util::insert_org_doc(app, RECORDS, org, std::move(record));
    // Leaves before the expense and the ledger entry, so neither is made for a record that wasn't
    // stored.
    if (!stored) return fail(std::move(stored.error()));

    // Taken from the stored copy, as record has been moved from.
    const auto id = db::ids::doc_id(*stored).value_or("");
    // The larger figure is posted: an employer cost of 1045 and a net of 800 give 1045, while a
    // cost of 0 and the same net give 800.
    const double amount = std::max(zw::payroll_employer_cost(*stored), net_of(*stored));
    // The record is already stored, so from here on nothing fails the call: an expense failure is
    // logged and the ledger result is dropped. Returning an error could lead the caller to create
    // the same record twice.
    side_effect::log_failure(finance::service::record_payroll_expense(app, org, *stored), "[payroll] ",
                             "expense sync failed");
    (void)accounting::service::try_post_payroll(app, org, id, amount, label_of(*stored),
                                                currencies::doc_currency_of(*stored));
    return stored;
}

Result<js::value> get_payroll_record(const AppState& app, const SessionState& session, std::string_view record_id) {
    auto ctx = payroll_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto doc = store_util::get_doc(app, RECORDS, ctx->company_id, record_id);
    // An unknown id is a success holding null, not a failure.
    if (!doc) return js::value(nullptr);
    return js::value(std::move(*doc));
}

Result<js::object> update_payroll_record(const AppState& app, const SessionState& session, std::string_view record_id,
                                         const js::value& patch) {
    auto ctx = payroll_access(app, session, kAccountsPage);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // One read-change-write: the lock is held from the look-up to the write.
    auto hold = store_util::open_collection(app, RECORDS);
    if (!hold) return fail(std::string(kNotFound));
    // Besides proving that the record exists, this copy is what the patch is compared with and
    // merged into.
    auto doc = store_util::get_doc(app, RECORDS, org, record_id);
    if (!doc) return fail(std::string(kNotFound));
    const auto* in = patch.if_object();
    if (!in) return fail("Invalid update payload");

    js::object change = *in;
    // Runs before the merge below, so the keys it removes reach neither the recomputation nor the
    // write.
    finance::common::protect_patch(change, org);
    change["updatedAt"] = store_util::iso_now();
    if (changes_statutory_inputs(*doc, change)) {
        // The figures need the whole record, not just the patch: with a stored country and a patch
        // of {"gross": 1200}, the merged copy holds both.
        js::object merged = *doc;
        for (const auto& kv : change) merged[kv.key()] = kv.value();
        merged = zw::apply_zw_defaults(std::move(merged));
        // Computed values replace those the patch sent under the same keys. A key the merged copy
        // lacks is not added, so the patch doesn't blank it.
        for (auto key : kStatutoryKeys)
            if (const auto* v = merged.if_contains(key)) change[key] = *v;
    }
    return store_util::update_doc_by_id(app, RECORDS, org, record_id, std::move(change));
}

Result<bool> delete_payroll_record(const AppState& app, const SessionState& session, std::string_view record_id) {
    auto ctx = payroll_access(app, session, kAccountsPage);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_record(app, RECORDS, ctx->company_id, record_id, kNotFound);
}

Result<std::vector<js::object>> get_payroll_records_by_org(const AppState& app, const SessionState& session,
                                                           std::string_view org_id) {
    auto docs = common::read_for_org_arg(app, session, kFilingReaders, RECORDS, org_id);
    if (!docs) return docs;
    sort_newest_period_first(*docs, true);
    return docs;
}

Result<std::vector<js::object>> get_payroll_records_by_period(const AppState& app, const SessionState& session,
                                                              std::string_view org_id, std::string_view pay_period) {
    auto docs = common::read_for_org_arg(app, session, std::span(&kModule, 1), RECORDS, org_id);
    if (!docs) return docs;
    // Records whose `payPeriod` is missing or not text are dropped too. No sort follows, as those
    // left share one period.
    std::erase_if(*docs, [&](const auto& d) { return opt_text_of(d, "payPeriod") != pay_period; });
    return docs;
}

Result<std::vector<js::object>> get_payroll_records_by_employee(const AppState& app, const SessionState& session,
                                                                std::string_view employee_id) {
    auto ctx = payroll_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, RECORDS, ctx->company_id);
    if (!docs) return docs;
    std::erase_if(*docs, [&](const auto& d) { return !common::employee_is(d, employee_id); });
    // false leaves creation time out, so stored order decides within a period.
    sort_newest_period_first(*docs, false);
    return docs;
}

Result<std::vector<js::object>> get_payroll_records_for_current_org(const AppState& app, const SessionState& session,
                                                                    std::optional<uint64_t> limit) {
    auto ctx = payroll_access(app, session, kAccountsPage);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = store_util::read_org_docs(app, RECORDS, ctx->company_id);
    if (!docs) return docs;
    sort_newest_period_first(*docs, true);
    // Must follow the sort, or the cut would keep the first stored records instead of the newest.
    // A limit of 0 gives an empty list.
    common::keep_first(*docs, limit.value_or(kDefaultRecordLimit));
    return docs;
}

// ---- the staff list ------------------------------------------------------------------------------

void tag_invoke(js::value_from_tag, js::value& jv, const HrEmployee& e) {
    // Boost.JSON finds this overload through HrEmployee's namespace, so it must stay beside the
    // type. An unset role or department is left out of the object instead of being written as
    // null.
    js::object o{{"id", e.id}, {"email", e.email}, {"name", e.name}};
    if (e.role) o["role"] = *e.role;
    if (e.department) o["department"] = *e.department;
    jv = std::move(o);
}

namespace {

// The first present of the keys (a present one ends the look-up, whatever it holds).
const js::value* first_present(const js::object& o, std::initializer_list<std::string_view> keys) {
    // A key holding null still counts as present and hides the later ones. The pointer returned
    // points into o, which must outlive it.
    for (auto key : keys)
        if (const auto* v = o.if_contains(key)) return v;
    return nullptr;
}

std::optional<std::string> text_in(const js::value* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

std::optional<std::string> first_text(const js::object& o, std::initializer_list<std::string_view> keys) {
    // So {"id": 5, "clerkId": "u1"} gives none: `id` is found first and isn't text.
    return text_in(first_present(o, keys));
}

std::string joined_name(std::string_view first, std::string_view last) {
    std::string whole(first);
    whole.push_back(' ');
    whole.append(last);
    // Trimming removes the space left by a missing part, and makes two empty parts an empty name,
    // which the callers test for.
    return text::trim_copy(whole);
}

}  // namespace

// Builds an entry without failing on odd input: a field of the wrong kind counts as missing. The
// id comes from `id` or `clerkId`, else from `_id`, else is empty.
HrEmployee hr_employee_from_member(const js::object& d) {
    HrEmployee e;
    if (auto id = first_text(d, {"id", "clerkId"})) e.id = *id;
    else if (const auto* raw = d.if_contains("_id")) e.id = db::ids::value_as_id(*raw).value_or("");
    e.email = first_text(d, {"email", "email_address"}).value_or("");

    // Gives the reference below something lasting to bind to when there is no profile object, so
    // the look-ups simply find nothing.
    static const js::object kNoProfile;
    const auto* profile_value = first_present(d, {"metadata", "public_metadata"});
    const auto& profile = profile_value && profile_value->is_object() ? profile_value->get_object() : kNoProfile;
    e.name = joined_name(first_text(profile, {"firstName", "first_name"}).value_or(""),
                         first_text(profile, {"lastName", "last_name"}).value_or(""));
    // Must follow the id and email, which stand in for a missing name, email first.
    if (e.name.empty()) e.name = e.email.empty() ? e.id : e.email;
    // A `role` on the member itself wins even when it isn't text; the role is then left unset and
    // the profile isn't asked.
    if (const auto* role = d.if_contains("role")) e.role = text_in(role);
    else e.role = text_in(profile.if_contains("role"));
    e.department = first_text(profile, {"dep", "department"});
    return e;
}

HrEmployee hr_employee_from_account(const OfflineUser& account) {
    HrEmployee e;
    e.id = account.id;
    e.email = account.email;
    e.name = joined_name(account.firstName.value_or(""), account.lastName.value_or(""));
    // Falls back to the email alone, without the further step to the id that member documents get.
    if (e.name.empty()) e.name = account.email;
    // Role and department come only from the metadata, and stay unset when it is absent or not an
    // object.
    if (account.metadata && account.metadata->is_object()) {
        const auto& meta = account.metadata->get_object();
        e.role = text_in(meta.if_contains("role"));
        e.department = first_text(meta, {"dep", "department"});
    }
    return e;
}

Result<std::vector<HrEmployee>> get_org_members_for_hr(const AppState& app, const SessionState& session) {
    auto ctx = payroll_access(app, session, kAccountsPage);
    if (!ctx) return fail(std::move(ctx.error()));
    auto members = store_util::read_org_docs(app, "users", ctx->company_id);
    if (!members) return fail(std::move(members.error()));
    std::vector<HrEmployee> out;
    out.reserve(members->size());
    for (const auto& m : *members) out.push_back(hr_employee_from_member(m));
    // The account is looked up only when no member document exists, so it is never added to a
    // filled list.
    if (!out.empty()) return out;
    // Without a current user the list stays empty, and that is still a success.
    if (auto account = auth::session::get_current_user(app, session)) out.push_back(hr_employee_from_account(*account));
    return out;
}

}  // namespace payroll::service
