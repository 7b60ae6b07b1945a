// The owner's decisions: approving and rejecting join requests, members' modules, and
// the organisation's accounts on this device.
#include <regex>

#include "admin/membership.hpp"
#include "support/members_fixture.hpp"

namespace {

using namespace members_test;

// Drives the owner's commands on a device that holds two organisations and one waiting account,
// then compares the answers with what was stored. SetUp leaves the owner of the second
// organisation signed in, and a test that signs in anyone else has to return with as(owner_)
// before the next owner command. Tests plant raw documents with put and add_request, run a command
// through answer (the resolved envelope as text) or rejected (the error text), and read the result
// back with stored, request, member_doc and account. The last test calls admin::service directly,
// with organisation ids of its own and no use of the session.
class Decisions : public Members {
protected:
    // The registration order fixes the order of the stored accounts, which the local user list is
    // compared with later. join leaves the joiner signed in, so the owner has to be signed in
    // again as the last step.
    void SetUp() override {
        other_ = testing_support::register_owner(app_, session_, "other@x", "Other");
        owner_ = testing_support::register_owner(app_, session_, "owner@x", "Hill");
        joiner_ = join(owner_, "ann@x");
        as(owner_);
    }
    // Adds a request of the owner's organisation (or `org`) with the given extra keys; its id.
    std::string add_request(js::object extra, std::string org = {}) {
        auto all = stored("join_requests");
        // The id is the number of requests already stored. SetUp's join filed one, so the first
        // call in a test gives "req1". Ids stay unique only while the list grows: removing a
        // request between two calls could hand out the same id twice.
        std::string id = "req" + std::to_string(all.size());
        js::object r{{"_id", id}, {"orgId", org.empty() ? owner_.companyId : org}};
        // Extra keys are assigned after the defaults, so an "_id" or "orgId" in `extra` would
        // override them, and the returned id would then no longer match the document.
        for (auto& kv : extra) r[kv.key()] = kv.value();
        all.push_back(std::move(r));
        put("join_requests", std::move(all));
        return id;
    }
    // Returns a copy of the first document with the id. When there is none, the failure is
    // recorded and an empty object comes back, so a caller's following at() throws instead of
    // reading a wrong document.
    js::object request(std::string_view id) {
        for (const auto& r : stored("join_requests"))
            if (r.at("_id") == js::value(id)) return r.as_object();
        ADD_FAILURE() << "no request " << id;
        return {};
    }
    js::object member_doc(std::string_view user_id) {
        // Looks at `id` alone and steps over documents that lack it, because a member document may
        // carry only a clerkId.
        for (const auto& d : stored("users"))
            if (d.is_object() && d.as_object().contains("id") && d.at("id") == js::value(user_id)) return d.as_object();
        ADD_FAILURE() << "no member document " << user_id;
        return {};
    }
    testing_support::TestAccount other_, owner_;
    std::string joiner_;
};

// Runs eight commands under three sessions, 24 rejections in all, and expects the session to
// decide the error whatever the command is.
TEST_F(Decisions, OwnerOnlyCommands) {
    // The arguments have the right shape but name a request and a user that do not exist. Getting
    // the session's error, not a "not found", shows that the session is checked before the target
    // is looked up.
    const std::pair<const char*, js::object> commands[] = {
        {"join_requests_approve_cmd", {{"requestId", "r"}}},
        {"join_requests_reject_cmd", {{"requestId", "r"}}},
        {"admin_approve_join_request_cmd", {{"requestId", "r"}}},
        {"admin_reject_join_request_cmd", {{"requestId", "r"}}},
        {"admin_update_user_modules_cmd", {{"input", js::object{{"userId", "u"}, {"allowedModules", js::array{}}}}}},
        {"users_update_allowed_modules_cmd", {{"input", js::object{{"userId", "u"}, {"allowedModules", js::array{}}}}}},
        {"admin_list_local_users_cmd", {}},
        {"admin_delete_local_user_cmd", {{"userId", "u"}}},
    };
    testing_support::register_member(app_, session_, owner_, "member@x");
    struct Session {
        const char* email;
        const char* password;
        const char* error;
    };
    // Three ways of not being an owner: a member of the organisation, an account still waiting
    // without a company, and nobody signed in. The null email stands for signing out.
    const Session sessions[] = {
        {"member@x", "member-password", "Only the organisation owner can perform this action"},
        {"ann@x", "pw-secret", "No company linked to this account"},
        {nullptr, nullptr, "Not signed in"},
    };
    // Taken after register_member, so that whatever the registration stores belongs to the
    // baseline and only the commands could make a difference.
    const auto before = stored("join_requests");
    for (const auto& [who, password, error] : sessions) {
        if (who) testing_support::sign_in(app_, session_, who, password);
        else ok("auth_logout");
        for (const auto& [command, args] : commands) EXPECT_EQ(rejected(command, args), error) << command << " " << error;
    }
    EXPECT_EQ(stored("join_requests"), before);
}

TEST_F(Decisions, RequestRefusals) {
    // Five requests that each fail for one reason: already approved, filed with another
    // organisation, a userId that is no string, and two users who own an organisation.
    const std::string approved = add_request({{"userId", joiner_}, {"status", "approved"}});
    const std::string foreign = add_request({{"userId", joiner_}, {"status", "pending"}}, other_.companyId);
    const std::string no_user = add_request({{"userId", 5}, {"status", "pending"}});
    const std::string from_owner = add_request({{"userId", other_.id}, {"status", "pending"}});
    const std::string from_org_owner = add_request({{"userId", "owner-elsewhere"}, {"status", "pending"}});
    auto orgs = stored("orgs");
    // This owner has no account on the device, so the organisation's document alone gives the
    // ownership away. The other owner in the table, other_, does have an account here.
    orgs.push_back(js::object{{"_id", "third"}, {"name", "Third"}, {"ownerId", "owner-elsewhere"}});
    put("orgs", std::move(orgs));
    struct Case {
        std::string id;
        const char* approve;  // rejection text, or the envelope when it starts with "{"
        const char* reject;
    };
    // A null `reject` keeps the rejection out of the loop. For the approved request it would
    // succeed, as the end of the test shows, and would spoil the comparison with `before`.
    const Case cases[] = {
        {"nosuchrequest", "Request not found", "Request not found"},
        {foreign, "Unauthorized", "Unauthorized"},
        {approved, R"({"success":false,"error":"Request is not pending"})", nullptr},
        {no_user, "Invalid join request", nullptr},
        // An owner is never taken into another organisation.
        {from_owner, "Unauthorized", nullptr},
        {from_org_owner, "Unauthorized", nullptr},
    };
    const auto before = stored("join_requests");
    const auto users_before = stored("users");
    for (const auto& c : cases) {
        for (const char* command : {"join_requests_approve_cmd", "admin_approve_join_request_cmd"}) {
            const js::object args{{"requestId", c.id}};
            // The two outcomes arrive differently: a request that is not pending resolves with
            // success false, while the other refusals reject the call. The first character of the
            // expected text picks the matching check.
            if (c.approve[0] == '{') EXPECT_EQ(answer(command, args), c.approve) << c.id;
            else EXPECT_EQ(rejected(command, args), c.approve) << c.id;
        }
        if (c.reject) {
            for (const char* command : {"join_requests_reject_cmd", "admin_reject_join_request_cmd"})
                EXPECT_EQ(rejected(command, js::object{{"requestId", c.id}}), c.reject) << c.id;
        }
    }
    EXPECT_EQ(stored("join_requests"), before);
    EXPECT_EQ(stored("users"), users_before);
    // Refusing the approval must also leave the owner's account with its own organisation, which
    // the two collections compared above do not show.
    EXPECT_EQ(account(other_.id).companyId, other_.companyId);
    // Rejection takes any status, an approved one included.
    EXPECT_EQ(answer("admin_reject_join_request_cmd", js::object{{"requestId", approved}}),
              R"({"success":true,"data":null})");
    EXPECT_EQ(request(approved).at("status"), "rejected");
}

TEST_F(Decisions, ApprovalWritesMemberAccountThenRequest) {
    // An older document of the member is replaced whole.
    auto users = stored("users");
    // Plants a key that approval does not write. If the old document were merged instead of
    // replaced, "_id" would turn up in the exact JSON compared below.
    for (auto& d : users) {
        if (d.at("id") == js::value(joiner_)) d.as_object()["_id"] = "old";
    }
    put("users", std::move(users));
    const std::string id = request_of(joiner_);
    EXPECT_EQ(answer("admin_approve_join_request_cmd", js::object{{"requestId", id}}), R"({"success":true,"data":null})");

    const auto r = request(id);
    std::vector<std::string> keys;
    for (const auto& kv : r) keys.emplace_back(kv.key());
    // The order matters as well: the request keeps its keys in place and the two review keys are
    // appended at the end.
    EXPECT_EQ(keys, (std::vector<std::string>{"_id", "companyId", "userId", "userEmail", "userName", "companyName",
                                              "ownerId", "status", "requestedAt", "createdAt", "reviewedAt",
                                              "reviewedBy"}));
    EXPECT_EQ(r.at("status"), "approved");
    // The time is in whole seconds, so the milliseconds are expected to be 000 every time.
    EXPECT_TRUE(std::regex_match(std::string(r.at("reviewedAt").as_string()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));
    EXPECT_EQ(r.at("reviewedBy"), js::value(owner_.id));

    const std::string org = owner_.companyId;
    // Comparing serialised text checks key order and the absence of further keys. The organisation
    // was registered as "Hill", so "Test School" shows that the name is not taken from the
    // organisation's own document.
    EXPECT_EQ(json::to_string(member_doc(joiner_)),
              R"({"id":")" + joiner_ + R"(","clerkId":")" + joiner_ + R"(","email":"ann@x","orgId":")" + org +
                  R"(","role":"user","metadata":{"companyId":")" + org +
                  R"(","companyName":"Test School"},"publicMetadata":{"companyId":")" + org +
                  R"(","companyName":"Test School"}})");
    // The account has to be linked too, since the member document alone does not change it. Its
    // metadata takes the role "user" and starts with the dashboard as the only module.
    const auto a = account(joiner_);
    EXPECT_EQ(a.companyId, org);
    EXPECT_EQ(json::to_string(*a.metadata), R"({"role":"user","onCompleteSetup":true,"companyId":")" + org +
                                                R"(","companyName":"Test School","allowedModules":["dashboard"]})");
    EXPECT_EQ(a.email, "ann@x");
}

