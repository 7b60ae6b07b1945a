/*
 * Pins down how a signed-in session is judged, stored and brought back. The validity test passes
 * its own clock to is_active, so its limits are exact to the millisecond, while the file tests run
 * against the system clock and leave wide margins. A session lives in two places, session.json in
 * a directory and a SessionState in memory: start_session fills both, clear_session empties both,
 * and restore goes from file to memory. active_session then applies the age rule to what memory
 * holds.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "access/offline_user.hpp"
#include "access/session.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace auth::session;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Milliseconds since the epoch, the unit of a session's timestamp, so results can be compared with
// it directly.
int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Same layout as the text start_session is expected to write: two-space indent, this key order, no
// final newline.
std::string session_text(int64_t ts) {
    return "{\n  \"userId\": \"u1\",\n  \"email\": \"u1@x\",\n  \"timestamp\": " + std::to_string(ts) + "\n}";
}

TEST(SessionValidity, TwentyFourHoursAndOneMinuteOfSkew) {
    const int64_t t = 1'700'000'000'000;
    struct Case {
        int64_t age;  // now - timestamp
        bool active;
    };
    const Case cases[] = {
        {0, true},
        {86'400'000, true},   // exactly 24 hours
        {86'400'001, false},  // one millisecond more
        {-60'000, true},      // a minute ahead: clock skew
        {-60'001, false},     // further ahead is not a session we started
        {t, false},
    };
    // The timestamp is derived from the age, so a negative age lies in the future: -60'000 gives t
    // + 60'000, the last value still accepted.
    for (const auto& c : cases) {
        EXPECT_EQ(is_active(StoredSession{"u", "e", t - c.age}, t), c.active) << c.age;
    }
    // The true difference here exceeds int64_t, and signed overflow is undefined, so is_active has
    // to answer without relying on a plain now - timestamp.
    EXPECT_FALSE(is_active(StoredSession{"u", "e", INT64_MIN}, INT64_MAX));
    EXPECT_FALSE(is_active(StoredSession{"u", "e", INT64_MAX}, 0));
}

TEST(SessionFile, ParseRules) {
    // Outer white space, unknown keys and a different key order are all accepted.
    auto s = StoredSession::parse(R"( {"timestamp": 12, "extra": [1], "email": "e", "userId": "u"} )");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->userId, "u");
    EXPECT_EQ(s->email, "e");
    EXPECT_EQ(s->timestamp, 12);
    // Types are strict and nothing is converted: a quoted or fractional timestamp and a numeric
    // userId fail, as do a missing email, text after the object and an array at the top.
    for (const char* bad : {"", "  ", R"({"userId": "u", "timestamp": 1})", R"({"userId": "u", "email": "e",
        "timestamp": "1"})", R"({"userId": "u", "email": "e", "timestamp": 1.5})",
                            R"({"userId": 1, "email": "e", "timestamp": 1})",
                            R"({"userId": "u", "email": "e", "timestamp": 1} x)", "[]"}) {
        EXPECT_FALSE(StoredSession::parse(bad)) << bad;
    }
}

// Each test gets a fresh directory and an empty state, so nothing carries over between them.
class SessionFiles : public ::testing::Test {
protected:
    fs::path file() const { return dir_.path() / "session.json"; }
    TempDir dir_;
    SessionState state_;
};

TEST_F(SessionFiles, StartWritesTheFileAndHoldsTheSession) {
    OfflineUser u;
    u.id = "offline_1_x";
    u.email = "MiXed@x";
    // Taken before the call, this is a lower bound for the timestamp that start_session picks
    // itself.
    const int64_t before = now();
    ASSERT_TRUE(start_session(dir_.path(), state_, u));
    auto active = active_session(state_);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->userId, u.id);
    EXPECT_EQ(active->email, "MiXed@x");
    EXPECT_GE(active->timestamp, before);
    // Compares the whole text, so a change in spacing, key order or number format fails here.
    EXPECT_EQ(read_file(file()), "{\n  \"userId\": \"offline_1_x\",\n  \"email\": \"MiXed@x\",\n  \"timestamp\": " +
                                     std::to_string(active->timestamp) + "\n}");
    struct stat st{};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second account replaces the first, in memory and on disk.
    OfflineUser v;
    v.id = "second";
    v.email = "v@x";
    ASSERT_TRUE(start_session(dir_.path(), state_, v));
    EXPECT_EQ(active_session(state_)->userId, "second");
    EXPECT_NE(read_file(file()).find("\"second\""), std::string::npos);
}

TEST_F(SessionFiles, StartFailsWithoutTheDirectoryAndKeepsThePreviousSession) {
    OfflineUser u;
    u.id = "a";
    ASSERT_TRUE(start_session(dir_.path(), state_, u));
    OfflineUser v;
    v.id = "b";
    // The directory is not created on demand. The failed write must leave memory alone, so "a" is
    // still active rather than "b".
    auto r = start_session(dir_.path() / "missing", state_, v);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(active_session(state_)->userId, "a");
}

TEST_F(SessionFiles, ClearDeletesAndEmpties) {
    ASSERT_TRUE(clear_session(dir_.path(), state_)) << "nothing to clear succeeds";
    OfflineUser u;
    u.id = "a";
    ASSERT_TRUE(start_session(dir_.path(), state_, u));
    ASSERT_TRUE(clear_session(dir_.path(), state_));
    EXPECT_FALSE(active_session(state_));
    EXPECT_FALSE(fs::exists(file()));
    ASSERT_TRUE(clear_session(dir_.path(), state_));
}

TEST_F(SessionFiles, RestoreTable) {
    // Read once for all rows. The code under test reads a later clock, so the rows near expiry
    // keep an hour or five seconds of distance and a slow run can't flip them.
    const int64_t t = now();
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        bool active;
        // Tells two kinds of refusal apart: a readable session outside its time limits is deleted,
        // while a file that can't be parsed is left in place.
        bool file_stays;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false, false},
        {"fresh", session_text(t - 1000), true, true},
        {"an hour short of expiry", session_text(t - 86'400'000 + 3'600'000), true, true},
        {"expired", session_text(t - 86'400'000 - 5'000), false, false},
        {"an hour in the future", session_text(t + 3'600'000), false, false},
        {"keys in another order with extras",
         "{\"timestamp\": " + std::to_string(t) + ", \"x\": 1, \"email\": \"e\", \"userId\": \"u1\"}", true, true},
        {"no email", "{\"userId\": \"u1\", \"timestamp\": " + std::to_string(t) + "}", false, true},
        {"text timestamp", "{\"userId\": \"u1\", \"email\": \"e\", \"timestamp\": \"" + std::to_string(t) + "\"}",
         false, true},
        {"empty", std::string(), false, true},
        {"white space", std::string(" \n "), false, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto f = dir.path() / "session.json";
        // An empty string still creates a file, which is a different case from nullopt.
        if (c.content) write_file(f, *c.content);
        SessionState state;
        state.restore(dir.path());
        EXPECT_EQ(active_session(state).has_value(), c.active) << c.name;
        if (c.active) {
            EXPECT_EQ(active_session(state)->userId, "u1") << c.name;
        }
        EXPECT_EQ(fs::exists(f), c.file_stays) << c.name;
    }
}

TEST_F(SessionFiles, ExpiredSessionStaysHeldButInactive) {
    write_file(file(), session_text(now() - 1000));
    state_.restore(dir_.path());
    ASSERT_TRUE(active_session(state_));
    // Age the held session past its 24 hours.
    auto held = state_.held();
    // Two layers to check: whether the state could be read, then whether it holds a session. Only
    // then is **held valid.
    ASSERT_TRUE(held && *held);
    auto old = **held;
    // The session was about 1'000 ms old, so it is now about 86'401'000 ms old, past the limit of
    // 86'400'000.
    old.timestamp -= 86'400'000;
    ASSERT_TRUE(state_.hold(old));
    EXPECT_FALSE(active_session(state_));
    EXPECT_TRUE(state_.held().value().has_value()) << "expiry does not clear the state";
    // Asking for the active session deletes nothing, unlike restore, which removes an expired
    // file.
    EXPECT_TRUE(fs::exists(file()));
}

}  // namespace
