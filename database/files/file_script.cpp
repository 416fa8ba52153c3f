/*
 * Applies the script file to the database when bit 0 of scriptFileTrigger is set.
 * ProcessScriptFile clears that bit, then calls TryScript at most twice with one shared block.
 * TryScript reads up to one block, runs ScriptParser and posts kLetterObjectsRestored on success.
 * When the file is missing or corrupt it writes the default script from the first built-in script
 * entry, so the second attempt can read that instead.
 */
#include "database/files/file_script.h"

#include <cstring>
#include <new>

#include "database/files/builtin_files.h"
#include "database/files/file_services.h"
#include "database/files/script_parser.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace {

enum class Attempt { kApplied, kRetry };

// One attempt at reading and applying the file; the block holds kBlockSize bytes.
Attempt TryScript(FsMedia* media, CFileSystem_Driver* driver, char* block) {
    FsFile file;
    // A missing file is replaced by the default before the retry.
    if (driver->OpenFile(media, &file, CFile_Script::kFileName, FS_FLAG_READ) != FS_SUCCESS) {
        WriteDefaultScript(media, driver);
        return Attempt::kRetry;
    }
    DebugPrint(" - Detected Script File\t\t\t\t\t");
    uint32_t count = 0;
    const FsStatus read = driver->ReadFile(&file, block, file_services::kBlockSize, &count);
    // A read error retries without writing the default, so the second attempt reads the same file
    // again.
    if (read != FS_SUCCESS && read != FS_END_OF_FILE) {
        DebugPrint("[FAIL]\n\tfile_read failed:0x%02X\n", read);
        driver->CloseFile(&file);
        return Attempt::kRetry;
    }
    // End of file is treated as empty text (count 0); a count above the block is clamped to the
    // block size.
    if (read == FS_END_OF_FILE || count > file_services::kBlockSize) {
        count = read == FS_END_OF_FILE ? 0 : file_services::kBlockSize;
    }
    // The file is closed before it is deleted, then the default takes its place for the retry.
    if (ScriptParser(block, count) == kScriptCorrupt) {
        driver->CloseFile(&file);
        driver->DeleteFile(media, CFile_Script::kFileName);
        DebugPrint("[FAIL]\n\tFile was corrupt\n");
        WriteDefaultScript(media, driver);
        return Attempt::kRetry;
    }
    file_services::Office().PostLetter(kLetterObjectsRestored);
    driver->CloseFile(&file);
    DebugPrint("[ OK ]\n");
    return Attempt::kApplied;
}

}  // namespace

CFile_Script::CFile_Script() : CPeripheral(kClassCode, kPeripheralId) {
    name = NameOf();
}

uint16_t CFile_Script::IdOf(const char* text) {
    return text != nullptr && std::strcmp(text, NameOf()) == 0 ? kPeripheralId : 0;
}

CPeripheral* CFile_Script::Create(const pl_list_entry& entry) {
    if (entry.id != kPeripheralId) {
        return nullptr;
    }
    return InstallFilePeripheral(new (std::nothrow) CFile_Script(), entry, 1);
}

bool CFile_Script::ProcessScriptFile(FsMedia* media, CFileSystem_Driver* driver) {
    if (driver == nullptr) {
        return false;
    }
    char* block = static_cast<char*>(file_services::TakeBlock(file_services::kBlockSize));
    if (block == nullptr) {
        return false;
    }
    // Zeroed so the octets after the text read are NUL.
    std::memset(block, 0, file_services::kBlockSize);
    CDataBase& db = file_services::Db();
    const uint32_t trigger = db.Get(dbo::scriptFileTrigger);
    if ((trigger & 0x01) == 0) {
        file_services::GiveBlock(block);
        return false;
    }
    // Bit 0 is cleared before any attempt and with notification, so a failing script is not run
    // again at the next call; other bits stay, e.g. 0x03 becomes 0x02.
    db.Set(dbo::scriptFileTrigger, trigger & ~0x01u, kDbNotify);
    bool applied = false;
    // Two attempts: the first may only write the default, the second reads it; false when both
    // fail.
    for (int attempt = 0; attempt < 2 && !applied; ++attempt) {
        applied = TryScript(media, driver, block) == Attempt::kApplied;
    }
    file_services::GiveBlock(block);
    return applied;
}

bool WriteDefaultScript(FsMedia* media, CFileSystem_Driver* driver) {
    if (driver == nullptr) {
        return false;
    }
    auto* block = static_cast<uint8_t*>(file_services::TakeBlock(file_services::kBlockSize));
    if (block == nullptr) {
        return false;
    }
    DebugPrint(" - Writing %s\t\t\t\t\t", CFile_Script::kFileName);
    bool written = false;
    // With no built-in script entry nothing is written and the result is false.
    if (kBuiltinScriptFilesCount > 0) {
        const long length =
            InflateBuiltinFile(kBuiltinScriptFiles[0], block, file_services::kBlockSize);
        written = length >= 0 && driver->AddFile(media, nullptr, CFile_Script::kFileName, 0, block,
                                                 static_cast<uint32_t>(length)) == FS_SUCCESS;
    }
    file_services::GiveBlock(block);
    DebugPrint(written ? "[ OK ]\n" : "[FAIL]\n");
    return written;
}
