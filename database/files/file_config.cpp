/*
 * Saves chosen database values as a text file and applies them back at start. Build walks
 * kConfigCatalogue and emits one record for each integer row that differs from its default and
 * each non-empty string row. WriteConfigFile stores that text through the file system driver and
 * then deletes the backup; Poll calls it while g_ConfigDirty is set. RestoreConfigFile reads the
 * file, or the backup when the file cannot be opened, and ParseFile splits the text into records
 * that Parse matches against the same catalogue and writes back. The database, post office and
 * buffer allocator are reached through file_services, and the media and driver come from
 * AttachFiles or fall back to the system drive.
 */
#include "database/files/file_config.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "database/files/file_services.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "store/config_catalogue.h"
#include "store/global_database.h"
#include "store/object_ids.h"

// Poll writes only while this is nonzero and clears it only after a successful write, so a failed
// write is tried again on the next poll.
uint8_t g_ConfigDirty = 0;

namespace {
constexpr char kWin32Header[] = "<!-- CONFIG.XML WIN32 V2.0 -->\n";
// When the text starts with '<', ParseFile reads records from this byte and takes the version
// digit from kVersionByte.
constexpr uint32_t kRecordsStart = 28;
constexpr uint32_t kVersionByte = 20;

// Null until AttachFiles is called; Poll then uses g_SystemDrive and g_FileSystem instead.
FsMedia* g_media = nullptr;
CFileSystem_Driver* g_driver = nullptr;
// Called after each restored module ID record; it may stay null.
void (*g_moduleIdHook)() = nullptr;

CDataBase& Db() {
    return file_services::Db();
}
void* g_take(uint32_t size) {
    return file_services::TakeBlock(size);
}
void g_give(void* block) {
    file_services::GiveBlock(block);
}

// Gives the value of one hexadecimal digit in either case, or -1. Callers either stop at -1 or
// count it as 0.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Appends to the build buffer; false (nothing appended) when it would not fit.
class Appender {
public:
    Appender(char* buffer, uint32_t size) : buffer_(buffer), size_(size) {}
    bool Bytes(const void* bytes, uint32_t length) {
        // Overflow is sticky: after one failed append every later append fails too, so the caller
        // checks Overflow once at the end. The test against size_ - used_ cannot wrap because
        // used_ never exceeds size_.
        if (overflow_ || length > size_ - used_) {
            overflow_ = true;
            return false;
        }
        std::memcpy(buffer_ + used_, bytes, length);
        used_ += length;
        return true;
    }
    bool Format(const char* format, const char* name, uint32_t a, uint32_t b) {
        char line[128];
        // If snprintf had to cut the line, or reports an error, overflow is set instead of
        // appending a partial record.
        const int n = std::snprintf(line, sizeof line, format, name, a, b);
        if (n < 0 || static_cast<uint32_t>(n) >= sizeof line) {
            overflow_ = true;
            return false;
        }
        return Bytes(line, static_cast<uint32_t>(n));
    }
    uint32_t Used() const { return used_; }
    bool Overflow() const { return overflow_; }

private:
    char* buffer_;
    uint32_t size_;
    uint32_t used_ = 0;
    bool overflow_ = false;
};

// Returns false when text is shorter than the prefix, so memcmp never reads past length.
bool StartsWith(const char* text, uint32_t length, const char* prefix, uint32_t prefixLength) {
    return length >= prefixLength && std::memcmp(text, prefix, prefixLength) == 0;
}
}  // namespace

CFile_Config::CFile_Config() : CPeripheral(kClassCode, kPeripheralId) {
    name = "CONFIG FILE";
    state = kValid;
}

uint16_t CFile_Config::IdOf(const char* text) {
    return text != nullptr && std::strcmp(text, NameOf()) == 0 ? kPeripheralId : 0;
}

