// The asset register, called the way its page and the other pages call it.
#include <filesystem>
#include <string>
#include <vector>

#include "support/org_fixture.hpp"
#include "store_util/time.hpp"

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// An organisation the session does not belong to; documents under it must stay invisible and
// unchanged.
constexpr const char* kOtherOrg = "65a1b2c3d4e5f60718290002";
constexpr const char* kShared = "5f00000000000000000000c1";  // an id both organisations use

// Wraps the asset commands so that a case reads as plain calls. Each wrapper packs its arguments
// under the key names the command expects, and the fixture's data and error helpers return the
// result or the refusal text. org_ is the signed-in organisation, and the wrappers that need an
// orgId send that one.
class Assets : public testing_support::OrgFixture {
protected:
    value create(value data) { return data_of("assets_create_asset_cmd", object{{"data", std::move(data)}}); }
    std::string create_error(value data) { return error("assets_create_asset_cmd", object{{"data", std::move(data)}}); }
    value update(const value& id, value patch) {
        return data_of("assets_update_asset_cmd", object{{"assetId", id}, {"data", std::move(patch)}});
    }
    std::string update_error(const value& id, value patch) {
        return error("assets_update_asset_cmd", object{{"assetId", id}, {"data", std::move(patch)}});
    }
    // An unknown id answers null here, whereas the commands that change an asset answer with an
    // error.
    value get(const value& id) { return data_of("assets_get_asset_cmd", object{{"assetId", id}}); }
    value by_tag(std::string_view tag) { return data_of("assets_get_asset_by_tag_cmd", object{{"tag", tag}, {"orgId", org_}}); }
    value by_user(std::string_view user) { return data_of("assets_get_assets_by_user_cmd", object{{"userId", user}}); }
    value by_status(std::string_view status) {
        return data_of("assets_get_assets_by_status_cmd", object{{"orgId", org_}, {"status", status}});
    }
    value assign(const value& id, std::string_view user) {
        return data_of("assets_assign_asset_to_user_cmd", object{{"assetId", id}, {"userId", user}});
    }
    // The register's list; a null limit is sent as null.
    value current(value limit) { return data_of("assets_get_assets_for_current_org_cmd", object{{"limit", limit}}); }
    // In create the parameter called data hides the fixture's function of that name, so the
    // wrappers reach it through this one.
    value data_of(std::string_view name, const value& args) { return data(name, args); }

    // The other organisation's laptop and ours, under one id; a chair of ours owned by
    // companyId; our projector with a "$oid" holder.
    void plant_register() {
        // The order matters to the cases. Their laptop comes first, so a lookup by id or tag alone
        // would hit it before ours, and at(0) in the file is the document that must not change.
        // Tag IT-1 occurs three times, and the two maintenance assets of ours differ in the case
        // of the status.
        put("assets",
            array{object{{"_id", kShared}, {"orgId", kOtherOrg}, {"name", "Their laptop"}, {"tag", "IT-1"},
                         {"status", "maintenance"}, {"assignedToUserId", "u1"}},
                  object{{"_id", kShared}, {"orgId", org_}, {"name", "Laptop"}, {"tag", "IT-1"}, {"status", "available"},
                         {"location", "Lab 2"}},
                  object{{"_id", "5f00000000000000000000c2"}, {"companyId", org_}, {"name", "Chair"}, {"tag", "F-1"},
                         {"status", "maintenance"}, {"assignedToUserId", "u1"}},
                  object{{"_id", object{{"$oid", "5f00000000000000000000c3"}}}, {"orgId", org_}, {"name", "Projector"},
                         {"tag", "IT-1"}, {"status", "Maintenance"}, {"assignedToUserId", object{{"$oid", "u1"}}}}});
    }
    std::vector<std::string> names(const value& list) { return field(list, "name"); }
};

