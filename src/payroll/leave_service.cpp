/*
 * Stores, reads, changes and lists an organisation's leave requests. Each public function first
 * gets the organisation from the session through the "hr" module check, and uses that id, not one
 * from the caller, for its store calls. Lists load all the organisation's documents, then filter,
 * sort and cut them in memory. Updates and deletes keep the collection open across look-up and
 * write, so that both see the same documents.
 */
#include "payroll/leave_service.hpp"

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "finance/common.hpp"
#include "json/fields.hpp"
#include "payroll/common.hpp"
#include "store_util/docs.hpp"
#include "store_util/time.hpp"

namespace payroll::leave_service {

namespace js = boost::json;

namespace {

constexpr std::string_view kModule = "hr";
constexpr std::string_view kNotFound = "Leave request not found";

// The one-module check used by the functions that take no orgId; those that take one go through
// common::read_for_org_arg, which makes the same check from a span holding only kModule.
Result<admin::access::OwnerContext> hr_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

void sort_by_submitted(std::vector<js::object>& docs) {
    common::sort_newest_first(docs, [](const js::object& a, const js::object& b) {
        auto ta = common::time_key(a, "submittedDate"), tb = common::time_key(b, "submittedDate");
        // Compares instead of subtracting, because the times are 64-bit milliseconds and the
        // result is an int: two dates 31 days apart differ by 2678400000, more than a 32-bit int
        // holds.
        return ta == tb ? 0 : (ta < tb ? -1 : 1);
    });
}

// The organisation's documents, or the store's text.
Result<std::vector<js::object>> requests_of(const AppState& app, const SessionState& session) {
    auto ctx = hr_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return store_util::read_org_docs(app, REQUESTS, ctx->company_id);
}

}  // namespace

Result<js::object> create_leave_request(const AppState& app, const SessionState& session, const js::value& data) {
    auto ctx = hr_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = data.if_object();
    if (!in) return fail("Invalid leave request payload");
    // Works on a copy, as the payload is const and the keys below are added to it.
    js::object request = *in;
    finance::common::drop_foreign_company(request, org);
    // Runs after the payload is copied, so times sent under `createdAt` or `updatedAt` are
    // replaced.
    common::stamp_times(request);
    // Only a missing key is filled. A sent null counts as present and is kept, and such a request
    // then sorts as 1970, at the end of the lists.
    if (!request.contains("submittedDate")) request["submittedDate"] = store_util::iso_now();
    if (!request.contains("requestId")) request["requestId"] = db::ids::make_object_id();
    if (!request.contains("orgId")) request["orgId"] = org;
    return store_util::insert_org_doc(app, REQUESTS, org, std::move(request));
}

Result<js::value> get_leave_request(const AppState& app, const SessionState& session, std::string_view request_id) {
    auto ctx = hr_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto doc = store_util::get_doc(app, REQUESTS, ctx->company_id, request_id);
    // An unknown id is a success holding null; only a failed module check gives an error.
    if (!doc) return js::value(nullptr);
    return js::value(std::move(*doc));
}

Result<js::object> update_leave_request(const AppState& app, const SessionState& session, std::string_view request_id,
                                        const js::value& patch) {
    auto ctx = hr_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // Must stay a live local until the return: it holds the collection's lock, and without it
    // another write could come between the look-up and the update.
    auto hold = store_util::open_collection(app, REQUESTS);
    if (!hold) return fail(std::string(kNotFound));
    // Comes before the payload check, so an unknown id with a bad payload is reported as not
    // found.
    if (!store_util::get_doc(app, REQUESTS, org, request_id)) return fail(std::string(kNotFound));
    const auto* in = patch.if_object();
    if (!in) return fail("Invalid update payload");
    js::object change = *in;
    finance::common::protect_patch(change, org);
    // Set after the payload is copied and filtered, so an `updatedAt` sent by the caller doesn't
    // survive.
    change["updatedAt"] = store_util::iso_now();
    return store_util::update_doc_by_id(app, REQUESTS, org, request_id, std::move(change));
}

Result<bool> delete_leave_request(const AppState& app, const SessionState& session, std::string_view request_id) {
    auto ctx = hr_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_record(app, REQUESTS, ctx->company_id, request_id, kNotFound);
}

Result<std::vector<js::object>> get_leave_requests_by_org(const AppState& app, const SessionState& session,
                                                          std::string_view org_id) {
    auto docs = common::read_for_org_arg(app, session, std::span(&kModule, 1), REQUESTS, org_id);
    // A failed read skips the sort and is returned as it is.
    if (docs) sort_by_submitted(*docs);
    return docs;
}

Result<std::vector<js::object>> get_leave_requests_by_status(const AppState& app, const SessionState& session,
                                                             std::string_view org_id, std::string_view status) {
    auto docs = common::read_for_org_arg(app, session, std::span(&kModule, 1), REQUESTS, org_id);
    if (!docs) return docs;
    // A request whose `status` is missing or not text is dropped too, even when the status asked
    // for is empty.
    std::erase_if(*docs, [&](const auto& d) { return json::opt_text_of(d, "status") != status; });
    sort_by_submitted(*docs);
    return docs;
}

Result<std::vector<js::object>> get_leave_requests_by_employee(const AppState& app, const SessionState& session,
                                                               std::string_view employee_id) {
    auto docs = requests_of(app, session);
    if (!docs) return docs;
    std::erase_if(*docs, [&](const auto& d) { return !common::employee_is(d, employee_id); });
    sort_by_submitted(*docs);
    return docs;
}

Result<std::vector<js::object>> get_leave_requests_for_current_org(const AppState& app, const SessionState& session,
                                                                   std::optional<uint64_t> limit) {
    auto docs = requests_of(app, session);
    if (!docs) return docs;
    sort_by_submitted(*docs);
    // Cuts after sorting, so the newest are the ones kept. A limit of 0 gives an empty list, not
    // the default.
    common::keep_first(*docs, limit.value_or(kDefaultRequestLimit));
    return docs;
}

}  // namespace payroll::leave_service
