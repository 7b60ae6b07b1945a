/*
 * Builds one template data root holding two organisations, A and B, by running the program's own
 * commands through bridge::dispatch, then gives each test a private copy of it. World::get() makes
 * the template on first use and keeps the ids of A's records. A DataRoot copies the template,
 * opens the app on the copy and runs commands as whichever account its session holds, so a sign-in
 * comes before the calls that depend on it. The free functions at the end sort replies into
 * accepted, refused and refused for access, and put real ids in place of names such as "@classA".
 */
#include "guards/world.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "app/startup.hpp"
#include "db/crypto.hpp"
#include "db/store.hpp"
#include "guards/arguments.hpp"
#include "json/writer.hpp"

namespace guards {

namespace fs = std::filesystem;
namespace js = boost::json;
using testing_support::TestAccount;

namespace {

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Puts the account straight into the session, with no password and no sign-in command, stamped
// with the current time.
void hold(SessionState& s, const TestAccount& who) {
    (void)s.hold(StoredSession{who.id, who.email, now_ms()});
}

// The "data" of a command that must succeed, or its whole answer for plain commands.
js::value must(AppState& app, SessionState& s, std::string_view command, const js::value& args) {
    auto r = bridge::dispatch(app, s, command, args);
    if (!r.resolved || refused(r)) {
        ADD_FAILURE() << "setting up the world: " << command << " answered " << json::to_string(r.value);
        // The failure is recorded but does not stop the build: the caller goes on with null, for
        // which id_of records a second failure and gives an empty id.
        return nullptr;
    }
    if (is_envelope(r.value)) {
        const auto& o = r.value.get_object();
        // An accepted envelope without "data", such as {"success":true}, gives null.
        return o.contains("data") ? o.at("data") : js::value(nullptr);
    }
    return r.value;
}

// Takes "_id" only as plain text; an id in any other form, such as an object, counts as missing.
std::string id_of(const js::value& doc) {
    if (const auto* o = doc.if_object()) {
        if (const auto* id = o->if_contains("_id"); id && id->is_string()) return std::string(id->get_string());
    }
    ADD_FAILURE() << "no _id in " << json::to_string(doc);
    return {};
}

std::unique_ptr<World> build() {
    auto owned = std::make_unique<World>();
    World& w = *owned;
    testing_support::ScopedEnv key("LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey);
    // The template lies beside the "run-N" copies in the same temporary directory, never above
    // them, so a recursive copy does not run into itself.
    w.base = w.dir.path() / "template";
    if (auto r = app::prepare_data_root(w.base); !r) ADD_FAILURE() << r.error();
    AppState app(w.base);
    // One session serves the whole build, and a command runs as the account it holds at that
    // moment; hence the hold() before each group of records.
    SessionState s;
    using testing_support::register_member;
    using testing_support::register_owner;

    w.ownerA = register_owner(app, s, "owner@alder.test", "Alder School", "alder-owner-pw");
    w.orgA = w.ownerA.companyId;
    w.memberA = register_member(app, s, w.ownerA, "member@alder.test", {}, "user", "alder-member-pw");
    // The approval grants "dashboard", which opens no department; take even that away.
    hold(s, w.ownerA);
    must(app, s, "admin_update_user_modules_cmd",
         js::object{{"input", js::object{{"userId", w.memberA.id}, {"allowedModules", js::array{}}}}});
    w.developerA = register_member(app, s, w.ownerA, "developer@alder.test", {}, "developer", "alder-developer-pw");
    w.ownerB = register_owner(app, s, "owner@birch.test", "Birch School", "birch-owner-pw");
    w.orgB = w.ownerB.companyId;
    // Someone waiting to join A.
    (void)bridge::dispatch(app, s, "auth_register_join",
                           js::object{{"email", "joiner@alder.test"},
                                      {"password", "alder-joiner-pw"},
                                      {"companyId", w.orgA},
                                      {"companyName", "Alder School"},
                                      {"ownerId", w.ownerA.id}});
    // Asks who the session holds now, so it must stay directly after the join and before the
    // session goes back to A's owner.
    if (auto u = bridge::dispatch(app, s, "auth_get_current_user", js::object{}); u.value.is_object())
        w.joiner.id = std::string(u.value.at("user").at("id").as_string());
    w.joiner.email = "joiner@alder.test";

    // A's records, made by A's owner.
    hold(s, w.ownerA);
    const auto requests = must(app, s, "join_requests_get_for_current_org_cmd", js::object{});
    // The join's own reply is dropped, so the request is found in the owner's list by the joiner's
    // user id.
    for (const auto& r : requests.as_array()) {
        if (r.at("userId") == js::value(w.joiner.id)) w.joinRequestA = id_of(r);
    }
    // Order matters from here: the student needs the class id, and the audit entry needs the
    // student id.
    w.classA = id_of(must(app, s, "school_create_class_cmd",
                          js::object{{"input", js::object{{"name", "Alder Oak Class"}, {"educationLevel", "primary"}}}}));
    w.studentA = id_of(must(app, s, "school_create_student_cmd",
                            js::object{{"input", js::object{{"firstName", "Aurelia"},
                                                            {"lastName", "Alderwood"},
                                                            {"classId", w.classA}}}}));
    w.logA = id_of(must(app, s, "audit_create_audit_log_cmd",
                        js::object{{"data", js::object{{"action", "alder-audit-action"},
                                                       {"resource", "school_students"},
                                                       {"resourceId", w.studentA}}}}));
    w.userRequestA = id_of(must(app, s, "user_requests_create_user_request_cmd",
                                js::object{{"data", js::object{{"userId", w.memberA.id},
                                                               {"title", "Alder leave request"},
                                                               {"status", "pending"}}}}));
    must(app, s, "overrides_upsert_file_cmd",
         js::object{{"input", js::object{{"path", w.overridePathA}, {"content", "<p>alder override</p>"}}}});
    must(app, s, "receipt_update_design_for_current_org_cmd",
         js::object{{"settings", js::object{{"tagline", "Alder receipts"}}}});
    for (const auto& step : records_a()) {
        // names() is read afresh for each step, so a step's arguments may name a record made by an
        // earlier step. A step without a name runs, but its id is not kept.
        auto made = must(app, s, step.command, substitute(js::parse(step.args), w.names()));
        if (!step.name.empty()) w.recordsA[std::string(step.name)] = id_of(made);
    }

    // B's own records.
    hold(s, w.ownerB);
    auto classB = id_of(must(app, s, "school_create_class_cmd", js::object{{"input", js::object{{"name", "Birch 1"}}}}));
    must(app, s, "school_create_student_cmd",
         js::object{{"input", js::object{{"firstName", "Bruno"}, {"lastName", "Birchley"}, {"classId", classB}}}});
    (void)s.hold(std::nullopt);

    // Ids and texts found in A's records. The literals repeat what was written above ("alder
    // override" is inside the override's "<p>alder override</p>"), so change both together.
    w.markersA = {w.classA,  w.studentA,        w.logA,           w.userRequestA,       w.joinRequestA,
                  "Aurelia", "Alder Oak Class", "alder override", "alder-audit-action", "Alder leave request"};
    for (const auto& [name, id] : w.recordsA) w.markersA.push_back(id);
    return owned;
}

// Numbers the default directories run-0, run-1 and so on, so two DataRoots alive at once do not
// share one.
std::atomic<unsigned> run_counter{0};

}  // namespace

const World& World::get() {
    static const std::unique_ptr<World> w = build();
    return *w;
}

// Starts from recordsA, and insert() leaves existing keys alone, so a step's record would win over
// a fixed name spelled the same.
std::map<std::string, std::string> World::names() const {
    auto out = recordsA;
    out.insert({{"@orgA", orgA},
            {"@orgB", orgB},
            {"@ownerA", ownerA.id},
            {"@ownerB", ownerB.id},
            {"@memberA", memberA.id},
            {"@joiner", joiner.id},
            {"@classA", classA},
            {"@studentA", studentA},
            {"@logA", logA},
            {"@userRequestA", userRequestA},
            {"@joinRequestA", joinRequestA},
            {"@overridePathA", overridePathA}});
    return out;
}

DataRoot::DataRoot(const World& w) : DataRoot(w, w.dir.path() / ("run-" + std::to_string(run_counter++))) {}

DataRoot::DataRoot(const World& w, fs::path root) : root_(std::move(root)) {
    // The copy comes before the app is opened on it. No overwrite option is given, so a root
    // already holding one of the template's files makes this throw.
    fs::copy(w.base, root_, fs::copy_options::recursive);
    app = AppState(root_);
}

DataRoot::~DataRoot() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do; a leftover directory is ignored.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void DataRoot::sign_out() { (void)session.hold(std::nullopt); }
void DataRoot::sign_in(const TestAccount& who) { hold(session, who); }

// Grants the list through the owner's command, in this copy alone, and leaves the member signed
// in, whoever was before. If the grant is refused, the test fails but goes on with the member's
// earlier list.
void DataRoot::sign_in_member_with(const js::array& modules) {
    const World& w = World::get();
    sign_in(w.ownerA);
    auto granted = call("admin_update_user_modules_cmd",
                        js::object{{"input", js::object{{"userId", w.memberA.id}, {"allowedModules", modules}}}});
    EXPECT_FALSE(refused(granted)) << json::to_string(granted.value);
    sign_in(w.memberA);
}

bridge::Reply DataRoot::call(std::string_view command, const js::value& args) {
    try {
        return bridge::dispatch(app, session, command, args);
    } catch (const std::exception& e) {
        ADD_FAILURE() << command << " let an exception escape: " << e.what();
    } catch (...) {
        ADD_FAILURE() << command << " let an exception escape";
    }
    // Stands in for the lost answer: refused() is true for it, access_refusal() false.
    return bridge::Reply{false, "exception"};
}

// Keys are paths relative to the root, so two copies can be compared; empty directories do not
// show.
std::map<std::string, std::string> DataRoot::files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        if (e.is_regular_file()) out[fs::relative(e.path(), root_).string()] = testing_support::read_file(e.path());
    }
    return out;
}

