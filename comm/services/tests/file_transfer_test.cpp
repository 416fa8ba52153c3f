// The file transfer over the flash of a booted board: downloads (plain and compressed, with
// their refusals), the write step's names and flags, read-back, checksum, delete, copy and move,
// each command written into the status object and run as one step on a firmware thread.

#include "comm/services/file_transfer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/files/file_services.h"
#include "platform/monitor/mon.h"
#include "platform/monitor/tests/temp_board.h"
#include "platform/monitor/tfs.h"
#include "runtime/crc16.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace file_transfer_test {
namespace {

namespace {

using Bytes = std::string;

// CRC-16 over the bytes, seeded with 0xFFFF. SetData sends this value with each block, and the
// tests compare it against the CRCs the transfer reports.
uint16_t Crc(const Bytes& data) {
    return Crc16Compute(0xFFFF, data.data(), data.size(), 0);
}

// Deterministic pseudo-random bytes. Each byte is the low 8 bits of a linear congruential state
// shifted right by 16, so the same seed always gives the same content.
Bytes Pattern(size_t size, unsigned seed = 7) {
    Bytes b(size, '\0');
    uint32_t x = seed;
    for (char& c : b) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return b;
}

Bytes Compress(const Bytes& data) {
    // compressBound is the worst-case size. The buffer is shrunk afterwards to the length that
    // compress2 actually wrote.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size, '\0');
    // Level 9 gives the 0x78 0xDA header that the first test checks, and that the transfer
    // inflates.
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 9);
    out.resize(size);
    return out;
}

Bytes Elf(size_t size) {
    Bytes image = Pattern(size, 3);
    // The magic is written as two literals, because "\x7FELF" would be read as one hex escape that
    // swallows the E and the F.
    image.replace(0, 4,
                  "\x7F"
                  "ELF");
    return image;
}

class FileTransferTest : public testing_support::KernelTest {
protected:
    void SetUp() override {
        // Boots the board with 4u << 20 as its size argument, mounts the drive and attaches the
        // database before the kernel starts. The transfer is created last, once the kernel is
        // running, with hooks that record every side effect in the fields below.
        monitor_ = board_.Boot(4u << 20);
        ASSERT_NE(monitor_, nullptr);
        ASSERT_EQ(g_FileSystem.Mount(&media_, "system drive"), FS_SUCCESS);
        file_services::AttachDatabase(&db_);
        Boot();
        Advance(1);
        transfer_ = std::make_unique<CFileTransfer>(db_, &media_, &g_FileSystem, Hooks());
    }
    void TearDown() override {
        // The transfer is destroyed on a kernel thread, before the kernel is torn down, so any
        // buffer it still holds goes back through giveBuffer.
        InThread([this] { transfer_.reset(); });
        KernelTest::TearDown();
        file_services::AttachDatabase(nullptr);
        g_FileSystem.Unmount(&media_);
        monitor_.reset();
    }

    // Each hook only counts or records. At the end of a command, 0 locks, 0 buffers taken and 0
    // watchdog-off mean every lock, buffer and watchdog disable was paired with its release.
    FileTransferHooks Hooks() {
        FileTransferHooks h;
        h.lockFiles = [this] { ++locks_; };
        h.unlockFiles = [this] { --locks_; };
        h.transferActive = [this](bool on) { active_ = on; };
        h.stepped = [this] { ++steps_; };
        h.post = [this](uint32_t letter) { letters_.push_back(letter); };
        // Switching the watchdog off adds one and switching it on subtracts one, so the count
        // shows how many disables are still outstanding.
        h.watchdog = [this](bool on) { watchdogOff_ += on ? -1 : 1; };
        h.takeBuffer = [this](uint32_t size) -> void* {
            // refuseBuffer_ imitates running out of memory; the transfer then gets null.
            if (refuseBuffer_) {
                return nullptr;
            }
            ++buffersTaken_;
            return new uint8_t[size];
        };
        h.giveBuffer = [this](void* block) {
            --buffersTaken_;
            delete[] static_cast<uint8_t*>(block);
        };
        return h;
    }

