// The GTK window, the web view, the "zelk" URI scheme and the command channel.
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <webkit2/webkit2.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "app/permissions.hpp"
#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "json/text.hpp"
#include "json/writer.hpp"

namespace shell {

namespace {

constexpr std::string_view kOrigin = "zelk://localhost";
constexpr const char* kHandler = "zelk";
// What the web process may hold, in MB, before it starts giving memory back (see run()).
constexpr guint kWebMemoryLimitMb = 1000;

struct Shell {
    const app::AppContext* ctx = nullptr;
    const app::WindowConfig* window_config = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string token;
    app::Registered states;
    bool automation = false;
    std::string start_uri;
    bool closing = false;  // the window is going: its view's process ends with it
};

Shell g_shell;  // the one shell of the process; lives until exit

// ---- the trace (end-to-end figures) ---------------------------------------------------
// With ZELK_TRACE naming a file, the shell appends its start-up marks and each command's
// time to it, and the page records when the sign-in screen is ready to use.
// Lines: "mark <name> <ms since the process started> <ms since the epoch>", "call <name> <ms
// since the epoch>" as a call reaches the shell (so a reader knows what is still in flight),
// "cmd <name> <ms in dispatch> <ms to write the answer> <answer bytes> <ms since the epoch it
// began>", then, once the main loop has handed that answer to the page, "reply <ms it took>
// <ms since the epoch it ended>"; answers are handed over in the order of their "cmd" lines.
// The page's mark is when the sign-in screen has its saved profiles, or says it has none.
class Trace {
public:
    void open(const char* path) {
        if (!path || !*path) return;
        file_ = std::fopen(path, "a");
        // The process's start in clock ticks since boot: the 22nd field of /proc/self/stat.
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t at = text.rfind(')');
        for (int field = 2; at != std::string::npos && field < 22; ++field) at = text.find(' ', at + 1);
        if (at != std::string::npos) start_ms_ = std::strtod(text.c_str() + at + 1, nullptr) * 1000.0 / sysconf(_SC_CLK_TCK);
    }
    bool on() const { return file_ != nullptr; }
    void mark(const char* name) {
        if (!file_) return;
        struct timespec boot;
        clock_gettime(CLOCK_BOOTTIME, &boot);
        double since = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6 - start_ms_;
        write("mark %s %.1f %.1f\n", name, since, epoch_ms());
    }
    void called(std::string_view name) {
        if (file_) write("call %.*s %.1f\n", static_cast<int>(name.size()), name.data(), epoch_ms());
    }
    void command(std::string_view name, double run_ms, double write_ms, size_t bytes) {
        if (file_)
            write("cmd %.*s %.2f %.2f %zu %.1f\n", static_cast<int>(name.size()), name.data(), run_ms, write_ms, bytes,
                  epoch_ms() - run_ms - write_ms);
    }

    // The time the main loop took to hand an answer to the page.
    void handed(double ms) {
        if (file_) write("reply %.2f %.1f\n", ms, epoch_ms());
    }

private:
    static double epoch_ms() {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
    template <class... A>
    void write(const char* format, A... a) {
        std::lock_guard lock(mutex_);
        std::fprintf(file_, format, a...);
        std::fflush(file_);
    }
    std::mutex mutex_;
    FILE* file_ = nullptr;
    double start_ms_ = 0;
};

Trace g_trace;

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

constexpr const char* kTraceScript = R"JS((function () {
  var t = (window.__zelkTrace = {});
  new MutationObserver(function (_, observer) {
    var text = document.body ? document.body.textContent : '';
    if (text.indexOf('No saved profiles on this device yet.') >= 0 || text.indexOf('Select your profile') >= 0) {
      t.signIn = performance.timeOrigin + performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
})();)JS";

std::string random_token() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) app::fail_startup("no random source for the command channel");
    return text::to_hex(bytes);
}

bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && std::string_view(v) == "1";
}

bool on_own_origin(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    return u == kOrigin || u.starts_with(std::string(kOrigin) + "/");
}

// ---- the embedded files -------------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    web::Response r;
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
    if (!parsed || g_strcmp0(g_uri_get_host(parsed), "localhost") != 0) {
        r = {404, "text/plain", "Not Found"};
    } else {
        std::string path = g_uri_get_path(parsed);
        r = web::serve(*g_shell.ctx->files, method ? method : "GET", path);
    }
    if (parsed) g_uri_unref(parsed);

    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status),
                                          r.status == 200 ? "OK" : r.status == 404 ? "Not Found" : "Error");
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// ---- links to other origins -------------------------------------------------------