// Replaces sealed bytes under db/ with the documents' JSON, so a comparison is of what is stored,
// not of how it was sealed.
std::map<std::string, std::string> DataRoot::contents() const {
    auto out = files();
    for (auto& [path, bytes] : out) {
        if (!path.starts_with("db/")) continue;
        // Must equal the text the file was sealed with: database name, colon, bare file name
        // without its directory.
        const std::string aad = std::string(db::store::DB_NAME) + ":" + fs::path(path).filename().string();
        auto docs = db::crypto::parse_collection_content(bytes, aad);
        // A file that does not open keeps its raw bytes and still takes part in the comparison.
        if (docs) bytes = json::to_string(*docs);
    }
    return out;
}

js::value web_data(std::string_view name) {
    const auto file = testing_support::repository_file("web/data/" + std::string(name));
    boost::system::error_code ec;
    // On a parse error the value is null, so callers check its kind before reading it.
    auto v = js::parse(testing_support::read_file(file), ec);
    if (ec) ADD_FAILURE() << file << ": " << ec.message();
    return v;
}

// "success" must be the first member and a boolean: {"data":1,"success":true} is no envelope.
// refused() relies on this when it reads the first member unchecked.
bool is_envelope(const js::value& v) {
    const auto* o = v.if_object();
    return o && !o->empty() && o->begin()->key() == "success" && o->begin()->value().is_bool();
}

