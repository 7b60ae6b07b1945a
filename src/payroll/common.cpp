/*
 * Holds the steps that payroll records and leave requests have in common. The list path checks the
 * session's modules, then the orgId argument, and only then reads documents; callers filter, sort
 * and cut the result in memory. The delete path holds the collection open from its look-up to its
 * write.
 */
#include "payroll/common.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace payroll::common {

namespace js = boost::json;

void stamp_times(js::object& doc) {
    doc["createdAt"] = store_util::iso_now();
    doc["updatedAt"] = store_util::iso_now();
}

int64_t time_key(const js::object& doc, std::string_view key) {
    const auto* v = doc.if_contains(key);
    // Missing, non-text and unparsable times all become 0, so they end up last in a newest-first
    // list.
    if (!v || !v->is_string()) return 0;
    return store_util::parse_iso_ms(v->get_string()).value_or(0);
}

void sort_newest_first(std::vector<js::object>& docs,
                       const std::function<int(const js::object&, const js::object&)>& compare) {
    // A positive result puts a before b, which turns the ascending comparison round; 0 keeps
    // stored order.
    std::stable_sort(docs.begin(), docs.end(), [&](const js::object& a, const js::object& b) { return compare(a, b) > 0; });
}

void keep_first(std::vector<js::object>& docs, uint64_t limit) {
    // The cast can't lose bits, since limit is below docs.size() here.
    if (docs.size() > limit) docs.resize(static_cast<size_t>(limit));
}

bool employee_is(const js::object& doc, std::string_view employee_id) {
    const auto* v = doc.if_contains("employeeId");
    // A document without an `employeeId` doesn't match even an empty employee_id.
    return v && db::ids::value_as_id(*v) == employee_id;
}

Result<std::vector<js::object>> read_for_org_arg(const AppState& app, const SessionState& session,
                                                 std::span<const std::string_view> modules,
                                                 std::string_view collection, std::string_view org_id) {
    auto ctx = admin::access::session_org_for_any_module(app, session, modules);
    if (!ctx) return fail(std::move(ctx.error()));
    if (auto ok = admin::access::check_org_arg(org_id, ctx->company_id); !ok) return fail(std::move(ok.error()));
    // Reads by the session's own organisation id, not by the argument.
    return store_util::read_org_docs(app, collection, ctx->company_id);
}

Result<bool> delete_org_record(const AppState& app, std::string_view collection, std::string_view org,
                               std::string_view id, std::string_view not_found) {
    auto hold = store_util::open_collection(app, collection);
    if (!hold) return fail(std::move(hold.error()));
    auto docs = store_util::read_org_docs(app, collection, org);
    if (!docs) return fail(std::move(docs.error()));
    // Looking first lets the caller's own not_found text be returned before any write is tried.
    if (!db::ids::find_doc_index(*docs, id)) return fail(std::string(not_found));
    return store_util::delete_doc_by_id(app, collection, org, id);
}

}  // namespace payroll::common
