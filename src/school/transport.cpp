/*
 * Keeps an organisation's transport routes and the allocations that give students seats on them.
 * Apart from the status test, each public function first passes the access check for the module,
 * which yields the organisation and user that scope its reads and writes. The two collections are
 * tied by `routeId`: creating an allocation reads the route for its name and capacity, and
 * deleting a route reads the allocations to see whether it is still in use. Plain updates and
 * deletes are left to the shared helpers in common, while creating an allocation opens the
 * collection itself because its checks and its write must happen together.
 */
#include "school/transport.hpp"

#include <algorithm>

#include "access/matching.hpp"
#include "access/rights.hpp"
#include "json/text.hpp"
#include "store_util/docs.hpp"
#include "sync/hooks.hpp"

namespace school::transport {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "transport";
constexpr std::string_view kRouteNotFound = "Route not found";
constexpr std::string_view kAllocationNotFound = "Allocation not found";
// Keys an allocation takes once, at its create.
constexpr std::string_view kAllocationOwnKeys[] = {"studentId"};

// Gate for the public functions here: callers return its error unchanged and take the organisation
// from the context, not from the input.
Result<admin::access::OwnerContext> transport_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

// A non-empty text, as sent (not trimmed).
std::optional<std::string_view> required_id(const js::object& input, std::string_view key) {
    auto id = opt_text_of(input, key);
    if (!id || id->empty()) return std::nullopt;
    return id;
}

// An allocation for which no `routeId` text is found compares as an empty optional and so matches
// no route.
bool names_route(const js::object& allocation, std::string_view route_id) {
    return opt_text_of(allocation, "routeId") == route_id;
}

}  // namespace

// A missing status counts as active, so such allocations still hold a seat and still block the
// deletion of their route. Any text other than exactly "active" releases both.
bool is_active(const js::object& allocation) {
    auto status = opt_text_of(allocation, "status");
    return !status || *status == "active";
}

// ---- routes ----------------------------------------------------------------------------------

Result<std::vector<js::object>> get_routes(const AppState& app, const SessionState& session) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto routes = store_util::read_org_docs(app, ROUTES, ctx->company_id);
    if (!routes) return fail(std::move(routes.error()));
    common::sort_by_text_keys(*routes, {"name"});
    return routes;
}

Result<js::object> create_route(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid route payload");
    // Trimming comes before the test, so a name made only of spaces is refused as missing.
    auto name = text::trim(text_of(*in, "name"));
    if (name.empty()) return fail("name is required");

    // The document is built from named keys instead of a copy of the input, so unlisted keys are
    // dropped and the owner and `recordedBy` come from the session.
    js::object doc;
    common::stamp_owner(doc, ctx->company_id);
    doc["name"] = name;
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    // Optional details are passed on as sent, without checks on type or range; a null one is left
    // out.
    for (std::string_view key : {"driverName", "vehicleNumber", "capacity", "fee", "stops", "departureTime", "notes"})
        common::copy_unless_null(doc, *in, key);
    return store_util::insert_org_doc(app, ROUTES, ctx->company_id, std::move(doc));
}

Result<js::object> update_route(const AppState& app, const SessionState& session, std::string_view route_id,
                                const js::value& patch) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    return common::update_org_doc(app, ROUTES, ctx->company_id, route_id, *p, kRouteNotFound);
}

Result<void> delete_route(const AppState& app, const SessionState& session, std::string_view route_id) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    // The guard refuses while an active allocation names the route; inactive ones do not hold it
    // back. A failed read of the allocations also fails the guard, so an unknown state is not
    // taken for an unused route.
    return common::delete_org_doc_guarded(app, ROUTES, org, route_id, kRouteNotFound, [&]() -> Result<void> {
        auto allocations = store_util::read_org_docs(app, ALLOCATIONS, org);
        if (!allocations) return fail(std::move(allocations.error()));
        if (std::ranges::any_of(*allocations, [&](const js::object& a) { return names_route(a, route_id) && is_active(a); }))
            return fail("Cannot delete a route with active student allocations");
        return {};
    });
}

// Counts routes with a vehicle number as vehicles and active allocations as students. With 3
// routes, 2 of them with a number, and 5 allocations, 1 of them inactive, it gives routes 3,
// vehicles 2, students 4 and allocations 5.
Result<js::object> get_transport_stats(const AppState& app, const SessionState& session) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    // A failed read counts as an empty list, here and for the allocations, so the caller gets
    // zeros for that collection instead of an error.
    auto routes = store_util::read_org_docs(app, ROUTES, ctx->company_id).value_or(std::vector<js::object>{});
    auto allocations = store_util::read_org_docs(app, ALLOCATIONS, ctx->company_id).value_or(std::vector<js::object>{});
    auto vehicles = std::ranges::count_if(routes, [](const js::object& r) { return !text_of(r, "vehicleNumber").empty(); });
    auto students = std::ranges::count_if(allocations, is_active);
    return js::object{{"routes", static_cast<int64_t>(routes.size())},
                      {"vehicles", static_cast<int64_t>(vehicles)},
                      {"students", static_cast<int64_t>(students)},
                      {"allocations", static_cast<int64_t>(allocations.size())}};
}