TEST_F(Assets, CreateStoresThePayloadAsSentWithTheRegistersKeysAfterIt) {
    // Boost.JSON's erase moves the last key into the gap. Without _id and companyId the six sent
    // keys become status, name, tag, purchaseCost; orgId, _id and createdAt are then appended.
    auto doc = create(object{{"_id", "mine"},
                             {"name", "Laptop"},
                             {"tag", "IT-1"},
                             {"purchaseCost", 12.5},
                             {"companyId", kOtherOrg},
                             {"status", "available"}});
    // The last key takes the place of the sent `_id`; another organisation's companyId goes.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"status", "name", "tag", "purchaseCost", "orgId", "_id", "createdAt"}));
    const auto& d = doc.as_object();
    EXPECT_NE(d.at("_id"), "mine");
    EXPECT_EQ(d.at("_id").as_string().size(), 24u);
    EXPECT_EQ(d.at("orgId"), value(org_));
    EXPECT_EQ(d.at("purchaseCost"), 12.5);
    // Ten characters cover the date; the time of day moves on between the two calls.
    EXPECT_EQ(std::string(d.at("createdAt").as_string()).substr(0, 10), store_util::iso_now().substr(0, 10));
    // What the command returns is exactly what was stored, generated keys included.
    EXPECT_EQ(file("assets"), array{doc});

    // A sent orgId is replaced in its place; a sent createdAt stays as sent.
    auto second = create(object{{"orgId", kOtherOrg}, {"name", "Desk"}, {"createdAt", "2020-01-01T00:00:00.000Z"}});
    // Nothing is erased this time, so the sent keys keep their places and only _id is new at the
    // end.
    EXPECT_EQ(keys(second), (std::vector<std::string>{"orgId", "name", "createdAt", "_id"}));
    EXPECT_EQ(second.at("orgId"), value(org_));
    EXPECT_EQ(second.at("createdAt"), "2020-01-01T00:00:00.000Z");
    EXPECT_EQ(names(current(nullptr)), (std::vector<std::string>{"Laptop", "Desk"}));
}

TEST_F(Assets, CreateRefusesWhatIsNoObject) {
    for (const value& bad : {value(nullptr), value(array{}), value("laptop"), value(3)})
        EXPECT_EQ(create_error(bad), "Invalid asset payload") << json::to_string(bad);
    // The refusals come before any write, so not even an empty collection file appears.
    EXPECT_FALSE(std::filesystem::exists(file_of("assets")));
    // 1e400 reads as infinity: the bridge refuses it before the service.
    auto r = bridge::dispatch(app_, session_, "assets_create_asset_cmd",
                              boost::json::parse(R"({"data":{"name":"Bus","purchaseCost":1e400}})"));
    EXPECT_FALSE(r.resolved);
    EXPECT_FALSE(std::filesystem::exists(file_of("assets")));
}

TEST_F(Assets, UpdateMergesThePatchAndKeepsIdentity) {
    auto doc = create(object{{"name", "Laptop"}, {"location", "Lab 2"}, {"status", "available"},
                             {"createdAt", "2020-01-01T00:00:00.000Z"}});
    // The id is kept as a value of its own, since later calls need it after doc has served its
    // purpose.
    const value id = doc.at("_id");
    auto merged = update(id, object{{"status", "maintenance"},
                                    {"_id", "other"},
                                    {"orgId", kOtherOrg},
                                    {"companyId", kOtherOrg},
                                    {"createdAt", "1999-01-01T00:00:00.000Z"},
                                    {"condition", "worn"}});
    // Stored keys keep their places and the patch's new key, condition, goes last. The patch's
    // _id, orgId, companyId and createdAt have no effect; companyId is not even added as a key.
    EXPECT_EQ(keys(merged), (std::vector<std::string>{"name", "location", "status", "createdAt", "orgId", "_id",
                                                      "condition"}));
    EXPECT_EQ(merged.at("status"), "maintenance");
    EXPECT_EQ(merged.at("location"), "Lab 2");  // absent from the patch: kept
    EXPECT_EQ(merged.at("createdAt"), "2020-01-01T00:00:00.000Z");
    EXPECT_EQ(merged.at("orgId"), value(org_));
    EXPECT_EQ(merged.at("_id"), id);
    // An update leaves no time stamp of its own on the document.
    EXPECT_FALSE(merged.as_object().contains("updatedAt"));

    // A null clears the value and keeps the key.
    EXPECT_EQ(update(id, object{{"location", nullptr}}).at("location"), nullptr);
    EXPECT_EQ(file("assets").at(0).at("location"), nullptr);
}

