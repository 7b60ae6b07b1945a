#include "app/huge_pages.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace app {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";
constexpr const char* kOuterTunables = "ZELK_OUTER_GLIBC_TUNABLES";

}  // namespace

// A large school's collections are hundreds of megabytes of small objects: with the C
// library's allocator on huge pages, opening them takes a fraction of the page faults. The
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
    ::execv("/proc/self/exe", argv);
    // Not startable again: run as it is.
    if (now) ::setenv(kTunables, now, 1);
    else ::unsetenv(kTunables);
    ::unsetenv(kOuterTunables);
}


}  // namespace app
