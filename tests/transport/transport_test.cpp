// The transport page's commands: routes with their figures, and students allocated to them
// within a route's seats, one active allocation per student.
#include <regex>

#include "school/school_fixture.hpp"
#include "support/accounts.hpp"

namespace school_tests {
namespace {

// Exercises the transport commands on two linked collections: routes, and allocations that hold a
// route's id and a copy of its name. Students are seeded once per test, routes and allocations
// come from the commands or from put(), which replaces a collection. Creating an allocation reads
// both collections and the student, and deleting a route reads the allocations first, so the order
// of steps within a test matters. Later tests also cover the sync queue, an unreadable file and
// the module right.
constexpr std::string_view kRoutes = "school_transport_routes";
constexpr std::string_view kAllocations = "school_transport_allocations";

class Transport : public SchoolTest {
protected:
    // Each student covers one form of record: "s1" and "s2" are complete, "s3" has a padded first
    // name and a numeric number, "s4" belongs through companyId and has no text name, "s5" has no
    // number, and "theirs" belongs to another organisation.
    Transport() {
        put("school_students",
            array{object{{"_id", "s1"}, {"orgId", org_}, {"firstName", "Tendai"}, {"lastName", "Moyo"},
                         {"studentNumber", "ST241234A"}},
                  object{{"_id", "s2"}, {"orgId", org_}, {"firstName", "Rudo"}, {"lastName", "Dube"}, {"studentNumber", "ST245678B"}},
                  object{{"_id", "s3"}, {"orgId", org_}, {"firstName", " Farai "}, {"studentNumber", 42}},
                  object{{"_id", "s4"}, {"companyId", org_}, {"lastName", 7}},
                  object{{"_id", "s5"}, {"orgId", org_}, {"firstName", "Tariro"}, {"lastName", "Ncube"}},
                  object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"firstName", "Other"}, {"lastName", "School"}}});
    }

    value route(value input) { return data("transport_create_route_cmd", object{{"input", std::move(input)}}); }
    std::string route_id(object input) { return id_of(route(std::move(input))); }
    // The two ids are written after the extras, so they win over any routeId or studentId passed
    // in them.
    value allocate(std::string_view route, std::string_view student, object extra = {}) {
        extra["routeId"] = route;
        extra["studentId"] = student;
        return data("transport_create_allocation_cmd", object{{"input", std::move(extra)}});
    }
    // Takes the whole input, unlike allocate(), so that a test can leave out an id, give it a
    // wrong type or send something that is no object.
    std::string allocate_error(value input) { return error("transport_create_allocation_cmd", object{{"input", std::move(input)}}); }
    value update_allocation(std::string_view id, value patch) {
        return data("transport_update_allocation_cmd", object{{"allocationId", id}, {"input", std::move(patch)}});
    }
    // Null leaves the "filters" key out altogether, so the unfiltered call covers a command sent
    // without arguments.
    value allocations(value filters = nullptr) {
        object args;
        if (!filters.is_null()) args["filters"] = std::move(filters);
        return data("transport_get_allocations_cmd", args);
    }
    value stats() { return data("transport_get_stats_cmd"); }
    // Returns a copy because route_id() passes in a temporary document, and a view into it would
    // dangle.
    static std::string id_of(const value& doc) { return std::string(doc.at("_id").as_string()); }
};

// ---- routes ----------------------------------------------------------------------------------