TEST_F(Assets, ByIdOperationsStayInsideTheOrganisation) {
    plant_register();
    // Snapshot for checking that the failed calls below wrote nothing.
    const auto before = file("assets");
    const value missing = "5f00000000000000000000ff";
    EXPECT_EQ(update_error(missing, object{{"status", "lost"}}), "Asset not found");
    EXPECT_EQ(update_error(missing, "not a patch"), "Asset not found");  // the id is checked first
    // With an id that exists, the same bad patch gets as far as the payload check and fails there
    // instead.
    EXPECT_EQ(update_error(kShared, "not a patch"), "Invalid asset patch");
    EXPECT_EQ(error("assets_assign_asset_to_user_cmd", object{{"assetId", missing}, {"userId", "u2"}}), "Asset not found");
    EXPECT_EQ(error("assets_delete_asset_cmd", object{{"assetId", missing}}), "Asset not found");
    EXPECT_EQ(get(missing), nullptr);
    EXPECT_EQ(file("assets"), before);

    // The shared id names our laptop, never theirs.
    EXPECT_EQ(get(kShared).at("name"), "Laptop");
    // Both laptops carry this id, theirs at index 0 and ours at index 1. The write has to match on
    // organisation as well as id, or it would land on the wrong one.
    EXPECT_EQ(update(kShared, object{{"status", "lost"}}).at("name"), "Laptop");
    EXPECT_EQ(file("assets").at(0), before.at(0));
    EXPECT_EQ(get("5f00000000000000000000c3").at("name"), "Projector");  // "$oid" id
    EXPECT_EQ(get("5f00000000000000000000c2").at("name"), "Chair");      // ours by companyId

    EXPECT_EQ(data("assets_delete_asset_cmd", object{{"assetId", kShared}}), true);
    // Deleting twice is an error, not a silent success, although their document with the same id
    // is still in the file.
    EXPECT_EQ(error("assets_delete_asset_cmd", object{{"assetId", kShared}}), "Asset not found");
    auto left = file("assets");
    // Four documents were planted and one was deleted.
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left.at(0), before.at(0));  // theirs, with the same id, stays
    EXPECT_EQ(get(kShared), nullptr);
}

TEST_F(Assets, TheTagLookupIsExactAndAnswersTheFirst) {
    plant_register();
    EXPECT_EQ(by_tag("IT-1").at("name"), "Laptop");  // before the projector; never theirs
    EXPECT_EQ(by_tag("F-1").at("name"), "Chair");
    // Case, surrounding spaces, a mere prefix and empty text all miss; the tag is compared as
    // sent, without trimming.
    for (auto near : {"it-1", " IT-1", "IT-1 ", "IT", ""}) EXPECT_EQ(by_tag(near), nullptr) << near;
}

TEST_F(Assets, TheStatusAndUserListsMatchExactly) {
    plant_register();
    // Their laptop has this status too and is left out; the projector is missed because its status
    // starts with a capital.
    EXPECT_EQ(names(by_status("maintenance")), (std::vector<std::string>{"Chair"}));
    EXPECT_EQ(names(by_status("Maintenance")), (std::vector<std::string>{"Projector"}));
    EXPECT_EQ(names(by_status("retired")), (std::vector<std::string>{}));
    // Text or {"$oid"}, and only ours.
    EXPECT_EQ(names(by_user("u1")), (std::vector<std::string>{"Chair", "Projector"}));
    EXPECT_EQ(names(by_user("U1")), (std::vector<std::string>{}));
    // The chair belongs to us through companyId alone and is listed as well, in stored order.
    EXPECT_EQ(names(data("assets_get_assets_by_org_cmd", object{{"orgId", org_}})),
              (std::vector<std::string>{"Laptop", "Chair", "Projector"}));
}

