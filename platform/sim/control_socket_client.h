#pragma once
// A client of a board tool's control socket (control_socket_server.h): one command, its reply
// lines.

#include <string>
#include <vector>

namespace sim {

class ControlSocketClient {
public:
    ControlSocketClient() = default;
    ~ControlSocketClient();
    ControlSocketClient(const ControlSocketClient&) = delete;
    ControlSocketClient& operator=(const ControlSocketClient&) = delete;

    bool Connect(const std::string& path);
    bool Connected() const { return fd_ >= 0; }
    // The data lines (without their '=') in data, true for "ok"; false with the error line (or
    // "connection lost") in error.
    bool Ask(const std::string& command, std::vector<std::string>* data, std::string* error);

private:
    bool ReadLine(std::string* line);
    void Close();

    int fd_ = -1;
    std::string buffer_;
};

}  // namespace sim