CPeripheral* InstallFilePeripheral(CPeripheral* file, const pl_list_entry& entry,
                                   uint16_t pollDivider) {
    // Also covers a failed nothrow new in Create, which then returns null as well.
    if (file == nullptr) {
        return nullptr;
    }
    file->listSlot = entry.slot;
    file->pollDivider = pollDivider;
    file->pollCounter = 0;
    file->onCan = 0;
    file->SetEnabled(1);
    return file;
}

CPeripheral* CFile_Config::Create(const pl_list_entry& entry) {
    if (entry.id != kPeripheralId) {
        return nullptr;
    }
    return InstallFilePeripheral(new (std::nothrow) CFile_Config(), entry, kPollDivider);
}

void CFile_Config::AttachDatabase(CDataBase* db) {
    file_services::AttachDatabase(db);
}

void CFile_Config::AttachPostOffice(PostOffice* office) {
    file_services::AttachPostOffice(office);
}

void CFile_Config::AttachFiles(FsMedia* media, CFileSystem_Driver* driver) {
    g_media = media;
    g_driver = driver;
}

void CFile_Config::SetBufferHooks(void* (*take)(uint32_t), void (*give)(void*)) {
    file_services::SetBufferHooks(take, give);
}

void CFile_Config::SetModuleIdHook(void (*restored)()) {
    g_moduleIdHook = restored;
}

void CFile_Config::Poll() {
    if (g_ConfigDirty == 0) {
        return;
    }
    FsMedia* media = g_media != nullptr ? g_media : &g_SystemDrive;
    CFileSystem_Driver* driver = g_driver != nullptr ? g_driver : &g_FileSystem;
    if (WriteConfigFile(media, driver) == 1) {
        g_ConfigDirty = 0;
    }
}

// Returns 1 for a null buffer and kBuildOverflow when the records do not fit, leaving length at 0
// in both cases. Otherwise it returns 0 with the byte count. No NUL is appended to the text.
int CFile_Config::Build(char* buffer, uint32_t size, uint32_t* length) {
    if (length != nullptr) {
        *length = 0;
    }
    if (buffer == nullptr) {
        return 1;
    }
    CDataBase& db = Db();
    Appender out(buffer, size);
    out.Bytes(kHeader, static_cast<uint32_t>(std::strlen(kHeader)));
    for (const ConfigCatalogueRow& row : kConfigCatalogue) {
        DebugPrintLevel1("CFile_Config::Build backing up %s\n", row.name);
        // A catalogue row with 0 rows is a single value read as row 0.
        const uint32_t rows = row.rows == 0 ? 1 : row.rows;
        for (uint32_t i = 0; i < rows; ++i) {
            if (row.kind == DbKind::kInteger) {
                const uint32_t value = db.Get(*row.object, i);
                if (value != row.defaultValue) {
                    // Integers equal to their default are omitted, so a restore leaves those rows
                    // at whatever the database already holds. The length field is the literal
                    // XXXX: value 0x1F in row 3 with index base 0 becomes "name[0003]:XXXX,1F".
                    out.Format("%s[%04X]:XXXX,%X\n", row.name, row.indexBase + i, value);
                }
            } else if (row.kind == DbKind::kString) {
                uint32_t n = 0;
                const char* text = db.GetText(*row.object, &n, i);
                if (n != 0) {
                    // Strings carry their byte count in hex before the comma, so "hello" becomes
                    // "name[0000]:0005,hello". This lets ParseFile find the end of the record even
                    // when the text contains a newline. Empty strings are omitted.
                    out.Format("%s[%04X]:%04X,", row.name, row.indexBase + i, n);
                    out.Bytes(text, n);
                    out.Bytes("\n", 1);
                }
            } else {
                DebugPrint("CFile_Config::Build unknown obj type\n");
            }
        }
    }
    if (out.Overflow()) {
        return kBuildOverflow;
    }
    if (length != nullptr) {
        *length = out.Used();
    }
    return 0;
}

