#pragma once
// A board tool's control socket (the panel's panel.sock, the CAN devices' can.sock): a unix
// stream socket whose clients send text commands, one per line, and read the replies the
// handler gives. Each client is served by a thread of its own (a wait blocks only its client);
// "quit" ends a client.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class ControlSocketServer {
public:
    // A line longer than this is refused and its bytes dropped.
    static constexpr size_t kMaxLine = 65536;

    // The reply to one line; stop is set while the server stops (a wait may end early).
    using Handler =
        std::function<std::string(const std::string& line, const std::atomic<bool>* stop)>;

    explicit ControlSocketServer(Handler handler);
    ~ControlSocketServer();
    ControlSocketServer(const ControlSocketServer&) = delete;
    ControlSocketServer& operator=(const ControlSocketServer&) = delete;

    // Replaces a stale socket file at path and listens there. False (error set) when it cannot.
    bool Start(const std::string& path, std::string* error);
    // Ends every client and removes the socket file.
    void Stop();
    const std::string& Path() const { return path_; }

private:
    struct Client;
    void AcceptLoop();
    void Serve(Client* client);

    Handler handler_;
    std::string path_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::thread acceptThread_;
};

}  // namespace sim