TEST_F(Assets, AssigningSetsOnlyTheHolder) {
    plant_register();
    // An empty user id is accepted and stored as empty text; the key is not removed.
    auto merged = assign(kShared, "");
    EXPECT_EQ(merged.at("assignedToUserId"), "");
    // Giving an asset a holder does not touch its status.
    EXPECT_EQ(merged.at("status"), "available");
    // Empty text is matched like another id, so it finds the laptop just assigned to it and not
    // the chair or projector, which have holders.
    EXPECT_EQ(names(by_user("")), (std::vector<std::string>{"Laptop"}));
    EXPECT_EQ(assign(kShared, "u9").at("assignedToUserId"), "u9");
    EXPECT_EQ(names(by_user("u9")), (std::vector<std::string>{"Laptop"}));
    EXPECT_EQ(file("assets").at(0).at("assignedToUserId"), "u1");  // theirs untouched
}

TEST_F(Assets, AnOrgArgumentMustNameTheSessionsOrganisation) {
    plant_register();
    // The orgId is left out here because the loop below fills it with one bad value after another.
    const std::vector<std::pair<std::string, object>> calls = {
        {"assets_get_asset_by_tag_cmd", {{"tag", "IT-1"}}},
        {"assets_get_assets_by_org_cmd", {}},
        {"assets_get_assets_by_status_cmd", {{"status", "maintenance"}}},
    };
    // Taken by value, so that args can be altered while the table stays constant.
    for (auto [name, args] : calls) {
        // Empty text counts as another organisation; it does not fall back to the session's own.
        for (auto other : {kOtherOrg, ""}) {
            args["orgId"] = other;
            EXPECT_EQ(error(name, args), "Cannot access another organization") << name << " " << other;
        }
        // A null or absent orgId is refused as well, by a message this case leaves open.
        args["orgId"] = nullptr;
        EXPECT_NE(rejected(name, args), "") << name;
        args.erase("orgId");
        EXPECT_NE(rejected(name, args), "") << name;
    }
}

TEST_F(Assets, TheCurrentListKeepsTheNewestWithinItsLimit) {
    array docs;
    // 502 documents of ours, two more than the default limit of 500.
    for (int i = 0; i < 502; ++i)
        docs.push_back(object{{"_id", "a" + std::to_string(i)}, {"orgId", org_}, {"name", "n" + std::to_string(i)}});
    // Placed last on purpose. If the limit were applied before the organisation filter, this
    // document would use up a place and leave 499 of ours, starting at n3.
    docs.push_back(object{{"_id", "theirs"}, {"orgId", kOtherOrg}, {"name", "theirs"}});
    put("assets", std::move(docs));

    // A null limit and a missing one must behave alike.
    for (const auto& list : {current(nullptr), data("assets_get_assets_for_current_org_cmd", object{})}) {
        ASSERT_EQ(list.as_array().size(), 500u);
        // 502 minus 500 leaves out n0 and n1, so the list starts at n2.
        EXPECT_EQ(list.as_array().front().at("name"), "n2");  // the two oldest are cut
        EXPECT_EQ(list.as_array().back().at("name"), "n501");
    }
    // The cut takes from the end of the file but keeps its order: 502 minus 2 is 500, so n500
    // comes before n501.
    EXPECT_EQ(names(current(2)), (std::vector<std::string>{"n500", "n501"}));
    // Zero is a real limit that gives an empty list, not a request for the default.
    EXPECT_EQ(current(0), array{});
    // An explicit limit may exceed the default 500; with 600 allowed, the 502 that exist are
    // returned.
    EXPECT_EQ(current(600).as_array().size(), 502u);
    // A negative limit is turned down rather than read as "no limit".
    EXPECT_NE(rejected("assets_get_assets_for_current_org_cmd", object{{"limit", -1}}), "");
}