std::string percent_encode_mailto(std::string_view uri) {
    // mailto:<address>[?query]: the address is decoded and encoded again, so an
    // address with spaces or reserved characters cannot smuggle extra fields.
    std::string_view rest = uri.substr(7);
    size_t q = rest.find('?');
    std::string address(rest.substr(0, q));
    char* decoded = g_uri_unescape_string(address.c_str(), nullptr);
    char* encoded = g_uri_escape_string(decoded ? decoded : address.c_str(), "@,", FALSE);
    std::string out = "mailto:" + std::string(encoded);
    if (q != std::string_view::npos) out += std::string(rest.substr(q));
    g_free(decoded);
    g_free(encoded);
    return out;
}

void open_externally(const char* uri) {
    if (!uri) return;
    std::string_view u(uri);
    std::string target;
    auto has_scheme = [&](std::string_view s) {
        return u.size() > s.size() && g_ascii_strncasecmp(uri, s.data(), s.size()) == 0;
    };
    if (has_scheme("https:") || has_scheme("http:") || has_scheme("tel:") || has_scheme("sms:")) {
        target = u;
    } else if (has_scheme("mailto:")) {
        target = percent_encode_mailto(u);
    } else {
        return;  // any other scheme is not handed to the desktop
    }
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &err)) {
        std::fprintf(stderr, "[shell] cannot open %s: %s\n", target.c_str(), err ? err->message : "unknown");
        if (err) g_error_free(err);
    }
}

bool stays_inside(const char* uri) {
    if (on_own_origin(uri)) return true;
    std::string_view u(uri ? uri : "");
    // Page-internal documents: sandboxed frames, blob and data downloads.
    return u.starts_with("about:") || u.starts_with("blob:") || u.starts_with("data:");
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    if (stays_inside(uri)) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // One window: an own page asked for a new window opens in this one.
            webkit_policy_decision_ignore(decision);
            if (on_own_origin(uri)) webkit_web_view_load_uri(view, uri);
            return TRUE;
        }
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    open_externally(uri);
    return TRUE;
}

// ---- downloads ----------------------------------------------------------------------
// The page hears how each download ended, as "zelk:download" on its window: saved once
// the file is written (with the name it got), cancelled in the dialog, or failed.

constexpr const char* kSuggestedName = "zelk-suggested-name";
constexpr const char* kDownloadFailed = "zelk-download-failed";

void tell_page(WebKitDownload* download, boost::json::object detail) {
    if (!on_own_origin(webkit_web_view_get_uri(g_shell.view))) return;
    const auto* suggested = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kSuggestedName));
    detail["suggested"] = suggested ? suggested : "";
    const std::string script =
        "window.dispatchEvent(new CustomEvent('zelk:download', {detail: " + json::to_string(detail) + "}));";
    webkit_web_view_evaluate_javascript(g_shell.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
    g_object_set_data(G_OBJECT(download), kDownloadFailed, GINT_TO_POINTER(1));
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        tell_page(download, {{"state", "cancelled"}});
        return;
    }
    std::string text = error && error->message ? error->message : "unknown error";
    // WebKit words a file it cannot write as a cancelled load: name the file.
    if (const char* destination = webkit_download_get_destination(download)) {
        if (char* path = g_filename_from_uri(destination, nullptr, nullptr)) {
            text = std::string("could not write ") + path + " (" + text + ")";
            g_free(path);
        }
    }
    tell_page(download, {{"state", "failed"}, {"error", text}});
}

