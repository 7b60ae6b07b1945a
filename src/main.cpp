// Program start: the context is built on its own thread with an 8 MiB stack, then
// the shell takes over the main thread.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/commands.hpp"
#include "app/config.hpp"
#include "app/context.hpp"
#include "app/huge_pages.hpp"
#include "app/startup.hpp"
#include "shell/shell.hpp"

extern "C" {
extern const unsigned char zelk_window_icon[];
extern const unsigned char zelk_window_icon_end[];
}

namespace {

app::AppContext build_app_context() {
    app::AppContext ctx;
    ctx.config = &app::app_config();
    ctx.files = &web::embedded_files();
    ctx.icon_png = zelk_window_icon;
    ctx.icon_png_len = static_cast<size_t>(zelk_window_icon_end - zelk_window_icon);
    return ctx;
}

struct ContextJob {
    std::optional<app::AppContext> result;
};

void* context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->result = build_app_context();
    } catch (const std::exception&) {
        job->result.reset();
    }
    return nullptr;
}

// Builds the application context, then runs the shell until the window closes.
int run() {
    app::install_commands();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    ContextJob job;
    pthread_t thread;
    if (int err = pthread_create(&thread, &attr, context_thread, &job); err != 0) {
        std::string msg = "unable to create thread with 8MiB stack: ";
        app::fail_startup(msg + std::strerror(err));
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    if (!job.result) {
        app::fail_startup("the generated application context failed during creation");
    }
    return shell::run(*job.result, [] { return app::setup_app(); });
}

}  // namespace

int main(int, char** argv) {
    app::start_on_huge_pages(argv);
    return run();
}
