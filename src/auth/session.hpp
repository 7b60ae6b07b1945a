#pragma once
// The one session state of the process: who is signed in, if anyone.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

struct StoredSession {
    std::string userId;
    std::string email;
    int64_t timestamp = 0;  // ms since the epoch at which the session started
};

class SessionState {
public:
    SessionState() = default;
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    std::mutex mutex;
    std::optional<StoredSession> current;  // guarded by `mutex`
};