    uint32_t Status() const { return db_.Get(dbo::brenFileTransferStatus); }
    // Writes the command code into the status object, runs exactly one Step with the given write
    // permission on a kernel thread, and returns the status left behind. The tests expect 2 when
    // the command is accepted and 3 when it is refused.
    uint32_t Command(uint8_t command, bool write = false) {
        db_.Set(dbo::brenFileTransferStatus, command, 0);
        InThread([&] { transfer_->Step(write); });
        return Status();
    }
    void SetData(const Bytes& data, bool goodCrc = true) {
        db_.SetText(dbo::brenFileTransferBlock, data.data(), uint32_t(data.size()), 0);
        // A bad CRC is the correct CRC plus one, so it never matches.
        db_.Set(dbo::brenFileTransferBlockCrc, uint16_t(Crc(data) + (goodCrc ? 0 : 1)), 0);
    }
    // Starting a download sends the announced file size, block size and block count, and sends the
    // file name in the block text.
    uint32_t Start(const Bytes& name, uint32_t size, uint32_t blockSize, uint32_t blocks) {
        db_.Set(dbo::brenFileTransferFileSize, size, 0);
        db_.Set(dbo::brenFileTransferBlockSize, blockSize, 0);
        db_.Set(dbo::brenFileTransferBlockNumber, blocks, 0);
        SetData(name);
        return Command(CFileTransfer::kStartDownload);
    }
    // Block numbers start at 1.
    uint32_t Block(uint32_t number, const Bytes& data, bool goodCrc = true) {
        db_.Set(dbo::brenFileTransferBlockNumber, number, 0);
        SetData(data, goodCrc);
        return Command(CFileTransfer::kStoreBlock);
    }
    // The whole download of content (as sent) announcing size; the write step's status.
    uint32_t Download(const Bytes& name, const Bytes& sent, uint32_t size,
                      uint32_t blockSize = 1024) {
        // Rounds up; for example, 2500 bytes in blocks of 1024 make 3 blocks. The announced size
        // is passed separately, because a compressed download announces the size of what is sent.
        const uint32_t blocks = uint32_t((sent.size() + blockSize - 1) / blockSize);
        EXPECT_EQ(Start(name, size, blockSize, blocks), 2u) << name;
        for (uint32_t n = 1; n <= blocks; ++n) {
            EXPECT_EQ(Block(n, sent.substr((n - 1) * blockSize, blockSize)), 2u) << n;
        }
        return Command(CFileTransfer::kWriteFile, true);
    }
    Bytes Stored(const char* name) { return monitor_test::Contents(mon_tfsstat(name)); }
    bool Exists(const char* name) { return mon_tfsstat(name) != nullptr; }
    std::string Flags(const char* name) {
        const TFILE* h = mon_tfsstat(name);
        return h != nullptr ? monitor::Tfs::FlagText(h->flags) : "<none>";
    }
    void Put(const char* name, const Bytes& content, const char* flags = "") {
        ASSERT_EQ(mon_tfsadd(name, "", flags, content.data(), long(content.size())), TFS_OKAY);
    }