// Also the end of a failed download, which "failed" has already told.
void on_download_finished(WebKitDownload* download, gpointer) {
    if (g_object_get_data(G_OBJECT(download), kDownloadFailed)) return;
    std::string saved_as;
    if (const char* destination = webkit_download_get_destination(download)) {
        if (char* path = g_filename_from_uri(destination, nullptr, nullptr)) {
            char* base = g_path_get_basename(path);
            saved_as = base;
            g_free(base);
            g_free(path);
        }
    }
    tell_page(download, {{"state", "saved"}, {"savedAs", saved_as}});
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    std::string name = suggested && *suggested ? suggested : "download";
    g_object_set_data_full(G_OBJECT(download), kSuggestedName, g_strdup(name.c_str()), g_free);
    // Never let a suggested name climb out of the chosen folder.
    for (char& ch : name)
        if (ch == '/') ch = '_';
    std::string path;
    if (const char* dir = std::getenv("ZELK_DOWNLOAD_DIR"); dir && *dir) {
        path = std::string(dir) + "/" + name;
    } else {
        // Modal and transient for the window, so it opens in front of it and not behind.
        GtkWidget* dialog = gtk_file_chooser_dialog_new("Save file", GTK_WINDOW(g_shell.window),
                                                        GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                        "_Save", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
        gtk_window_present(GTK_WINDOW(dialog));
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            if (chosen) path = chosen;
            g_free(chosen);
        }
        gtk_widget_destroy(dialog);
        if (path.empty()) {
            webkit_download_cancel(download);
            return TRUE;
        }
    }
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

// ---- the shell's own page operations -----------------------------------------------

bridge::Reply plugin_call(std::string_view name) {
    const char* uri = webkit_web_view_get_uri(g_shell.view);
    if (auto ok = app::permissions::check(g_shell.window_config->label, on_own_origin(uri), name); !ok)
        return bridge::reject(ok.error());
    const auto& cfg = *g_shell.ctx->config;
    std::string_view op = name.substr(name.find('|') + 1);
    std::string_view plugin = name.substr(7, name.find('|') - 7);
    GtkWindow* win = GTK_WINDOW(g_shell.window);
    if (plugin == "app") {
        if (op == "name") return bridge::resolve(boost::json::value(cfg.product_name));
        if (op == "version") return bridge::resolve(boost::json::value(cfg.version));
        if (op == "identifier") return bridge::resolve(boost::json::value(cfg.identifier));
        if (op == "shell_version") return bridge::resolve(boost::json::value("zelk-shell 1.0.0"));
    } else if (plugin == "window") {
        int scale = gtk_widget_get_scale_factor(g_shell.window);
        if (op == "title") return bridge::resolve(boost::json::value(gtk_window_get_title(win)));
        if (op == "is_maximized") return bridge::resolve(gtk_window_is_maximized(win) != FALSE);
        if (op == "is_fullscreen" || op == "is_minimized" || op == "is_always_on_top")
            return bridge::resolve(false);
        if (op == "is_focused") return bridge::resolve(gtk_window_is_active(win) != FALSE);
        if (op == "is_visible") return bridge::resolve(gtk_widget_is_visible(g_shell.window) != FALSE);
        if (op == "is_decorated") return bridge::resolve(gtk_window_get_decorated(win) != FALSE);
        if (op == "is_resizable" || op == "is_maximizable" || op == "is_minimizable" || op == "is_closable" ||
            op == "is_enabled")
            return bridge::resolve(true);
        if (op == "scale_factor") return bridge::resolve(static_cast<double>(scale));
        if (op == "inner_size" || op == "outer_size") {
            int w = 0, h = 0;
            gtk_window_get_size(win, &w, &h);
            return bridge::resolve(boost::json::object{{"width", w * scale}, {"height", h * scale}});
        }
        if (op == "inner_position" || op == "outer_position") {
            int x = 0, y = 0;
            gtk_window_get_position(win, &x, &y);
            return bridge::resolve(boost::json::object{{"x", x * scale}, {"y", y * scale}});
        }
    }
    return bridge::reject("Command " + std::string(name) + " is not available in this shell");
}

// ---- the command channel ---------------------------------------------------------------
// The page posts {token, cmd, args}, the arguments as JSON text. The main thread only checks
// where a call comes from and hands the text to a thread, which reads the arguments and runs
// the command; its answer goes back to the page from the main loop, so the window repaints and
// takes input while a command runs.
// - Every command runs on one lane, one at a time, in the order they arrive: the order the
//   pages rely on.
// - A synchronisation run starts once every command that came before it has ended, as it would
//   have in that order, and runs beside the commands that come after it, so a run of minutes
//   leaves the page working. The run holds the store's lock only around its local writes, as
//   the scheduler's runs do, so each command's read-change-write and each of the run's writes
//   stay whole. A run that comes while another goes is refused at once.
// - Cancelling a run only sets a flag, and asking how far it is only reads one: they have a
//   lane of their own and overtake everything.

bool overtakes(std::string_view name) {
    return name == "database_cancel_sync_cmd" || name == "database_get_sync_progress_cmd" ||
           name == "backup_get_progress_cmd";
}
bool runs_a_synchronisation(std::string_view name) {
    return name == "database_sync_now_cmd" || name == "database_push_cmd" || name == "database_pull_cmd";
}
constexpr const char* kRefused = "Refused: not a call of the application's own page";

// {"ok":true,"value":...} or {"ok":false,"error":...}, written around the answer rather
// than copying it into an envelope object (a whole list of records, for the long lists).
std::string reply_text(const bridge::Reply& r) {
    std::string out = r.resolved ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    json::append(out, r.value);
    out.push_back('}');
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
        out = valid;
        g_free(valid);
    }
    return out;
}

