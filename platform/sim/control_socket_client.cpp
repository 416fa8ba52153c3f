/*
 * Talks to a line-based control socket over a Unix stream. Connect opens it, and Ask sends one
 * command line and reads reply lines until "ok" or an error line. ReadLine splits the received
 * bytes on newlines, keeping any partial line in buffer_ for the next call.
 */
#include "platform/sim/control_socket_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace sim {

ControlSocketClient::~ControlSocketClient() {
    Close();
}

void ControlSocketClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
}

bool ControlSocketClient::Connect(const std::string& path) {
    Close();
    sockaddr_un address{};
    // The path must leave room for the terminating NUL that memcpy copies.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    return true;
}

bool ControlSocketClient::ReadLine(std::string* line) {
    for (;;) {
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            *line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        char chunk[8192];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, size_t(n));
    }
}

bool ControlSocketClient::Ask(const std::string& command, std::vector<std::string>* data,
                              std::string* error) {
    data->clear();
    const std::string line = command + "\n";
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
    if (fd_ < 0 || ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
        Close();
        *error = "connection lost";
        return false;
    }
    for (std::string reply; ReadLine(&reply);) {
        if (reply == "ok") {
            return true;
        }
        if (reply.rfind("error", 0) == 0) {
            *error = reply;
            return false;
        }
        // Lines starting with '=' carry data without that prefix; any other line is skipped.
        if (!reply.empty() && reply[0] == '=') {
            data->push_back(reply.substr(1));
        }
    }
    // End of stream or a receive error before "ok" drops the connection and its buffer.
    Close();
    *error = "connection lost";
    return false;
}

}  // namespace sim
