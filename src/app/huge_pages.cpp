#include "app/huge_pages.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sync/gateway.hpp"

namespace app {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
// Huge pages, and every large allocation a mapping of its own, given back when freed: the
// allocator otherwise raises that threshold as large blocks come and go, and memory lent to the
// threads that parse a large file in pieces then stays, scattered, long after they are done.
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=262144";
constexpr const char* kOuterTunables = "ZELK_OUTER_GLIBC_TUNABLES";

}  // namespace

// A large school's collections are opened into hundreds of megabytes: with the C library's
// allocator on huge pages, that takes a fraction of the page faults. The
// allocator reads its settings only when a program starts, so the program starts itself once
// more with them; the web view's own processes get the environment as it was.
void start_on_huge_pages(char** argv) {
    const char* now = std::getenv(kTunables);
    if (now && std::string(now).find(kHugePages) != std::string::npos) {
        if (const char* outer = std::getenv(kOuterTunables)) {
            if (*outer) ::setenv(kTunables, outer + 1, 1);
            else ::unsetenv(kTunables);
            ::unsetenv(kOuterTunables);
        }
        return;
    }
    // The outer value, marked so that an empty one is told from none.
    ::setenv(kOuterTunables, now ? (std::string("=") + now).c_str() : "", 1);
    ::setenv(kTunables, now && *now ? (std::string(now) + ":" + kHugePages).c_str() : kHugePages, 1);
    // By its own path, so the process keeps its name.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) self[n] = '\0';
    if (n > 0 && ::access(self, X_OK) == 0) {
        syncing::gateway::release_driver();  // the new start sets it up again
        ::execv(self, argv);
        // The driver is gone: this start cannot go on.
        std::fprintf(stderr, "quorinzelkerp: could not start again: %s\n", std::strerror(errno));
        std::_Exit(127);
    }
    // Not startable again: run as it is.
    if (now) ::setenv(kTunables, now, 1);
    else ::unsetenv(kTunables);
    ::unsetenv(kOuterTunables);
}

}  // namespace app