// Hands an answer to the page, on the main thread. It goes as the text of the reply's message,
// from which the bridge script reads the envelope, never as a script value: WebKit makes the
// script values of the messages in one context of this process and drops that context ten
// seconds after the last message; a value answered into a context that a long call kept past
// that, and let go when it answered, left the heap corrupt (the end of a long run). Text needs
// no script context on this side, so no answer depends on one, however long it took.
void hand_over(WebKitScriptMessageReply* reply, const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// One call on its way: the page's text and our reference to its reply.
struct Job {
    std::string name;
    std::string args;
    WebKitScriptMessageReply* reply = nullptr;
    uint64_t after = 0;  // a run: how many commands had reached the commands lane before it
};

// The answers the lanes made, waiting for the main loop. A reply is touched only on the main
// thread: WebKit answers one dropped unanswered from its own script context there. The loop
// hands them over in the order they were made; once it has ended, the main thread drops what
// is left.
class Outbox {
public:
    // On a lane; no text drops the call unanswered.
    void post(WebKitScriptMessageReply* reply, std::optional<std::string> text, const std::function<void()>& noted) {
        {
            std::lock_guard lock(mutex_);
            noted();  // the trace's answers in the order they are handed over
            waiting_.push_back({reply, std::move(text)});
        }
        g_idle_add(hand_over_waiting, this);
    }
    // On the main thread once the loop and the lanes have ended.
    void drop_waiting() {
        std::deque<Item> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(waiting_);
        }
        for (auto& item : left) webkit_script_message_reply_unref(item.reply);
    }

private:
    struct Item {
        WebKitScriptMessageReply* reply;
        std::optional<std::string> text;
    };
    static gboolean hand_over_waiting(gpointer self) {
        auto* box = static_cast<Outbox*>(self);
        std::deque<Item> ready;
        {
            std::lock_guard lock(box->mutex_);
            ready.swap(box->waiting_);
        }
        for (auto& item : ready) {
            if (item.text) {
                auto began = std::chrono::steady_clock::now();
                hand_over(item.reply, *item.text);
                g_trace.handed(ms_since(began));
            }
            webkit_script_message_reply_unref(item.reply);
        }
        return G_SOURCE_REMOVE;
    }
    std::mutex mutex_;
    std::deque<Item> waiting_;  // guarded by mutex_
};

Outbox g_outbox;

// On a lane: runs the call and sends its answer to the main loop.
void answer(Job job) {
    auto began = std::chrono::steady_clock::now();
    bridge::Reply r = bridge::dispatch_text(*g_shell.states.app, *g_shell.states.session, job.name, std::move(job.args));
    double ran = ms_since(began);
    began = std::chrono::steady_clock::now();
    std::string text = reply_text(r);
    double made = ms_since(began);
    const size_t bytes = text.size();
    g_outbox.post(job.reply, std::move(text), [&] { g_trace.command(job.name, ran, made, bytes); });
}

// A thread that runs the jobs handed to it one at a time, in the order they came.
class Lane {
public:
    void start() {
        thread_ = std::thread([this] { loop(); });
    }
    void push(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            ++given_;
        }
        wake_.notify_all();
    }
    // The number of jobs given to it so far.
    uint64_t given() {
        std::lock_guard lock(mutex_);
        return given_;
    }
    // Waits until its first `n` jobs have ended: true, or false once it stops.
    bool wait_finished(uint64_t n) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || finished_ >= n; });
        return !stopping_;
    }
    // Drops the jobs that wait, lets the running one finish, and joins.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (auto& j : jobs_) webkit_script_message_reply_unref(j.reply);
            jobs_.clear();
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void loop() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            answer(std::move(job));
            {
                std::lock_guard lock(mutex_);
                ++finished_;
            }
            wake_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;  // guarded by mutex_, as are the counts
    uint64_t given_ = 0;
    uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

