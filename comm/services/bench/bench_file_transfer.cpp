// The file transfer's two costly steps, timed on a firmware thread of the stepped kernel over a
// board's flash: the write of a 2 MiB download into flash (interrupts masked, watchdog off;
// goal under 250 ms) and one 1024-octet block of a compressed download (CRC and inflate; goal
// under 100 us).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "comm/services/file_transfer.h"
#include "platform/kernel/kernel.h"
#include "platform/monitor/mon.h"
#include "platform/monitor/tests/temp_board.h"
#include "runtime/crc16.h"
#include "runtime/debug_print.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace {

// The block size written by Start, and the slice size used by both benchmarks.
constexpr uint32_t kBlock = 1024;

// Appends whole lines until the text is at least size long, then cuts it to exactly size.
std::string Text(size_t size) {
    // Compressible like a real file: lines of words with a counter.
    std::string s;
    for (unsigned i = 0; s.size() < size; ++i) {
        s += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
    }
    s.resize(size);
    return s;
}

// Command writes the command code into the status object, sets event bit 1 and advances the
// kernel. The firmware thread then runs one CFileTransfer step and stores its wall time for
// Command to return.
class Bench {
public:
    Bench() {
        DebugSetSink([](const char*) {});
        // Boots the temporary board with a 16 MiB flash and mounts it as the system drive.
        monitor_ = board_.Boot(16u << 20);
        g_FileSystem.Mount(&media_, "system drive");
        FileTransferHooks h;
        // Buffers come from new[] and go back through delete[], matching each other.
        h.takeBuffer = [](uint32_t size) -> void* { return new uint8_t[size]; };
        h.giveBuffer = [](void* block) { delete[] static_cast<uint8_t*>(block); };
        transfer_ = std::make_unique<CFileTransfer>(db_, &media_, &g_FileSystem, h);
        kernel_ = std::make_unique<kernel::Kernel>();
        // The event group and the thread are created inside the kernel's start callback; the
        // thread runs at priority 3 with no time slice.
        kernel_->Start([this](void*) {
            tx_event_flags_create(&events_, const_cast<CHAR*>("bench"));
            tx_thread_create(&thread_, const_cast<CHAR*>("bench"), &Entry,
                             reinterpret_cast<ULONG_PTR>(this), stack_, sizeof stack_, 3, 3,
                             TX_NO_TIME_SLICE, TX_AUTO_START);
        });
        kernel_->Advance(1);
    }
    // The reset command runs while the thread still exists. The kernel goes before transfer_
    // because the thread dereferences transfer_.
    ~Bench() {
        Command(CFileTransfer::kReset);
        kernel_.reset();
        transfer_.reset();
        g_FileSystem.Unmount(&media_);
        monitor_.reset();
        DebugSetSink(nullptr);
    }

