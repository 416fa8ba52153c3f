// The board console on the host: standard output, or a capture installed by a test.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/kernel/kernel.h"

namespace {
std::mutex g_console_mutex;
kernel::ConsoleCapture g_capture;
}  // namespace

namespace kernel {

void SetConsoleCapture(ConsoleCapture capture) {
    std::lock_guard<std::mutex> guard(g_console_mutex);
    g_capture = std::move(capture);
}

}  // namespace kernel

void host_console_write(const char* data, std::size_t length) {
    if (data == nullptr || length == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_console_mutex);
    if (g_capture) {
        g_capture(std::string_view(data, length));
        return;
    }
    // Nothing is lost to a partial write or a descriptor that another program left
    // non-blocking: the writer waits until the terminal or pipe takes the rest.
    std::fflush(stdout);
    while (length > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&out, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return;  // closed or not writable at all
        }
    }
}
