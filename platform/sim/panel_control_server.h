#pragma once
// The simulated panel's control socket: a unix stream socket whose clients send the text
// commands of PanelCommands, one per line, and read the replies. Each client is served by a
// thread of its own (a wait blocks only its client); a bad command gets an error line and
// nothing else happens.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/panel_commands.h"

namespace sim {

class PanelControlServer {
public:
    // A line longer than this is refused and its bytes dropped.
    static constexpr size_t kMaxLine = 65536;

    explicit PanelControlServer(PanelCommands& commands);
    ~PanelControlServer();
    PanelControlServer(const PanelControlServer&) = delete;
    PanelControlServer& operator=(const PanelControlServer&) = delete;

    // Replaces a stale socket file at path and listens there. False (error set) when it cannot.
    bool Start(const std::string& path, std::string* error);
    // Ends every client and removes the socket file.
    void Stop();
    const std::string& Path() const { return path_; }

private:
    struct Client;
    void AcceptLoop();
    void Serve(Client* client);

    PanelCommands& commands_;
    std::string path_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::thread acceptThread_;
};

}  // namespace sim
