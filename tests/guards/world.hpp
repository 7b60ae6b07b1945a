#pragma once
// Two organisations on one device for the guards over the command table, built once and
// copied into a fresh data root for every call: A with its owner, a member without module
// rights, a member whose role is "developer", a pending join request and one record of each kind (guards::records_a() for the
// school modules); B with its owner and records
// of its own.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "access/session.hpp"
#include "bridge/bridge.hpp"
#include "store_util/app_state.hpp"
#include "support/accounts.hpp"
#include "support/fixture.hpp"

namespace guards {

struct World {
    testing_support::TempDir dir;
    std::filesystem::path base;  // the template data root
    testing_support::TestAccount ownerA, memberA, developerA, joiner, ownerB;
    std::string orgA, orgB;
    std::string classA, studentA, logA, userRequestA, joinRequestA;
    std::string overridePathA = "templates/alder-card.html";
    // A's records of guards::records_a(), by name ("@bookA") to id.
    std::map<std::string, std::string> recordsA;
    // Texts that only A's records hold: none may reach B's owner.
    std::vector<std::string> markersA;

    // Built on first use; the same world for every test of the program.
    static const World& get();
    // `{"@orgA": ...}`-style names of A's and B's ids, for argument tables.
    std::map<std::string, std::string> names() const;
};

// One data root copied from the world's template, with the states a command receives.
class DataRoot {
public:
    explicit DataRoot(const World& w);
    // The copy at `root` (which must not exist yet).
    DataRoot(const World& w, std::filesystem::path root);
    ~DataRoot();
    DataRoot(const DataRoot&) = delete;
    DataRoot& operator=(const DataRoot&) = delete;

    AppState app;
    SessionState session;

    void sign_out();
    void sign_in(const testing_support::TestAccount& who);
    // A's member, signed in once A's owner has given it exactly `modules` (a test failure when
    // the owner cannot).
    void sign_in_member_with(const boost::json::array& modules);
    // dispatch, with an escaping exception turned into a test failure and a rejection.
    bridge::Reply call(std::string_view command, const boost::json::value& args);
    // Every file under the data root and its bytes.
    std::map<std::string, std::string> files() const;
    // The same, with each collection file as the documents it holds: a rewrite of the
    // same documents (sealed again, so other bytes) changes nothing here.
    std::map<std::string, std::string> contents() const;

private:
    std::filesystem::path root_;
    testing_support::ScopedEnv key_{"LOCAL_DB_ENCRYPTION_KEY", testing_support::kTestKey};
};

// Answers as the page sees them.
bool refused(const bridge::Reply& r);         // a rejection, or an envelope with success false
std::string failure_text(const bridge::Reply& r);  // the rejection text or the envelope's error
bool is_envelope(const boost::json::value& v);     // an object whose first key is the boolean success
// A refusal for who is asking rather than for what: signed out, without the module or the
// ownership, or reaching into another organisation.
bool access_refusal(const bridge::Reply& r);

// A data file of the web interface, web/data/`name`, parsed (a test failure when it cannot be).
boost::json::value web_data(std::string_view name);

// Replaces every text "@name" (a key of `names`) inside `v`, keys included, by its value.
boost::json::value substitute(const boost::json::value& v, const std::map<std::string, std::string>& names);

}  // namespace guards