    monitor_test::TempBoard board_;
    std::unique_ptr<monitor::Monitor> monitor_;
    FsMedia media_;
    CDataBase db_;
    std::unique_ptr<CFileTransfer> transfer_;
    int locks_ = 0;
    bool active_ = false;
    int steps_ = 0;
    int watchdogOff_ = 0;
    int buffersTaken_ = 0;
    bool refuseBuffer_ = false;
    std::vector<uint32_t> letters_;
};

TEST_F(FileTransferTest, DownloadsArriveWholeInFlash) {
    const Bytes text = Pattern(300000);
    const Bytes zlib = Compress(text);
    // 0x78 0xDA is the zlib header for level 9.
    ASSERT_EQ(uint8_t(zlib[0]), 0x78);
    ASSERT_EQ(uint8_t(zlib[1]), 0xDA);
    Bytes fastZlib = zlib;
    fastZlib[1] = char(0x9C);  // another zlib level: not the form that is inflated
    struct Case {
        const char* name;
        Bytes sent;
        uint32_t size;
        Bytes stored;
    };
    const Case cases[] = {
        {"PLAIN.BIN", text, uint32_t(text.size()), text},
        {"PACKED.BIN", zlib, uint32_t(zlib.size()), text},
        {"C\\Bitmaps\\logo.bmp", fastZlib, uint32_t(fastZlib.size()), fastZlib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        letters_.clear();
        EXPECT_EQ(Download(c.name, c.sent, c.size), 2u);
        // A name such as C\Bitmaps\logo.bmp is stored without the C and with forward slashes.
        const char* stored = std::strstr(c.name, "Bitmaps") ? "Bitmaps/logo.bmp" : c.name;
        EXPECT_EQ(Stored(stored), c.stored);
        // Every kind of download posts the same three letters, in the same order.
        EXPECT_EQ(letters_, (std::vector<uint32_t>{94, 95, 125}));
        EXPECT_EQ(buffersTaken_, 0) << "the buffer went back after the write";
        EXPECT_FALSE(active_);
        EXPECT_EQ(locks_, 0);
        EXPECT_EQ(watchdogOff_, 0) << "the watchdog is on again";
        EXPECT_EQ(transfer_->CurrentStep(), 0);
    }
}

TEST_F(FileTransferTest, RefusedBlocksLeaveTheTransferWhereItWas) {
    const Bytes data = Pattern(2500);
    ASSERT_EQ(Start("THREE.BIN", 2500, 1024, 3), 2u);
    EXPECT_EQ(Block(1, data.substr(0, 1024)), 2u);
    EXPECT_EQ(Block(2, data.substr(1024, 1024)), 2u);
    // The transfer now expects block 3, so a repeated block 2 is refused and the count does not
    // move back.
    EXPECT_EQ(Block(2, data.substr(1024, 1024)), 3u) << "block 2 again: not the expected one";
    EXPECT_EQ(Block(3, data.substr(2048), false), 3u) << "CRC does not match";
    EXPECT_EQ(transfer_->NextBlock(), 3u);
    // The write checks that every block has arrived. Nothing reaches flash while one is missing.
    EXPECT_EQ(Command(CFileTransfer::kWriteFile, true), 3u) << "block 3 is missing";
    EXPECT_FALSE(Exists("THREE.BIN"));
    EXPECT_EQ(Block(3, data.substr(2048)), 2u);
    // Status 6 means the write was left pending, because this step was not allowed to write.
    EXPECT_EQ(Command(CFileTransfer::kWriteFile), 6u) << "without write allowed: left for the task";
    EXPECT_EQ(Command(CFileTransfer::kWriteFile, true), 2u);
    EXPECT_EQ(Stored("THREE.BIN"), data);
    // Nine commands were issued: one start, five blocks and three writes.
    EXPECT_GE(steps_, 9) << "every step clears the idle counter";
}

TEST_F(FileTransferTest, DownloadsThatCannotBeWholeWriteNothing) {
    struct Case {
        const char* what;
        uint32_t size;
        uint32_t blockSize;
        Bytes sent;  // its blocks all arrive
        uint32_t startStatus;
        uint32_t writeStatus;
    };
    // A valid level-9 header followed by noise. The blocks are accepted, and only the inflate
    // during the write fails.
    const Bytes garbage = Bytes("\x78\xDA", 2) + Pattern(1500);
    const Case cases[] = {
        {"fewer bytes than announced", 5000, 1024, Pattern(3000), 2, 3},
        {"empty file", 0, 1024, "", 3, 3},
        {"beyond the buffer", CFileTransfer::kBufferSize + 1, 1024, "", 3, 3},
        {"no block size", 100, 0, "", 3, 3},
        {"corrupt zlib stream", 9000, 1024, garbage, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins from a reset, so the buffer and the counters from the previous case do
        // not carry over.
        Command(CFileTransfer::kReset);
        const uint32_t blocks =
            c.blockSize == 0 ? 0 : uint32_t((c.sent.size() + c.blockSize - 1) / c.blockSize);
        ASSERT_EQ(Start("SHORT.BIN", c.size, c.blockSize, blocks), c.startStatus);
        bool refused = false;
        // The loop stops at the first refused block; later blocks would be refused anyway.
        for (uint32_t n = 1; n <= blocks && !refused; ++n) {
            refused = Block(n, c.sent.substr((n - 1) * c.blockSize, c.blockSize)) == 3;
        }
        EXPECT_EQ(Command(CFileTransfer::kWriteFile, true), c.writeStatus);
        EXPECT_FALSE(Exists("SHORT.BIN"));
    }
    EXPECT_NE(testing_support::Captured().find("inflate error\n"), std::string::npos);
    Command(CFileTransfer::kReset);
    EXPECT_EQ(buffersTaken_, 0);
}

TEST_F(FileTransferTest, StartNeedsAName_ABuffer_AndRoom) {
    db_.SetText(dbo::brenFileTransferBlock, "", 0, 0);
    db_.Set(dbo::brenFileTransferFileSize, 10, 0);
    db_.Set(dbo::brenFileTransferBlockSize, 10, 0);
    // With an empty name the start is not carried out, and status 4 is left in place.
    EXPECT_EQ(Command(CFileTransfer::kStartDownload), 4u) << "no name yet: the command stays";
    EXPECT_EQ(Start(Bytes(201, 'n'), 10, 10, 1), 3u) << "name too long";
    refuseBuffer_ = true;
    EXPECT_EQ(Start("A.BIN", 10, 10, 1), 3u) << "no buffer free";
    refuseBuffer_ = false;
    EXPECT_EQ(Start("A.BIN", 10, 10, 1), 2u);
    // A second start while the transfer still holds a buffer returns that buffer before taking a
    // new one, so only one is outstanding.
    EXPECT_EQ(Start("B.BIN", 10, 10, 1), 2u) << "a new start gives the held buffer back";
    EXPECT_EQ(buffersTaken_, 1);
    EXPECT_EQ(Command(CFileTransfer::kReset), 0u);
    EXPECT_EQ(buffersTaken_, 0);
    EXPECT_EQ(letters_.back(), 95u) << "reset of an active transfer";
}

TEST_F(FileTransferTest, WriteStepNamesAndFlags) {
    // Makes the write step's error text appear in the captured output, which is checked at the
    // end.
    DebugSetTraceLevel(1);
    // A configuration file with flag p, and a leftover backup. The ELF cases check that the first
    // survives an image and the second is removed.
    Put("CONFIG.XML", "<!-- CONFIG.XML Q2 V2.0 -->\n", "p");
    Put("CONFIG.BAK", "left from an earlier cut");
    struct Case {
        const char* name;
        Bytes content;
        uint32_t status;
        const char* stored;  // null: nothing stored
        const char* flags;
    };
    // Expected results: an .EXE without the ELF magic is refused. An ELF image called IMAGE.BIN is
    // stored as IMAGE.EXE with flags Ebp. monrc gets flag e. CONFIG.XML keeps its p. Other names
    // get no flags.
    const Case cases[] = {
        {"NEW.EXE", Pattern(100), 3, nullptr, ""},
        {"IMAGE.BIN", Elf(5000), 2, "IMAGE.EXE", "Ebp"},
        {"FIRMWARE", Elf(64), 2, "FIRMWARE", "Ebp"},
        {"monrc", "set IPADD 10.0.2.15\n", 2, "monrc", "e"},
        {"CONFIG.XML", "<!-- CONFIG.XML Q2 V2.0 -->\nx\n", 2, "CONFIG.XML", "p"},
        {"plain.txt", "text", 2, "plain.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before each download, so the ELF cases can show that CONFIG.XML was not touched.
        const Bytes config = Stored("CONFIG.XML");
        EXPECT_EQ(Download(c.name, c.content, uint32_t(c.content.size())), c.status);
        EXPECT_EQ(buffersTaken_, 0);
        EXPECT_EQ(transfer_->CurrentStep(), 0);
        EXPECT_EQ(watchdogOff_, 0);
        if (c.stored == nullptr) {
            EXPECT_FALSE(Exists(c.name));
            continue;
        }
        EXPECT_EQ(Stored(c.stored), c.content);
        EXPECT_EQ(Flags(c.stored), c.flags);
        if (c.content.compare(0, 4,
                              "\x7F"
                              "ELF") == 0) {
            EXPECT_EQ(Stored("CONFIG.XML"), config) << "kept across an image";
            EXPECT_EQ(Flags("CONFIG.XML"), "p");
            EXPECT_FALSE(Exists("CONFIG.BAK"));
        }
    }
    EXPECT_NE(testing_support::Captured().find("error invalid exe header"), std::string::npos);
}

TEST_F(FileTransferTest, ReadBackInBlocks) {
    const Bytes file = Pattern(1300);
    Put("Bitmaps/sign.bmp", file);
    db_.Set(dbo::brenFileTransferBlockSize, 1025, 0);
    SetData("C\\Bitmaps\\sign.bmp");
    // The block size object is limited to 1024, so 1025 is refused.
    EXPECT_EQ(Command(CFileTransfer::kStartReadBack), 3u) << "blocks of at most 1024";
    db_.Set(dbo::brenFileTransferBlockSize, 512, 0);
    EXPECT_EQ(Command(CFileTransfer::kStartReadBack), 2u);
    // 1300 bytes in blocks of 512 make 3 blocks: 512, 512 and 276.
    EXPECT_EQ(db_.Get(dbo::brenFileTransferFileSize), 1300u);
    EXPECT_EQ(db_.Get(dbo::brenFileTransferBlockNumber), 3u);
    Bytes back;
    for (uint32_t n = 1; n <= 3; ++n) {
        db_.Set(dbo::brenFileTransferBlockNumber, n, 0);
        ASSERT_EQ(Command(CFileTransfer::kReadBlock), 5u) << n;
        uint32_t length = 0;
        const char* data = db_.GetText(dbo::brenFileTransferBlock, &length);
        // After each read, the block size object holds the length of that block, and the CRC
        // object holds the CRC of that block.
        EXPECT_EQ(db_.Get(dbo::brenFileTransferBlockSize), length);
        EXPECT_EQ(db_.Get(dbo::brenFileTransferBlockCrc), Crc(Bytes(data, length)));
        back.append(data, length);
    }
    EXPECT_EQ(db_.Get(dbo::brenFileTransferBlockSize), 276u) << "the last block's length";
    EXPECT_EQ(back, file);
    // Block numbers 0 and 4 fall outside the range of 1 to 3.
    for (uint32_t refused : {0u, 4u}) {
        db_.Set(dbo::brenFileTransferBlockNumber, refused, 0);
        EXPECT_EQ(Command(CFileTransfer::kReadBlock), 3u) << refused;
    }
}

TEST_F(FileTransferTest, ReadBackRefusesFilesItCannotCount) {
    Put("BIG.BIN", Pattern(70000));
    SetData("BIG.BIN");
    db_.Set(dbo::brenFileTransferBlockSize, 1, 0);
    // With a block size of 1, 70000 bytes need 70000 blocks, which is more than 65535.
    EXPECT_EQ(Command(CFileTransfer::kStartReadBack), 3u) << "70000 blocks do not fit 16 bits";
    SetData("MISSING.BIN");
    db_.Set(dbo::brenFileTransferBlockSize, 512, 0);
    EXPECT_EQ(Command(CFileTransfer::kStartReadBack), 3u);
    db_.Set(dbo::brenFileTransferBlockNumber, 1, 0);
    // The failed start left nothing prepared to read, so reading block 1 is refused.
    EXPECT_EQ(Command(CFileTransfer::kReadBlock), 3u) << "nothing prepared";
}

TEST_F(FileTransferTest, ChecksumDeleteAndDirectory) {
    const Bytes file = Pattern(5000);
    Put("DATA.BIN", file);
    SetData("DATA.BIN");
    // The checksum reports the size and CRC of the whole file.
    EXPECT_EQ(Command(CFileTransfer::kChecksum), 2u);
    EXPECT_EQ(db_.Get(dbo::brenFileTransferFileSize), 5000u);
    EXPECT_EQ(db_.Get(dbo::brenFileTransferBlockCrc), Crc(file));
    SetData("NONE.BIN");
    EXPECT_EQ(Command(CFileTransfer::kChecksum), 3u);

    SetData("DATA.BIN");
    db_.Set(dbo::brenFileTransferBlockSize, 0, 0);
    // A delete is carried out only when the block size object is nonzero.
    EXPECT_EQ(Command(CFileTransfer::kDelete), 3u) << "block size 0 refuses a delete";
    EXPECT_TRUE(Exists("DATA.BIN"));
    db_.Set(dbo::brenFileTransferBlockSize, 1, 0);
    EXPECT_EQ(Command(CFileTransfer::kDelete), 2u);
    EXPECT_FALSE(Exists("DATA.BIN"));
    EXPECT_EQ(letters_.back(), 125u);
    EXPECT_EQ(Command(CFileTransfer::kDelete), 3u) << "already gone";

    SetData("*");
    // "*" writes a listing into a file named //SD/<dir>. The checksum below finds it through the
    // name <dir>, which converts to that same path.
    EXPECT_EQ(Command(CFileTransfer::kDirectory), 2u);
    EXPECT_TRUE(Exists("//SD/<dir>"));
    SetData("<dir>");
    EXPECT_EQ(Command(CFileTransfer::kChecksum), 2u) << "the listing, by its converted name";
}

TEST_F(FileTransferTest, CopyAndMoveKeepTheSourceUnlessWhole) {
    const Bytes file = Pattern(3000);
    Put("Bitmaps/a.bmp", file);
    Put("TAKEN.BIN", "x");
    SetData("COPY.BIN");
    // A copy or move needs a source that was selected first.
    EXPECT_EQ(Command(CFileTransfer::kCopy), 3u) << "no source selected";
    SetData("C\\Bitmaps\\none.bmp");
    EXPECT_EQ(Command(CFileTransfer::kSelectSource), 3u);
    SetData("C\\Bitmaps\\a.bmp", false);
    EXPECT_EQ(Command(CFileTransfer::kSelectSource), 3u) << "CRC does not match";

    struct Case {
        uint8_t command;
        const char* destination;
        uint32_t status;
        bool sourceKept;
    };
    // Each case selects the source again, because any copy or move uses up the selection, even one
    // that fails. Only a move that succeeds removes the source.
    const Case cases[] = {
        {CFileTransfer::kCopy, "COPY.BIN", 2, true},
        {CFileTransfer::kMove, "TAKEN.BIN", 3, true},  // the destination exists
        {CFileTransfer::kCopy, "Bitmaps/b.bmp", 2, true},
        {CFileTransfer::kMove, "MOVED.BIN", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        SetData("C\\Bitmaps\\a.bmp");
        ASSERT_EQ(Command(CFileTransfer::kSelectSource), 2u);
        SetData(c.destination);
        EXPECT_EQ(Command(c.command), c.status);
        EXPECT_EQ(Exists("Bitmaps/a.bmp"), c.sourceKept);
        if (c.status == 2) {
            EXPECT_EQ(Stored(c.destination), file);
        }
        EXPECT_EQ(Command(c.command), 3u) << "the selection is used up";
    }
    // The failed move left the existing destination unchanged.
    EXPECT_EQ(Stored("TAKEN.BIN"), "x");
}

TEST_F(FileTransferTest, NamesAndOpenFlags) {
    struct Case {
        const char* name;
        const char* converted;  // null: refused
        uint32_t flags;         // open flags from base 0x4000
    };
    // 194 + 5 = 199 characters in. Converting <dir> adds five more characters, making 204, and the
    // result is refused.
    const std::string longName = std::string(194, 'd') + "<dir>";
    const Case cases[] = {
        {"C\\Bitmaps\\x.bmp", "Bitmaps/x.bmp", 0x4000},
        {"<dir>", "//SD/<dir>", 0x6000},
        {"a<dir>b<dir>", "a//SD/<dir>b//SD/<dir>", 0x4000},
        {"CONFIG.XML", "CONFIG.XML", 0x4040},
        {"NEW.EXE", "NEW.EXE", 0x4040},
        {"//PR/boot", "//PR/boot", 0x4040},
        {longName.c_str(), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[CFileTransfer::kNameMax + 1] = {};
        const bool ok = FileTransferConvertName(c.name, uint32_t(std::strlen(c.name)), out,
                                                CFileTransfer::kNameMax);
        EXPECT_EQ(ok, c.converted != nullptr);
        if (ok) {
            EXPECT_STREQ(out, c.converted);
            EXPECT_EQ(FileTransferOpenFlags(out, 0x4000), c.flags);
        }
    }
}

// A reset that comes while the write runs waits for it: the buffer is not freed under the
// writer.
TEST_F(FileTransferTest, ResetWaitsForTheWrite) {
    // The semaphore starts at 0, so the file lock hook of the replaced transfer blocks until the
    // timer gives the semaphore.
    TX_SEMAPHORE held;
    TX_THREAD writer;
    // Static, so the writer thread's stack stays valid however long that thread lives.
    alignas(16) static uint8_t stack[8192];
    const Bytes data = Pattern(4000);
    TX_TIMER release;
    InThread([&] {
        // The old transfer is dropped, and the semaphore is created, on a kernel thread before the
        // replacement is built with the blocking hook.
        transfer_.reset();
        tx_semaphore_create(&held, const_cast<CHAR*>("held"), 0);
    });
    FileTransferHooks hooks = Hooks();
    hooks.lockFiles = [&held] { tx_semaphore_get(&held, TX_WAIT_FOREVER); };
    InThread(
        [&] { transfer_ = std::make_unique<CFileTransfer>(db_, &media_, &g_FileSystem, hooks); });
    ASSERT_EQ(Start("SLOW.BIN", 4000, 1024, 4), 2u);
    for (uint32_t n = 1; n <= 4; ++n) {
        ASSERT_EQ(Block(n, data.substr((n - 1) * 1024, 1024)), 2u);
    }
    // Sets the write command without stepping. The writer thread runs that step.
    db_.Set(dbo::brenFileTransferStatus, CFileTransfer::kWriteFile, 0);
    InThread([&] {
        // Lets the writer on in 10 ticks.
        tx_timer_create(
            &release, const_cast<CHAR*>("release"),
            [](ULONG_PTR semaphore) {
                tx_semaphore_put(reinterpret_cast<TX_SEMAPHORE*>(semaphore));
            },
            reinterpret_cast<ULONG_PTR>(&held), 10, 0, TX_AUTO_ACTIVATE);
        tx_thread_create(
            &writer, const_cast<CHAR*>("writer"),
            [](ULONG_PTR self) { reinterpret_cast<CFileTransfer*>(self)->Step(true); },
            reinterpret_cast<ULONG_PTR>(transfer_.get()), stack, sizeof stack, 3, 3,
            TX_NO_TIME_SLICE, TX_AUTO_START);
    });
    Advance(1);  // the writer waits for the file lock, holding the step
    db_.Set(dbo::brenFileTransferStatus, CFileTransfer::kReset, 0);
    // The reset is started without waiting for it, because it has to queue behind the write that
    // is still running.
    StartInThread([&] { transfer_->Step(false); });
    Advance(1);
    EXPECT_TRUE(transfer_->HoldsBuffer()) << "the reset waits";
    EXPECT_FALSE(Exists("SLOW.BIN"));
    // The timer fires at tick 10, the write completes, and only then does the reset free the
    // buffer.
    Advance(20);
    EXPECT_EQ(Stored("SLOW.BIN"), data);
    EXPECT_FALSE(transfer_->HoldsBuffer());
    EXPECT_EQ(transfer_->CurrentStep(), 0);
    InThread([&] {
        // The writer has returned from its entry by now. Terminating it first puts it in a state
        // in which it can be deleted.
        tx_thread_terminate(&writer);
        tx_thread_delete(&writer);
        tx_timer_delete(&release);
        tx_semaphore_delete(&held);
    });
}

}  // namespace

}  // namespace
}  // namespace file_transfer_test