Lane g_commands;    // every command, in arrival order
Lane g_overtaking;  // the cancel of a running synchronisation, and its progress

// The synchronisation runs: each on a thread of its own, started once the commands lane has
// ended the commands that came before it. One that comes while another goes is refused by the
// synchronisation at once, as the scheduler's are.
class Runs {
public:
    void push(Job job) {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (*it->ended) {
                it->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([job = std::move(job), ended]() mutable {
                                if (g_commands.wait_finished(job.after)) answer(std::move(job));
                                else g_outbox.post(job.reply, std::nullopt, [] {});
                                ended->store(true);
                            }),
                            ended});
    }
    // Once the commands lane has stopped: the runs that wait are dropped, the running ones finish.
    void join() {
        std::lock_guard lock(mutex_);
        for (auto& t : threads_) t.thread.join();
        threads_.clear();
    }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex mutex_;
    std::list<Running> threads_;  // guarded by mutex_
};

Runs g_runs;

// The text of a string property of the message; none for anything else.
std::optional<std::string> text_member(JSCValue* message, const char* name) {
    JSCValue* v = jsc_value_object_get_property(message, name);
    std::optional<std::string> out;
    if (v && jsc_value_is_string(v)) {
        char* s = jsc_value_to_string(v);
        if (s) out = s;
        g_free(s);
    }
    if (v) g_object_unref(v);
    return out;
}

bool authentic(const std::string& token) {
    return token.size() == g_shell.token.size() &&
           CRYPTO_memcmp(token.data(), g_shell.token.data(), token.size()) == 0;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer) {
    static bool first = true;
    if (first) g_trace.mark("first-command");
    first = false;
    // Only our own page, holding this launch's token, reaches the commands.
    std::optional<std::string> cmd, args;
    if (on_own_origin(webkit_web_view_get_uri(g_shell.view)) && jsc_value_is_object(message) &&
        !jsc_value_is_array(message)) {
        if (auto token = text_member(message, "token"); token && authentic(*token)) {
            cmd = text_member(message, "cmd");
            args = text_member(message, "args");
        }
    }
    if (!cmd || !args) {
        webkit_script_message_reply_return_error_message(reply, kRefused);
        return TRUE;
    }
    if (cmd->starts_with("plugin:")) {
        // The window's own questions need GTK: answered here and now.
        hand_over(reply, reply_text(plugin_call(*cmd)));
        return TRUE;
    }
    g_trace.called(*cmd);
    Job job{std::move(*cmd), std::move(*args), webkit_script_message_reply_ref(reply)};
    if (overtakes(job.name)) {
        g_overtaking.push(std::move(job));
    } else if (runs_a_synchronisation(job.name)) {
        job.after = g_commands.given();
        g_runs.push(std::move(job));
    } else {
        g_commands.push(std::move(job));
    }
    return TRUE;
}