// ---- allocations -----------------------------------------------------------------------------

Result<std::vector<js::object>> get_transport_allocations(const AppState& app, const SessionState& session,
                                                          std::optional<std::string_view> route_id) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto allocations = store_util::read_org_docs(app, ALLOCATIONS, ctx->company_id);
    if (!allocations) return fail(std::move(allocations.error()));
    // No route id, or the word "all", keeps the whole list; inactive allocations are listed too.
    if (route_id && *route_id != "all")
        std::erase_if(*allocations, [&](const js::object& a) { return !names_route(a, *route_id); });
    common::sort_by_text_keys(*allocations, {"studentName"});
    return allocations;
}

// Checks the route, then the student's existing allocations and the free seats, then the student,
// and writes only when all pass. The first failing check decides the message.
Result<js::object> create_transport_allocation(const AppState& app, const SessionState& session,
                                               const js::value& input) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto& org = ctx->company_id;
    const auto* in = input.if_object();
    if (!in) return fail("Invalid allocation payload");
    auto route_id = required_id(*in, "routeId");
    if (!route_id) return fail("routeId is required");
    auto student_id = required_id(*in, "studentId");
    if (!student_id) return fail("studentId is required");

    js::object doc;
    {
        // Held from the checks to the write, so no other write takes the seat in between.
        auto txn = store_util::open_collection(app, ALLOCATIONS);
        auto routes = store_util::read_org_docs(app, ROUTES, org);
        if (!routes) return fail(std::move(routes.error()));
        auto at = admin::access::find_doc_index(*routes, *route_id);
        if (!at) return fail(std::string(kRouteNotFound));
        // Refers into `routes`, which must stay alive and unchanged until the name and capacity
        // have been read.
        const auto& route = (*routes)[*at];

        // Unreadable allocations count as none here; the write below answers their error.
        static const js::array kNone;
        // Counts active allocations on the wanted route only, while the same loop looks for the
        // student on every route of the organisation.
        int64_t seats_taken = 0;
        for (const auto& v : txn ? txn->docs() : kNone) {
            const auto* a = v.if_object();
            // The opened collection is not narrowed to one organisation, so foreign documents must
            // be skipped here, or they would use up seats. Inactive allocations are skipped too,
            // which lets a student be allocated again.
            if (!a || !admin::access::org_id_matches(*a, org) || !is_active(*a)) continue;
            if (opt_text_of(*a, "studentId") == *student_id) return fail("Student already allocated to a route");
            if (names_route(*a, *route_id)) ++seats_taken;
        }
        // The new allocation is not yet counted, hence `>=`: with capacity 2, one taken seat lets
        // it through and two refuse it. A route for which no capacity is read has no limit.
        if (auto capacity = common::int64_of(route, "capacity"); capacity && seats_taken >= *capacity)
            return fail("Route is at capacity");
        auto student = common::student_copy(app, org, *student_id);
        if (!student) return fail("Student not found");

        common::stamp_owner(doc, org);
        doc["routeId"] = *route_id;
        // The route's name and the student's name and number are copied in as they are now, so
        // lists can show and sort allocations without looking up either record.
        doc["routeName"] = text_of(route, "name");
        doc["studentId"] = *student_id;
        doc["studentName"] = common::full_name(*student);
        doc["studentNumber"] = student->student_number;
        doc["status"] = "active";
        doc["pickupStop"] = text_of(*in, "pickupStop");
        doc["recordedBy"] = ctx->user.id;
        common::stamp_created(doc);
        common::copy_unless_null(doc, *in, "notes");

        // The failed open is answered only here, so a bad route or student is reported ahead of
        // it. This test must stay before the first use of `txn` as a pointer.
        if (!txn) return fail(std::move(txn.error()));
        txn->push_back(doc);
        if (auto w = txn->commit(); !w) return fail(std::move(w.error()));
    }
    // Reached only after a successful commit and outside the block that holds the transaction, so
    // a refused or failed allocation is never queued for sync.
    syncing::hooks::maybe_enqueue_upsert(app.db_dir(), org, ALLOCATIONS, doc);
    return doc;
}

Result<js::object> update_transport_allocation(const AppState& app, const SessionState& session,
                                               std::string_view allocation_id, const js::value& patch) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    // Passes the own keys along with the patch, since the student is fixed when the allocation is
    // created.
    return common::update_org_doc(app, ALLOCATIONS, ctx->company_id, allocation_id, *p, kAllocationNotFound,
                                  kAllocationOwnKeys);
}

// Needs no guard, unlike deleting a route: seats are counted afresh from the stored allocations at
// each create, so there is no counter to correct.
Result<void> delete_transport_allocation(const AppState& app, const SessionState& session,
                                         std::string_view allocation_id) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, ALLOCATIONS, ctx->company_id, allocation_id, kAllocationNotFound);
}

}  // namespace school::transport
