#include "platform/sim/replaced_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <utility>

namespace sim {
namespace {

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

namespace {

// The spare is a hidden file beside the file: ".latest.png.spare" for "latest.png".
std::string SpareName(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + ".spare";
}

}  // namespace

ReplacedFile::ReplacedFile(std::string path)
    : path_(std::move(path)), spareName_(SpareName(path_)) {}

ReplacedFile::~ReplacedFile() {
    Close(spare_);
    Close(shown_);
}

void ReplacedFile::Close(Handle& handle) {
    if (handle.fd >= 0) {
        ::close(handle.fd);
    }
    handle = Handle{};
}

bool ReplacedFile::Write(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        return false;
    }
    // A second attempt with a fresh spare: the one held may have been removed meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (spare_.fd < 0) {
            spare_.fd = ::open(spareName_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (spare_.fd < 0) {
                return false;
            }
        }
        // Written over in place and cut to length where it was longer (or of a length not
        // known): truncating to nothing first would make the file system flush the file at close.
        const auto size = int64_t(bytes.size());
        if (!WriteAll(spare_.fd, bytes) ||
            ((spare_.size < 0 || spare_.size > size) && ::ftruncate(spare_.fd, off_t(size)) != 0)) {
            Close(spare_);
            continue;
        }
        spare_.size = size;
        if (::renameat2(AT_FDCWD, spareName_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) ==
            0) {
            std::swap(spare_, shown_);
            return true;
        }
        // No file to trade with yet (or no support for it): the spare becomes the file.
        if (::rename(spareName_.c_str(), path_.c_str()) == 0) {
            Close(shown_);
            shown_ = std::exchange(spare_, Handle{});
            return true;
        }
        Close(spare_);
    }
    return false;
}

}  // namespace sim