// A command can refuse in two ways: by rejecting the call, or by resolving with "success" false.
bool refused(const bridge::Reply& r) {
    if (!r.resolved) return true;
    return is_envelope(r.value) && !r.value.get_object().begin()->value().get_bool();
}

// Gives a rejection's text, or an envelope's "error"; empty when there is neither, as for a plain
// answer.
std::string failure_text(const bridge::Reply& r) {
    if (!r.resolved) return r.value.is_string() ? std::string(r.value.get_string()) : json::to_string(r.value);
    if (is_envelope(r.value)) {
        if (const auto* e = r.value.get_object().if_contains("error"); e && e->is_string()) return std::string(e->get_string());
    }
    return {};
}

// Knows an access refusal by its wording alone, so a message reworded in a command must be changed
// here too. The cut "organi" matches either spelling, with s or z.
bool access_refusal(const bridge::Reply& r) {
    if (!refused(r)) return false;
    const std::string t = failure_text(r);
    return t == "Not signed in" || t.starts_with("Access denied") || t.starts_with("Only the organisation owner") ||
           t == "Unauthorized" || t.starts_with("Cannot access another organi") || t.starts_with("Cannot update");
}

// Replaces only a whole string that equals a name: "@classA" becomes the id, "x/@classA" stays.
// The text put in is not searched again.
js::value substitute(const js::value& v, const std::map<std::string, std::string>& names) {
    switch (v.kind()) {
        case js::kind::string: {
            auto it = names.find(std::string(v.get_string()));
            return it == names.end() ? v : js::value(it->second);
        }
        case js::kind::array: {
            js::array out;
            for (const auto& e : v.get_array()) out.push_back(substitute(e, names));
            return out;
        }
        case js::kind::object: {
            js::object out;
            for (const auto& kv : v.get_object()) {
                auto it = names.find(std::string(kv.key()));
                // Keys are replaced as well, so {"@memberA":"@classA"} maps one id to the other;
                // if two keys end up equal, the later value stays.
                out[it == names.end() ? std::string(kv.key()) : it->second] = substitute(kv.value(), names);
            }
            return out;
        }
        default: return v;
    }
}

}  // namespace guards