TEST_F(Assets, EveryWriteQueuesItsChangeOnceWritten) {
    // Comes before the first write, so that the create is queued along with the later changes.
    enable_sync();
    auto id = create(object{{"name", "Laptop"}}).at("_id");
    update(id, object{{"status", "maintenance"}});
    assign(id, "u1");
    // The three upserts fold into one item that carries the document as last written.
    auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].at("collection"), "assets");
    // The folded item is an update even though the first of its three writes was a create.
    EXPECT_EQ(q[0].at("operation"), "update");
    EXPECT_EQ(q[0].at("payload"), file("assets").at(0));
    EXPECT_EQ(data("assets_delete_asset_cmd", object{{"assetId", id}}), true);
    q = queued();
    // The delete does not fold into the waiting update; it is queued behind it as a second item.
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].at("operation"), "delete");
    EXPECT_EQ(q[1].at("documentId"), id);
    {
        // The store is locked until the end of this block, so the create inside it fails on
        // writing, not on its payload.
        testing_support::Unwritable locked(app_.db_dir());
        if (!locked.ok()) GTEST_SKIP() << "cannot lock the store here";
        EXPECT_NE(create_error(object{{"name", "Desk"}}), "");
    }
    // The failed create queued nothing: the count is still the update and the delete. A change
    // queued before its write would show up here as a third item.
    EXPECT_EQ(queued().size(), 2u);
    // The earlier delete left an empty list, and the desk never reached the file.
    EXPECT_EQ(file("assets"), array{});
}

TEST_F(Assets, EveryCommandNeedsTheAssetsModule) {
    plant_register();
    // The arguments are valid for the planted register, so a refusal can come only from the access
    // check and not from a bad id or payload.
    const std::vector<std::pair<std::string, object>> commands = {
        {"assets_create_asset_cmd", {{"data", object{{"name", "X"}}}}},
        {"assets_get_asset_cmd", {{"assetId", kShared}}},
        {"assets_update_asset_cmd", {{"assetId", kShared}, {"data", object{{"status", "lost"}}}}},
        {"assets_delete_asset_cmd", {{"assetId", kShared}}},
        {"assets_assign_asset_to_user_cmd", {{"assetId", kShared}, {"userId", "u1"}}},
        {"assets_get_asset_by_tag_cmd", {{"tag", "IT-1"}, {"orgId", org_}}},
        {"assets_get_assets_by_org_cmd", {{"orgId", org_}}},
        {"assets_get_assets_by_user_cmd", {{"userId", "u1"}}},
        {"assets_get_assets_by_status_cmd", {{"orgId", org_}, {"status", "maintenance"}}},
        {"assets_get_assets_for_current_org_cmd", {}},
    };
    // The list includes create, update, assign and delete; this copy shows afterwards that none of
    // them got through.
    const auto before = file("assets");
    ok("auth_logout");
    for (const auto& [name, args] : commands) EXPECT_EQ(error(name, args), "Not signed in") << name;
    // The member now has two modules, neither of them assets, so the refusal changes from the
    // sign-in check to the module check.
    testing_support::register_member(app_, session_, owner_, "teacher@school.test", {"library", "finance"});
    for (const auto& [name, args] : commands)
        EXPECT_EQ(error(name, args), "Access denied: you are not assigned the assets module") << name;
    EXPECT_EQ(file("assets"), before);

    // The assets module on its own is enough, and the new member works in the same organisation:
    // the delete finds our laptop and the kettle gets org_.
    testing_support::register_member(app_, session_, owner_, "storekeeper@school.test", {"assets"});
    EXPECT_EQ(data("assets_delete_asset_cmd", object{{"assetId", kShared}}), true);
    EXPECT_EQ(create(object{{"name", "Kettle"}}).at("orgId"), value(org_));
}

}  // namespace
