/*
 * Gives backup tests a registered owner, direct access to stored collections and a second data
 * root to import into. Commands go through answer_on, whichever of the two applications they
 * address. Storage errors are recorded as test failures without ending the test.
 */
#include "backup_fixture.hpp"

#include "app/startup.hpp"
#include "bridge/channel.hpp"
#include "db/store.hpp"
#include "json/writer.hpp"

namespace backup_test {

namespace js = boost::json;
namespace fs = std::filesystem;

void OwnerFixture::SetUp() { owner_ = testing_support::register_owner(app_, session_); }

js::array OwnerFixture::stored_in(const AppState& app, std::string_view collection) {
    auto r = db::store::read_collection(app.db_dir(), db::store::DB_NAME, collection);
    if (!r) ADD_FAILURE() << r.error();
    return r ? *r : js::array{};
}

void OwnerFixture::put(const AppState& app, std::string_view collection, js::array docs) {
    auto w = db::store::write_collection(app.db_dir(), db::store::DB_NAME, collection, std::move(docs));
    if (!w) ADD_FAILURE() << w.error();
}

js::object OwnerFixture::answer(std::string_view name, const js::object& args) {
    return answer_on(app_, session_, name, args);
}

js::object OwnerFixture::answer_on(AppState& app, SessionState& session, std::string_view name,
                                   const js::object& args) {
    // As the page sends them: the arguments' text, read by the channel.
    auto r = bridge::dispatch_text(app, session, name, json::to_string(args));
    // A rejected command and an answer that is no object are both recorded here. The caller gets
    // an empty object, on which at() throws.
    if (!r.resolved || !r.value.is_object()) {
        ADD_FAILURE() << name << " did not answer an object: " << json::to_string(r.value);
        return {};
    }
    return r.value.as_object();
}

js::object OwnerFixture::mine(std::string_view id, std::string_view name) const {
    return js::object{{"_id", id}, {"orgId", owner_.companyId}, {"name", name}};
}

void OwnerFixture::open_empty_root() {
    fresh_app_ = AppState(fresh_root_.path());
    auto r = app::prepare_data_root(fresh_root_.path());
    if (!r) ADD_FAILURE() << r.error();
}

void OwnerFixture::open_fresh_root() {
    open_empty_root();
    // The account file has to be there before the sign-in, which checks the password against it.
    // Copying it also keeps the owner's ids, so exported documents still belong to the owner's
    // organisation.
    fs::copy_file(app_.secrets_dir() / "offline-users.json", fresh_app_.secrets_dir() / "offline-users.json");
    testing_support::sign_in(fresh_app_, fresh_session_, owner_.email, owner_.password);
}

}  // namespace backup_test
