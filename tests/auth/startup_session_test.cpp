/*
 * Checks what application start-up does with a session left over from an earlier run. Each test
 * prepares a temporary data root, points the environment variable at it and writes a session file
 * by hand before calling setup_app. The returned session state, and in the expired case the file
 * too, then show whether the session was kept.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/startup.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(SetupApp, RestoresTheStoredSession) {
    TempDir t;
    ScopedEnv d("ZELK_DATA_DIR", t.path().c_str());
    ASSERT_TRUE(app::prepare_data_root(t.path()));
    testing_support::write_file(t.path() / "secrets" / "session.json",
                                R"({"userId": "u1", "email": "e", "timestamp": )" + std::to_string(now()) + "}");
    auto r = app::setup_app();
    ASSERT_TRUE(r) << r.error();
    auto s = auth::session::active_session(*r->session);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->userId, "u1");
}

TEST(SetupApp, DeletesAnExpiredSession) {
    TempDir t;
    ScopedEnv d("ZELK_DATA_DIR", t.path().c_str());
    ASSERT_TRUE(app::prepare_data_root(t.path()));
    const auto file = t.path() / "secrets" / "session.json";
    // Ten seconds beyond the 86,400,000 ms of a day, so the session has clearly expired when
    // start-up reads it.
    testing_support::write_file(
        file, R"({"userId": "u1", "email": "e", "timestamp": )" + std::to_string(now() - 86'400'000 - 10'000) + "}");
    auto r = app::setup_app();
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(auth::session::active_session(*r->session));
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