int CFile_Config::WriteConfigFile(FsMedia* media, CFileSystem_Driver* driver) {
    DebugPrint(" - Writing %s\t\t\t\t\t", kFileName);
    if (driver == nullptr) {
        DebugPrint("[FAIL]\n");
        return 0;
    }
    // The buffer comes from the file_services allocator and is handed back on every path once
    // taken.
    char* buffer = static_cast<char*>(g_take(kBufferSize));
    if (buffer == nullptr) {
        DebugPrint("[FAIL]\n");
        return 0;
    }
    uint32_t length = 0;
    bool written = false;
    if (Build(buffer, kBufferSize, &length) == 0) {
        written =
            driver->AddFile(media, nullptr, kFileName, FS_FLAG_EXE, buffer, length) == FS_SUCCESS;
    }
    g_give(buffer);
    if (!written) {
        DebugPrint("[FAIL]\n");
        return 0;
    }
    // The backup is deleted only after the main file has been written.
    driver->DeleteFile(media, kBackupName);
    DebugPrint("[ OK ]\n");
    return 1;
}

int CFile_Config::RestoreConfigFile(FsMedia* media, CFileSystem_Driver* driver) {
    DebugPrint(" - Restore Config File\t\t\t\t\t");
    if (driver == nullptr) {
        DebugPrint("[FAIL]\n");
        return 0;
    }
    // One byte more than is read, so that the text always ends in a NUL.
    char* buffer = static_cast<char*>(g_take(kBufferSize + 1));
    if (buffer == nullptr) {
        DebugPrint("[FAIL]\n");
        return 0;
    }
    std::memset(buffer, 0, kBufferSize + 1);
    int result = 1;
    FsFile file;
    // When neither name opens, a fresh file is written from the current database and the restore
    // still reports 0.
    if (driver->OpenFile(media, &file, kFileName, FS_FLAG_READ) != FS_SUCCESS &&
        driver->OpenFile(media, &file, kBackupName, FS_FLAG_READ) != FS_SUCCESS) {
        g_give(buffer);
        DebugPrint("[FAIL]\n\tFile Does Not Exist\n");
        WriteConfigFile(media, driver);
        return 0;
    }
    uint32_t count = 0;
    const FsStatus read = driver->ReadFile(&file, buffer, kBufferSize, &count);
    bool open = true;
    if (read == FS_SUCCESS || read == FS_END_OF_FILE) {
        // An end-of-file status is treated as an empty file, and a count above the buffer size is
        // capped to kBufferSize.
        if (read == FS_END_OF_FILE || count > kBufferSize) {
            count = read == FS_END_OF_FILE ? 0 : kBufferSize;
        }
        CDataBase& db = Db();
        // brenPeripheralListEdit stays 1 while records are applied and is set to 2 after the
        // letters are posted, both with kDbNotify.
        db.Set(dbo::brenPeripheralListEdit, 1, kDbNotify);
        const bool corrupt = IsCorrupt(buffer, count);
        // A corrupt file is closed and deleted, and clearing open prevents the second close below.
        // The letters are still posted.
        if (corrupt) {
            driver->CloseFile(&file);
            open = false;
            driver->DeleteFile(media, kFileName);
            DebugPrint("[FAIL]\n\tFile was corrupt\n");
            result = 0;
        } else {
            // The step's line ends before the records print theirs ("restoring module id").
            DebugPrint("[ OK ]\n");
            ParseFile(buffer, count);
        }
        PostOffice& office = file_services::Office();
        office.PostLetter(kLetterObjectsRestored);
        office.PostLetter(kLetterFontsChanged);
        db.Set(dbo::brenPeripheralListEdit, 2, kDbNotify);
        if (corrupt) {
            DebugPrint("[ OK ]\n");
        }
    } else {
        DebugPrint("[FAIL]\n");
        result = 0;
    }
    if (open) {
        driver->CloseFile(&file);
    }
    g_give(buffer);
    return result;
}

// Rejects text that starts with "<CFG" or with the first 22 characters of kWin32Header. Null text
// is not called corrupt.
bool CFile_Config::IsCorrupt(const char* text, uint32_t length) {
    return text != nullptr &&
           (StartsWith(text, length, "<CFG", 4) || StartsWith(text, length, kWin32Header, 22));
}

