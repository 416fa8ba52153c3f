/*
 * Runs file transfers as a step machine over the database's file-transfer objects. Step reads the
 * command from the status object and runs the matching handler under a kernel mutex, and the
 * handler writes its outcome back through Result. A download is StartDownload, then one StoreBlock
 * per block in order, then WriteFile; step_ records which sequence is open so stray blocks and
 * reads are refused. Read-back is StartReadBack followed by ReadBlock, and copy or move needs
 * SelectSource first. The buffer and inflate stream persist across steps until Reset, a write
 * attempt or the destructor gives them back.
 */
#include "comm/services/file_transfer.h"

#include <zlib.h>

#include <cstring>
#include <string>

#include "database/files/file_directory.h"
#include "platform/kernel/kernel.h"
#include "runtime/crc16.h"
#include "runtime/debug_print.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace {

// Seed for every CRC computed here, per block and over whole files; a CRC object value must come
// from the same seed to match.
constexpr uint16_t kCrcInitial = 0xFFFF;
// Chunk size for whole-file checksums and copies, held on the stack.
constexpr uint32_t kPiece = 1024;
// The two header bytes of a zlib stream at best compression; only a first block opening with them
// switches the download to inflating.
constexpr uint8_t kZlibBest[2] = {0x78, 0xDA};
// ELF magic; a download starting with it is stored as an executable image under an .EXE name.
constexpr uint8_t kElf[4] = {0x7F, 'E', 'L', 'F'};
constexpr char kConfig[] = "CONFIG.XML";
constexpr char kConfigBackup[] = "CONFIG.BAK";

uint16_t Crc(const void* bytes, uint32_t length) {
    return Crc16Compute(kCrcInitial, bytes, length, 0);
}

// Compares only as many characters as the prefix has, so any longer text with that start matches.
bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Replaces every `from` in text by `to`; false when the result would pass max characters.
bool ReplaceAll(std::string& text, const char* from, const char* to, uint32_t max) {
    const size_t n = std::strlen(from);
    // Searching resumes after the inserted text, so a replacement that contains the pattern, as
    // "<dir>" into "//SD/<dir>", is not replaced again; the size limit is checked after each
    // replacement.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + std::strlen(to))) {
        text.replace(at, n, to);
        if (text.size() > max) {
            return false;
        }
    }
    return true;
}

// Enters the directory of a path for the calling thread while it lives (none: nothing).
class DirectoryScope {
public:
    // When the path yields no directory or entering it fails, entered_ stays false and the
    // destructor does nothing.
    DirectoryScope(CFileSystem_Driver* driver, FsMedia* media, const char* path)
        : driver_(driver), media_(media) {
        char directory[FS_PATH_MAX + 1];
        if (CFileSystem_Driver::ExtractDirectory(path, directory, sizeof directory) == FS_SUCCESS) {
            entered_ = driver_->SetWorkingDirectory(media_, &storage_, directory) == FS_SUCCESS;
        }
    }
    ~DirectoryScope() {
        if (entered_) {
            driver_->RemoveWorkingDirectory(media_);
        }
    }
    DirectoryScope(const DirectoryScope&) = delete;
    DirectoryScope& operator=(const DirectoryScope&) = delete;

private:
    CFileSystem_Driver* driver_;
    FsMedia* media_;
    // Working-directory storage handed to the driver; it must outlive the time the directory is
    // set, which the scope guarantees.
    FsWorkingDirectory storage_;
    bool entered_ = false;
};