std::string bridge_script(const std::string& token) {
    return R"JS((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.zelk;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify, parse = JSON.parse, P = Promise;
  var token = ")JS" + token + R"JS(";
  function invoke(cmd, args) {
    var text;
    try {
      text = stringify(args === undefined ? {} : args);
    } catch (e) {
      return P.reject(String(e));
    }
    // The answer comes as the message of the reply, {"ok":...} as JSON text; any other
    // message is WebKit's or the channel's refusal. A reply with a value is one the shell
    // dropped unanswered as it closed.
    return post({ token: token, cmd: String(cmd), args: text === undefined ? "{}" : text }).then(function () {
      throw "No answer: the application is closing";
    }, function (e) {
      var said = e && e.message !== undefined ? e.message : e;
      var r = null;
      if (typeof said === "string" && said.charAt(0) === "{") {
        try {
          r = parse(said);
        } catch (x) {
          r = null;
        }
      }
      if (!r || typeof r.ok !== "boolean") throw String(said);
      if (r.ok) return r.value;
      throw r.error;
    });
  }
  Object.defineProperty(window, "__ZELK_BRIDGE__", {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();)JS";
}

// ---- automation (end-to-end tests) ---------------------------------------------------------

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) { return g_shell.view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quorinzelkerp");
    webkit_application_info_set_version(info, 5, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

void set_window_icon(GtkWindow* window, const app::AppContext& ctx) {
    if (!ctx.icon_png || ctx.icon_png_len == 0) return;
    GInputStream* in = g_memory_input_stream_new_from_data(ctx.icon_png, static_cast<gssize>(ctx.icon_png_len), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
    if (pixbuf) {
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
    }
    g_object_unref(in);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) g_trace.mark("load-committed");
    if (event == WEBKIT_LOAD_FINISHED) g_trace.mark("load-finished");
}

// ---- the page's web process ---------------------------------------------------------------
// A web process that ends (a crash, WebKit's memory limit, or the shell ending a stuck page)
// leaves the window blank, so the shell loads the page's route again. The session lives on
// this side, so the page comes back signed in, and the user scripts (the bridge and its
// token) go into every new process. A page that ends again within a minute of being
// reloaded may be what ends it: the start page is loaded instead, and after that the shell
// stops trying rather than start processes in a loop.

constexpr auto kRepeatWindow = std::chrono::seconds(60);

// WebKit calls a page unresponsive when it has not answered some input for about three
// seconds. The commands run on this side, so a working page answers within moments; one
// that stays silent for two minutes more is stuck, and its process is ended (and so the
// page reloaded). A page showing its alert, confirm or prompt cannot answer until the user
// closes it, and WebKit counts that as silence too: while such a dialog shows, the page is
// left alone and the two minutes start again once it has gone. ZELK_HUNG_PAGE_SECONDS
// shortens the wait for the end-to-end tests.
constexpr guint kHungPageSeconds = 120;

struct PageWatch {
    std::optional<std::chrono::steady_clock::time_point> reloaded;  // the last reload after an end
    int repeats = 0;       // ends that came soon after the reload before them
    guint hung_seconds = kHungPageSeconds;
    guint silence_timer = 0;  // looks at a silent page every second
    std::chrono::steady_clock::time_point silent_since;
    std::chrono::steady_clock::time_point counted_from;  // the silence's start, or its dialog's last sight
    bool told_dialog = false;
};

PageWatch g_watch;

void log_line(const std::string& text) {
    std::fprintf(stderr, "[shell] %s\n", text.c_str());
    std::fflush(stderr);
}

const char* end_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was terminated by API";
    }
    return "ended";
}

void stop_silence_timer() {
    if (g_watch.silence_timer) g_source_remove(g_watch.silence_timer);
    g_watch.silence_timer = 0;
}

// WebKit draws the page's own dialogs inside the view, as a child widget of this type.
bool shows_script_dialog(WebKitWebView* view) {
    bool found = false;
    gtk_container_forall(
        GTK_CONTAINER(view),
        [](GtkWidget* child, gpointer found) {
            if (g_strcmp0(G_OBJECT_TYPE_NAME(child), "WebKitScriptDialogImpl") == 0) *static_cast<bool*>(found) = true;
        },
        &found);
    return found;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (g_shell.closing) return;
    stop_silence_timer();
    auto now = std::chrono::steady_clock::now();
    g_watch.repeats = g_watch.reloaded && now - *g_watch.reloaded < kRepeatWindow ? g_watch.repeats + 1 : 0;
    std::string said = std::string("the page's web process ") + end_reason(reason);
    if (g_watch.repeats >= 2) {
        log_line(said + " again soon after its reload; not reloading it any more");
        return;
    }
    g_watch.reloaded = now;
    const char* uri = webkit_web_view_get_uri(view);
    if (g_watch.repeats == 0 && on_own_origin(uri)) {
        log_line(said + "; reloading " + uri);
        // Reloading the current history entry keeps the page's way back; a process that
        // ended before its first page committed has no entry yet.
        WebKitBackForwardListItem* item =
            webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
        if (item && g_strcmp0(webkit_back_forward_list_item_get_uri(item), uri) == 0) {
            webkit_web_view_reload(view);
        } else {
            webkit_web_view_load_uri(view, uri);
        }
        return;
    }
    log_line(said + (g_watch.repeats ? " again soon after its reload" : "") + "; loading the start page");
    webkit_web_view_load_uri(view, g_shell.start_uri.c_str());
}

