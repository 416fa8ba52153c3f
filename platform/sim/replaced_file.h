#pragma once
// A file that is rewritten whole, again and again (the latest picture), so that a reader always
// finds a complete one. The new contents go into a spare file kept open beside it (hidden:
// ".latest.png.spare"), which then trades names with the file: no file is created, deleted or
// flushed at each rewrite. Where the file system cannot trade names, the spare is renamed over
// the file instead. A reader has until the rewrite after next to finish what it opened.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ReplacedFile {
public:
    explicit ReplacedFile(std::string path);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // False for no bytes or a failed write (the file keeps what it had).
    bool Write(const std::vector<uint8_t>& bytes);
    const std::string& Path() const { return path_; }

private:
    struct Handle {
        int fd = -1;
        int64_t size = -1;  // -1: not known
    };
    static void Close(Handle& handle);

    std::string path_;
    std::string spareName_;
    Handle spare_;  // the file named spareName_
    Handle shown_;  // the file named path_ (when known)
};

}  // namespace sim
