// mongo_peer --port N [--hang]: the test MongoDB peer on 127.0.0.1:N until SIGINT or SIGTERM.
// Port 0 takes a free port. With --hang it takes connections and never answers. The first
// line written is "listening on 127.0.0.1:<port>".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <pthread.h>

#include "support/mongo_peer.hpp"

int main(int argc, char** argv) {
    long port = -1;
    bool hang = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hang") == 0) {
            hang = true;
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0') port = -1;
        }
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: mongo_peer --port N [--hang]\n");
        return 2;
    }
    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        testing_support::MongoPeer peer(static_cast<uint16_t>(port));
        if (hang) peer.set_mode(testing_support::MongoPeer::Mode::hang);
        std::printf("listening on 127.0.0.1:%u\n", unsigned(peer.port()));
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stop, &sig);
        peer.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