gboolean on_silent_second(gpointer) {
    auto now = std::chrono::steady_clock::now();
    if (shows_script_dialog(g_shell.view)) {
        if (!g_watch.told_dialog) log_line("the page is showing a dialog and answers once it is closed; left alone meanwhile");
        g_watch.told_dialog = true;
        g_watch.counted_from = now;
        return G_SOURCE_CONTINUE;
    }
    if (now - g_watch.counted_from < std::chrono::seconds(g_watch.hung_seconds)) return G_SOURCE_CONTINUE;
    g_watch.silence_timer = 0;
    log_line("the page has not answered for " + std::to_string(g_watch.hung_seconds) +
             " s more; ending its web process to reload it");
    webkit_web_view_terminate_web_process(g_shell.view);
    return G_SOURCE_REMOVE;
}

void on_responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    if (g_shell.closing) return;
    if (!webkit_web_view_get_is_web_process_responsive(view)) {
        if (g_watch.silence_timer) return;
        g_watch.silent_since = g_watch.counted_from = std::chrono::steady_clock::now();
        g_watch.told_dialog = false;
        log_line("the page is not answering; it is reloaded if it stays silent for " +
                 std::to_string(g_watch.hung_seconds) + " s more");
        g_watch.silence_timer = g_timeout_add_seconds(1, on_silent_second, nullptr);
        return;
    }
    if (!g_watch.silence_timer) return;
    stop_silence_timer();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", ms_since(g_watch.silent_since) / 1000.0);
    log_line(std::string("the page answers again after ") + seconds + " s");
}

void on_window_destroy(GtkWidget*, gpointer) {
    g_shell.closing = true;
    stop_silence_timer();
    gtk_main_quit();
}

void watch_page(WebKitWebView* view) {
    if (const char* v = std::getenv("ZELK_HUNG_PAGE_SECONDS"); v && *v) {
        char* end = nullptr;
        unsigned long n = std::strtoul(v, &end, 10);
        if (*end == '\0' && n > 0 && n <= kHungPageSeconds) g_watch.hung_seconds = static_cast<guint>(n);
    }
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_changed), nullptr);
}

// ---- one window per data folder -----------------------------------------------------------
// The store is one process's at a time. The running instance of a data folder owns a name on
// the desktop's session bus (the single-instance mechanism of GLib applications); a second
// start on the same folder asks it to bring its window forward and ends. Where there is no
// session bus, or nobody owns the name, the second start says so in a dialog of its own.

constexpr const char* kAlreadyOpenTitle = "Already open";

GApplication* g_instance = nullptr;  // the running instance's name; lives until exit

void on_second_start(GApplication*, gpointer) {
    if (!g_shell.window) return;
    log_line("a second start on this data folder: bringing this window forward");
    gtk_window_present(GTK_WINDOW(g_shell.window));
}

void own_the_instance_name(const std::filesystem::path& root) {
    const std::string id = app::instance_id(root);
    g_instance = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(g_instance, "activate", G_CALLBACK(on_second_start), nullptr);
    GError* error = nullptr;
    if (!g_application_register(g_instance, nullptr, &error)) {
        log_line(std::string("a second start cannot find this window: ") + (error ? error->message : "no session bus"));
        g_clear_error(&error);
    }
}

// Asks the instance that runs on `root` to bring its window forward; false where none answers.
bool bring_forward_the_running_window(const std::filesystem::path& root) {
    const std::string id = app::instance_id(root);
    GApplication* second = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    bool asked = false;
    if (g_application_register(second, nullptr, &error) && g_application_get_is_remote(second)) {
        g_application_activate(second);
        if (GDBusConnection* bus = g_application_get_dbus_connection(second))
            asked = g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    g_clear_error(&error);
    g_object_unref(second);
    return asked;
}

void say_already_open(const app::AppContext& context, const std::string& folder) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE, "%s",
                                               (context.config->windows.front().title + " is already open on this data folder")
                                                   .c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "%s\n\nSwitch to the window that is open, or close it before starting "
                                             "the application again.",
                                             folder.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kAlreadyOpenTitle);
    set_window_icon(GTK_WINDOW(dialog), context);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// A second start on a data folder the application has open: it opens nothing of its own.
