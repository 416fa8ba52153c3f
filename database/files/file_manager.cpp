/*
 * Restores the built-in compressed web files into the flash file system, writing only when the
 * stored copy differs. RestoreWebFile borrows a block, finds the entry with FindBuiltin, inflates
 * it into the block and compares it with the stored file through StoredEquals before calling
 * AddFile.
 */
#include "database/files/file_manager.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "database/files/file_services.h"
#include "platform/monitor/mon.h"

namespace {

// True when the stored file of the name holds exactly these bytes.
bool StoredEquals(FsMedia* media, CFileSystem_Driver* driver, const char* name, const uint8_t* data,
                  uint32_t length) {
    FsFile file;
    if (driver->OpenFile(media, &file, name, FS_FLAG_READ) != FS_SUCCESS) {
        return false;
    }
    // A missing info record or a different size counts as different before any byte is read.
    bool same = file.info != nullptr && file.info->filsize == length;
    uint8_t chunk[512];
    for (uint32_t at = 0; same && at < length;) {
        const uint32_t want = length - at < sizeof chunk ? length - at : sizeof chunk;
        uint32_t got = 0;
        const FsStatus status = driver->ReadFile(&file, chunk, want, &got);
        // End of file is accepted only when the whole chunk still arrived; a short read counts as
        // different. The loop stops at the first differing chunk.
        same = (status == FS_SUCCESS || status == FS_END_OF_FILE) && got == want &&
               std::memcmp(chunk, data + at, want) == 0;
        at += want;
    }
    // Reached on every path after a successful open, so the file is never left open.
    driver->CloseFile(&file);
    return same;
}

}  // namespace

CFile_Manager::CFile_Manager() : CPeripheral(kClassCode, kPeripheralId) {
    name = NameOf();
}

uint16_t CFile_Manager::IdOf(const char* text) {
    return text != nullptr && std::strcmp(text, NameOf()) == 0 ? kPeripheralId : 0;
}

CPeripheral* CFile_Manager::Create(const pl_list_entry& entry) {
    if (entry.id != kPeripheralId) {
        return nullptr;
    }
    return InstallFilePeripheral(new (std::nothrow) CFile_Manager(), entry, kPollDivider);
}

const BuiltinFile* CFile_Manager::FindBuiltin(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < kBuiltinWebFilesCount; ++i) {
        const BuiltinFile& entry = kBuiltinWebFiles[i];
        // Only the length of the entry's name is compared, so an entry "a.htm" matches "A.HTM" and
        // also "a.html"; the first match in table order wins.
        if (strncasecmp(name, entry.name, std::strlen(entry.name)) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

int CFile_Manager::RestoreWebFile(FsMedia* media, CFileSystem_Driver* driver, const char* name,
                                  uint32_t) {
    auto* block = static_cast<uint8_t*>(file_services::TakeBlock(file_services::kBlockSize));
    if (block == nullptr) {
        return 0;
    }
    const BuiltinFile* entry = FindBuiltin(name);
    if (entry != nullptr && driver != nullptr) {
        // A negative length means inflation failed, and then nothing is written.
        const long length = InflateBuiltinFile(*entry, block, file_services::kBlockSize);
        if (length >= 0 &&
            !StoredEquals(media, driver, name, block, static_cast<uint32_t>(length))) {
            // The AddFile status is not checked; the result below stays 1.
            driver->AddFile(media, nullptr, name, FS_FLAG_BUFFERED, block,
                            static_cast<uint32_t>(length));
        }
    }
    file_services::GiveBlock(block);
    // Also 1 when the name has no built-in entry or the driver is null.
    return 1;
}
