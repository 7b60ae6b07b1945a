#pragma once
// The one session state of the process: who is signed in, if anyone. Mirrored in
// "session.json" in the "secrets" directory so that a sign-in survives a restart; it
// lasts 24 hours from its start and is never renewed.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "access/offline_user.hpp"
#include "json/result.hpp"
#include "store_util/app_state.hpp"

struct StoredSession {
    std::string userId;
    std::string email;
    int64_t timestamp = 0;  // ms since the epoch at which the session started

    // The content of "session.json": keys userId, email, timestamp.
    boost::json::object to_json() const;
    // Reads a session file's text: the three keys required (any order, others
    // ignored), nothing but white space after the object.
    static Result<StoredSession> parse(std::string_view text);
};

class SessionState {
public:
    SessionState() = default;
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // Start-up: takes over a still valid "session.json" from `secrets_dir`, deletes an
    // expired one, and ignores a missing or unreadable one. Never fails.
    void restore(const std::filesystem::path& secrets_dir);

    // A copy of the held session (valid or not); "session lock poisoned" when an
    // earlier holder failed midway.
    Result<std::optional<StoredSession>> held() const;
    // Replaces the held session.
    Result<void> hold(std::optional<StoredSession> s);

private:
    mutable std::mutex mutex_;
    std::optional<StoredSession> current_;  // guarded by mutex_
    mutable bool poisoned_ = false;         // guarded by mutex_
};

namespace auth::session {

inline constexpr std::string_view kSessionFile = "session.json";
inline constexpr int64_t kSessionLifetimeMs = 86'400'000;  // 24 hours
inline constexpr int64_t kClockSkewMs = 60'000;            // tolerated for a start in the future

// True while now − timestamp ≤ 24 hours and the start is not more than a minute ahead.
bool is_active(const StoredSession& s, int64_t now_ms);

// Writes "session.json" for `user` and makes the state hold that session.
Result<void> start_session(const std::filesystem::path& secrets_dir, SessionState& state, const OfflineUser& user);
// The held session while it is active; none otherwise. Changes nothing.
std::optional<StoredSession> active_session(const SessionState& state);
// Deletes "session.json" when present, then empties the state.
Result<void> clear_session(const std::filesystem::path& secrets_dir, SessionState& state);

// The signed-in account: the active session's userId looked up in the account file.
// The one way any subsystem learns who is signed in.
std::optional<OfflineUser> get_current_user(const AppState& app, const SessionState& session);

}  // namespace auth::session
