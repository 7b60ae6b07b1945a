/*
 * Writes, lists and prunes an organisation's audit entries in one collection. The lists check the
 * session through access or access_for, load the organisation's entries into a vector, filter them
 * in memory and move them into a JSON array; those with a limit are sorted newest first before the
 * cut. Both ways of writing end in record_action, which sets organisation, actor and time itself.
 * Pruning instead edits the opened collection in place, so it tests the organisation of each
 * document.
 */
#include "audit/service.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace audit::service {

namespace js = boost::json;

namespace {

constexpr std::string_view kAuditLogs = "audit_logs";

// Arrays with static storage, so the spans made from them, including the default arguments below,
// stay valid.
constexpr std::string_view kAudit[] = {"audit"};
// The logs page shows the organisation's trail too.
constexpr std::string_view kTrailReaders[] = {"audit", "logs"};

Result<admin::access::OwnerContext> access(const AppState& app, const SessionState& session,
                                           std::span<const std::string_view> modules = kAudit) {
    return admin::access::session_org_for_any_module(app, session, modules);
}

// The lists that name an organisation serve only the session's own.
Result<admin::access::OwnerContext> access_for(const AppState& app, const SessionState& session,
                                               std::string_view org_id,
                                               std::span<const std::string_view> modules = kAudit) {
    auto ctx = access(app, session, modules);
    // A refused session keeps its own error, because the organisation is compared only once access
    // is granted. An empty `org_id` gets no special meaning such as "my own".
    if (ctx && org_id != ctx->company_id) return fail("Cannot access another organization");
    return ctx;
}

// The organisation's entries; an unreadable collection holds none for the lists.
std::vector<js::object> entries(const AppState& app, std::string_view org) {
    auto docs = store_util::read_org_docs(app, kAuditLogs, org);
    return docs ? std::move(*docs) : std::vector<js::object>{};
}

// The view points into the entry and holds only while that entry is neither moved nor changed. A
// missing or non-text timestamp gives empty text, which sorts last in newest.
std::string_view timestamp_text(const js::object& entry) {
    const auto* t = entry.if_contains("timestamp");
    return t && t->is_string() ? std::string_view(t->get_string()) : std::string_view();
}

// The entry's time; none when `timestamp` is missing, not text, unreadable or the epoch itself.
template <class Doc>
std::optional<int64_t> entry_time(const Doc& entry) {
    const auto t = entry.if_contains("timestamp");
    if (!t || !t->is_string()) return std::nullopt;
    auto ms = store_util::parse_iso_ms(t->get_string());
    if (!ms || *ms == 0) return std::nullopt;
    return ms;
}

// Goes through value_as_id so that an id need not be stored as plain text to match; a value that
// yields no id matches nothing.
bool id_member_is(const js::object& entry, std::string_view key, std::string_view id) {
    const auto* v = entry.if_contains(key);
    if (!v) return false;
    auto text = db::ids::value_as_id(*v);
    return text && *text == id;
}

bool text_member_is(const js::object& entry, std::string_view key, std::string_view text) {
    const auto* v = entry.if_contains(key);
    return v && v->is_string() && v->get_string() == text;
}

js::array to_array(std::vector<js::object> docs) {
    js::array out;
    out.reserve(docs.size());
    for (auto& d : docs) out.emplace_back(std::move(d));
    return out;
}

// Newest first (timestamp text, descending, stable), then the first `limit`.
js::array newest(std::vector<js::object> docs, uint64_t limit) {
    // Text order is time order as long as the stamps share one ISO layout: on the same day T10:00
    // sorts above T09:30. Entries with equal stamps keep their stored order.
    std::stable_sort(docs.begin(), docs.end(),
                     [](const js::object& a, const js::object& b) { return timestamp_text(a) > timestamp_text(b); });
    // Cutting must follow sorting, or the first stored entries would stay instead of the newest.
    // With 250 entries and a limit of 100, the 100 latest stamps remain.
    if (docs.size() > limit) docs.resize(static_cast<size_t>(limit));
    return to_array(std::move(docs));
}

// Erases what `keep` turns down; the survivors stay in stored order, unsorted and without a limit.
template <class Keep>
js::array kept(std::vector<js::object> docs, Keep keep) {
    std::erase_if(docs, [&](const auto& d) { return !keep(d); });
    return to_array(std::move(docs));
}

}  // namespace

Result<js::object> create_audit_log(const AppState& app, const SessionState& session, const js::value& data) {
    auto ctx = access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return record_action(app, *ctx, data);
}