// A file opened for one step, closed when it goes.
class OpenFile {
public:
    OpenFile(CFileSystem_Driver* driver, FsMedia* media) : driver_(driver), media_(media) {}
    ~OpenFile() { Close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    bool Open(const char* name, uint32_t flags) {
        open_ = driver_->OpenFile(media_, &file_, name, flags) == FS_SUCCESS;
        return open_;
    }
    // Creates with one set of flags and then opens with another; a failed create leaves nothing
    // open.
    bool Create(const char* name, uint32_t createFlags, uint32_t openFlags) {
        if (driver_->CreateFile(media_, &file_, name, createFlags) != FS_SUCCESS) {
            return false;
        }
        return Open(name, openFlags);
    }
    // Returns true when nothing is open, so an explicit close followed by the destructor never
    // closes twice.
    bool Close() {
        if (!open_) {
            return true;
        }
        // Cleared before the driver call, so a failed close is not retried by the destructor.
        open_ = false;
        return driver_->CloseFile(&file_) == FS_SUCCESS;
    }
    FsFile* File() { return &file_; }

private:
    CFileSystem_Driver* driver_;
    FsMedia* media_;
    FsFile file_;
    bool open_ = false;
};

class StepLock {
public:
    // Waits without limit, so a step blocks until any other thread's step has ended.
    explicit StepLock(TX_MUTEX* mutex) : mutex_(mutex) { tx_mutex_get(mutex_, TX_WAIT_FOREVER); }
    ~StepLock() { tx_mutex_put(mutex_); }
    StepLock(const StepLock&) = delete;
    StepLock& operator=(const StepLock&) = delete;

private:
    TX_MUTEX* mutex_;
};

}  // namespace