// The presence of orgName decides, not its type: with orgName 5 and companyName "South" the result
// is "Company", not "South". companyName is consulted only when orgName is absent, and it must be
// a string as well.
TEST_F(Decisions, CompanyNameOfTheMembership) {
    struct Case {
        js::object keys;
        const char* name;
    };
    const Case cases[] = {
        {{{"orgName", "North"}, {"companyName", "South"}}, "North"},
        {{{"orgName", 5}, {"companyName", "South"}}, "Company"},
        {{{"companyName", "South"}}, "South"},
        {{{"companyName", 7}}, "Company"},
        {{}, "Company"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Members without an account on this device are normal.
        const std::string user = "elsewhere-" + std::to_string(n++);
        // The numeric userEmail does not stop the approval; the member document gets an empty
        // email instead.
        js::object extra{{"userId", user}, {"userEmail", 9}, {"status", "pending"}};
        for (const auto& kv : c.keys) extra[kv.key()] = kv.value();
        EXPECT_EQ(answer("join_requests_approve_cmd", js::object{{"requestId", add_request(extra)}}),
                  R"({"success":true,"data":null})");
        const auto d = member_doc(user);
        EXPECT_EQ(d.at("publicMetadata").at("companyName"), c.name) << c.name;
        EXPECT_EQ(d.at("email"), "") << c.name;
    }
}

// The member document is written before the request is marked. When that write fails, the request
// has to stay pending and the account unlinked, so that the owner can approve again later.
TEST_F(Decisions, FailedMemberWriteLeavesTheRequestPending) {
    const std::string id = request_of(joiner_);
    break_collection("users");
    // Only the end of the message is compared, which is the system's text for a directory found
    // where a file was expected.
    EXPECT_TRUE(rejected("join_requests_approve_cmd", js::object{{"requestId", id}}).ends_with("Is a directory"));
    EXPECT_EQ(request(id).at("status"), "pending");
    EXPECT_FALSE(account(joiner_).companyId);
}

TEST_F(Decisions, ModuleEdits) {
    testing_support::register_member(app_, session_, owner_, "member@x");
    const std::string member = testing_support::sign_in(app_, session_, "member@x", "member-password").id;
    as(owner_);
    const std::string org = owner_.companyId;
    auto input = [](std::string_view user, js::array modules) {
        return js::object{{"input", js::object{{"userId", user}, {"allowedModules", std::move(modules)}}}};
    };
    // One list covers padding, a blank and a duplicate. The admin command stores all four entries
    // untouched; the users command stores three, because " finance " is trimmed and "" dropped
    // while the second "hr" stays.
    const js::array sent{" finance ", "", "hr", "hr"};
    struct Case {
        const char* command;
        const char* stored;  // JSON of the stored list
    };
    const Case cases[] = {
        {"admin_update_user_modules_cmd", R"([" finance ","","hr","hr"])"},  // as sent
        {"users_update_allowed_modules_cmd", R"(["finance","hr","hr"])"},    // trimmed, blanks dropped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(c.command, input(member, sent)), R"({"success":true,"data":null})") << c.command;
        const auto d = member_doc(member);
        // Both metadata objects become the module list alone: the organisation link they held
        // is replaced, not merged (the document's orgId keeps it a member).
        for (const char* key : {"public_metadata", "publicMetadata"})
            EXPECT_EQ(json::to_string(d.at(key)), std::string(R"({"allowedModules":)") + c.stored + "}") << c.command;
        EXPECT_EQ(d.at("orgId"), js::value(org)) << c.command;
        const auto a = account(member);
        // The account is treated differently from the member document: only allowedModules changes
        // in its metadata, and the companyId beside it survives.
        EXPECT_EQ(json::to_string(a.metadata->at("allowedModules")), c.stored) << c.command;
        EXPECT_EQ(a.metadata->at("companyId"), js::value(org));
        // The array form reads like the object form; an empty list is stored as one.
        EXPECT_EQ(answer(c.command, js::object{{"input", js::array{member, js::array{}}}}),
                  R"({"success":true,"data":null})");
        EXPECT_EQ(json::to_string(member_doc(member).at("publicMetadata").at("allowedModules")), "[]");
        // The empty list also clears the ground for the next command, whose stored list can then
        // not be left over from this one.
        EXPECT_EQ(json::to_string(account(member).metadata->at("allowedModules")), "[]");
        // The array form is positional, userId first and allowedModules second. A third element is
        // refused while the arguments are read, and the message names the command that was called.
        EXPECT_EQ(rejected(c.command, js::object{{"input", js::array{member, js::array{}, 1}}}),
                  std::string("invalid args `input` for command `") + c.command +
                      "`: invalid length 3, expected struct with 2 elements");
        EXPECT_EQ(rejected(c.command, js::object{{"input", js::array{member, js::array{1}}}}),
                  std::string("invalid args `input` for command `") + c.command +
                      "`: invalid type: integer `1`, expected a string");
    }
}

TEST_F(Decisions, ModuleEditRefusals) {
    auto users = stored("users");
    // A document whose id is a number is not found through its clerkId, although the next one,
    // which has no id at all, is.
    users.push_back(js::object{{"id", 7}, {"clerkId", "numeric"}, {"orgId", owner_.companyId}});
    users.push_back(js::object{{"clerkId", "clerk-only"}, {"publicMetadata", js::object{{"companyId", owner_.companyId}}}});
    users.push_back(js::object{{"id", "foreigner"}, {"orgId", other_.companyId}});
    put("users", std::move(users));
    auto input = [](std::string_view user) {
        return js::object{{"input", js::object{{"userId", user}, {"allowedModules", js::array{"hr"}}}}};
    };
    const auto before = stored("users");
    for (const char* command : {"admin_update_user_modules_cmd", "users_update_allowed_modules_cmd"}) {
        EXPECT_EQ(rejected(command, input("nobody")), "User not found") << command;
        EXPECT_EQ(rejected(command, input("numeric")), "User not found") << command;
    }
    // The same refusal takes two forms: the admin command rejects the call, while the users
    // command resolves with success false. A page calling either one depends on that difference.
    EXPECT_EQ(rejected("admin_update_user_modules_cmd", input("foreigner")),
              "Cannot update modules for user in another organization");
    EXPECT_EQ(answer("users_update_allowed_modules_cmd", input("foreigner")),
              R"({"success":false,"error":"Cannot update modules for user in another organization"})");
    EXPECT_EQ(stored("users"), before);
    // A document found by its clerkId, linked only through its public metadata.
    EXPECT_EQ(answer("users_update_allowed_modules_cmd", input("clerk-only")), R"({"success":true,"data":null})");
    // Three documents were appended, so the clerk-only one sits second from the end. The index
    // relies on the edit keeping the order of the list.
    const auto d = stored("users")[before.size() - 2].as_object();
    EXPECT_EQ(json::to_string(d.at("publicMetadata")), R"({"allowedModules":["hr"]})");
}

// The account's metadata may be missing, an object or something else. Missing metadata is created,
// an object has its one key replaced in place, and an array is left alone, yet the command reports
// success in all three cases.
TEST_F(Decisions, AccountMetadataOfAModuleEdit) {
    struct Case {
        const char* metadata;  // JSON, or nullptr for none
        const char* after;
    };
    const Case cases[] = {
        {nullptr, R"({"allowedModules":["hr"]})"},
        {R"({"allowedModules":["x"],"role":"user"})", R"({"allowedModules":["hr"],"role":"user"})"},
        {R"([1])", R"([1])"},
    };
    for (const auto& c : cases) {
        auto all = accounts();
        OfflineUser u;
        u.id = "acct";
        u.email = "acct@x";
        u.passwordHash = "h";
        if (c.metadata) u.metadata = js::parse(c.metadata);
        // Each round stores the account "acct" anew, so the one from the round before has to go
        // first or two accounts would share the id.
        std::erase_if(all, [](const OfflineUser& a) { return a.id == "acct"; });
        all.push_back(u);
        ASSERT_TRUE(auth::users::save_users(app_.secrets_dir(), all));
        auto users = stored("users");
        users.erase(std::remove_if(users.begin(), users.end(), [](const js::value& d) { return d.at("id") == "acct"; }),
                    users.end());
        // The smallest document that makes the account a member: an id to be found by and the
        // owner's orgId. The old one is removed above because the previous edit left metadata in
        // it.
        users.push_back(js::object{{"id", "acct"}, {"orgId", owner_.companyId}});
        put("users", std::move(users));
        EXPECT_EQ(answer("admin_update_user_modules_cmd",
                         js::object{{"input", js::object{{"userId", "acct"}, {"allowedModules", js::array{"hr"}}}}}),
                  R"({"success":true,"data":null})");
        EXPECT_EQ(json::to_string(*account("acct").metadata), c.after);
    }
}

TEST_F(Decisions, LocalUsersOfTheOrganisation) {
    auto outsider = testing_support::register_member(app_, session_, other_, "outsider@x");
    auto member = testing_support::register_member(app_, session_, owner_, "member@x");
    as(owner_);
    std::vector<std::string> listed;
    // The trailing underscore keeps this local from hiding the fixture's answer(), which is called
    // further down.
    auto answer_ = ok("admin_list_local_users_cmd");
    EXPECT_EQ(answer_.at("success"), true);
    for (const auto& d : answer_.at("data").as_array()) {
        listed.emplace_back(d.at("email").as_string());
        EXPECT_TRUE(d.as_object().contains("fullName"));
    }
    // Members, and accounts waiting to join; never another organisation's.
    EXPECT_EQ(listed, (std::vector<std::string>{"owner@x", "ann@x", "member@x"}));

    EXPECT_EQ(answer("admin_delete_local_user_cmd", js::object{{"userId", owner_.id}}),
              R"({"success":false,"error":"You cannot delete your own account while signed in"})");
    const auto users_before = stored("users");
    // An unknown id, another organisation's member and another organisation's owner get the same
    // text, so the answer does not reveal which accounts exist here.
    for (const std::string& id : {std::string("nobody"), outsider.id, other_.id}) {
        EXPECT_EQ(answer("admin_delete_local_user_cmd", js::object{{"userId", id}}),
                  R"({"success":false,"error":"User not found in local database"})")
            << id;
    }
    EXPECT_EQ(stored("users"), users_before);
    // The five are other_, owner_, the joiner, the outsider and the member; none of the refusals
    // above removed one.
    EXPECT_EQ(accounts().size(), 5u);

    // The joiner also asked another organisation, which could approve an account that is gone:
    // every request the joiner filed goes, and nobody else's.
    add_request({{"userId", joiner_}, {"status", "pending"}}, other_.companyId);
    // A control: this request is filed with the same other organisation but by someone else, so it
    // has to outlive the joiner's deletion.
    add_request({{"userId", outsider.id}, {"status", "pending"}}, other_.companyId);
    // Reads the collection afresh on each call, which lets the same lambda describe the state
    // before and after the deletion.
    auto requesters = [&] {
        std::vector<std::string> out;
        for (const auto& r : stored("join_requests")) out.emplace_back(r.at("userId").as_string());
        return out;
    };
    auto others = requesters();
    // The expected result is the earlier list without the joiner's entries, in unchanged order.
    std::erase(others, joiner_);
    EXPECT_EQ(answer("admin_delete_local_user_cmd", js::object{{"userId", joiner_}}), R"({"success":true,"data":null})");
    for (const auto& d : stored("users")) EXPECT_NE(d.at("id"), js::value(joiner_));
    EXPECT_EQ(requesters(), others);
    EXPECT_TRUE(std::ranges::find(others, outsider.id) != others.end());
    EXPECT_EQ(accounts().size(), 4u);
    // An approved member can be deleted just like a waiting one, which takes the accounts from
    // four to three.
    EXPECT_EQ(answer("admin_delete_local_user_cmd", js::object{{"userId", member.id}}), R"({"success":true,"data":null})");
    EXPECT_EQ(accounts().size(), 3u);
}

TEST_F(Decisions, ListsOfTheAdministrationPanel) {
    put("join_requests", js::parse(R"([
        {"_id":"text","orgId":"o1","requestedAt":"2026-03-01T00:00:00.000Z"},
        {"_id":"five","orgId":"o1","requestedAt":5},
        {"_id":"neg","orgId":"o1","requestedAt":-1},
        {"_id":"frac","companyId":"o1","requestedAt":9.5},
        {"_id":"seven","orgId":{"$oid":"o1"},"requestedAt":7},
        {"_id":"foreign","orgId":"o2","requestedAt":9}
    ])").as_array());
    auto requests = admin::service::list_join_requests(app_, "o1");
    ASSERT_TRUE(requests);
    std::vector<std::string> ids;
    for (const auto& r : *requests) ids.emplace_back(r.at("_id").as_string());
    // Whole numbers sort from newest to oldest. The date text and 9.5 rank between 5 and -1, as a
    // 0 would, and keep their stored order. An organisation matches through orgId, companyId or
    // the $oid form, and the request of "o2" is left out.
    EXPECT_EQ(ids, (std::vector<std::string>{"seven", "five", "text", "frac", "neg"}));

    put("users", js::parse(R"([{"id":"a","orgId":"o2","firstName":"Ann"},{"id":"b","orgId":"o1"}])").as_array());
    auto members = admin::service::list_members(app_, "o1");
    ASSERT_TRUE(members);
    EXPECT_EQ(json::to_string(*members), R"([{"id":"b","orgId":"o1","fullName":"Unknown User"}])");
    // No fall-back to every organisation's members.
    EXPECT_EQ(json::to_string(*admin::service::list_members(app_, "o3")), "[]");
    break_collection("users");
    // A collection that cannot be read has to give an error; an empty list would look like an
    // organisation without members.
    EXPECT_FALSE(admin::service::list_members(app_, "o1"));
    break_collection("join_requests");
    EXPECT_FALSE(admin::service::list_join_requests(app_, "o1"));
}

}  // namespace