    // Runs one step on the firmware thread; its wall time in seconds.
    double Command(uint8_t command, bool write = false) {
        // The status object also carries the command for the next step. If the thread did not run,
        // the previous seconds_ is returned.
        db_.Set(dbo::brenFileTransferStatus, command, 0);
        write_ = write;
        tx_event_flags_set(&events_, 1, TX_OR);
        kernel_->Advance(0);
        return seconds_;
    }
    void SetData(const std::string& data) {
        // The CRC is CRC-16 with seed 0xFFFF over exactly the stored octets.
        db_.SetText(dbo::brenFileTransferBlock, data.data(), uint32_t(data.size()), 0);
        db_.Set(dbo::brenFileTransferBlockCrc, Crc16Compute(0xFFFF, data.data(), data.size(), 0),
                0);
    }
    // The file name is sent as the block data, and the block count goes into the block-number
    // object.
    void Start(const char* name, uint32_t size, uint32_t blocks) {
        db_.Set(dbo::brenFileTransferFileSize, size, 0);
        db_.Set(dbo::brenFileTransferBlockSize, kBlock, 0);
        db_.Set(dbo::brenFileTransferBlockNumber, blocks, 0);
        SetData(name);
        Command(CFileTransfer::kStartDownload);
    }
    double Block(uint32_t number, const std::string& data) {
        db_.Set(dbo::brenFileTransferBlockNumber, number, 0);
        SetData(data);
        return Command(CFileTransfer::kStoreBlock);
    }
    uint32_t Status() const { return db_.Get(dbo::brenFileTransferStatus); }
    // A fresh flash once the old one cannot take another 2 MiB.
    void Room() {
        // Below 3 MiB of free flash, the flash file is deleted and the board rebooted, leaving
        // room for another 2 MiB download.
        if (mon_tfsctrl(TFS_AVAILABLE, 0, 0) < long(3u << 20)) {
            g_FileSystem.Unmount(&media_);
            monitor_.reset();
            std::remove(board_.Path("flash.bin").c_str());
            monitor_ = board_.Boot(16u << 20);
            g_FileSystem.Mount(&media_, "system drive");
        }
    }

private:
    // Waits for bit 1, clearing it, and times only transfer_->Step.
    static void Entry(ULONG_PTR input) {
        auto* self = reinterpret_cast<Bench*>(input);
        for (;;) {
            ULONG actual = 0;
            tx_event_flags_get(&self->events_, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
            const auto start = std::chrono::steady_clock::now();
            self->transfer_->Step(self->write_);
            self->seconds_ =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }

    monitor_test::TempBoard board_;
    std::unique_ptr<monitor::Monitor> monitor_;
    FsMedia media_;
    CDataBase db_;
    std::unique_ptr<CFileTransfer> transfer_;
    std::unique_ptr<kernel::Kernel> kernel_;
    TX_EVENT_FLAGS_GROUP events_{};
    TX_THREAD thread_{};
    alignas(16) uint8_t stack_[16384];
    bool write_ = false;
    double seconds_ = 0;
};

// Only the final write step is timed; the block uploads are not. With a 2 MiB buffer, size
// 2,097,151 gives (2,097,151 + 1023) / 1024 = 2048 blocks, numbered from 1. The last slice is one
// octet short.
void BM_WriteStep2MiB(benchmark::State& state) {
    Bench bench;
    const uint32_t size = CFileTransfer::kBufferSize - 1;
    const std::string file = Text(size);
    const uint32_t blocks = (size + kBlock - 1) / kBlock;
    for (auto _ : state) {
        bench.Room();
        bench.Start("BIG.BIN", size, blocks);
        for (uint32_t n = 1; n <= blocks; ++n) {
            bench.Block(n, file.substr((n - 1) * kBlock, kBlock));
        }
        state.SetIterationTime(bench.Command(CFileTransfer::kWriteFile, true));
        if (bench.Status() != CFileTransfer::kDone) {
            state.SkipWithError("write refused");
            break;
        }
    }
}
// Manual time reports the write step alone, over a fixed ten iterations.
BENCHMARK(BM_WriteStep2MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Compresses the text at level 9 and times one block per iteration. next starts past the last
// block, so the first iteration starts a download, and each later pass through every block starts
// a new one.
void BM_CompressedBlockStep(benchmark::State& state) {
    Bench bench;
    const std::string text = Text(CFileTransfer::kBufferSize - 1);
    uLongf length = compressBound(uLong(text.size()));
    std::string packed(length, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
              reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
    packed.resize(length);
    const uint32_t blocks = uint32_t((packed.size() + kBlock - 1) / kBlock);
    uint32_t next = blocks + 1;
    for (auto _ : state) {
        if (next > blocks) {
            bench.Start("PACKED.BIN", uint32_t(packed.size()), blocks);
            next = 1;
        }
        const std::string block = packed.substr((next - 1) * kBlock, kBlock);
        state.SetIterationTime(bench.Block(next, block));
        // A block step ends with status kDone; any other status ends the benchmark with an error.
        if (bench.Status() != CFileTransfer::kDone) {
            state.SkipWithError("block refused");
            break;
        }
        ++next;
    }
}
BENCHMARK(BM_CompressedBlockStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
