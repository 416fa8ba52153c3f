// The file-transfer step machine on a board's flash: any sequence of commands with any object
// values and blocks. Each record of the input sets the six objects (command, block size, file
// size, block number, a CRC that matches or not, the data) and runs one step on a firmware
// thread. The steps never write past the buffer, and a final reset gives every buffer back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "comm/services/file_transfer.h"
#include "database/files/file_services.h"
#include "platform/kernel/kernel.h"
#include "platform/monitor/mon.h"
#include "platform/monitor/tests/temp_board.h"
#include "runtime/crc16.h"
#include "runtime/debug_print.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace {

// The driver without the defragmentation restart (it would end the fuzzing board).
class NoRestartDriver : public CFileSystem_DriverTFS {
public:
    // Defragment does nothing and reports success.
    FsStatus Defragment(FsMedia*) override { return FS_SUCCESS; }
};

struct Fixture {
    monitor_test::TempBoard board;
    std::unique_ptr<monitor::Monitor> monitor;
    FsMedia media;
    NoRestartDriver driver;
    CDataBase db;
    std::unique_ptr<CFileTransfer> transfer;
    std::unique_ptr<kernel::Kernel> kernel;
    TX_THREAD thread{};
    TX_EVENT_FLAGS_GROUP events{};
    alignas(16) uint8_t stack[16384];
    // Buffers handed out and not yet given back, raised and lowered by the takeBuffer and
    // giveBuffer hooks.
    int buffers = 0;
    // The writeAllowed value for the next step.
    bool write = false;
};

Fixture* g = nullptr;

// Waits for flag 1 and clears it, then runs one step; Step below sets the flag once per record.
void Worker(ULONG_PTR) {
    for (;;) {
        ULONG actual = 0;
        tx_event_flags_get(&g->events, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
        g->transfer->Step(g->write);
    }
}

// A fresh flash when the old one fills up.
void Reboard() {
    g->driver.Unmount(&g->media);
    g->monitor.reset();
    // The flash image is removed so the next boot starts with an empty flash.
    std::remove(g->board.Path("flash.bin").c_str());
    g->monitor = g->board.Boot(1u << 20);
    g->driver.Mount(&g->media, "system drive");
}

void Setup() {
    DebugSetSink([](const char*) {});
    g = new Fixture;
    FsHooks hooks;
    // The file system's defragment reset hook does nothing, so it cannot end the process.
    hooks.defrag_reset = [] {};
    FsSetHooks(hooks);
    g->monitor = g->board.Boot(1u << 20);
    g->driver.Mount(&g->media, "system drive");
    file_services::AttachDatabase(&g->db);
    FileTransferHooks h;
    // Buffers come from the heap and are counted, so a leak or a second outstanding buffer shows
    // up.
    h.takeBuffer = [](uint32_t size) -> void* {
        ++g->buffers;
        return new uint8_t[size];
    };
    h.giveBuffer = [](void* block) {
        --g->buffers;
        delete[] static_cast<uint8_t*>(block);
    };
    g->transfer = std::make_unique<CFileTransfer>(g->db, &g->media, &g->driver, h);
    g->kernel = std::make_unique<kernel::Kernel>();
    // The event group and the worker, at priority 3 without time slicing, are created inside the
    // kernel's start.
    g->kernel->Start([](void*) {
        tx_event_flags_create(&g->events, const_cast<CHAR*>("fuzz"));
        tx_thread_create(&g->thread, const_cast<CHAR*>("agent"), Worker, 0, g->stack,
                         sizeof g->stack, 3, 3, TX_NO_TIME_SLICE, TX_AUTO_START);
    });
    g->kernel->Advance(1);
}

// Reads n bytes big-endian and stops early when input runs out: bytes 01 02 give 0x0102, and a
// lone remaining 01 with n = 2 gives 1.
uint32_t Take(const uint8_t*& p, size_t& left, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n && left > 0; ++i, --left) {
        v = v << 8 | *p++;
    }
    return v;
}

void Step(uint8_t command, bool write) {
    g->db.Set(dbo::brenFileTransferStatus, command, 0);
    g->write = write;
    tx_event_flags_set(&g->events, 1, TX_OR);
    // The kernel is advanced after the flag is set, so the woken worker can run the step before
    // the checks that follow.
    g->kernel->Advance(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g == nullptr) {
        Setup();
    }
    // A new flash is made when less than 256 KiB remains, so writes keep finding room.
    if (mon_tfsctrl(TFS_AVAILABLE, 0, 0) < (256 << 10)) {
        Reboard();
    }
    static const char* const kNames[] = {"F0.BIN", "F1.BIN", "C\\Bitmaps\\a.bmp", "<dir>",
                                         "X.EXE",  "monrc",  "CONFIG.XML",        "Bitmaps/b.bmp"};
    const uint8_t* p = data;
    size_t left = size;
    // At most 64 records per input.
    for (int steps = 0; left > 0 && steps < 64; ++steps) {
        // Modulo 16 reaches commands 0 to 14, the result values 2 and 3, and 15, which no case
        // handles.
        const uint8_t command = uint8_t(Take(p, left, 1) % 16);
        // Up to 1099, so block sizes above the 1024 limit are tried too.
        const uint32_t blockSize = Take(p, left, 2) % 1100;
        const uint32_t fileSize = Take(p, left, 3);
        const uint32_t blockNumber = Take(p, left, 1);
        const uint32_t flags = Take(p, left, 1);
        std::string value;
        // Bit 0 picks a fixed name from kNames using bits 1 to 3; otherwise up to 1024 raw bytes
        // follow, cut to what input is left.
        if (flags & 1) {
            value = kNames[(flags >> 1) % 8];
        } else {
            const size_t n = std::min<size_t>(Take(p, left, 2) % 1025, left);
            value.assign(reinterpret_cast<const char*>(p), n);
            p += n;
            left -= n;
        }
        g->db.Set(dbo::brenFileTransferBlockSize, blockSize, 0);
        g->db.Set(dbo::brenFileTransferFileSize, fileSize, 0);
        g->db.Set(dbo::brenFileTransferBlockNumber, blockNumber, 0);
        g->db.SetText(dbo::brenFileTransferBlock, value.data(), uint32_t(value.size()), 0);
        const uint16_t crc = Crc16Compute(0xFFFF, value.data(), value.size(), 0);
        // Bit 7 shifts the CRC by one so it fails to match; bit 6 allows the write.
        g->db.Set(dbo::brenFileTransferBlockCrc, (flags & 0x80) ? uint16_t(crc + 1) : crc, 0);
        Step(command, (flags & 0x40) != 0);
        // More than one buffer at a time, or more given back than taken, stops the run.
        if (g->buffers > 1 || g->buffers < 0) {
            __builtin_trap();
        }
    }
    // The closing reset must give back any buffer a download still holds.
    Step(CFileTransfer::kReset, false);
    if (g->buffers != 0) {
        __builtin_trap();
    }
    return 0;
}
