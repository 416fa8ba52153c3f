#pragma once
// The file transfer driven through the six private file-transfer objects: a central system
// writes a command into the status object and each command runs one step, whose result (2 done,
// 3 refused, 5 block ready) goes back into the same object. Downloads arrive block by block with
// a CRC-16 each (zlib-compressed when the first block starts 0x78 0xDA), are assembled in a
// 2 MiB buffer from the general-purpose pool and written to flash in one piece; files are read
// back block by block, checksummed, deleted, copied and moved, and the directory listing file
// is written. One kernel mutex runs the steps one at a time, whichever thread calls.

#include <cstdint>
#include <functional>

#include "database/files/file_system_driver.h"
#include "platform/kernel/tx_api.h"

class CDataBase;
struct z_stream_s;

// What a step needs of the tasks around it.
struct FileTransferHooks {
    // The communication task's file-operation lock, around the flash write.
    std::function<void()> lockFiles;
    std::function<void()> unlockFiles;
    // The communication task's guard: the transfer runs, and a step was made.
    std::function<void(bool)> transferActive;
    std::function<void()> stepped;
    // Letters to the peripheral task (94 started, 95 ended, 125 a file stored or deleted).
    std::function<void(uint32_t)> post;
    // The panel manager's busy display, while it exists.
    std::function<bool()> panelPresent;
    std::function<void(bool)> panelBusy;
    // The hardware watchdog (nested off and on).
    std::function<void(bool)> watchdog;
    // The 2 MiB buffer (the general-purpose pool without waiting); null when none is free.
    std::function<void*(uint32_t)> takeBuffer;
    std::function<void(void*)> giveBuffer;
};

class CFileTransfer {
public:
    enum Command : uint8_t {
        kReset = 0,
        kDone = 2,
        kError = 3,
        kStartDownload = 4,
        kStoreBlock = 5,
        kWriteFile = 6,
        kStartReadBack = 7,
        kReadBlock = 8,
        kChecksum = 9,
        kDelete = 10,
        kDirectory = 11,
        kSelectSource = 12,
        kMove = 13,
        kCopy = 14,
    };
    static constexpr uint8_t kBlockReady = 5;
    static constexpr uint32_t kBufferSize = 2097152;
    static constexpr uint32_t kMaxBlock = 1024;
    static constexpr uint32_t kNameMax = 200;
    static constexpr uint32_t kLetterStarted = 94;
    static constexpr uint32_t kLetterEnded = 95;
    static constexpr uint32_t kLetterFileChanged = 125;

    CFileTransfer(CDataBase& db, FsMedia* media, CFileSystem_Driver* driver,
                  FileTransferHooks hooks);
    ~CFileTransfer();
    CFileTransfer(const CFileTransfer&) = delete;
    CFileTransfer& operator=(const CFileTransfer&) = delete;

    // Runs the step the status object names; writeAllowed false leaves the file write (6) out.
    void Step(bool writeAllowed);

    // The context, for tests and the console.
    uint8_t CurrentStep() const { return step_; }
    bool HoldsBuffer() const { return buffer_ != nullptr; }
    bool Compressed() const { return compressed_ != 0; }
    uint32_t BytesReceived() const { return bytesReceived_; }
    uint32_t NextBlock() const { return nextBlock_; }
    const char* FileName() const { return fileName_; }

private:
    void Reset();
    void StartDownload();
    void StoreBlock();
    void WriteFile();
    void StartReadBack();
    void ReadBlock();
    void Checksum();
    void Delete();
    void Directory();
    void SelectSource();
    void CopyOrMove(bool move);

    void Result(uint8_t status);
    void ReleaseBuffer();
    void EndInflate();
    bool DataMatchesCrc() const;
    // The data object's name converted; false when there is none or it is too long.
    bool DataName(char* out) const;
    bool Locate(const char* path, uint32_t* size);
    bool CopyFile(const char* from, const char* to, uint32_t addFlags, bool inDirectory);
    bool AddFile(const char* name, uint32_t flags, const void* data, uint32_t size);

    CDataBase& db_;
    FsMedia* media_;
    CFileSystem_Driver* driver_;
    FileTransferHooks hooks_;
    TX_MUTEX mutex_{};
    bool mutexCreated_ = false;
    const void* kernel_ = nullptr;  // the kernel instance the mutex and buffer belong to

    uint32_t fileSize_ = 0;
    uint16_t totalBlocks_ = 0;
    uint16_t blockSize_ = 0;
    char fileName_[kNameMax + 1] = {};
    uint32_t bytesReceived_ = 0;
    uint32_t nextBlock_ = 0;
    uint8_t* buffer_ = nullptr;
    uint8_t compressed_ = 0;
    z_stream_s* stream_ = nullptr;
    uint8_t step_ = 0;
    uint8_t sourceSelected_ = 0;
    char sourcePath_[kNameMax + 1] = {};
    uint8_t active_ = 0;
};

// Central-system names to flash names: every "C\Bitmaps\" becomes "Bitmaps/", then every
// "<dir>" becomes "//SD/<dir>". False when the result passes max characters.
bool FileTransferConvertName(const char* name, uint32_t length, char* out, uint32_t max);
// Open flags for a name from a base: "//SD/" adds 0x2000; "//PR/", "CONFIG.XML" and any
// ".EXE" add 0x40.
uint32_t FileTransferOpenFlags(const char* name, uint32_t base);
