/*
 * Serves the transport calls on two kinds of document kept per organisation: routes, and the
 * allocations that place students on them. Every call that takes a session first passes through
 * transport_access, and the company id of the context it yields scopes the reads and writes that
 * follow. Plain edits go to the shared document helpers. Creating an allocation and deleting a
 * route go to the shared allocations code instead, which kSeats and kRules adapt to transport.
 * Errors leave early as a failed Result, except in the statistics, where an unreadable collection
 * simply counts as empty.
 */
#include "transport/transport.hpp"

#include <algorithm>

#include "access/rights.hpp"
#include "db/ids.hpp"
#include "json/text.hpp"
#include "school/allocations.hpp"
#include "store_util/docs.hpp"

namespace school::transport {

namespace js = boost::json;
using common::opt_text_of;
using common::text_of;

namespace {

constexpr std::string_view kModule = "transport";
constexpr std::string_view kRouteNotFound = "Route not found";

// Adapts the shared allocations code to transport: which collections hold the allocations and the
// places, which key links them, and which test tells whether a seat is held. Filtering, creation
// and route deletion all pass this one value, so a change here reaches all three.
const allocations::Kind kSeats{ALLOCATIONS, ROUTES, "routeId", is_active};

Result<admin::access::OwnerContext> transport_access(const AppState& app, const SessionState& session) {
    return admin::access::session_org_for_module(app, session, kModule);
}

bool names_route(const js::object& allocation, std::string_view route_id) {
    return allocations::names_place(kSeats, allocation, route_id);
}

}  // namespace

// The match is exact, so {"status": "Active"} does not hold a seat, while {} does.
bool is_active(const json::doc::Object& allocation) {
    auto status = opt_text_of(allocation, "status");
    return !status || *status == "active";
}
// Wraps the Boost object and defers to the other overload, so the rule is written once for both
// document types.
bool is_active(const js::object& allocation) { return is_active(json::doc::Object::of(allocation)); }

// ---- routes ----------------------------------------------------------------------------------

Result<std::vector<js::object>> get_routes(const AppState& app, const SessionState& session) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    auto routes = store_util::read_org_docs(app, ROUTES, ctx->company_id);
    if (!routes) return fail(std::move(routes.error()));
    common::sort_by_text_keys(*routes, {"name"});
    return routes;
}

// Only `name` is required, and it is stored trimmed. The optional fields are copied as sent, with
// no type check here; for `capacity` this matters later, since only an integer limits allocations.
Result<js::object> create_route(const AppState& app, const SessionState& session, const js::value& input) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* in = input.if_object();
    if (!in) return fail("Invalid route payload");
    auto name = text::trim(text_of(*in, "name"));
    if (name.empty()) return fail("name is required");

    // The document is built from nothing rather than copied from the input, so a payload member
    // outside the list below, such as an id or an owner, is not stored.
    js::object doc;
    common::stamp_owner(doc, ctx->company_id);
    doc["name"] = name;
    doc["recordedBy"] = ctx->user.id;
    common::stamp_created(doc);
    for (std::string_view key : {"driverName", "vehicleNumber", "capacity", "fee", "stops", "departureTime", "notes"})
        common::copy_unless_null(doc, *in, key);
    return store_util::insert_org_doc(app, ROUTES, ctx->company_id, std::move(doc));
}

// The patch only has to be an object; looking up the route within the organisation and merging the
// fields is left to update_org_doc.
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
    return allocations::delete_place(app, kSeats, ctx->company_id, route_id, kRouteNotFound,
                                     "Cannot delete a route with active student allocations");
}

Result<js::object> get_transport_stats(const AppState& app, const SessionState& session) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    // A failed read becomes an empty list, so the page still gets its figures, with zeros for the
    // part that could not be read.
    auto routes = store_util::read_org_docs(app, ROUTES, ctx->company_id).value_or(std::vector<js::object>{});
    auto allocations = store_util::read_org_docs(app, ALLOCATIONS, ctx->company_id).value_or(std::vector<js::object>{});
    // Counts routes that carry a vehicle number, not distinct vehicles: numbers "A", "A" and "" on
    // three routes give 2. Likewise `students` counts active allocations without comparing student
    // ids.
    auto vehicles = std::ranges::count_if(routes, [](const auto& r) { return !text_of(r, "vehicleNumber").empty(); });
    auto students = std::ranges::count_if(allocations, [](const auto& a) { return is_active(a); });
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
    // Filtering keeps inactive allocations of the route too, since names_route looks at the link
    // and not at the status.
    if (route_id && *route_id != "all")
        std::erase_if(*allocations, [&](const auto& a) { return !names_route(a, *route_id); });
    common::sort_by_text_keys(*allocations, {"studentName"});
    return allocations;
}

Result<js::object> create_transport_allocation(const AppState& app, const SessionState& session,
                                               const js::value& input) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    // The lambdas capture nothing, which lets the table be a compile-time constant. They supply
    // the transport part of a creation: the refusal test, then the fields added from the route and
    // from the input. `routeName` is a copy of the route's name at that moment.
    static constexpr allocations::Rules kRules{
        kRouteNotFound,
        [](const js::object& route, const allocations::Taken& taken) -> Result<void> {
            if (taken.student) return fail("Student already allocated to a route");
            // With capacity 2, one taken seat passes and two are refused; capacity 0 refuses
            // everyone. A missing or non-integer capacity sets no limit. The student test comes
            // first, so a student already placed gets that message even when the route is full.
            if (auto capacity = common::int64_of(route, "capacity"); capacity && taken.place >= *capacity)
                return fail("Route is at capacity");
            return {};
        },
        [](js::object& doc, const js::object& route) { doc["routeName"] = text_of(route, "name"); },
        [](js::object& doc, const js::object& in) { doc["pickupStop"] = text_of(in, "pickupStop"); }};
    return allocations::create(app, kSeats, *ctx, input, kRules);
}

Result<js::object> update_transport_allocation(const AppState& app, const SessionState& session,
                                               std::string_view allocation_id, const js::value& patch) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    const auto* p = patch.if_object();
    if (!p) return fail("Invalid patch");
    // Unlike update_route, this also hands over allocations::kOwnKeys, the key list of the shared
    // allocations code.
    return common::update_org_doc(app, ALLOCATIONS, ctx->company_id, allocation_id, *p, allocations::kNotFound,
                                  allocations::kOwnKeys);
}

Result<void> delete_transport_allocation(const AppState& app, const SessionState& session,
                                         std::string_view allocation_id) {
    auto ctx = transport_access(app, session);
    if (!ctx) return fail(std::move(ctx.error()));
    return common::delete_org_doc(app, ALLOCATIONS, ctx->company_id, allocation_id, allocations::kNotFound);
}

}  // namespace school::transport