[[noreturn]] void refuse_second_start(const app::AppContext& context, const std::string& message) {
    app::report_startup_failure(message);
    auto root = app::resolve_data_root(std::getenv("ZELK_DATA_DIR"));
    if (!root || !bring_forward_the_running_window(*root)) say_already_open(context, root ? root->string() : "");
    std::_Exit(101);
}

}  // namespace

int run(const app::AppContext& context, const std::function<Result<app::Registered>()>& setup) {
    g_trace.open(std::getenv("ZELK_TRACE"));
    g_trace.mark("shell-run");
    // The page is drawn by the CPU, not as GL textures (unless the environment says otherwise):
    // its tables, forms and charts draw as fast so, and on a PC without a driver for its graphics
    // card, or in a virtual machine, GL is Mesa's software rasteriser, whose tiles and buffers kept
    // some 300 MB more in the web process after every page of a big school, and whose raster
    // worker now and then crashed the page. Set before any thread of ours or of GTK runs.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    gtk_init(nullptr, nullptr);
    g_trace.mark("gtk-init");
    g_shell.ctx = &context;
    g_shell.window_config = &context.config->windows.front();
    // Setup takes the store first, so a second start on the same data folder opens neither the
    // store nor a window of its own. The lanes start once the window is there, so no command
    // runs before both.
    auto registered = setup();
    if (!registered) {
        if (app::already_open(registered.error())) refuse_second_start(context, registered.error());
        app::fail_startup(registered.error());
    }
    g_shell.states = std::move(*registered);
    g_trace.mark("setup-done");
    own_the_instance_name(g_shell.states.app->data_dir);
    g_shell.token = random_token();
    g_shell.automation = env_flag("ZELK_AUTOMATION");
    const auto& wc = *g_shell.window_config;

    // The web process gives memory back long before WebKit's own limit (a third of the machine's
    // memory, up to 1 GB, before anything is released): a page of long lists leaves its garbage
    // and caches behind it, and the next page's grow on top. Past the strict share it collects
    // garbage and drops every cache it can; it is never ended for its memory.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.4);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.6);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
    WebKitWebContext* web_context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    // Every page and file comes from the executable itself: a resource cache would only
    // hold second copies of them in memory.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(web_context, "zelk", on_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zelk");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zelk");
    g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
    if (g_shell.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(g_shell.token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (g_trace.on()) {
        WebKitUserScript* trace = webkit_user_script_new(kTraceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, trace);
        webkit_user_script_unref(trace);
    }
    g_signal_connect(content, "script-message-with-reply-received::zelk", G_CALLBACK(on_script_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);

    g_shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                "user-content-manager", content, "is-controlled-by-automation",
                                                g_shell.automation ? TRUE : FALSE, nullptr));
    g_signal_connect(g_shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    watch_page(g_shell.view);
    if (g_trace.on()) g_signal_connect(g_shell.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    WebKitSettings* settings = webkit_web_view_get_settings(g_shell.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // An end-to-end test that fails keeps what the page wrote to its console.
    if (g_shell.automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    g_shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(g_shell.window);
    gtk_window_set_title(win, wc.title.c_str());
    gtk_window_set_default_size(win, static_cast<int>(wc.width), static_cast<int>(wc.height));
    gtk_window_set_resizable(win, wc.resizable);
    set_window_icon(win, context);
    if (wc.maximized) gtk_window_maximize(win);
    gtk_container_add(GTK_CONTAINER(g_shell.window), GTK_WIDGET(g_shell.view));
    g_signal_connect(g_shell.window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
    // A page or an automation session closing the view closes the window and ends the program.
    g_signal_connect_swapped(g_shell.view, "close", G_CALLBACK(gtk_widget_destroy), g_shell.window);
    gtk_widget_show_all(g_shell.window);
    g_shell.start_uri = std::string(kOrigin) + "/" + wc.page;
    webkit_web_view_load_uri(g_shell.view, g_shell.start_uri.c_str());
    g_trace.mark("view-loading");

    g_commands.start();
    g_overtaking.start();

    gtk_main();
    // The lanes end before the replies left waiting are dropped, here on the main thread.
    g_overtaking.stop();
    g_commands.stop();
    g_runs.join();
    g_outbox.drop_waiting();
    app::shutdown_app(g_shell.states);
    return 0;
}

}  // namespace shell