// Works on a copy, so out is written only on success, and a name holding a NUL is refused. The
// first replacement is unbounded, the second is bounded by max, and the final size check covers
// names without "<dir>". For example, "<dir>x" becomes "//SD/<dir>x", 11 characters. out needs max
// + 1 bytes.
bool FileTransferConvertName(const char* name, uint32_t length, char* out, uint32_t max) {
    std::string text(name, length);
    if (text.find('\0') != std::string::npos ||
        !ReplaceAll(text, "C\\Bitmaps\\", "Bitmaps/", ~0u) ||
        !ReplaceAll(text, "<dir>", "//SD/<dir>", max) || text.size() > max) {
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

uint32_t FileTransferOpenFlags(const char* name, uint32_t base) {
    uint32_t flags = base;
    // Buffered access for the //SD/ device; executable access for //PR/ names, names beginning
    // CONFIG.XML and names containing .EXE anywhere.
    if (StartsWith(name, "//SD/")) {
        flags |= FS_FLAG_BUFFERED;
    }
    if (StartsWith(name, "//PR/") || StartsWith(name, kConfig) ||
        std::strstr(name, ".EXE") != nullptr) {
        flags |= FS_FLAG_EXE;
    }
    return flags;
}

CFileTransfer::CFileTransfer(CDataBase& db, FsMedia* media, CFileSystem_Driver* driver,
                             FileTransferHooks hooks)
    : db_(db), media_(media), driver_(driver), hooks_(std::move(hooks)) {}

CFileTransfer::~CFileTransfer() {
    // The inflate stream lives on the heap and is ended whichever kernel is current.
    EndInflate();
    // The buffer and the mutex went with the boot's kernel when it has gone.
    if (mutexCreated_ && kernel::Kernel::Current() == kernel_) {
        ReleaseBuffer();
        tx_mutex_delete(&mutex_);
    }
}

void CFileTransfer::Step(bool writeAllowed) {
    if (!mutexCreated_) {
        // Made on the first step: only one firmware thread runs at a time, and creating it
        // does not give the baton away.
        if (tx_mutex_create(&mutex_, const_cast<CHAR*>("File Transfer"), TX_INHERIT) !=
            TX_SUCCESS) {
            return;
        }
        mutexCreated_ = true;
        // Remembered so the destructor frees the buffer and mutex only while this same kernel
        // runs.
        kernel_ = kernel::Kernel::Current();
    }
    // The command as written: a step still running (the write) may put its result there before
    // this one gets the mutex.
    const uint32_t command = db_.Get(dbo::brenFileTransferStatus);
    // The hook and the handler below both run with the mutex held, until the lock leaves scope.
    StepLock lock(&mutex_);
    if (hooks_.stepped) {
        hooks_.stepped();
    }
    // The result values 2 and 3, and unknown values, fall to the default and do nothing.
    // kBlockReady shares the value 5 with kStoreBlock, and StoreBlock returns without effect
    // unless a download is open, which a read-back is not.
    switch (command) {
        case kReset:
            Reset();
            break;
        case kStartDownload:
            StartDownload();
            break;
        case kStoreBlock:
            StoreBlock();
            break;
        case kWriteFile:
            // Without permission the command stays in the status object, so a later step with
            // writeAllowed true performs it.
            if (writeAllowed) {
                WriteFile();
            }
            break;
        case kStartReadBack:
            StartReadBack();
            break;
        case kReadBlock:
            ReadBlock();
            break;
        case kChecksum:
            Checksum();
            break;
        case kDelete:
            Delete();
            break;
        case kDirectory:
            Directory();
            break;
        case kSelectSource:
            SelectSource();
            break;
        case kMove:
        case kCopy:
            CopyOrMove(command == kMove);
            break;
        default:
            break;
    }
}

// The outcome overwrites the command, so the next Step reads a result value instead of repeating
// the command.
void CFileTransfer::Result(uint8_t status) {
    db_.Set(dbo::brenFileTransferStatus, status, 0);
}

// The pointer is cleared even without a giveBuffer hook, so a buffer is never given back twice.
void CFileTransfer::ReleaseBuffer() {
    if (buffer_ != nullptr) {
        if (hooks_.giveBuffer) {
            hooks_.giveBuffer(buffer_);
        }
        buffer_ = nullptr;
    }
}

void CFileTransfer::EndInflate() {
    if (stream_ != nullptr) {
        inflateEnd(stream_);
        delete stream_;
        stream_ = nullptr;
    }
    // Cleared even without a stream, so a later uncompressed download is not taken as compressed.
    compressed_ = 0;
}

// An empty data object is checked as a zero-byte CRC against the CRC object.
bool CFileTransfer::DataMatchesCrc() const {
    uint32_t length = 0;
    const char* data = db_.GetText(dbo::brenFileTransferBlock, &length);
    return Crc(data, length) == db_.Get(dbo::brenFileTransferBlockCrc);
}

bool CFileTransfer::DataName(char* out) const {
    uint32_t length = 0;
    const char* data = db_.GetText(dbo::brenFileTransferBlock, &length);
    // Accepts 1 to kNameMax raw bytes; conversion may lengthen the name but stays within kNameMax,
    // so out needs kNameMax + 1 bytes.
    return length >= 1 && length <= kNameMax &&
           FileTransferConvertName(data, length, out, kNameMax);
}

void CFileTransfer::Reset() {
    // The ended letter and the inactive guard are sent only when a download had marked the
    // transfer active.
    if (active_ != 0) {
        if (hooks_.post) {
            hooks_.post(kLetterEnded);
        }
        active_ = 0;
        if (hooks_.transferActive) {
            hooks_.transferActive(false);
        }
    }
    step_ = 0;
    fileSize_ = 0;
    fileName_[0] = '\0';
    sourceSelected_ = 0;
    totalBlocks_ = 0;
    blockSize_ = 0;
    nextBlock_ = 0;
    EndInflate();
    ReleaseBuffer();
}

void CFileTransfer::StartDownload() {
    const uint32_t size = db_.Get(dbo::brenFileTransferFileSize);
    const uint32_t blockSize = db_.Get(dbo::brenFileTransferBlockSize);
    // The announced size must fit the buffer (1 to 2097152 bytes) and a block must be 1 to 1024
    // bytes; otherwise the answer is kError at once.
    if (size < 1 || size > kBufferSize || blockSize < 1 || blockSize > kMaxBlock) {
        Result(kError);
        return;
    }
    if (db_.StoredTextLength(dbo::brenFileTransferBlock) == 0) {
        return;  // no name yet: the command stays
    }
    // Any earlier download's stream and buffer go before a new buffer is taken, so at most one
    // buffer is held.
    EndInflate();
    ReleaseBuffer();
    char name[kNameMax + 1];
    if (!DataName(name)) {
        Result(kError);
        return;
    }
    // Taken only after the name has passed, so a refused name holds no buffer.
    buffer_ = hooks_.takeBuffer ? static_cast<uint8_t*>(hooks_.takeBuffer(kBufferSize)) : nullptr;
    if (buffer_ == nullptr) {
        Result(kError);
        return;
    }
    active_ = 1;
    if (hooks_.transferActive) {
        hooks_.transferActive(true);
    }
    if (hooks_.post) {
        hooks_.post(kLetterStarted);
    }
    step_ = kStartDownload;
    bytesReceived_ = 0;
    nextBlock_ = 1;
    fileSize_ = size;
    // The announced block count is cut to 16 bits; WriteFile demands exactly that many blocks.
    totalBlocks_ = uint16_t(db_.Get(dbo::brenFileTransferBlockNumber));
    DebugPrint("CDisplay::EventHandlerFileTransfer: wTotNum:%d\n", int(totalBlocks_));
    blockSize_ = uint16_t(blockSize);
    std::strcpy(fileName_, name);
    // kDone is written first and may be replaced by kError from the space check, which .EXE names
    // skip. A failed space check leaves the buffer and the active state in place until a reset.
    Result(kDone);
    if (std::strstr(fileName_, ".EXE") == nullptr) {
        uint32_t available = 0;
        uint32_t afterDefragment = 0;
        if (driver_->GetSpace(media_, &available, &afterDefragment) != FS_SUCCESS ||
            afterDefragment < fileSize_) {
            Result(kError);
        } else if (available < fileSize_) {
            driver_->Defragment(media_);  // restarts the controller
        }
    }
}

void CFileTransfer::StoreBlock() {
    // Outside an open download a block is ignored without a result, so the command stays in the
    // status object.
    if (step_ != kStartDownload) {
        return;
    }
    if (fileSize_ == 0 || buffer_ == nullptr) {
        Result(kError);
        return;
    }
    uint32_t length = 0;
    const auto* data =
        reinterpret_cast<const uint8_t*>(db_.GetText(dbo::brenFileTransferBlock, &length));
    // Blocks must arrive in order from 1 and match their CRC; a refused block leaves nextBlock_
    // unchanged, so the same block can be sent again.
    if (db_.Get(dbo::brenFileTransferBlockNumber) != nextBlock_ || !DataMatchesCrc()) {
        Result(kError);
        return;
    }
    // Only the first block decides compression, and every later block follows that mode.
    if (nextBlock_ == 1) {
        EndInflate();
        if (length >= 2 && data[0] == kZlibBest[0] && data[1] == kZlibBest[1]) {
            stream_ = new z_stream_s{};
            stream_->next_out = buffer_;
            stream_->avail_out = kBufferSize;
            if (inflateInit(stream_) != Z_OK) {
                delete stream_;
                stream_ = nullptr;
                Result(kError);
                return;
            }
            compressed_ = 1;
        }
    }
    if (compressed_ == 0) {
        // Compared against the remaining room, so bytesReceived_ + length cannot overflow. For
        // example, with 2097000 bytes received a 200-byte block is refused, since only 152 bytes
        // remain.
        if (length > kBufferSize - bytesReceived_) {
            Result(kError);  // would pass the end of the buffer
            return;
        }
        std::memcpy(buffer_ + bytesReceived_, data, length);
    } else {
        // A full output buffer leaves inflate no room for this block.
        if (stream_->total_out >= kBufferSize) {
            DebugPrint("Compressed File Too Big! Max:%d Cur:%d\n", int(kBufferSize),
                       int(stream_->total_out));
            Result(kError);
            return;
        }
        stream_->next_in = const_cast<Bytef*>(data);
        stream_->avail_in = length;
        // Output resumes where the previous block's output ended, using total_out as the offset
        // into the buffer.
        stream_->next_out = buffer_ + stream_->total_out;
        stream_->avail_out = uInt(kBufferSize - stream_->total_out);
        const int result = inflate(stream_, Z_SYNC_FLUSH);
        // Z_BUF_ERROR on an empty block only means no progress was possible, so it is accepted;
        // any other negative code fails the block.
        if (result < 0 && !(result == Z_BUF_ERROR && length == 0)) {
            DebugPrint("inflate error\n");
            Result(kError);
            return;
        }
        if (stream_->avail_in != 0) {
            // The output would pass the end of the buffer.
            DebugPrint("Compressed File Too Big! Max:%d Cur:%d\n", int(kBufferSize),
                       int(stream_->total_out));
            Result(kError);
            return;
        }
    }
    // Counts input bytes in both modes; WriteFile compares the count with fileSize_ only for
    // uncompressed data.
    bytesReceived_ += length;
    ++nextBlock_;
    Result(kDone);
}

void CFileTransfer::WriteFile() {
    // Panel presence is sampled once, so the busy display is switched on and off as a pair.
    const bool panel = hooks_.panelPresent && hooks_.panelPresent();
    // The transfer is marked ended and the letter posted before validation, so even a refused
    // write closes the active state.
    if (active_ != 0) {
        active_ = 0;
        if (hooks_.transferActive) {
            hooks_.transferActive(false);
        }
    }
    if (hooks_.post) {
        hooks_.post(kLetterEnded);
    }
    // Every block, and (uncompressed) every byte of the announced size.
    if (step_ != kStartDownload || fileSize_ == 0 || buffer_ == nullptr ||
        nextBlock_ != uint32_t(totalBlocks_) + 1 ||
        (compressed_ == 0 && bytesReceived_ != fileSize_)) {
        Result(kError);
        return;
    }
    if (compressed_ != 0) {
        // The inflated length replaces the announced size. A length that fills the whole buffer is
        // refused, since the output may have been cut off.
        fileSize_ = uint32_t(stream_->total_out);
        EndInflate();
        if (fileSize_ >= kBufferSize) {
            DebugPrint("Compressed File Too Big!\n");
            Result(kError);
            return;
        }
    }
    if (panel && hooks_.panelBusy) {
        hooks_.panelBusy(true);
    }
    if (hooks_.watchdog) {
        hooks_.watchdog(false);
    }
    // Interrupts stay disabled from here to TX_RESTORE, across the flash write and the CONFIG.XML
    // backup and restore.
    TX_INTERRUPT_SAVE_AREA
    TX_DISABLE
    const bool elf = fileSize_ >= sizeof kElf && std::memcmp(buffer_, kElf, sizeof kElf) == 0;
    uint32_t flags = 0;
    char* extension = std::strchr(fileName_, '.');
    bool refused = false;
    if (elf) {
        flags = FS_FLAG_B | FS_FLAG_EBIN | FS_FLAG_EXE;
        if (extension != nullptr) {
            // The extension is overwritten in place by .EXE, so the result must still fit
            // kNameMax. A dot at offset 197 gives 201 and is refused, and an ELF name without a
            // dot keeps its name.
            if (uint32_t(extension - fileName_) + 4 > kNameMax) {
                refused = true;
            } else {
                std::strcpy(extension, ".EXE");
            }
        }
    } else if (extension != nullptr && StartsWith(extension, ".EXE")) {
        // An .EXE extension without the ELF magic is refused, and nothing is written.
        DebugPrintLevel1("CDisplay::EventHandlerFileTransfer: error invalid exe header\n");
        refused = true;
    }
    if (!refused) {
        // monrc and CONFIG names add their flags on top of any ELF flags.
        if (StartsWith(fileName_, "monrc")) {
            flags |= FS_FLAG_E;
        } else if (StartsWith(fileName_, "CONFIG")) {
            flags |= FS_FLAG_EXE;
        }
        // An image is stored with CONFIG.XML kept aside (over any copy left from before) and
        // put back after it.
        if (elf) {
            driver_->DeleteFile(media_, kConfigBackup);
        }
        // The backup is tried only for an image, and the restore runs only when the backup
        // succeeded. CONFIG.BAK is deleted only after the restoring copy succeeds, so it remains
        // if restoring fails.
        const bool backup = elf && CopyFile(kConfig, kConfigBackup, 0, false);
        if (hooks_.lockFiles) {
            hooks_.lockFiles();
        }
        if (AddFile(fileName_, flags, buffer_, fileSize_)) {
            Result(kDone);
            if (hooks_.post) {
                hooks_.post(kLetterFileChanged);
            }
        } else {
            Result(kError);
        }
        if (backup) {
            driver_->DeleteFile(media_, kConfig);
            if (CopyFile(kConfigBackup, kConfig, FS_FLAG_EXE, false)) {
                driver_->DeleteFile(media_, kConfigBackup);
            }
        }
        if (hooks_.unlockFiles) {
            hooks_.unlockFiles();
        }
    } else {
        Result(kError);
    }
    if (hooks_.watchdog) {
        hooks_.watchdog(true);
    }
    if (panel && hooks_.panelBusy) {
        hooks_.panelBusy(false);
    }
    TX_RESTORE
    ReleaseBuffer();
    // After a write attempt step_ returns to 0, so more blocks or writes need a new StartDownload;
    // the early refusals above keep the buffer until a reset.
    step_ = 0;
}

bool CFileTransfer::AddFile(const char* name, uint32_t flags, const void* data, uint32_t size) {
    return driver_->AddFile(media_, nullptr, name, flags, data, size) == FS_SUCCESS;
}

bool CFileTransfer::Locate(const char* path, uint32_t* size) {
    // The path's directory is entered only for this lookup and left when the scope ends.
    DirectoryScope directory(driver_, media_, path);
    FsEntryInfo info{};
    if (driver_->FindFile(media_, path, &info) != FS_SUCCESS) {
        return false;
    }
    *size = info.size;
    return true;
}

void CFileTransfer::StartReadBack() {
    const uint32_t blockSize = db_.Get(dbo::brenFileTransferBlockSize);
    char name[kNameMax + 1];
    uint32_t size = 0;
    if (blockSize < 1 || blockSize > kMaxBlock || !DataName(name) || !Locate(name, &size)) {
        Result(kError);
        return;
    }
    // Rounds up: a 2500-byte file in 1024-byte blocks gives 3 blocks, the last holding 452 bytes.
    // An empty file gives 0 blocks, so every ReadBlock is refused.
    const uint32_t total = (size + blockSize - 1) / blockSize;
    if (total > 0xFFFF) {
        Result(kError);  // the block number object cannot count them
        return;
    }
    db_.Set(dbo::brenFileTransferFileSize, size, 0);
    blockSize_ = uint16_t(blockSize);
    totalBlocks_ = uint16_t(total);
    std::strcpy(fileName_, name);
    // The block count is published in the block number object for the reader.
    db_.Set(dbo::brenFileTransferBlockNumber, total, 0);
    step_ = kStartReadBack;
    Result(kDone);
}

void CFileTransfer::ReadBlock() {
    const uint32_t block = db_.Get(dbo::brenFileTransferBlockNumber);
    if (step_ != kStartReadBack || block < 1 || block > totalBlocks_) {
        Result(kError);
        return;
    }
    // The file is opened and closed again for every block rather than held between steps.
    OpenFile file(driver_, media_);
    uint8_t data[kMaxBlock];
    uint32_t count = 0;
    const uint32_t want = blockSize_ < kMaxBlock ? blockSize_ : kMaxBlock;
    // The offset follows from the block number, so block 3 of 1024-byte blocks starts at 2048. A
    // short last block reads fewer bytes, and the size object reports the count actually read.
    if (!file.Open(fileName_, FileTransferOpenFlags(fileName_, FS_FLAG_READ)) ||
        driver_->SeekFile(file.File(), uint32_t(blockSize_) * (block - 1)) != FS_SUCCESS ||
        driver_->ReadFile(file.File(), data, want, &count) != FS_SUCCESS || count > want) {
        Result(kError);
        return;
    }
    db_.SetText(dbo::brenFileTransferBlock, data, count, 0);
    db_.Set(dbo::brenFileTransferBlockSize, count, 0);
    db_.Set(dbo::brenFileTransferBlockCrc, Crc(data, count), 0);
    // Tells the reader that the data, size and CRC objects hold the block.
    Result(kBlockReady);
}

void CFileTransfer::Checksum() {
    // Set before any check, so even a failed checksum closes an open download or read-back for
    // StoreBlock and ReadBlock.
    step_ = kChecksum;
    char name[kNameMax + 1];
    uint32_t size = 0;
    if (!DataName(name) || !Locate(name, &size)) {
        Result(kError);
        return;
    }
    db_.Set(dbo::brenFileTransferFileSize, size, 0);
    OpenFile file(driver_, media_);
    if (!file.Open(name, FileTransferOpenFlags(name, FS_FLAG_READ)) ||
        driver_->SeekFile(file.File(), 0) != FS_SUCCESS) {
        Result(kError);
        return;
    }
    Crc16State crc;
    Crc16Init(&crc, kCrcInitial);
    uint8_t piece[kPiece];
    uint32_t count = 0;
    FsStatus status = FS_SUCCESS;
    // Reads until the driver reports anything but success or returns zero bytes; end of file
    // counts as normal completion below.
    while ((status = driver_->ReadFile(file.File(), piece, sizeof piece, &count)) == FS_SUCCESS &&
           count > 0) {
        Crc16Update(&crc, piece, count);
    }
    uint16_t value = 0;
    // Finalised and closed before the status check, so the CRC state is released on the error path
    // too.
    Crc16Final(&crc, &value, 0);
    Crc16Close(&crc);
    if (status != FS_SUCCESS && status != FS_END_OF_FILE) {
        Result(kError);
        return;
    }
    db_.Set(dbo::brenFileTransferBlockCrc, value, 0);
    Result(kDone);
}

void CFileTransfer::Delete() {
    char name[kNameMax + 1];
    // A zero block size object refuses the delete, so that object must be set as well as the name.
    if (db_.Get(dbo::brenFileTransferBlockSize) == 0 || !DataName(name) ||
        driver_->DeleteFile(media_, name) != FS_SUCCESS) {
        Result(kError);
        return;
    }
    if (hooks_.post) {
        hooks_.post(kLetterFileChanged);
    }
    Result(kDone);
    step_ = kDelete;
}

void CFileTransfer::Directory() {
    // The result is done or error according to whether the directory listing file was written.
    Result(CFile_Directory::WriteDirectoryFile(media_, driver_) ? kDone : kError);
}

void CFileTransfer::SelectSource() {
    char name[kNameMax + 1];
    uint32_t size = 0;
    // The name must match its CRC; a matching name that is not found clears the stored source
    // path.
    if (!DataMatchesCrc() || !DataName(name)) {
        Result(kError);
        return;
    }
    if (!Locate(name, &size)) {
        sourcePath_[0] = '\0';
        Result(kError);
        return;
    }
    std::strcpy(sourcePath_, name);
    sourceSelected_ = 1;
    Result(kDone);
}

// With inDirectory, each path's directory is entered only while that file is opened or created.
// The source stays open into the destination's scope.
bool CFileTransfer::CopyFile(const char* from, const char* to, uint32_t addFlags,
                             bool inDirectory) {
    OpenFile source(driver_, media_);
    {
        DirectoryScope directory(driver_, media_, inDirectory ? from : "");
        if (!source.Open(from, FileTransferOpenFlags(from, FS_FLAG_READ))) {
            return false;
        }
    }
    DirectoryScope directory(driver_, media_, inDirectory ? to : "");
    OpenFile destination(driver_, media_);
    if (!destination.Create(to, FileTransferOpenFlags(to, addFlags),
                            FileTransferOpenFlags(to, addFlags | FS_FLAG_WRITE))) {
        return false;
    }
    uint8_t piece[kPiece];
    bool ok = true;
    for (;;) {
        uint32_t count = 0;
        const FsStatus status = driver_->ReadFile(source.File(), piece, sizeof piece, &count);
        // End of file and a zero-byte success both end the copy normally.
        if (status == FS_END_OF_FILE || (status == FS_SUCCESS && count == 0)) {
            break;
        }
        if (status != FS_SUCCESS ||
            driver_->WriteFile(destination.File(), piece, count) != FS_SUCCESS) {
            ok = false;
            break;
        }
    }
    // The destination is closed before any delete, and a failed close also counts as a failed
    // copy.
    ok = destination.Close() && ok;
    if (!ok) {
        driver_->DeleteFile(media_, to);  // no partial copy stays behind
    }
    return ok;
}

void CFileTransfer::CopyOrMove(bool move) {
    if (sourceSelected_ == 0) {
        Result(kError);
        return;
    }
    // The selection is used up by this attempt whatever its outcome, so every copy or move needs
    // its own SelectSource.
    sourceSelected_ = 0;
    char destination[kNameMax + 1];
    if (!DataMatchesCrc() || !DataName(destination)) {
        Result(kError);
        return;
    }
    // A move deletes the source only after the copy succeeded; a failed delete reports an error
    // while the copy stays.
    if (!CopyFile(sourcePath_, destination, 0, true) ||
        (move && driver_->DeleteFile(media_, sourcePath_) != FS_SUCCESS)) {
        Result(kError);
        return;
    }
    Result(kDone);
}
