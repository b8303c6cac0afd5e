// content-server: serves a content folder on loopback for development runs (the info page's
// content and pictures, and the house banner ad). Stops on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tools/content-server/ContentServer.h"

int main(int argc, char** argv) {
    CLI::App app{"Development content server: info-page content, its pictures and the house banner ad, on 127.0.0.1"};
    int port = 8642;
    std::filesystem::path content = std::filesystem::path(TONESMITH_SOURCE_DIR) / "tools/content-server/demo";
    app.add_option("--port", port, "TCP port on 127.0.0.1; 0 picks a free one")->check(CLI::Range(0, 65535))->capture_default_str();
    app.add_option("--content", content, "content folder (lists/, media/, ads/)")->check(CLI::ExistingDirectory)->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    // Signals are taken by one thread that stops the server; the others never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    contentserver::Server server;
    contentserver::installHandlers(server, content);
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        std::fprintf(stderr, "content-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::thread stopper([&] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    std::printf("content-server: serving %s at http://127.0.0.1:%d\n", content.c_str(), bound);
    std::fflush(stdout);
    server.listen_after_bind();
    // Stopped some other way: let the signal thread go too.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}
