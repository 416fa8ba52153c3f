/*
 * Keeps a board's battery-backed state in a 64-byte file mapped shared into memory and serves it
 * to the simulated bus. Open maps the file, formatting it when its size, magic or version is off,
 * and must come before Attach, which registers four device objects. Those devices route each bus
 * access back through the Nvram accessors, which read and write the mapping directly. Detach,
 * Close and the destructor undo these steps in reverse order, and while no file is mapped each
 * accessor gives a fixed answer or does nothing.
 */
#include "platform/sim/nvram.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// Offsets must agree with the layout described in the header; the static_assert below keeps the
// RAM inside the 64 bytes.
constexpr size_t kFileSize = 64;
constexpr size_t kOffVersion = 4;
constexpr size_t kOffBattery = 5;
constexpr size_t kOffRegs = 8;
constexpr size_t kOffScratch = 24;
constexpr size_t kOffClock = 32;
constexpr size_t kOffClockValid = 40;
constexpr size_t kOffClockFraction = 44;
constexpr size_t kOffBoardId = 48;
constexpr size_t kOffRam = 56;
static_assert(kOffRam + kBatteryRamSize <= kFileSize);

// Builds a fresh image: all zero, then the magic, version 1, battery good, clock valid with a zero
// offset and the board id cut to its low four bits, so 0x13 is stored as 3.
void Format(uint8_t* p, uint8_t boardId) {
    std::memset(p, 0, kFileSize);
    std::memcpy(p, "NVRM", 4);
    p[kOffVersion] = 1;
    p[kOffBattery] = 1;
    p[kOffClockValid] = 1;
    p[kOffBoardId] = boardId & 0xF;
}

// Accepts an image by its magic and version alone; every other field is taken as it stands.
bool Valid(const uint8_t* p) {
    return std::memcmp(p, "NVRM", 4) == 0 && p[kOffVersion] == 1;
}

}  // namespace

// Battery-backed bytes on the bus, big-endian: the registers and the RAM.
class Nvram::Bytes : public hw::Device {
public:
    using Get = uint8_t (Nvram::*)(unsigned) const;
    using Put = void (Nvram::*)(unsigned, uint8_t);
    Bytes(Nvram* n, Get get, Put put) : n_(n), get_(get), put_(put) {}
    // Assembles width bytes most significant first: a 2-byte read at offset 0 of bytes 0x12, 0x34
    // gives 0x1234. Bytes past the end read as 0 through the getter.
    uint32_t Read(uint32_t offset, unsigned width) override {
        uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            v = (v << 8) | (n_->*get_)(offset + i);
        }
        return v;
    }
    // Splits the value the same way: width 2 with 0x1234 stores 0x12 at offset and 0x34 at
    // offset+1, and the setter drops bytes past the end.
    void Write(uint32_t offset, unsigned width, uint32_t value) override {
        for (unsigned i = 0; i < width; ++i) {
            (n_->*put_)(offset + i, uint8_t(value >> (8 * (width - 1 - i))));
        }
    }

private:
    Nvram* n_;
    Get get_;
    Put put_;
};

class Nvram::Scratch : public hw::Device {
public:
    explicit Scratch(Nvram* n) : n_(n) {}
    uint32_t Read(uint32_t, unsigned) override { return n_->BootFlag(); }
    void Write(uint32_t, unsigned, uint32_t value) override { n_->SetBootFlag(uint8_t(value)); }

private:
    Nvram* n_;
};

class Nvram::BoardIdReg : public hw::Device {
public:
    explicit BoardIdReg(Nvram* n) : n_(n) {}
    // Keeps the shared register's bits outside 9-12 and puts the id there: id 5 over a shared 0
    // gives 0x0A00, so a byte read at offset 0 answers 0x0A and at offset 1 answers 0x00.
    uint32_t Read(uint32_t offset, unsigned width) override {
        const uint32_t shared =
            n_->boardIdShare_ != nullptr ? n_->boardIdShare_->Read(2, 2) & ~0x1E00u : 0;
        const uint32_t value = shared | uint32_t(n_->BoardId()) << 9;
        if (width == 1) {
            return offset == 0 ? value >> 8 : value & 0xFF;  // big-endian byte lanes
        }
        return value;
    }
    void Write(uint32_t, unsigned, uint32_t) override {}  // read-only strap

private:
    Nvram* n_;
};

Nvram::~Nvram() {
    Close();
}

bool Nvram::Open(const std::string& boardDir, uint8_t boardIdIfNew) {
    // Closing first means a second Open does not leave the earlier mapping behind.
    Close();
    std::string path = boardDir + "/nvram.bin";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // A file of any other size, including one just created with size 0, is resized to 64 bytes and
    // reformatted even if its first bytes look valid.
    bool fresh = ::fstat(fd, &st) != 0 || st.st_size != off_t(kFileSize);
    if (fresh && ::ftruncate(fd, kFileSize) != 0) {
        ::close(fd);
        return false;
    }
    // The descriptor can be closed right after mmap; the mapping stays until munmap.
    void* p = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<uint8_t*>(p);
    if (fresh || !Valid(data_)) {
        Format(data_, boardIdIfNew);
    }
    return true;
}

void Nvram::Close() {
    // Takes the devices off the bus before the memory they reach is unmapped.
    Detach();
    if (data_ != nullptr) {
        ::munmap(data_, kFileSize);
        data_ = nullptr;
    }
}