int CFile_Config::ParseFile(const char* text, uint32_t length) {
    if (text == nullptr) {
        return 0;
    }
    if (IsCorrupt(text, length)) {
        return kCorrupt;
    }
    int version = 1;
    uint32_t at = 0;
    // Without a leading '<', the text is read as version 1 from byte 0. With it, text of 20 bytes
    // or fewer gets version 0, and text of 28 bytes or fewer sets at to length, so no record is
    // read.
    if (length > 0 && text[0] == '<') {
        version = length > kVersionByte ? text[kVersionByte] - '0' : 0;
        at = kRecordsStart < length ? kRecordsStart : length;
    }
    char line[kLineSize];
    while (at < length && text[at] != '\0') {
        const uint32_t start = at;
        uint32_t end = at;  // one past the record's last byte
        // Returns one past the next newline, or the position of a NUL or of the end when no
        // newline comes first.
        auto lineEnd = [&](uint32_t from) {
            uint32_t p = from;
            while (p < length && text[p] != '\n' && text[p] != '\0') {
                ++p;
            }
            return p < length && text[p] == '\n' ? p + 1 : p;
        };
        // A version 2 record may give a hex length after ':'. A nonzero length puts the record end
        // at the byte after the text plus one, so strings may contain newlines. For
        // "n[0000]:0005,hello\n" the end falls just after the newline.
        if (version >= 2) {
            uint32_t p = at;
            while (p < length && text[p] != ':' && text[p] != '\n' && text[p] != '\0') {
                ++p;
            }
            if (p < length && text[p] == ':') {
                ++p;
                uint64_t stringLength = 0;
                while (p < length && text[p] != ',' && text[p] != '\n' && text[p] != '\0') {
                    const int digit = HexDigit(text[p]);
                    // Non-hex characters count as 0, so the XXXX of an integer record gives length
                    // 0 and the record ends at its newline. The value is clamped to 32 bits.
                    stringLength = stringLength * 16 + static_cast<uint64_t>(digit < 0 ? 0 : digit);
                    if (stringLength > 0xFFFFFFFFull) {
                        stringLength = 0xFFFFFFFFull;
                    }
                    ++p;
                }
                if (p < length && text[p] == ',') {
                    ++p;
                    if (stringLength != 0) {
                        const uint64_t wanted = p + stringLength + 1;
                        end = wanted <= length ? static_cast<uint32_t>(wanted) : length;
                    } else {
                        end = lineEnd(p);
                    }
                } else {
                    end = lineEnd(p);
                }
            } else {
                end = lineEnd(p);
            }
        } else {
            end = lineEnd(at);
        }
        if (end <= start) {
            break;
        }
        at = end;
        const uint32_t size = end - start;
        // A record that does not fit the line buffer is skipped whole.
        if (size >= sizeof line || text[end - 1] != '\n') {
            continue;
        }
        std::memcpy(line, text + start, size);
        // The newline becomes the terminating NUL and is left out of the length passed to Parse.
        line[size - 1] = '\0';
        Parse(line, size - 1, version);
    }
    return 0;
}

void CFile_Config::Parse(const char* record, int version) {
    if (record != nullptr) {
        Parse(record, static_cast<uint32_t>(std::strlen(record)), version);
    }
}

