/*
 * Keeps the signed-in session in memory and on disk and decides from its start time whether it
 * still counts. SessionState guards the copy in memory with a mutex and a poison flag, and the
 * free functions combine it with the file. Starting and clearing both do the file step first, so a
 * failure there leaves the held session unchanged. Finding the current user goes from the held
 * session through the age check to the account file.
 */
#include "access/session.hpp"

#include <exception>
#include <limits>
#include <system_error>

#include "access/secret_files.hpp"
#include "access/users.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "store_util/time.hpp"

namespace fs = std::filesystem;
namespace js = boost::json;

namespace {

// Marks the state poisoned when the holder leaves by an exception.
class PoisonGuard {
public:
    explicit PoisonGuard(bool& poisoned) : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
    ~PoisonGuard() {
        // The count is compared with the one taken at construction, not with zero, so an exception
        // already in flight on entry does not poison the state.
        if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
    }

private:
    bool& poisoned_;
    int exceptions_;
};

constexpr const char* kPoisoned = "session lock poisoned";

}  // namespace

js::object StoredSession::to_json() const {
    js::object o;
    o["userId"] = userId;
    o["email"] = email;
    o["timestamp"] = timestamp;
    return o;
}

Result<StoredSession> StoredSession::parse(std::string_view text) {
    js::error_code ec;
    js::value v = json::parse(text, ec);
    if (ec) return fail(ec.message());
    if (!v.is_object()) return fail("invalid type: expected a map");
    const auto& o = v.get_object();
    auto text_field = [&](const char* key) -> Result<std::string> {
        const auto* f = o.if_contains(key);
        if (!f) return fail(std::string("missing field `") + key + "`");
        if (!f->is_string()) return fail(std::string("invalid type for `") + key + "`, expected a string");
        return std::string(f->get_string());
    };
    StoredSession s;
    auto user_id = text_field("userId");
    if (!user_id) return fail(std::move(user_id.error()));
    auto email = text_field("email");
    if (!email) return fail(std::move(email.error()));
    s.userId = std::move(*user_id);
    s.email = std::move(*email);
    const auto* t = o.if_contains("timestamp");
    if (!t) return fail("missing field `timestamp`");
    // A number held as a double is refused, even a whole one, and so is an unsigned value above
    // the int64 maximum.
    if (t->is_int64()) {
        s.timestamp = t->get_int64();
    } else if (t->is_uint64() && t->get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        s.timestamp = static_cast<int64_t>(t->get_uint64());
    } else {
        return fail("invalid type for `timestamp`, expected i64");
    }
    return s;
}

void SessionState::restore(const fs::path& secrets_dir) {
    const fs::path file = secrets_dir / auth::session::kSessionFile;
    auto text = auth::files::read_text(file);
    if (!text || !*text) return;
    auto s = StoredSession::parse(**text);
    if (!s) return;  // left on disk; the next sign-in overwrites it
    // A start more than a minute in the future is inactive too, so that file is deleted like an
    // expired one.
    if (!auth::session::is_active(*s, store_util::now_ms())) {
        std::error_code ec;
        fs::remove(file, ec);
        return;
    }
    (void)hold(std::move(*s));
}

Result<std::optional<StoredSession>> SessionState::held() const {
    std::lock_guard lock(mutex_);
    if (poisoned_) return fail(kPoisoned);
    // Declared after the lock and so destroyed before it: the flag is set while the mutex is still
    // held. Copying the session below can throw, which is why a read needs the guard as well.
    PoisonGuard guard(poisoned_);
    return current_;
}

Result<void> SessionState::hold(std::optional<StoredSession> s) {
    std::lock_guard lock(mutex_);
    // Nothing in this class resets the flag, so after one poisoning both held and hold keep
    // failing.
    if (poisoned_) return fail(kPoisoned);
    PoisonGuard guard(poisoned_);
    current_ = std::move(s);
    return {};
}

namespace auth::session {

bool is_active(const StoredSession& s, int64_t now) {
    // Differences saturate rather than overflow for absurd stored timestamps.
    int64_t age;
    // A difference that does not fit in 64 bits makes the session inactive.
    if (__builtin_sub_overflow(now, s.timestamp, &age)) return false;
    // Both bounds are inclusive: an age of 86,400,000 ms is active and 86,400,001 is not; a start
    // 60,000 ms ahead is active and 60,001 is not.
    return age <= kSessionLifetimeMs && age >= -kClockSkewMs;
}

Result<void> start_session(const fs::path& secrets_dir, SessionState& state, const OfflineUser& user) {
    StoredSession s{user.id, user.email, store_util::now_ms()};
    if (auto w = files::write_private(secrets_dir / kSessionFile, json::to_pretty_string(s.to_json())); !w) {
        return w;
    }
    return state.hold(std::move(s));
}

std::optional<StoredSession> active_session(const SessionState& state) {
    auto held = state.held();
    // A poisoned state reads as nobody signed in. The tests run left to right, so the session is
    // only dereferenced once it is known to exist.
    if (!held || !*held || !is_active(**held, store_util::now_ms())) return std::nullopt;
    return std::move(*held);
}

std::optional<OfflineUser> get_current_user(const AppState& app, const SessionState& session) {
    auto active = active_session(session);
    if (!active) return std::nullopt;
    // The account file is read on each call, so a changed account shows at once and a deleted one
    // gives none even while its session is active.
    auto users = users::load_users(app.secrets_dir());
    if (!users) return std::nullopt;
    for (auto& u : *users) {
        if (u.id == active->userId) return std::move(u);
    }
    return std::nullopt;
}

Result<void> clear_session(const fs::path& secrets_dir, SessionState& state) {
    std::error_code ec;
    // Removing an absent file sets no error, so clearing when no session file exists still
    // succeeds and empties the state.
    fs::remove(secrets_dir / kSessionFile, ec);
    if (ec) return fail(ec.message());
    return state.hold(std::nullopt);
}

}  // namespace auth::session
