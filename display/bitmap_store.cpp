/*
 * Decides whether any stored message's MULTI text refers to a bitmap file, and deletes the files
 * nothing refers to. FindBitmapNameInMulti walks the "ms47,g," tags of a text. SameName compares
 * each found name with a file name once both lose the "Bitmaps/" prefix, and MessageRefers reads
 * one store row into a per-thread buffer for that search. IsBitmapReferenced picks the rows to
 * scan by memory type. PurgeUnusedBitmaps checks each directory entry against types 2, 3 and 4,
 * while ClearBitmapFiles walks the monitor's file list and spares only files that permanent
 * messages 3 and up refer to.
 */
#include "display/bitmap_store.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/monitor/mon.h"
#include "runtime/debug_print.h"
#include "store/object_ids.h"

namespace bitmap_store {
namespace {

// Matched without its "[", so a tag is found wherever the text holds it; KeptAtClear searches with
// the bracket.
constexpr char kTag[] = "ms47,g,";
// One byte beyond the longest readable text, leaving room for the terminating NUL.
constexpr uint32_t kTextCapacity = CDataBase::kMaxNvStringRead + 1;
// A kept reference's name, from after y up to its "]", may be at most 100 characters.
constexpr uint32_t kMaxKeptReference = 100;

// Reference and file name are equal once both lose the prefix; the reference ends at "]".
bool SameName(const char* reference, const char* fileName) {
    const char* ref = StripPrefix(reference);
    const char* file = StripPrefix(fileName);
    // Example: reference "Bitmaps/logo.bmp]" and file "logo.bmp" both strip to text starting
    // "logo.bmp". The length is 8 and ref[8] is "]", so they match. A reference "logo.bmp2]" fails
    // on ref[8] = "2". An empty file name never matches.
    const size_t length = std::strlen(file);
    return length > 0 && std::strncmp(ref, file, length) == 0 &&
           (ref[length] == ']' || ref[length] == '\0');
}

// True when the text (NUL-terminated) refers to the file.
bool TextRefers(const char* text, const char* fileName) {
    // Each search resumes from the name just found, which lies past its tag, so the loop only
    // moves forward and ends when no tag remains.
    for (const char* name = FindBitmapNameInMulti(text); name != nullptr;
         name = FindBitmapNameInMulti(name)) {
        if (SameName(name, fileName)) {
            return true;
        }
    }
    return false;
}

// A message's text, read into a buffer of the calling firmware thread's own: firmware threads
// can share a host thread, and a read that gives up the store's lock can let another one run.
kernel::ThreadLocal<std::array<char, kTextCapacity>> g_text;

bool MessageRefers(const CDataBase& db, const DbObject& textColumn, uint32_t row,
                   const char* fileName) {
    char* text = g_text.get().data();
    // The read is capped at kTextCapacity - 1 bytes, so text[length] always has room for the NUL.
    // An empty or over-long result counts as no reference.
    const uint32_t length = db.ReadText(textColumn, text, kTextCapacity - 1, row);
    if (length == 0 || length >= kTextCapacity) {
        return false;
    }
    text[length] = '\0';
    return TextRefers(text, fileName);
}

// Checks the built-in permanent rows first, then store rows 500 to 599. Only rows whose status is
// 4 are read.
bool PermanentRefers(const CDataBase& db, const char* fileName) {
    for (uint32_t i = 0; i < kBuiltinPermanentCount; ++i) {
        if (db.Get(dbo::dmsMessageStatusPermanent, i) == kStatusValid &&
            MessageRefers(db, dbo::dmsMessageMultiStringPermanent, i, fileName)) {
            return true;
        }
    }
    for (uint32_t k = kPermanentFirstEntry; k < kPermanentFirstEntry + kPermanentEntries; ++k) {
        if (db.Get(dbo::dmsMessageStatus, k) == kStatusValid &&
            MessageRefers(db, dbo::dmsMessageMultiString, k, fileName)) {
            return true;
        }
    }
    return false;
}

bool RowsRefer(const CDataBase& db, const DbObject& status, const DbObject& text, uint32_t rows,
               const char* fileName) {
    for (uint32_t k = 0; k < rows; ++k) {
        if (db.Get(status, k) == kStatusValid && MessageRefers(db, text, k, fileName)) {
            return true;
        }
    }
    return false;
}

// A ".bmp" extension: the name from its last "." begins with ".bmp".
bool IsBitmapFile(const char* name) {
    // The last dot decides: "a.bmp.txt" is not a bitmap, "a.txt.bmp" is.
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && std::strncmp(dot, ".bmp", 4) == 0;
}

// Memory clear keeps a file that permanent messages 3 .. dmsNumPermanentMsg refer to, whatever
// their status.
bool KeptAtClear(const CDataBase& db, const char* fileName) {
    const uint32_t permanent = db.Get(dbo::dmsNumPermanentMsg);
    // Numbers from 3 map to rows from 500, so number 5 is row 502. The test number - 3 <
    // kPermanentEntries stops at number 102 even when dmsNumPermanentMsg is larger, keeping k
    // within rows 500 to 599.
    for (uint32_t number = 3; number <= permanent && number - 3 < kPermanentEntries; ++number) {
        const uint32_t k = kPermanentFirstEntry + number - 3;
        char* text = g_text.get().data();
        const uint32_t length = db.ReadText(dbo::dmsMessageMultiString, text, kTextCapacity - 1, k);
        if (length == 0 || length >= kTextCapacity) {
            continue;
        }
        text[length] = '\0';
        // Only tags written with their opening bracket count here. The name must end at a "]"
        // within kMaxKeptReference characters; a name not closed by "]" keeps nothing.
        for (const char* at = std::strstr(text, "[ms47,g,"); at != nullptr;
             at = std::strstr(at + 1, "[ms47,g,")) {
            const char* name = FindBitmapNameInMulti(at + 1);
            const char* end = name != nullptr ? std::strchr(name, ']') : nullptr;
            if (end != nullptr && end - name <= static_cast<long>(kMaxKeptReference) &&
                SameName(name, fileName)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

const char* FindBitmapNameInMulti(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    for (const char* at = std::strstr(text, kTag); at != nullptr; at = std::strstr(at + 1, kTag)) {
        const char* p = at + sizeof(kTag) - 1;
        // x, then y, each followed by a comma.
        const char* x = std::strchr(p, ',');
        const char* y = x != nullptr ? std::strchr(x + 1, ',') : nullptr;
        const char* close = std::strchr(p, ']');
        // The second comma must come before the tag's "]". In "[ms47,g,10,20,logo.bmp]" the name
        // returned is "logo.bmp]", while in "[ms47,g,10]" the "]" comes first and the search moves
        // to the next tag. With no "]" at all, any second comma counts.
        if (y != nullptr && (close == nullptr || y < close)) {
            return y + 1;
        }
    }
    return nullptr;
}

const char* StripPrefix(const char* name) {
    // Only a leading prefix is removed; "x/Bitmaps/a.bmp" is returned unchanged.
    return std::strncmp(name, kPrefix, kPrefixLength) == 0 ? name + kPrefixLength : name;
}

bool IsBitmapReferenced(const CDataBase& db, uint32_t memoryType, const char* fileName) {
    if (fileName == nullptr) {
        return false;
    }
    // Type 2 scans the permanent rows, 3 the 500 changeable rows, 4 every volatile row. Any other
    // type, like a null name, refers to nothing.
    switch (memoryType) {
        case 2:
            return PermanentRefers(db, fileName);
        case 3:
            return RowsRefer(db, dbo::dmsMessageStatus, dbo::dmsMessageMultiString,
                             kChangeableEntries, fileName);
        case 4:
            return RowsRefer(db, dbo::dmsMessageStatusVolatile, dbo::dmsMessageMultiStringVolatile,
                             dbo::dmsMessageStatusVolatile.rows, fileName);
        default:
            return false;
    }
}

FsStatus PurgeUnusedBitmaps(const CDataBase& db, CFileSystem_Driver* driver, FsMedia* media) {
    FsWorkingDirectory directory;
    // Entries are listed relative to this directory, so each name lacks the prefix and is prefixed
    // again for DeleteFile.
    FsStatus status = driver->SetWorkingDirectory(media, &directory, kDirectory);
    if (status != FS_SUCCESS) {
        return status;
    }
    char entry[FS_PATH_MAX + 1] = {};
    char path[kPrefixLength + FS_PATH_MAX + 1];
    for (status = driver->FindFirstName(media, entry); status == FS_SUCCESS;
         status = driver->FindNextName(media, entry)) {
        if (std::strlen(entry) + kPrefixLength > TFSNAMESIZE) {
            continue;  // no file of the directory has that name
        }
        // Here any ".bmp" inside the name qualifies, not only a final extension. A file is kept if
        // any of the three memory types refers to it.
        if (std::strstr(entry, ".bmp") == nullptr || IsBitmapReferenced(db, 2, entry) ||
            IsBitmapReferenced(db, 3, entry) || IsBitmapReferenced(db, 4, entry)) {
            continue;
        }
        std::snprintf(path, sizeof path, "%s%s", kPrefix, entry);
        const FsStatus removed = driver->DeleteFile(media, path);
        // A failed delete is logged and the walk goes on. The function still returns FS_SUCCESS;
        // the loop's final status from FindNextName is not returned.
        if (removed != FS_SUCCESS) {
            DebugPrint("PurgeUnusedBitmaps: DeleteFile %s failed:%d\n", path, removed);
        }
    }
    driver->RemoveWorkingDirectory(media);
    return FS_SUCCESS;
}

int ClearBitmapFiles(const CDataBase& db, CFileSystem_Driver* driver, FsMedia* media, int keep) {
    // Example: with dmsNumPermanentMsg 2 and keep 0, every ".bmp" file is deleted. With keep 1, or
    // with three or more permanent messages, KeptAtClear decides per file.
    const bool all = db.Get(dbo::dmsNumPermanentMsg) <= 2 && keep != 1;
    int failures = 0;
    const TFILE* next = nullptr;
    for (const TFILE* file = mon_tfsnext(nullptr); file != nullptr; file = next) {
        // The next file is fetched before the current one may be deleted, so the walk does not
        // continue from a deleted entry.
        next = mon_tfsnext(file);
        if (!IsBitmapFile(file->name) || (!all && KeptAtClear(db, file->name))) {
            continue;
        }
        // Each failed delete is counted and the walk continues.
        if (driver->DeleteFile(media, file->name) != FS_SUCCESS) {
            ++failures;
        }
    }
    return failures;
}

}  // namespace bitmap_store