void CFile_Config::Parse(const char* record, uint32_t length, int version) {
    if (record == nullptr) {
        return;
    }
    const ConfigCatalogueRow* row = nullptr;
    // The first catalogue row whose name is a prefix of the record wins. A name that begins with
    // another row's whole name must therefore come before that row in kConfigCatalogue.
    for (const ConfigCatalogueRow& candidate : kConfigCatalogue) {
        const uint32_t n = static_cast<uint32_t>(std::strlen(candidate.name));
        if (n <= length && std::memcmp(record, candidate.name, n) == 0) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr) {
        DebugPrint("CFile_Config::Parse: failed to restore:%s\n", record);
        return;
    }
    // The part before ':' and its brackets.
    uint32_t colon = 0;
    while (colon < length && record[colon] != ':') {
        ++colon;
    }
    if (colon >= length) {
        DebugPrint("CFile_Config::Parse: failed to restore:%s\n", record);
        return;
    }
    uint32_t brackets = 0;
    uint32_t firstBracket = colon;
    for (uint32_t p = 0; p < colon; ++p) {
        if (record[p] == '[') {
            if (brackets == 0) {
                firstBracket = p;
            }
            ++brackets;
        }
    }
    uint32_t base = 0;
    // With two or more '[' before ':', base is read from up to four decimal digits after the first
    // '['. For "t[10][000C]" the base is 10 and index 0xC is 12, giving offset 2.
    if (brackets >= 2) {
        for (uint32_t p = firstBracket + 1, digits = 0;
             p < colon && digits < 4 && record[p] >= '0' && record[p] <= '9'; ++p, ++digits) {
            base = base * 10 + static_cast<uint32_t>(record[p] - '0');
        }
    }
    const uint32_t nameLength = static_cast<uint32_t>(std::strlen(row->name));
    uint32_t index = 0;
    uint32_t p = nameLength;
    if (p < colon && record[p] == '[') {
        ++p;
    }
    // Up to four hex digits after the name and an optional '[' form the index; reading stops at
    // ']' or any other non-hex character.
    for (uint32_t digits = 0; digits < 4 && p < colon; ++digits, ++p) {
        const int digit = HexDigit(record[p]);
        if (digit < 0) {
            break;
        }
        index = index * 16 + static_cast<uint32_t>(digit);
    }
    const uint32_t rows = row->rows == 0 ? 1 : row->rows;
    const uint32_t offset = index - base;
    // The offset must fall within the row count, which is 1 for scalars.
    if (index < base || offset >= rows) {
        DebugPrint("CFile_Config::Parse: failed to restore:%s\n", record);
        return;
    }
    uint32_t value = colon + 1;
    uint32_t storedLength = 0;
    if (version >= 2) {
        // Version 2 records carry four length digits, with non-hex characters read as 0, and need
        // a ',' right after them.
        for (uint32_t digits = 0; digits < 4 && value < length; ++digits, ++value) {
            const int digit = HexDigit(record[value]);
            storedLength = storedLength * 16 + static_cast<uint32_t>(digit < 0 ? 0 : digit);
        }
        if (value >= length || record[value] != ',') {
            DebugPrint("CFile_Config::Parse: failed to restore:%s\n", record);
            return;
        }
        ++value;
    }
    CDataBase& db = Db();
    if (row->kind == DbKind::kInteger) {
        uint32_t number = 0;
        // Reads hex digits up to the first non-hex character. With more than eight digits, only
        // the last eight remain.
        for (uint32_t q = value; q < length; ++q) {
            const int digit = HexDigit(record[q]);
            if (digit < 0) {
                break;
            }
            number = number << 4 | static_cast<uint32_t>(digit);
        }
        db.Set(*row->object, number, 0, offset);
        // The optional hook runs only after the module ID value is stored.
        if (row->firstId == dbo::brenModuleID.id) {
            DebugPrint("restoring module id\n");
            if (g_moduleIdHook != nullptr) {
                g_moduleIdHook();
            }
        }
    } else if (row->kind == DbKind::kString) {
        const uint32_t available = length - value;
        uint32_t n = 0;
        if (version >= 2) {
            // Version 2 uses the stored length, capped by the bytes left in the record; version 1
            // takes bytes up to a NUL or the record end.
            n = storedLength < available ? storedLength : available;
        } else {
            while (n < available && record[value + n] != '\0') {
                ++n;
            }
        }
        db.SetText(*row->object, record + value, n, 0, offset);
    } else {
        DebugPrint("CFile_Config::Parse: unknown obj type\n");
    }
}
