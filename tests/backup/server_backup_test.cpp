// The store backup and its merging restore, as the backup card calls them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include "backup/service.hpp"
#include "app/startup.hpp"
#include "backup_fixture.hpp"
#include "bridge/channel.hpp"
#include "db/collections.hpp"
#include "db/crypto.hpp"
#include "db/store.hpp"
#include "encryption/secrets.hpp"
#include "json/writer.hpp"

namespace {

namespace js = boost::json;
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

// An organisation id the signed-in owner does not have, for documents that a backup must leave out
// and a restore must refuse.
constexpr const char* kTheirs = "aaaaaaaaaaaaaaaaaaaaaaaa";

// Runs the commands as the signed-in owner. An answer is an object with success and either data or
// error, and the tests compare answers whole, so a member too many fails them just as a wrong one
// does.
class ServerBackup : public backup_test::OwnerFixture {
protected:
    // Gives only the data of the answer. A refused backup is reported here by the EXPECT, together
    // with its answer, before the missing data throws.
    js::object backup() {
        auto r = answer("backup_export_server_cmd");
        EXPECT_EQ(r.at("success"), true) << r;
        return r.at("data").as_object();
    }
    // Unlike backup(), this gives the whole answer, because many tests expect a refusal and
    // compare it with failed().
    js::object restore(const js::value& payload) { return answer("backup_restore_server_cmd", {{"payload", payload}}); }
    static js::object failed(std::string_view text) { return {{"success", false}, {"error", text}}; }
    static js::object theirs(std::string_view id) { return {{"_id", id}, {"orgId", kTheirs}}; }
    // Takes the app as an argument so that the same path can be checked in the fresh data root as
    // well as in the first one.
    fs::path secrets_file(const AppState& app) const { return app.secrets_dir() / "login-details.enc.json"; }
};

// Each extra file probes another rule for what travels: an extension other than .json, a temporary
// name made by the store itself, and a well-formed .json file that is no collection of the
// catalogue.
TEST_F(ServerBackup, BackupHoldsTheOwnersDocumentsOfCatalogueFilesAndTheSecrets) {
    put(app_, "budgets", {mine("b1", "one"), theirs("b2")});
    write_file(app_.db_dir() / "notes.txt", "[]");
    write_file(app_.db_dir() / db::store::temp_file_name("budgets.json"), "[]");
    write_file(app_.db_dir() / "stray.json", "[{\"_id\":\"s\"}]");
    write_file(secrets_file(app_), "{\"v\":1,\"data\":\"abc\"}");

    auto b = backup();
    EXPECT_EQ(b.at("dbName"), "quorinzelk");
    const auto& files = b.at("files").as_object();
    EXPECT_EQ(files.at("budgets.json"), (js::array{mine("b1", "one")}));
    for (const auto* absent : {"notes.txt", "stray.json"}) EXPECT_FALSE(files.contains(absent)) << absent;
    // The temporary file has no name written out in this test, so it is looked for by its ending:
    // whatever travels has to end in .json.
    for (const auto& [name, docs] : files) EXPECT_TRUE(name.ends_with(".json")) << name;
    EXPECT_EQ(b.at("secrets"), (js::object{{"v", 1}, {"data", "abc"}}));

    // A secrets file that cannot be parsed does not fail the backup. It travels as null, and
    // backup() still expects success.
    write_file(secrets_file(app_), "not json");
    EXPECT_EQ(backup().at("secrets"), nullptr);
}

TEST_F(ServerBackup, AFileSealedUnderAnotherKeyTravelsAsNoDocuments) {
    put(app_, "budgets", {mine("b1", "one")});
    {
        // The other key holds for this block only. Contacts is sealed under it, while budgets was
        // sealed before it and the backup below runs after it, so just one of the two files can be
        // opened.
        testing_support::ScopedEnv other("LOCAL_DB_ENCRYPTION_KEY",
                                         "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");
        put(app_, "contacts", {mine("c1", "x")});
    }
    auto files = backup().at("files").as_object();
    // The collection contacts lives in contacts.crm.json. Its name stays in the backup with an
    // empty array, so a file that cannot be opened neither stops the backup nor vanishes from its
    // list.
    EXPECT_EQ(files.at("contacts.crm.json"), js::array{});
    EXPECT_EQ(files.at("budgets.json").as_array().size(), 1u);
}

TEST_F(ServerBackup, BackupThenRestoreIntoAFreshDataRootGivesTheSameCollectionsAndASecondRestoreAddsNothing) {
    put(app_, "budgets", {mine("b1", "one"), mine("b2", "two")});
    // A document with no identity can be recognised only by its content, so it tests whether the
    // second restore adds it again.
    put(app_, "contacts", {js::object{{"orgId", owner_.companyId}, {"note", "no identity"}}});
    write_file(secrets_file(app_), "{\"sealed\":\"x\"}");
    auto b = backup();

    open_fresh_root();
    auto first = answer_on(fresh_app_, fresh_session_, "backup_restore_server_cmd", {{"payload", b}});
    ASSERT_EQ(first.at("success"), true) << first;
    EXPECT_EQ(first.at("data").at("secrets"), (js::object{{"applied", true}, {"skipped", false}}));
    // The secrets are written anew from the parsed value, indented by two spaces, so the restored
    // file is equal in content but not in bytes to the one written above.
    EXPECT_EQ(read_file(secrets_file(fresh_app_)), "{\n  \"sealed\": \"x\"\n}");
    struct stat st{};
    ASSERT_EQ(::stat(secrets_file(fresh_app_).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may read and write,
    // and nobody else may do anything.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Counts the documents of every file in the backup, not just the three put above, since the
    // second restore has to report every one of them as skipped.
    uint64_t total = 0;
    for (const auto& [name, docs] : b.at("files").as_object()) total += docs.as_array().size();
    auto again = answer_on(fresh_app_, fresh_session_, "backup_export_server_cmd");
    // The two backups are compared file by file, because each one seals the sign-in accounts
    // afresh and the whole values would differ even with equal documents.
    for (const auto& [name, docs] : b.at("files").as_object()) {
        EXPECT_EQ(again.at("data").at("files").at(name), docs) << name;
    }
    EXPECT_EQ(stored_in(fresh_app_, "budgets"), stored("budgets"));

    auto second = answer_on(fresh_app_, fresh_session_, "backup_restore_server_cmd", {{"payload", b}});
    ASSERT_EQ(second.at("success"), true) << second;
    EXPECT_EQ(second.at("data").at("totals"), (js::object{{"added", 0}, {"skipped", total}}));
    // Secrets already in place are kept: the second restore finds the file written by the first
    // and reports it as skipped.
    EXPECT_EQ(second.at("data").at("secrets"), (js::object{{"applied", false}, {"skipped", true}}));
    EXPECT_EQ(stored_in(fresh_app_, "budgets"), stored("budgets"));
}

TEST_F(ServerBackup, RestoreAddsOnlyWhatIsNotThereAndReportsEachFile) {
    // The stored identity has spaces around it and the restored one stands under id, not _id. They
    // still count as the same document, because identities are trimmed and may come from either
    // member.
    put(app_, "budgets", {js::object{{"_id", " b1 "}, {"orgId", owner_.companyId}, {"v", "kept"}}});
    // Of the five budgets, b1 is there already and is skipped. b3 is new, the first document
    // without identity is added and its exact twin skipped. The last has the same members in
    // another order and is added, so member order counts when there is no identity. That makes
    // three added and two skipped. Contacts comes as a single document in place of an array and
    // counts as one.
    auto r = restore(js::object{
        {"files",
         {{"budgets.json",
           {js::object{{"id", "b1"}, {"orgId", owner_.companyId}, {"v", "lost"}}, mine("b3", "new"),
            js::object{{"orgId", owner_.companyId}, {"n", 1}}, js::object{{"orgId", owner_.companyId}, {"n", 1}},
            js::object{{"n", 1}, {"orgId", owner_.companyId}}}},
          {"contacts.crm.json", mine("c1", "single")},
          {"tasks.work.json", nullptr}}},
        {"secrets", nullptr}});
    // Null secrets are neither applied nor skipped, which tells a backup without secrets from one
    // whose secrets were already there. The totals are the sums over the files: 3 + 1 + 0 added, 2
    // + 0 + 0 skipped.
    EXPECT_EQ(r, (js::object{{"success", true},
                             {"data",
                              {{"files",
                                {{"budgets.json", {{"added", 3}, {"skipped", 2}}},
                                 {"contacts.crm.json", {{"added", 1}, {"skipped", 0}}},
                                 {"tasks.work.json", {{"added", 0}, {"skipped", 0}}}}},
                               {"secrets", {{"applied", false}, {"skipped", false}}},
                               {"totals", {{"added", 4}, {"skipped", 2}}}}}}));
    // The document in the store wins over the restored one with the same identity; its fields are
    // not merged or replaced.
    EXPECT_EQ(stored("budgets").front().at("v"), "kept");
    // A file given as null adds no documents, yet the restore leaves a file for it.
    EXPECT_TRUE(fs::exists(app_.db_dir() / "tasks.work.json"));
}

TEST_F(ServerBackup, AFileNameOutsideTheCatalogueRefusesTheWholeRestore) {
    put(app_, "budgets", {mine("b1", "one")});
    const auto before = read_file(app_.db_dir() / "budgets.json");
    // Each name is paired with the form the error shows: quoted and escaped as JSON, so the line
    // break in the last name appears as a backslash and an n and the message stays on one line.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../secrets/offline-users.json", R"("../secrets/offline-users.json")"},
        {"../budgets.json", R"("../budgets.json")"},
        {"budgets.JSON", R"("budgets.JSON")"},
        {"stray.json", R"("stray.json")"},
        {"budgets.json.bak", R"("budgets.json.bak")"},
        {".json", R"(".json")"},
        {"", R"("")"},
        {std::string("budgets\n.json"), R"("budgets\n.json")"},
    };
    for (const auto& [name, shown] : cases) {
        js::object files{{"budgets.json", {mine("b2", "new")}}, {"tasks.work.json", {mine("t1", "x")}}};
        // The bad name goes in after two good files. A restore that checked names while merging
        // would have written those two before it came to this one.
        files[name] = js::array{mine("x", "y")};
        EXPECT_EQ(restore(js::object{{"files", files}, {"secrets", {{"s", 1}}}}),
                  failed("Invalid file name in the backup: " + shown))
            << name;
    }
    EXPECT_EQ(read_file(app_.db_dir() / "budgets.json"), before);
    EXPECT_FALSE(fs::exists(app_.db_dir() / "tasks.work.json"));
    // The store's own budgets.json is in db_dir, so a file here would mean that a name with .. in
    // it had been followed upwards.
    EXPECT_FALSE(fs::exists(app_.data_dir / "db" / "budgets.json"));
    EXPECT_FALSE(fs::exists(secrets_file(app_)));
}

TEST_F(ServerBackup, DocumentIdentity) {
    struct Case {
        js::value doc;
        std::optional<std::string> identity;
    };
    // A member counts only if it is a string that is not blank, so an object, an empty text,
    // spaces or the number 7 are passed over and the next candidate is tried. The candidates have
    // an order of their own: orderNumber wins although poNumber comes first in the document. A
    // value that is not an object has no identity.
    const std::vector<Case> cases = {
        {js::object{{"_id", "  abc \t"}}, "abc"},
        {js::object{{"_id", {{"$oid", "o"}}}, {"id", "i"}}, "i"},
        {js::object{{"_id", ""}, {"invoiceId", "inv"}}, "inv"},
        {js::object{{"_id", "   "}, {"clerkId", "c"}}, "c"},
        {js::object{{"id", 7}}, std::nullopt},
        {js::object{{"poNumber", "PO-1"}, {"orderNumber", "O-1"}}, "O-1"},
        {js::array{"a"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(backup::service::document_identity(c.doc), c.identity) << c.doc;
}

TEST_F(ServerBackup, TamperedOrForeignBackupsAreRefusedAndNothingIsTouched) {
    put(app_, "budgets", {mine("b1", "one")});
    const auto before = read_file(app_.db_dir() / "budgets.json");
    // In the fifth case the first file is acceptable and only the second holds another
    // organisation's document. Ownership therefore has to be checked across all files before the
    // first is merged. A document that is not an object has no organisation and is refused with
    // the same error.
    const std::vector<std::pair<js::value, const char*>> cases = {
        {js::array{}, "Invalid server backup payload"},
        {js::object{}, "Invalid server backup payload"},
        {js::object{{"files", js::array{}}}, "Invalid server backup payload"},
        {nullptr, "Invalid server backup payload"},
        {js::object{{"files", {{"budgets.json", {mine("b9", "x")}}, {"contacts.crm.json", {theirs("c1")}}}},
                    {"secrets", {{"s", 1}}}},
         "Cannot access another organization"},
        {js::object{{"files", {{"budgets.json", {js::value(5)}}}}}, "Cannot access another organization"},
    };
    for (const auto& [payload, error] : cases) EXPECT_EQ(restore(payload), failed(error)) << payload;
    EXPECT_EQ(read_file(app_.db_dir() / "budgets.json"), before);
    EXPECT_FALSE(fs::exists(app_.db_dir() / "contacts.crm.json"));
    EXPECT_FALSE(fs::exists(secrets_file(app_)));
    // A missing argument comes back as a rejection of the call, not as an answer with success
    // false, which is why rejected() is used here.
    EXPECT_EQ(rejected("backup_restore_server_cmd", js::object{}),
              "invalid args `payload` for command `backup_restore_server_cmd`: command backup_restore_server_cmd "
              "missing required key payload");
}

// Files are merged in the order of the payload and there is no rollback: budgets stays merged,
// contacts stops the run, and tasks is never reached. The secrets come after the files, so they
// are not written either, and the damaged file keeps its bytes.
TEST_F(ServerBackup, AnUndecodableFileStopsTheRestoreWithEarlierFilesMerged) {
    write_file(app_.db_dir() / "contacts.crm.json", "{not json");
    auto r = restore(js::object{{"files",
                                 {{"budgets.json", {mine("b1", "one")}},
                                  {"contacts.crm.json", {mine("c1", "x")}},
                                  {"tasks.work.json", {mine("t1", "x")}}}},
                                {"secrets", {{"s", 1}}}});
    EXPECT_EQ(r, failed("corrupt local database (quorinzelk:contacts.crm.json)"));
    EXPECT_EQ(stored("budgets"), (js::array{mine("b1", "one")}));
    EXPECT_EQ(read_file(app_.db_dir() / "contacts.crm.json"), "{not json");
    EXPECT_FALSE(fs::exists(app_.db_dir() / "tasks.work.json"));
    EXPECT_FALSE(fs::exists(secrets_file(app_)));
}

TEST_F(ServerBackup, OnlyTheOwnerBacksUpOrRestores) {
    // The member has the admin role and the settings permission, so the refusals below show that
    // neither stands in for being the owner.
    testing_support::register_member(app_, session_, owner_, "admin@school.test", {"settings"}, "admin");
    for (const auto* name : {"backup_export_server_cmd", "backup_restore_server_cmd", "backup_export_server_text_cmd",
                             "backup_restore_server_text_cmd", "backup_get_progress_cmd"}) {
        // Both arguments go to every command, whichever it reads, so that the refusal comes from
        // the owner check and not from a missing argument.
        EXPECT_EQ(answer(name, {{"payload", {{"files", js::object{}}}}, {"text", "eyJmaWxlcyI6e319"}}),
                  failed("Only the organisation owner can manage database settings"))
            << name;
    }
    // With nobody signed in the answer names that instead, so the session is checked before
    // ownership.
    ok("auth_logout");
    EXPECT_EQ(answer("backup_export_server_cmd"), failed("Not signed in"));
}

}  // namespace

namespace {

// Saves still in the store's change log travel in the backup, and a restore over them keeps them.
TEST_F(ServerBackup, SavesNotYetFoldedIntoTheirFileTravelAndStay) {
    // The tuning is shared by the whole process, so a copy is kept and put back at the end;
    // otherwise later tests would run with this log floor.
    const auto saved = db::store::tuning();
    db::store::tuning().log_floor = 0;  // every save of a sealed file goes to the log
    put(app_, "budgets", {mine("b1", "one")});
    {
        // The block ends the transaction before the backup reads the store. The put above has
        // already made the sealed file, so this commit has one to log against.
        auto txn = db::store::CollectionTxn::open(app_.db_dir(), db::store::DB_NAME, "budgets");
        ASSERT_TRUE(txn);
        txn->push_back(mine("b2", "logged"));
        ASSERT_TRUE(txn->commit());
    }
    // Shows that the second save did go to the log. Without this check the test could pass with
    // everything in the file and prove nothing.
    EXPECT_TRUE(fs::exists(app_.db_dir() / "store.changes.log"));
    auto b = backup();
    EXPECT_EQ(b.at("files").at("budgets.json"), (js::array{mine("b1", "one"), mine("b2", "logged")}));

    js::object payload{{"dbName", "quorinzelk"}, {"files", js::object{{"budgets.json", js::array{mine("b3", "restored")}}}}};
    ASSERT_EQ(restore(payload).at("success"), true);
    const js::array all{mine("b1", "one"), mine("b2", "logged"), mine("b3", "restored")};
    EXPECT_EQ(stored("budgets"), all);
    // Folds the log into the collection file, so that the file can then be decoded on its own,
    // without the store's help, and must hold the earlier, the logged and the restored document.
    ASSERT_TRUE(db::store::settle(app_.db_dir(), db::store::DB_NAME));
    auto file = db::crypto::parse_collection_content(read_file(app_.db_dir() / "budgets.json"), "quorinzelk:budgets.json");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, all);
    db::store::tuning() = saved;
}

}  // namespace

namespace {

// The backup as the backup card takes and gives it: the text its file holds, in Base64.
class BackupText : public ServerBackup {
protected:
    static std::string base64_of(std::string_view text) { return db::crypto::base64_encode(text); }
    // App and session are arguments so that the text can be restored into any data root the test
    // has opened.
    js::object restore_text(AppState& app, SessionState& session, std::string_view text) {
        return answer_on(app, session, "backup_restore_server_text_cmd", {{"text", base64_of(text)}});
    }
    // The value's text, as the member "server" of an indented file.
    static std::string nested(const js::value& v) {
        // Depth 1 indents the inner lines one level further: members of the value stand at four
        // spaces and its closing brace at two.
        std::string out;
        json::append_pretty(out, v, 1);
        return out;
    }
    // Fills the store with values whose text easily goes wrong: a whole number that must stay a
    // double, a sum that needs all its digits, an integer above the signed range, escapes,
    // characters outside ASCII, and empty objects and arrays. It also adds another organisation's
    // document, an empty collection and a document without identity.
    void put_tricky() {
        js::object odd = mine("b2", "odd");
        odd["amount"] = 350.0;
        odd["paid"] = 0.1 + 0.2;
        odd["big"] = 1e16;
        odd["count"] = int64_t{-42};
        odd["unsigned"] = std::numeric_limits<uint64_t>::max();
        odd["text"] = "say \"hi\"\n\ttab \\ \u00e9 \xF0\x9F\x98\x80 \x01";
        odd["empty"] = js::object{};
        odd["lines"] = js::array{js::object{{"code", "1000"}}, js::array{}, nullptr, true};
        put(app_, "budgets", {mine("b1", "one"), theirs("b3"), odd});
        put(app_, "contacts", {});
        put(app_, "tasks", {js::object{{"orgId", owner_.companyId}, {"note", "no identity"}}});
        write_file(secrets_file(app_), "{\"sealed\":\"x\",\"n\":[1,2]}");
    }
};

// The sign-in accounts a backup carries, opened (each backup seals them afresh).
js::value opened_accounts(const js::value& backup) {
    // A failed decryption is recorded with its error and gives null, so the caller's comparison
    // still runs.
    auto opened = encryption::secrets::decrypt_secret(backup.at("accounts").as_string());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return opened ? js::parse(*opened) : js::value();
}

TEST_F(BackupText, IsTheBackupValueAsItsFileHoldsIt) {
    put_tricky();
    const auto r = answer("backup_export_server_text_cmd");
    ASSERT_EQ(r.at("success"), true) << r;
    auto text = db::crypto::base64_decode(std::string_view(r.at("data").at("text").as_string()));
    ASSERT_TRUE(text);
    auto value = backup();
    auto read = js::parse(*text).as_object();
    // Parsing the text and writing it again must give the same bytes, which fixes both the layout
    // and the spelling of every number and escape.
    EXPECT_EQ(*text, nested(read));
    EXPECT_EQ(opened_accounts(read), opened_accounts(value));
    // The sealed accounts differ between the two backups even when their content is equal. They
    // are compared opened first, then made the same here so that everything else can be compared
    // at once.
    read["accounts"] = value["accounts"];
    EXPECT_EQ(read, value);
    EXPECT_EQ(r.at("data").at("fileCount").to_number<uint64_t>(), value.at("files").as_object().size());
    EXPECT_EQ(value.at("files").at("budgets.json").as_array().size(), 2u);  // not the other organisation's

    // Without a store directory: no files.
    open_fresh_root();
    // Removed only after the fresh root has been opened, so the owner is signed in and just the
    // store directory is gone.
    fs::remove_all(fresh_app_.db_dir());
    const auto empty = answer_on(fresh_app_, fresh_session_, "backup_export_server_text_cmd");
    auto none = db::crypto::base64_decode(std::string_view(empty.at("data").at("text").as_string()));
    ASSERT_TRUE(none);
    // The sealed accounts cannot be predicted, so they are taken from the answer and put into the
    // expected text, which is otherwise spelled out in full.
    const auto accounts = js::parse(*none).at("accounts");
    EXPECT_EQ(*none, "{\n    \"dbName\": \"quorinzelk\",\n    \"files\": {},\n    \"secrets\": null,\n    \"accounts\": " +
                         json::to_string(accounts) + "\n  }");
}

TEST_F(BackupText, RestoresAsTheValueDoesAndAgainAddsNothing) {
    put_tricky();
    const auto value = backup();
    uint64_t total = 0;
    for (const auto& [name, docs] : value.at("files").as_object()) total += docs.as_array().size();
    open_fresh_root();
    const auto first = restore_text(fresh_app_, fresh_session_, nested(value));
    ASSERT_EQ(first.at("success"), true) << first;
    const auto& totals = first.at("data").at("totals");
    // Only the sum is checked: each document of the backup must be counted once, as added or as
    // skipped.
    EXPECT_EQ(totals.at("added").as_uint64() + totals.at("skipped").as_uint64(), total);
    EXPECT_EQ(first.at("data").at("secrets"), (js::object{{"applied", true}, {"skipped", false}}));
    for (const auto* collection : {"budgets", "contacts", "tasks"}) {
        // The first root still holds the other organisation's budget, which the backup left out,
        // so it is filtered from the expected documents.
        js::array mine_only;
        for (const auto& d : stored(collection))
            if (d.at("orgId") != kTheirs) mine_only.push_back(d);
        EXPECT_EQ(stored_in(fresh_app_, collection), mine_only) << collection;
    }
    // The text restore answers as the restore of the value does.
    const auto again = restore_text(fresh_app_, fresh_session_, json::to_string(value));
    EXPECT_EQ(again.at("data").at("totals"), (js::object{{"added", 0}, {"skipped", total}}));
    EXPECT_EQ(again, answer_on(fresh_app_, fresh_session_, "backup_restore_server_cmd", {{"payload", value}}));
}

// Three years of a big school make a backup text whose Base64 no text of the answer can hold:
// the card says so in place of the process ending on the length.
TEST(BackupTextSize, ATextTooLargeToCarryIsRefusedWithItsSize) {
    // Base64 turns three bytes into four characters. A longest string of 2147483646 characters
    // holds 536870911 whole groups, so 1610612733 bytes of text, which the message gives as 1610
    // MB. Dividing first drops the incomplete group.
    const size_t most = js::string::max_size() / 4 * 3;
    EXPECT_EQ(backup::service::too_large_to_carry(0), std::nullopt);
    EXPECT_EQ(backup::service::too_large_to_carry(most), std::nullopt);
    EXPECT_EQ(backup::service::too_large_to_carry(2'003'000'000),
              "The backup is too large to save from this window: its text is 2003 MB, where at most 1610 MB can be carried");
    js::string text;
    // One group more than the limit encodes to a length above max_size, so the string throws. This
    // ties the limit to what the string can really hold.
    EXPECT_THROW(text.resize(db::crypto::base64_size(most + 3)), std::length_error);
}

TEST_F(BackupText, ATextThatIsNoBackupIsRefused) {
    put(app_, "budgets", {mine("b1", "one")});
    const auto before = read_file(app_.db_dir() / "budgets.json");
    struct Case {
        std::string text;  // sent as it is, not in Base64
        std::string rejection;
    };
    // These three fail while the argument is being read, so they are rejections: text whose length
    // is no multiple of four, JSON that ends early, and 1e400, which is beyond a double and
    // becomes infinite. The text [] below is valid JSON, so it gets as far as the command and is
    // refused in its answer.
    const Case cases[] = {
        {"not base64", "invalid args `text` for command `backup_restore_server_text_cmd`: invalid Base64: length 10 is not a multiple of 4"},
        {base64_of("{\"files\":"), "invalid args for command `backup_restore_server_text_cmd`: incomplete JSON"},
        {base64_of(R"({"files":{"budgets.json":[{"_id":"b2","orgId":"x","n":1e400}]}})"),
         "invalid args `text` for command `backup_restore_server_text_cmd`: invalid value: floating point `inf`, expected a finite number"},
    };
    for (const auto& c : cases) EXPECT_EQ(rejected("backup_restore_server_text_cmd", js::object{{"text", c.text}}), c.rejection);
    EXPECT_EQ(restore_text(app_, session_, "[]"), failed("Invalid server backup payload"));
    EXPECT_EQ(read_file(app_.db_dir() / "budgets.json"), before);
}

// The backup value with the documents read apart put back in their places.
js::value whole_of(const backup::service::BackupRead& read) {
    js::value v = read.payload;
    size_t k = 0;
    for (auto& member : v.at("files").as_object()) {
        // The lists stand in the order of the members of files. An empty entry, or an index past
        // the end, means that the payload already holds that member's value itself.
        if (k < read.lists.size() && read.lists[k]) member.value() = read.lists[k]->json();
        ++k;
    }
    return v;
}

size_t lists_in(const backup::service::BackupRead& read) {
    return static_cast<size_t>(std::count_if(read.lists.begin(), read.lists.end(), [](const auto& l) { return l.has_value(); }));
}

// In pieces, a text reads as the channel reads it whole; what it cannot tell so is left to it.
TEST_F(BackupText, ReadInPiecesAsTheChannelReadsIt) {
    put_tricky();
    // The note in each document has a comma, brackets and braces inside a string, so a reader that
    // cut the text at such characters without minding the quotes would cut in the wrong place.
    js::array many;  // text enough for several pieces
    for (int i = 0; i < 30'000; ++i)
        many.push_back(js::object{{"_id", "m" + std::to_string(i)},
                                  {"orgId", owner_.companyId},
                                  {"n", i},
                                  {"note", "a, {\"b\": [1]}"},
                                  {"lines", js::array{js::object{{"code", "1000"}}, js::object{{"code", "4000"}}}}});
    put(app_, "school_attendance", many);
    const auto value = backup();
    const std::string text = nested(value);
    // Replaces the first match only. A pattern that is not found fails the test, since the case
    // would otherwise run on unchanged text without anyone noticing.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string out = text;
        const auto at = out.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? out : out.replace(at, from.size(), to);
    };
    auto deep = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case {
        std::string name, text;
        size_t lists;  // arrays read in pieces; npos: left to the whole reading
    };
    constexpr size_t kWhole = std::string::npos;
    // Counts the files that have documents, because an empty array is not read as a list apart;
    // contacts is such a file here.
    const size_t filled = static_cast<size_t>(std::count_if(value.at("files").as_object().begin(), value.at("files").as_object().end(),
                                                            [](const auto& m) { return !m.value().as_array().empty(); }));
    // Zero lists and kWhole differ: with zero the reading succeeds and the payload holds
    // everything, with kWhole it gives no result. Some kWhole texts are valid JSON all the same,
    // such as a moved closing bracket or an escaped key, and are merely left to the channel. The
    // two nesting cases are one level apart, on either side of the limit.
    const Case cases[] = {
        {"as the backup writes it", text, filled},
        {"with no white space", json::to_string(value), 0},
        {"with a member of one document and one of none",
         with("\"budgets.json\": [", "\"x.json\": null,\n      \"y.json\": {\"_id\": \"c\", \"orgId\": \"x\"},\n      \"budgets.json\": ["),
         filled},
        {"a pair of surrogate escapes", with("\"one\"", "\"\\ud83d\\ude00\""), kWhole},
        {"a lone surrogate escape", with("\"one\"", "\"\\udc00\""), kWhole},
        {"a number out of range", with("\"n\": 7,", "\"n\": 7e400,"), kWhole},
        {"a file named twice", with("\"budgets.json\": [", "\"budgets.json\": [],\n      \"budgets.json\": ["), kWhole},
        {"files given twice", with("\"files\": {", "\"files\": {},\n    \"files\": {"), kWhole},
        {"a key spelled with an escape", with("\"files\"", "\"fil\\u0065s\""), kWhole},
        {"a closing bracket out of its place", with("\n      ]", "\n  ]"), kWhole},
        {"nesting as deep as the channel reads", with("\"n\": 7,", "\"n\": " + deep(bridge::kMaxArgDepth - 3) + ","), filled},
        {"nesting deeper than the channel reads", with("\"n\": 7,", "\"n\": " + deep(bridge::kMaxArgDepth - 2) + ","), kWhole},
        {"text that is not UTF-8", with("\"one\"", "\"\xC3\""), kWhole},
        {"text after the value", text + " 1", kWhole},
        {"a document cut short", with("\"n\": 7,", "\"n\": 7,,"), kWhole},
    };
    // At least three files must have documents, or the cases would say little about keeping
    // several lists in their places.
    ASSERT_GT(filled, 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read for every case but checked only where the reading in pieces succeeds; for a kWhole
        // case it may be a value or an error.
        const auto whole = bridge::read_args(c.text, "backup_restore_server_text_cmd");
        const auto read = backup::service::read_backup_text(c.text);
        if (c.lists == kWhole) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(whole) << whole.error();
        ASSERT_TRUE(read);
        EXPECT_EQ(lists_in(*read), c.lists);
        EXPECT_EQ(whole_of(*read), *whole);
    }
}

// A restore of the text merges as the restore of the value does, into an empty store or onto
// documents already there, documents repeated in it included.
TEST_F(BackupText, MergesAsTheValueDoes) {
    // By the matching rules, an empty store gains r1, one of the twins and r2, and skips two. Onto
    // the documents put below only r1 is new, and four are skipped. The test itself asks only that
    // both ways agree.
    js::array repeated{mine("r1", "one"), mine("r1", "again"), js::object{{"orgId", owner_.companyId}, {"note", "same"}},
                       js::object{{"orgId", owner_.companyId}, {"note", "same"}}, mine("r2", "two")};
    const js::value payload = js::object{{"files", {{"budgets.json", repeated},
                                                    {"contacts.crm.json", {mine("c1", "x"), mine("c2", "y")}},
                                                    {"tasks.work.json", nullptr}}}};
    for (bool onto_documents : {false, true}) {
        SCOPED_TRACE(onto_documents ? "onto documents" : "into an empty store");
        testing_support::TempDir one, two;
        struct Root {
            AppState app;
            SessionState session;
        };
        Root roots[2];
        for (int r = 0; r < 2; ++r) {
            const auto& dir = r == 0 ? one : two;
            roots[r].app = AppState(dir.path());
            ASSERT_TRUE(app::prepare_data_root(dir.path()));
            // Both roots get the owner's account from the first one, so the same email and
            // password sign in to each. The copy comes after the root is prepared, because
            // copy_file makes no directories, and before the sign-in that needs it.
            fs::copy_file(app_.secrets_dir() / "offline-users.json", roots[r].app.secrets_dir() / "offline-users.json");
            testing_support::sign_in(roots[r].app, roots[r].session, owner_.email, owner_.password);
            if (onto_documents) {
                put(roots[r].app, "budgets", {mine("r2", "kept"), js::object{{"orgId", owner_.companyId}, {"note", "same"}}});
                put(roots[r].app, "contacts", {mine("c0", "first")});
            }
        }
        const auto by_value = answer_on(roots[0].app, roots[0].session, "backup_restore_server_cmd", {{"payload", payload}});
        const auto by_text = restore_text(roots[1].app, roots[1].session, nested(payload));
        ASSERT_EQ(by_value.at("success"), true) << by_value;
        EXPECT_EQ(by_text, by_value);
        for (const auto* collection : {"budgets", "contacts", "tasks"})
            EXPECT_EQ(stored_in(roots[1].app, collection), stored_in(roots[0].app, collection)) << collection;
    }
}

// How far a restore is, read while it waits for the store (held here) to merge its first file.
TEST_F(BackupText, ProgressSaysWhichFileAndHowManyRecordsWhileItRuns) {
    EXPECT_EQ(answer("backup_get_progress_cmd"), (js::object{{"success", true}, {"data", {{"running", false}}}}));
    const js::value payload = js::object{{"files", {{"budgets.json", {mine("b1", "one"), mine("b2", "two")}},
                                                    {"tasks.work.json", {mine("t1", "x")}}}}};
    ActionResult done;
    {
        // Holding the store's write lock stops the restore at its first merge, so the progress can
        // be read at a known point instead of by luck of timing.
        std::unique_lock store(db::store::DB_WRITE_LOCK);
        // The thread writes done through a reference, so done is declared outside the block and
        // read only after the join.
        std::thread run([&] { done = backup::service::restore_server_backup_merge(app_.data_dir, owner_.companyId, payload); });
        js::object seen;
        // Asks every two milliseconds until the first file is reported, for at most 30 seconds. If
        // that never happens, the comparison below fails with the last progress seen and the test
        // does not hang.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
            seen = backup::service::progress();
            if (seen.contains("fileIndex") && seen.at("fileIndex") == 1) break;
        }
        // File numbers start at 1. The total of 3 covers both files, two budgets and one task, and
        // done is 0 because nothing can be merged while the lock is held.
        EXPECT_EQ(seen, (js::object{{"running", true}, {"action", "restore"}, {"file", "budgets.json"}, {"fileIndex", 1},
                                    {"fileCount", 2}, {"done", 0}, {"total", 3}}));
        // The lock has to be released before the join, or the restore would wait for the lock and
        // this thread for the restore.
        store.unlock();
        run.join();
    }
    EXPECT_TRUE(done.success) << done.error.value_or("");
    // A finished restore leaves nothing of its progress behind: the state is the same as before
    // any restore began.
    EXPECT_EQ(backup::service::progress(), (js::object{{"running", false}}));
    EXPECT_EQ(stored("budgets").size(), 2u);
}

}  // namespace