Result<js::object> record_action(const AppState& app, const admin::access::OwnerContext& actor,
                                 const js::value& data) {
    if (!data.is_object()) return fail("Invalid audit log payload");
    js::object entry = data.get_object();
    entry.erase("_id");
    // Only the session's organisation may own the entry, by either key.
    if (const auto* c = entry.if_contains("companyId"); c && !(c->is_string() && c->get_string() == actor.company_id))
        entry.erase("companyId");
    // These assignments come after the page's object was copied, so they replace any values it
    // sent under the same keys. A `companyId` is kept beside them only if it is text equal to the
    // actor's organisation.
    entry["orgId"] = actor.company_id;
    entry["timestamp"] = store_util::iso_now();
    // Who acted is whoever is signed in, whatever the page says.
    entry["actorId"] = actor.user.id;
    return store_util::insert_org_doc(app, kAuditLogs, actor.company_id, std::move(entry));
}

Result<js::value> get_audit_log(const AppState& app, const SessionState& session, std::string_view log_id) {
    auto ctx = access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto doc = store_util::get_doc(app, kAuditLogs, ctx->company_id, log_id);
    if (!doc) return js::value(nullptr);
    return js::value(std::move(*doc));
}

Result<js::array> get_audit_logs_by_org(const AppState& app, const SessionState& session, std::string_view org_id,
                                        uint64_t limit) {
    auto ctx = access_for(app, session, org_id, kTrailReaders);
    if (!ctx) return fail(std::move(ctx.error()));
    return newest(entries(app, ctx->company_id), limit);
}

Result<js::array> get_audit_logs_by_actor(const AppState& app, const SessionState& session, std::string_view actor_id,
                                          uint64_t limit) {
    auto ctx = access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto docs = entries(app, ctx->company_id);
    // Filtering before the cut makes the limit count this actor's entries alone, so they are found
    // even when many newer entries by others exist.
    std::erase_if(docs, [&](const auto& d) { return !id_member_is(d, "actorId", actor_id); });
    return newest(std::move(docs), limit);
}

Result<js::array> get_audit_logs_by_action(const AppState& app, const SessionState& session, std::string_view org_id,
                                           std::string_view action) {
    auto ctx = access_for(app, session, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    return kept(entries(app, ctx->company_id), [&](const auto& d) { return text_member_is(d, "action", action); });
}

Result<js::array> get_audit_logs_by_resource(const AppState& app, const SessionState& session,
                                             std::string_view org_id, std::string_view resource,
                                             const std::optional<std::string>& resource_id) {
    auto ctx = access_for(app, session, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    return kept(entries(app, ctx->company_id), [&](const auto& d) {
        // A resource id that is present but empty still filters; only an absent one lists the
        // whole resource.
        return text_member_is(d, "resource", resource) && (!resource_id || id_member_is(d, "resourceId", *resource_id));
    });
}

Result<js::array> get_audit_logs_by_date_range(const AppState& app, const SessionState& session,
                                               std::string_view org_id, std::string_view start_iso,
                                               std::string_view end_iso) {
    auto ctx = access_for(app, session, org_id);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto start = store_util::parse_iso_ms(start_iso);
    const auto end = store_util::parse_iso_ms(end_iso);
    return kept(entries(app, ctx->company_id), [&](const auto& d) {
        auto t = entry_time(d);
        // With bounds 1000 and 2000 an entry at 2000 stays and one at 2001 goes. An entry without
        // a time passes whatever the bounds are.
        return !t || ((!start || *t >= *start) && (!end || *t <= *end));
    });
}

Result<int64_t> delete_old_audit_logs(const AppState& app, const SessionState& session, std::string_view before_iso) {
    auto ctx = access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    // Erasing the record of what happened is the owner's decision alone.
    if (auto owner = admin::access::require_owner(app, session); !owner) return fail(std::move(owner.error()));
    // Parsed before the collection is opened, so a date that cannot be read removes nothing. Here
    // it is an error, where the range list would take it as an open end.
    const auto before = store_util::parse_iso_ms(before_iso);
    if (!before) return fail("Invalid beforeDate");

    auto txn = store_util::open_collection(app, kAuditLogs);
    if (!txn) return fail(std::move(txn.error()));
    const auto removed = static_cast<int64_t>(txn->erase_if([&](const auto& d) {
        // Comes first, so entries of other organisations are kept whatever their time.
        if (!db::ids::org_id_matches(d, ctx->company_id)) return false;
        auto t = entry_time(d.get_object());
        // The cut-off is exclusive: with a cut-off of 1000, an entry at 999 goes and one at
        // exactly 1000 stays.
        return !t || *t < *before;
    }));
    // The count was taken while erasing, and is answered only once the commit has succeeded.
    if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    return removed;
}

}  // namespace audit::service