void Nvram::Attach() {
    // Does nothing before Open or when already attached, so repeated calls register the devices
    // once.
    if (data_ == nullptr || regs_ != nullptr) {
        return;
    }
    regs_ = new Bytes(this, &Nvram::Reg, &Nvram::SetReg);
    ram_ = new Bytes(this, &Nvram::Ram, &Nvram::SetRam);
    scratch_ = new Scratch(this);
    boardId_ = new BoardIdReg(this);
    hw::Register(kBatteryRegsBase, 16, regs_);
    hw::Register(kBatteryRamBase, kBatteryRamSize, ram_);
    hw::Register(kBootFlagReg, 1, scratch_);
    hw::Register(kBoardIdReg, 2, boardId_);
}

void Nvram::Detach() {
    if (regs_ == nullptr) {
        return;
    }
    // Each device is unregistered before it is deleted, so the bus never holds a freed one.
    hw::Unregister(regs_);
    hw::Unregister(ram_);
    hw::Unregister(scratch_);
    hw::Unregister(boardId_);
    delete regs_;
    delete ram_;
    delete scratch_;
    delete boardId_;
    regs_ = nullptr;
    ram_ = nullptr;
    scratch_ = nullptr;
    boardId_ = nullptr;
}

void Nvram::ShareBoardIdRegister(hw::Device* other) {
    boardIdShare_ = other;
}

uint8_t Nvram::Reg(unsigned index) const {
    return (data_ != nullptr && index < 16) ? data_[kOffRegs + index] : 0;
}

void Nvram::SetReg(unsigned index, uint8_t value) {
    if (data_ != nullptr && index < 16) {
        data_[kOffRegs + index] = value;
    }
}

uint8_t Nvram::Ram(unsigned index) const {
    return (data_ != nullptr && index < kBatteryRamSize) ? data_[kOffRam + index] : 0;
}

void Nvram::SetRam(unsigned index, uint8_t value) {
    if (data_ != nullptr && index < kBatteryRamSize) {
        data_[kOffRam + index] = value;
    }
}

uint32_t Nvram::GlobalTime() const {
    // Registers 1, 3, 5 and 7 hold the seconds most significant first; SetGlobalTime(0x01020304)
    // stores 0x01, 0x02, 0x03, 0x04 there.
    return uint32_t(Reg(1)) << 24 | uint32_t(Reg(3)) << 16 | uint32_t(Reg(5)) << 8 | Reg(7);
}

void Nvram::SetGlobalTime(uint32_t seconds) {
    SetReg(7, uint8_t(seconds));
    SetReg(5, uint8_t(seconds >> 8));
    SetReg(3, uint8_t(seconds >> 16));
    SetReg(1, uint8_t(seconds >> 24));
}

uint8_t Nvram::BootFlag() const {
    return data_ ? data_[kOffScratch] : 0;
}
void Nvram::SetBootFlag(uint8_t value) {
    if (data_)
        data_[kOffScratch] = value;
}
uint8_t Nvram::BoardId() const {
    return data_ ? data_[kOffBoardId] & 0xF : kDefaultBoardId;
}
void Nvram::SetBoardId(uint8_t id) {
    if (data_)
        data_[kOffBoardId] = id & 0xF;
}

int64_t Nvram::ClockOffsetUs() const {
    if (data_ == nullptr) {
        return 0;
    }
    int64_t seconds = 0;
    uint32_t fraction = 0;
    std::memcpy(&seconds, data_ + kOffClock, sizeof seconds);
    std::memcpy(&fraction, data_ + kOffClockFraction, sizeof fraction);
    // The clamp keeps seconds times 1,000,000 within int64, and the fraction stays below one
    // second: seconds -2 with fraction 500000 gives -1,500,000.
    seconds = std::clamp(seconds, -kMaxClockOffsetSeconds, kMaxClockOffsetSeconds);
    return seconds * kUsPerSecond + std::min<int64_t>(fraction, kUsPerSecond - 1);
}

bool Nvram::ClockValid() const {
    return data_ && data_[kOffClockValid] == 1;
}

void Nvram::SetClockOffsetUs(int64_t offset) {
    if (data_ == nullptr) {
        return;
    }
    // Seconds rounded down, so that the fraction is never negative.
    int64_t seconds = offset / kUsPerSecond;
    // For -1,500,000 the division gives -1 and the remainder -500,000, so seconds becomes -2 and
    // the fraction 500,000.
    int64_t rest = offset % kUsPerSecond;
    if (rest < 0) {
        --seconds;
        rest += kUsPerSecond;
    }
    const uint32_t fraction = uint32_t(rest);
    std::memcpy(data_ + kOffClock, &seconds, sizeof seconds);
    std::memcpy(data_ + kOffClockFraction, &fraction, sizeof fraction);
    data_[kOffClockValid] = 1;
}

bool Nvram::BatteryWasLost() const {
    return data_ && data_[kOffBattery] == 0;
}
void Nvram::MarkBatteryGood() {
    if (data_)
        data_[kOffBattery] = 1;
}

void Nvram::LoseBattery() {
    if (data_ == nullptr) {
        return;
    }
    // Clears every battery-backed field and marks the battery lost; magic, version and board id
    // stay, so the next Open keeps the file instead of formatting it.
    std::memset(data_ + kOffRegs, 0, 16);
    data_[kOffScratch] = 0;
    std::memset(data_ + kOffClock, 0, 8);
    data_[kOffClockValid] = 0;
    std::memset(data_ + kOffClockFraction, 0, 4);
    std::memset(data_ + kOffRam, 0, kBatteryRamSize);
    data_[kOffBattery] = 0;
}

bool Nvram::LoseBattery(const std::string& boardDir) {
    // A temporary Nvram maps the file, creating it with the default id if absent; the shared
    // mapping carries the cleared bytes to disk and the destructor unmaps it.
    Nvram n;
    if (!n.Open(boardDir)) {
        return false;
    }
    n.LoseBattery();
    return true;
}

}  // namespace sim