TEST_F(Transport, CreateRouteStoresTheTrimmedNameThenTheSentOptionalKeys) {
    auto r = route(object{{"notes", "Gate B"},        {"stops", array{"Market", "Clinic"}}, {"capacity", "30"},
                          {"name", "  North loop \t"}, {"driverName", nullptr},           {"fee", 12.5},
                          {"vehicleNumber", "ABZ 1234"}, {"colour", "red"},               {"_id", "mine"},
                          {"orgId", kOtherOrg},         {"companyId", kOtherOrg},         {"createdAt", "then"},
                          {"recordedBy", "someone"},    {"departureTime", "07:30"}});
    // The six leading keys are fixed, then the optional ones follow in a set order, whatever order
    // they were sent in. The null driverName, the unknown "colour" and the sent companyId leave no
    // key.
    EXPECT_EQ(keys(r), (std::vector<std::string>{"_id", "orgId", "name", "recordedBy", "createdAt", "updatedAt",
                                                 "vehicleNumber", "capacity", "fee", "stops", "departureTime", "notes"}));
    // The id is generated as 24 lower-case hex digits, in place of the sent "mine".
    EXPECT_TRUE(std::regex_match(id_of(r), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(r.at("orgId"), value(org_));
    EXPECT_EQ(r.at("name"), "North loop");
    EXPECT_EQ(r.at("recordedBy"), value(owner_.id));
    EXPECT_NE(r.at("createdAt"), "then");
    EXPECT_EQ(r.at("capacity"), "30");  // stored as sent, unchecked
    EXPECT_EQ(r.at("stops"), (array{"Market", "Clinic"}));
    EXPECT_EQ(file(kRoutes), array{r});

    // Optional keys that were not sent are absent rather than stored as null.
    EXPECT_EQ(keys(route(object{{"name", "Bare"}})),
              (std::vector<std::string>{"_id", "orgId", "name", "recordedBy", "createdAt", "updatedAt"}));
}

TEST_F(Transport, CreateRouteRefusesWhatIsNoRoute) {
    // Input that is no object is refused before the name is looked at. The name must be text and
    // must not be empty once trimmed.
    const std::pair<value, std::string> cases[] = {
        {array{object{{"name", "A"}}}, "Invalid route payload"},
        {"North", "Invalid route payload"},
        {nullptr, "Invalid route payload"},
        {object{}, "name is required"},
        {object{{"name", "   "}}, "name is required"},
        {object{{"name", "\u00a0\u3000"}}, "name is required"},  // Unicode white space
        {object{{"name", 5}}, "name is required"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(error("transport_create_route_cmd", object{{"input", input}}), message) << json::to_string(input);
    EXPECT_EQ(file(kRoutes), array{});
    // 1e400 reads as infinity, as the shell parses the page's text.
    auto r = bridge::dispatch(app_, session_, "transport_create_route_cmd",
                              boost::json::parse(R"({"input":{"name":"A","fee":1e400}})"));
    // The value is beyond the range of a double, which ends near 1.8e308. Unlike the refusals
    // above, which arrive as answers with a message, this call does not resolve at all, and no
    // route is stored.
    EXPECT_FALSE(r.resolved);
    EXPECT_EQ(file(kRoutes), array{});
    // A missing "input" key is rejected, whereas an "input" of null gets the payload message.
    EXPECT_NE(rejected("transport_create_route_cmd", object{}), "");
}

TEST_F(Transport, UpdateRouteMergesThePatchAndKeepsIdentity) {
    auto r = route(object{{"name", "North"}, {"capacity", 30}});
    auto id = id_of(r);
    // The patch mixes fields that may change with the identity and creation keys, which must be
    // ignored.
    auto u = data("transport_update_route_cmd",
                  object{{"routeId", id},
                         {"input", object{{"name", ""}, {"stops", array{"Depot"}}, {"_id", "x"}, {"orgId", kOtherOrg},
                                          {"companyId", kOtherOrg}, {"createdAt", "then"}, {"recordedBy", "someone"},
                                          {"updatedAt", "then"}, {"capacity", nullptr}}}});
    // Patched keys keep their place and new ones go to the end, so "stops" follows "capacity". The
    // sent companyId is not added.
    EXPECT_EQ(keys(u), (std::vector<std::string>{"_id", "orgId", "name", "recordedBy", "createdAt", "updatedAt",
                                                 "capacity", "stops"}));
    EXPECT_EQ(u.at("_id"), value(id));
    EXPECT_EQ(u.at("orgId"), value(org_));
    EXPECT_EQ(u.at("name"), "");  // nothing is validated on an edit
    EXPECT_EQ(u.at("createdAt"), r.at("createdAt"));
    EXPECT_EQ(u.at("recordedBy"), value(owner_.id));
    EXPECT_NE(u.at("updatedAt"), "then");
    // On an edit null is stored and the key stays, while a create drops it.
    EXPECT_TRUE(u.at("capacity").is_null());
    EXPECT_EQ(file(kRoutes), array{u});

    put(kRoutes, array{object{{"_id", "r9"}, {"orgId", kOtherOrg}, {"name", "Theirs"}}});
    EXPECT_EQ(error("transport_update_route_cmd", object{{"routeId", "r9"}, {"input", object{{"name", "Mine"}}}}),
              "Route not found");
    // "r9" is out of reach, yet the message is about the patch: its shape is checked before the
    // route is looked up.
    EXPECT_EQ(error("transport_update_route_cmd", object{{"routeId", "r9"}, {"input", array{}}}), "Invalid patch");
    EXPECT_EQ(file(kRoutes), (array{object{{"_id", "r9"}, {"orgId", kOtherOrg}, {"name", "Theirs"}}}));
}

TEST_F(Transport, RoutesListByNameInByteOrder) {
    // A missing name sorts as empty, so "r3" leads. "Nort" precedes "North" as its prefix, "r2"
    // and "r5" are equal and keep their stored order, and "north" comes last because upper-case
    // letters have lower byte values.
    put(kRoutes, array{object{{"_id", "r1"}, {"orgId", org_}, {"name", "north"}},
                       object{{"_id", "r2"}, {"orgId", org_}, {"name", "North"}},
                       object{{"_id", "r3"}, {"orgId", org_}},
                       object{{"_id", "r4"}, {"orgId", kOtherOrg}, {"name", "A"}},
                       object{{"_id", "r5"}, {"companyId", org_}, {"name", "North"}},
                       object{{"_id", "r6"}, {"orgId", org_}, {"name", "Nort"}}});
    EXPECT_EQ(field(data("transport_get_routes_cmd"), "_id"), (std::vector<std::string>{"r3", "r6", "r2", "r5", "r1"}));
}

TEST_F(Transport, ADeleteIsRefusedWhileAnActiveAllocationNamesTheRoute) {
    // One status for the allocation of the route, and whether it must block the delete.
    struct Case {
        value status;  // null: no status key
        bool refused;
    };
    // An allocation is active when its status is "active", missing, or not text, so 5 and an array
    // block the delete. Other text does not, not even "Active" or the empty string.
    const Case cases[] = {
        {"inactive", false}, {"Active", false}, {"", false}, {nullptr, true}, {"active", true}, {5, true}, {array{}, true},
    };
    for (const auto& c : cases) {
        object allocation{{"_id", "a1"}, {"orgId", org_}, {"routeId", "r1"}};
        if (!c.status.is_null()) allocation["status"] = c.status;
        // "a2" has no status and so would count as active, but its route id is wrapped in "$oid"
        // and is not matched with the plain "r1". The cases that succeed depend on this.
        put(kAllocations, array{allocation, object{{"_id", "a2"}, {"orgId", org_}, {"routeId", object{{"$oid", "r1"}}}}});
        // Put back in each round, because a successful delete removes it.
        put(kRoutes, array{object{{"_id", "r1"}, {"orgId", org_}, {"name", "North"}}});
        auto answer = ok("transport_delete_route_cmd", object{{"routeId", "r1"}});
        if (c.refused) {
            EXPECT_EQ(answer.at("error"), "Cannot delete a route with active student allocations") << json::to_string(c.status);
            // The refused delete must leave the route in place.
            EXPECT_EQ(file(kRoutes).size(), 1u);
        } else {
            EXPECT_EQ(json::to_string(answer), R"({"success":true,"data":null})") << json::to_string(c.status);
            EXPECT_EQ(file(kRoutes), array{});
            EXPECT_EQ(file(kAllocations).size(), 2u);  // allocations keep the deleted route's id
        }
    }
}

TEST_F(Transport, DeleteLooksAtTheAllocationsBeforeTheRoute) {
    // No route "ghost" exists, only an allocation that names it. The answer below is therefore
    // about the allocation, which proves that this check comes first.
    put(kAllocations, array{object{{"_id", "a1"}, {"orgId", org_}, {"routeId", "ghost"}}});
    put(kRoutes, array{object{{"_id", "r9"}, {"orgId", kOtherOrg}, {"name", "Theirs"}}});
    EXPECT_EQ(error("transport_delete_route_cmd", object{{"routeId", "ghost"}}),
              "Cannot delete a route with active student allocations");
    // No allocation names "r9" or "none", so the route lookup decides, and another organisation's
    // route looks like a missing one.
    EXPECT_EQ(error("transport_delete_route_cmd", object{{"routeId", "r9"}}), "Route not found");
    EXPECT_EQ(error("transport_delete_route_cmd", object{{"routeId", "none"}}), "Route not found");
    EXPECT_EQ(file(kRoutes).size(), 1u);

    // Turned on before the route is created, so the queue holds the create at index 0 and the
    // delete at index 1.
    enable_sync();
    auto id = route_id(object{{"name", "South"}});
    data("transport_delete_route_cmd", object{{"routeId", id}});
    auto q = queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].at("operation"), "delete");
    EXPECT_EQ(q[1].at("collection"), value(kRoutes));
}

TEST_F(Transport, StatsCountRoutesVehiclesAndSeats) {
    // Comparing the serialized text also fixes the order of the figures, which object equality
    // would ignore.
    EXPECT_EQ(json::to_string(stats()), R"({"routes":0,"vehicles":0,"students":0,"allocations":0})");
    // Six of the seven routes belong to the organisation. The vehicle figure of 3 comes from two
    // routes with "ABZ 1", one with a single space, and three whose number is missing, empty or
    // not text.
    put(kRoutes, array{object{{"_id", "r1"}, {"orgId", org_}, {"vehicleNumber", "ABZ 1"}},
                       object{{"_id", "r2"}, {"orgId", org_}, {"vehicleNumber", "ABZ 1"}},
                       object{{"_id", "r3"}, {"orgId", org_}},
                       object{{"_id", "r4"}, {"orgId", org_}, {"vehicleNumber", " "}},
                       object{{"_id", "r5"}, {"orgId", org_}, {"vehicleNumber", ""}},
                       object{{"_id", "r6"}, {"orgId", org_}, {"vehicleNumber", 7}},
                       object{{"_id", "r7"}, {"orgId", kOtherOrg}, {"vehicleNumber", "X"}}});
    // "a1" has no status and counts as active, so with "a3" there are 2 students. The allocations
    // figure also includes the inactive "a2", giving 3; "a4" belongs elsewhere.
    put(kAllocations, array{object{{"_id", "a1"}, {"orgId", org_}},
                            object{{"_id", "a2"}, {"orgId", org_}, {"status", "inactive"}},
                            object{{"_id", "a3"}, {"orgId", org_}, {"status", "active"}},
                            object{{"_id", "a4"}, {"orgId", kOtherOrg}}});
    EXPECT_EQ(json::to_string(stats()), R"({"routes":6,"vehicles":3,"students":2,"allocations":3})");
}

// ---- allocations -----------------------------------------------------------------------------

TEST_F(Transport, AllocationChecksRunInOrder) {
    auto free_route = route_id(object{{"name", "Free"}});
    auto full_route = route_id(object{{"name", "Full"}, {"capacity", 1}});
    // Takes the only seat, which makes the route full and "s1" already allocated for the cases
    // below.
    allocate(full_route, "s1");
    // put() replaces the collection, so the two routes are read back and the other organisation's
    // route is appended to them.
    put(kRoutes, [&] {
        auto routes = file(kRoutes);
        routes.push_back(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"name", "Theirs"}});
        return routes;
    }());
    // The order of checks is payload, routeId, studentId, route, existing allocation, seats,
    // student. Cases with two faults prove it: "s1" on the full route is reported as already
    // allocated, and "ghost" on the full route as over capacity. A routeId of spaces is not
    // trimmed, so it passes the empty test and fails at the lookup.
    const std::pair<value, std::string> cases[] = {
        {array{}, "Invalid allocation payload"},
        {object{}, "routeId is required"},
        {object{{"routeId", ""}, {"studentId", "s2"}}, "routeId is required"},
        {object{{"routeId", 5}, {"studentId", "s2"}}, "routeId is required"},
        {object{{"routeId", "nope"}}, "studentId is required"},  // before the route is looked up
        {object{{"routeId", free_route}, {"studentId", ""}}, "studentId is required"},
        {object{{"routeId", "   "}, {"studentId", "s2"}}, "Route not found"},
        {object{{"routeId", "nope"}, {"studentId", "ghost"}}, "Route not found"},
        {object{{"routeId", "theirs"}, {"studentId", "s2"}}, "Route not found"},
        {object{{"routeId", full_route}, {"studentId", "s1"}}, "Student already allocated to a route"},
        {object{{"routeId", free_route}, {"studentId", "s1"}}, "Student already allocated to a route"},
        {object{{"routeId", full_route}, {"studentId", "ghost"}}, "Route is at capacity"},
        {object{{"routeId", free_route}, {"studentId", "ghost"}}, "Student not found"},
        {object{{"routeId", free_route}, {"studentId", "theirs"}}, "Student not found"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(allocate_error(input), message) << json::to_string(input);
    // Only the allocation made during the setup is stored.
    EXPECT_EQ(file(kAllocations).size(), 1u);
}

TEST_F(Transport, OnlyAnIntegerCapacityLimitsTheSeats) {
    // A capacity and the number of the four students who should get a seat under it.
    struct Case {
        value capacity;  // null: no capacity key
        int accepted;    // of four students
    };
    // An integer is a limit even at 0 or below, so 0 and -1 admit nobody. Parsing "2.0" yields a
    // double, which sets no limit, and neither do text, a boolean or a missing key, so all four
    // students fit.
    const Case cases[] = {
        {2, 2}, {0, 0}, {-1, 0}, {2.5, 4}, {boost::json::parse("2.0"), 4}, {"2", 4}, {nullptr, 4}, {true, 4},
    };
    for (const auto& c : cases) {
        // The same students are used in each round; without clearing, they would be refused as
        // already allocated instead of being counted against the seats.
        put(kAllocations, array{});
        object input{{"name", "R"}};
        if (!c.capacity.is_null()) input["capacity"] = c.capacity;
        auto id = route_id(input);
        int accepted = 0;
        for (auto student : {"s1", "s2", "s3", "s5"}) {
            auto answer = ok("transport_create_allocation_cmd",
                             object{{"input", object{{"routeId", id}, {"studentId", student}}}});
            // Each refusal must name the capacity, so that no other failing check can lower the
            // count unnoticed.
            if (answer.at("success") == true) ++accepted;
            else EXPECT_EQ(answer.at("error"), "Route is at capacity");
        }
        EXPECT_EQ(accepted, c.accepted) << json::to_string(c.capacity);
    }
}

TEST_F(Transport, SeatsAreHeldByActiveAllocationsOnly) {
    auto id = route_id(object{{"name", "R"}, {"capacity", 2}});
    // Of these four only "a1" holds a seat, since a missing status counts as active. "Active" with
    // a capital does not, "a3" belongs to another organisation and "a4" is inactive, which leaves
    // one of the two seats free.
    put(kAllocations, array{object{{"_id", "a1"}, {"orgId", org_}, {"routeId", id}, {"studentId", "x1"}},  // no status
                            object{{"_id", "a2"}, {"orgId", org_}, {"routeId", id}, {"studentId", "x2"}, {"status", "Active"}},
                            object{{"_id", "a3"}, {"orgId", kOtherOrg}, {"routeId", id}, {"studentId", "x3"}},
                            object{{"_id", "a4"}, {"orgId", org_}, {"routeId", id}, {"studentId", "s1"}, {"status", "inactive"}}});
    auto first = allocate(id, "s1");  // its only allocation is inactive
    // "a1" and the new allocation of "s1" now fill both seats.
    EXPECT_EQ(allocate_error(object{{"routeId", id}, {"studentId", "s2"}}), "Route is at capacity");
    // Setting the allocation inactive frees its seat at once, with no delete needed. "s2" takes
    // it, and the route is full again for "s3".
    update_allocation(id_of(first), object{{"status", "inactive"}});
    allocate(id, "s2");
    EXPECT_EQ(allocate_error(object{{"routeId", id}, {"studentId", "s3"}}), "Route is at capacity");
}

TEST_F(Transport, AnAllocationCopiesTheRouteAndTheStudent) {
    // The first route has its id wrapped in "$oid" and is found by the plain text. The second has
    // a numeric name, used further down.
    put(kRoutes, array{object{{"_id", object{{"$oid", "65a1b2c3d4e5f60718290aaa"}}}, {"orgId", org_}, {"name", "North"}},
                       object{{"_id", "r2"}, {"orgId", org_}, {"name", 5}}});
    // Only the pickup stop and the notes are taken from these extras. The names, the status and
    // the identity keys are set by the command, so an allocation cannot be created as inactive.
    auto a = allocate("65a1b2c3d4e5f60718290aaa", "s1",
                      object{{"status", "inactive"}, {"routeName", "Mine"}, {"pickupStop", "Market"},
                             {"notes", object{{"seat", 3}}}, {"_id", "x"}, {"orgId", kOtherOrg},
                             {"studentName", "Someone"}, {"createdAt", "then"}});
    // "pickupStop" belongs to the fixed part, before "recordedBy", while the optional "notes"
    // comes last.
    EXPECT_EQ(keys(a), (std::vector<std::string>{"_id", "orgId", "routeId", "routeName", "studentId", "studentName",
                                                 "studentNumber", "status", "pickupStop", "recordedBy", "createdAt",
                                                 "updatedAt", "notes"}));
    EXPECT_TRUE(std::regex_match(id_of(a), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(a.at("orgId"), value(org_));
    EXPECT_EQ(a.at("routeName"), "North");
    EXPECT_EQ(a.at("studentName"), "Tendai Moyo");
    EXPECT_EQ(a.at("studentNumber"), "ST241234A");
    EXPECT_EQ(a.at("status"), "active");
    EXPECT_EQ(a.at("pickupStop"), "Market");
    EXPECT_EQ(a.at("recordedBy"), value(owner_.id));
    // The notes may be any JSON value; this object is stored as it is.
    EXPECT_EQ(a.at("notes"), (object{{"seat", 3}}));
    EXPECT_EQ(file(kAllocations), array{a});

    // A student and stop as sent, then the three texts expected in the stored copy.
    struct Case {
        std::string student;
        value pickup;  // null: not sent
        std::string name, number, stop;
    };
    const Case cases[] = {
        {"s3", 7, "Farai", "", ""},  // a first name alone, trimmed; a numeric number reads as ""
        {"s4", nullptr, "", "", ""},  // no text names (matched by companyId)
        {"s5", " Clinic ", "Tariro Ncube", "", " Clinic "},
    };
    // These students have no allocation yet, and the route has no capacity, so each row gets as
    // far as the copying.
    for (const auto& c : cases) {
        object extra{{"notes", nullptr}};
        if (!c.pickup.is_null()) extra["pickupStop"] = c.pickup;
        auto b = allocate("r2", c.student, extra);
        // The route's name is 5, and a name that is not text is copied as empty.
        EXPECT_EQ(b.at("routeName"), "");
        EXPECT_EQ(b.at("studentName"), value(c.name)) << c.student;
        EXPECT_EQ(b.at("studentNumber"), value(c.number)) << c.student;
        // The stop is always stored: a missing or numeric one becomes empty, and text keeps its
        // spaces, unlike the student's name, which is trimmed. Null notes, in contrast, leave no
        // key.
        EXPECT_EQ(b.at("pickupStop"), value(c.stop)) << c.student;
        EXPECT_FALSE(b.as_object().contains("notes"));
    }
}

TEST_F(Transport, AnUpdateStoresThePatchUnchecked) {
    auto full = route_id(object{{"name", "Full"}, {"capacity", 1}});
    auto other = route_id(object{{"name", "Other"}});
    // Fills the only seat of the route that the later patch moves to.
    allocate(full, "s1");
    auto a = allocate(other, "s2");
    auto id = id_of(a);
    // The student is released so that a second allocation can be created, leaving one inactive and
    // one active.
    update_allocation(id, object{{"status", "inactive"}});
    allocate(other, "s2");  // the student is free again
    // Reactivates the first allocation on the full route. Afterwards "s2" has two active
    // allocations and the route two for its single seat, which a create would have refused.
    auto u = update_allocation(id, object{{"routeId", full}, {"studentId", "s9"}, {"status", "active"}, {"pickupStop", 4},
                                          {"recordedBy", "someone"}, {"extra", true}});
    EXPECT_EQ(u.at("routeId"), value(full));
    EXPECT_EQ(u.at("routeName"), "Other");  // a new route id changes no copied name
    // The student of an allocation is fixed when it is created, so the patched "s9" is ignored.
    EXPECT_EQ(u.at("studentId"), "s2");
    EXPECT_EQ(u.at("status"), "active");  // neither the seat nor the one-per-student rule is applied
    EXPECT_EQ(u.at("pickupStop"), 4);
    EXPECT_EQ(u.at("recordedBy"), value(owner_.id));
    EXPECT_EQ(keys(u).back(), "extra");

    put(kAllocations, array{object{{"_id", "t1"}, {"orgId", kOtherOrg}, {"status", "active"}}});
    EXPECT_EQ(error("transport_update_allocation_cmd", object{{"allocationId", "t1"}, {"input", object{{"status", "x"}}}}),
              "Allocation not found");
    // The patch is checked before the allocation is looked up: "t1" is out of reach, yet the
    // message is about the patch.
    EXPECT_EQ(error("transport_update_allocation_cmd", object{{"allocationId", "t1"}, {"input", "inactive"}}),
              "Invalid patch");
    EXPECT_EQ(error("transport_delete_allocation_cmd", object{{"allocationId", "t1"}}), "Allocation not found");
    // The other organisation's allocation is unchanged after the failed update and delete.
    EXPECT_EQ(file(kAllocations), (array{object{{"_id", "t1"}, {"orgId", kOtherOrg}, {"status", "active"}}}));
}

TEST_F(Transport, AllocationsListByRouteAndStudentName) {
    // "a3" has the literal route id "all", and "a6" wraps its route id in "$oid". "a4" has no
    // student name, and "a7" belongs to another organisation.
    put(kAllocations, array{object{{"_id", "a1"}, {"orgId", org_}, {"routeId", "r1"}, {"studentName", "amy"}},
                            object{{"_id", "a2"}, {"orgId", org_}, {"routeId", "r1"}, {"studentName", "Zoe"}, {"status", "inactive"}},
                            object{{"_id", "a3"}, {"orgId", org_}, {"routeId", "all"}, {"studentName", "Bea"}},
                            object{{"_id", "a4"}, {"orgId", org_}, {"routeId", "r2"}},
                            object{{"_id", "a5"}, {"orgId", org_}, {"routeId", "All"}, {"studentName", "Bea"}},
                            object{{"_id", "a6"}, {"orgId", org_}, {"routeId", object{{"$oid", "r1"}}}, {"studentName", "Cy"}},
                            object{{"_id", "a7"}, {"orgId", kOtherOrg}, {"routeId", "r1"}, {"studentName", "Al"}}});
    // Sorted by student name in byte order, not by route: the missing name first, then "Bea" twice
    // in stored order, "Cy", "Zoe", and the lower-case "amy" last.
    const std::vector<std::string> every{"a4", "a3", "a5", "a6", "a2", "a1"};
    EXPECT_EQ(field(allocations(), "_id"), every);
    // "all" lifts the filter even though one allocation has that very route id. "All" is an
    // ordinary id and finds only "a5".
    EXPECT_EQ(field(allocations(object{{"routeId", "all"}}), "_id"), every);
    EXPECT_EQ(field(allocations(object{{"routeId", nullptr}, {"other", 1}}), "_id"), every);
    EXPECT_EQ(field(allocations(object{{"routeId", "All"}}), "_id"), (std::vector<std::string>{"a5"}));
    // Inactive allocations are listed too, so "a2" appears. The wrapped id of "a6" does not match
    // the plain "r1".
    EXPECT_EQ(field(allocations(object{{"routeId", "r1"}}), "_id"), (std::vector<std::string>{"a2", "a1"}));
    // The array form has a single position here, the route id.
    EXPECT_EQ(field(allocations(array{"r2"}), "_id"), (std::vector<std::string>{"a4"}));
    EXPECT_NE(rejected("transport_get_allocations_cmd", object{{"filters", object{{"routeId", 5}}}}), "");
}

TEST_F(Transport, DeletingAnAllocationRemovesOnlyIt) {
    // Turned on first, so the queue gets one entry for the route, two for the allocations and one
    // for the delete, which is therefore at index 3.
    enable_sync();
    auto id = route_id(object{{"name", "R"}});
    auto a = allocate(id, "s1");
    allocate(id, "s2");
    data("transport_delete_allocation_cmd", object{{"allocationId", id_of(a)}});
    // The other student's allocation on the same route is untouched.
    EXPECT_EQ(field(file(kAllocations), "studentId"), (std::vector<std::string>{"s2"}));
    auto q = queued();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[3].at("operation"), "delete");
    EXPECT_EQ(q[3].at("collection"), value(kAllocations));
    EXPECT_EQ(error("transport_delete_allocation_cmd", object{{"allocationId", id_of(a)}}), "Allocation not found");
}

TEST_F(Transport, AnUnreadableAllocationFileFailsClosed) {
    auto id = route_id(object{{"name", "R"}, {"vehicleNumber", "ABZ 1"}});
    // Overwrites the collection with text the store cannot open, while the routes file stays
    // readable.
    testing_support::write_file(file_of(kAllocations), "not a sealed collection");
    // Reading it directly gives the store's own error, so the checks below can compare with that
    // text instead of spelling it out.
    auto unreadable = db::store::read_collection(app_.db_dir(), db::store::DB_NAME, kAllocations);
    // The test must stop here if the read succeeds, because the checks below take the error from
    // this result.
    ASSERT_FALSE(unreadable);

    // The delete cannot tell whether a student still rides the route, so it deletes nothing.
    EXPECT_EQ(error("transport_delete_route_cmd", object{{"routeId", id}}), unreadable.error());
    EXPECT_EQ(file(kRoutes).size(), 1u);
    // A create's checks count no allocations; its write then answers the store's error.
    EXPECT_EQ(allocate_error(object{{"routeId", id}, {"studentId", "ghost"}}), "Student not found");
    EXPECT_EQ(allocate_error(object{{"routeId", id}, {"studentId", "s1"}}), unreadable.error());
    EXPECT_EQ(error("transport_get_allocations_cmd"), unreadable.error());
    // The figures do not fail: the route and its vehicle are still counted, and the unreadable
    // allocations count as none.
    EXPECT_EQ(json::to_string(stats()), R"({"routes":1,"vehicles":1,"students":0,"allocations":0})");
    // The failed create must not have replaced the file, since a fresh collection written over it
    // would lose its content.
    EXPECT_EQ(testing_support::read_file(file_of(kAllocations)), "not a sealed collection");
}

TEST_F(Transport, TheModuleRightIsChecked) {
    // The calls after each registration run as the new member, so this one has the transport right
    // and the next has only "hostel".
    testing_support::register_member(app_, session_, owner_, "driver@school.test", {"transport"});
    EXPECT_TRUE(route(object{{"name", "R"}}).is_object());
    testing_support::register_member(app_, session_, owner_, "warden@school.test", {"hostel"});
    // The inputs are empty and the ids unknown, which would give other messages if they were
    // examined. The same refusal from all nine commands shows that the right is checked before the
    // input or the stored data.
    for (const auto& [name, args] : std::vector<std::pair<std::string_view, object>>{
             {"transport_get_routes_cmd", {}},
             {"transport_create_route_cmd", {{"input", object{}}}},
             {"transport_update_route_cmd", {{"routeId", "x"}, {"input", object{}}}},
             {"transport_delete_route_cmd", {{"routeId", "x"}}},
             {"transport_get_stats_cmd", {}},
             {"transport_get_allocations_cmd", {}},
             {"transport_create_allocation_cmd", {{"input", object{}}}},
             {"transport_update_allocation_cmd", {{"allocationId", "x"}, {"input", object{}}}},
             {"transport_delete_allocation_cmd", {{"allocationId", "x"}}},
         })
        EXPECT_EQ(error(name, args), "Access denied: you are not assigned the transport module") << name;
}

}  // namespace
}  // namespace school_tests
