/*
 * Implements the file driver over the boot monitor's flash file system. A mounted FsMedia (magic
 * "MEDI") carries a re-entrant try-lock, the list of per-thread working directories and the
 * open-buffer size. Each TFS operation checks the mount and handle magic, takes the lock without
 * waiting (FS_BUSY when another thread holds it) and maps the monitor's result to an FsStatus.
 * Directories exist only as name prefixes, so scans walk every TFS file and keep those whose
 * prefix equals the calling thread's directory. Buffers, thread names and the defragmentation
 * restart come from replaceable hooks.
 */
#include "database/files/file_system_driver.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim/hw.h"
#include "runtime/os_wrappers.h"

// g_SystemDrive starts with zeroed magic, so every TFS operation on it except Mount returns
// FS_NOT_MOUNTED until it is mounted.
CFileSystem_DriverTFS g_FileSystem;
FsMedia g_SystemDrive;

namespace {

constexpr uint32_t kBootFlagRegister = 0xEF600307;  // UART 0 scratch register

// One row per driver flag: its TFS open flag and the character given to tfsadd. Rows with letter 0
// take part in flag translation but add no character.
struct FlagRow {
    uint32_t driver;
    uint32_t tfs;
    char letter;  // 0: none
};
// The row order sets the order of letters in FlagText, e.g. FS_FLAG_B | FS_FLAG_E gives "eb".
constexpr FlagRow kFlags[] = {
    {FS_FLAG_EXE, 0x400000, 'p'}, {FS_FLAG_E, 0x1, 'e'},
    {FS_FLAG_EBIN, 0x10, 'E'},    {FS_FLAG_L, 0x8, 'l'},
    {FS_FLAG_B, 0x2, 'b'},        {FS_FLAG_IN_PLACE, 0x80, 'i'},
    {FS_FLAG_C, 0x800000, 'c'},   {FS_FLAG_BUFFERED, 0x200000, 'v'},
    {FS_FLAG_READ, 0x10000, 0},   {FS_FLAG_WRITE, 0x40000, 0},
};

// Kept per host thread and set by FsSetThreadName; it is read only when os_thread_name yields no
// name.
thread_local std::string t_threadName;

void* HeapAlloc(uint32_t size) {
    return std::malloc(size);
}
void HeapRelease(void* block) {
    std::free(block);
}
// The kernel thread's name; outside a kernel thread, the name a host thread set.
const char* HostThreadName() {
    const char* name = nullptr;
    if (os_thread_name(&name) == OS_SUCCESS && name != nullptr)
        return name;
    return t_threadName.empty() ? nullptr : t_threadName.c_str();
}
// Sets bit 0 of the boot flag register, keeping its other bits, then restarts through the monitor.
void DefaultDefragReset() {
    hw::Write8(kBootFlagRegister, uint8_t(hw::Read8(kBootFlagRegister) | 1));
    mon_restart(0);
}

// The active hooks. FsSetHooks replaces each entry, putting back the default for any null one.
FsHooks g_hooks{HeapAlloc, HeapRelease, HostThreadName, DefaultDefragReset};

// A media counts as mounted only while its first four bytes read "MEDI"; Mount writes them and
// Unmount clears them.
bool Mounted(const FsMedia* m) {
    return m != nullptr && std::memcmp(m->magic, "MEDI", 4) == 0;
}
// A handle counts as open only while its magic reads "FILE", which OpenFile sets and a successful
// CloseFile clears.
bool Open(const FsFile* f) {
    return f != nullptr && std::memcmp(f->magic, "FILE", 4) == 0;
}

// Holds the media's mutex for one operation (taken without waiting).
class Lock {
public:
    // TryLock never waits, so every caller checks Held and returns FS_BUSY. The destructor unlocks
    // only what this object took.
    explicit Lock(FsMedia* m) : m_(m), held_(m->mutex.TryLock()) {}
    ~Lock() {
        if (held_)
            m_->mutex.Unlock();
    }
    bool Held() const { return held_; }

private:
    FsMedia* m_;
    bool held_;
};

// The calling thread's working directory, or the media's default.
FsWorkingDirectory* Lookup(FsMedia* m, bool* own = nullptr) {
    // Without a thread name no per-thread entry can match, so the media's default directory is
    // used.
    const char* thread = g_hooks.thread_name ? g_hooks.thread_name() : nullptr;
    if (thread != nullptr) {
        // The first entry whose thread name equals the caller's wins. SetWorkingDirectory removes
        // a thread's old entry before adding a new one, so each thread keeps a single entry.
        for (LIST_NODE* n = m->working_directories.head; n != nullptr; n = n->next) {
            auto* wd = reinterpret_cast<FsWorkingDirectory*>(n->data);
            if (wd->thread_name != nullptr && std::strcmp(wd->thread_name, thread) == 0) {
                if (own)
                    *own = true;
                return wd;
            }
        }
    }
    if (own)
        *own = false;
    return &m->default_directory;
}

// The list node holding wd, or null when none does. It is used to unlink an entry that Lookup
// found.
LIST_NODE* NodeOf(FsMedia* m, const FsWorkingDirectory* wd) {
    for (LIST_NODE* n = m->working_directories.head; n != nullptr; n = n->next) {
        if (reinterpret_cast<FsWorkingDirectory*>(n->data) == wd)
            return n;
    }
    return nullptr;
}

// Returns the open buffer through the release hook and clears the pointer, so a second call does
// nothing.
void ReleaseBuffer(FsFile* f) {
    if (f->buffer != nullptr) {
        g_hooks.release(f->buffer);
        f->buffer = nullptr;
    }
}

// Builds the flag string for tfsadd from the lettered rows, e.g. FS_FLAG_EXE | FS_FLAG_READ gives
// "p", since READ has no letter.
std::string FlagText(uint32_t flags) {
    std::string text;
    for (const FlagRow& r : kFlags) {
        if ((flags & r.driver) && r.letter)
            text += r.letter;
    }
    return text;
}

// Any non-negative write result counts as success. Only three negative codes get a status of their
// own.
FsStatus MapWrite(int result) {
    if (result >= 0)
        return FS_SUCCESS;
    switch (result) {
        case -14:
            return FS_NO_ROOM;
        case -10:
            return FS_NOT_PERMITTED;
        case -4:
            return FS_BAD_ARGUMENT;
        default:
            return FS_ERROR;
    }
}

// Reached only with negative results. Codes other than the two listed map to FS_ERROR.
FsStatus MapRead(long result) {
    switch (result) {
        case -3:
            return FS_END_OF_FILE;
        case -4:
            return FS_BAD_ARGUMENT;
        default:
            return FS_ERROR;
    }
}

}  // namespace

void FsSetHooks(const FsHooks& hooks) {
    g_hooks.alloc = hooks.alloc ? hooks.alloc : HeapAlloc;
    g_hooks.release = hooks.release ? hooks.release : HeapRelease;
    g_hooks.thread_name = hooks.thread_name ? hooks.thread_name : HostThreadName;
    g_hooks.defrag_reset = hooks.defrag_reset ? hooks.defrag_reset : DefaultDefragReset;
}

// A null name clears the stored one, so HostThreadName again yields null for this host thread.
void FsSetThreadName(const char* name) {
    t_threadName = name ? name : "";
}

// Each set driver bit ORs in its row's TFS flag, and bits without a row are dropped, e.g.
// FS_FLAG_READ | FS_FLAG_WRITE gives 0x50000.
uint32_t FsDriverToTfsFlags(uint32_t driverFlags) {
    uint32_t tfs = 0;
    for (const FlagRow& r : kFlags) {
        if (driverFlags & r.driver)
            tfs |= r.tfs;
    }
    return tfs;
}

// The reverse mapping; TFS bits without a row are dropped.
uint32_t FsTfsToDriverFlags(uint32_t tfsFlags) {
    uint32_t driver = 0;
    for (const FlagRow& r : kFlags) {
        if (tfsFlags & r.tfs)
            driver |= r.driver;
    }
    return driver;
}

// ---- FsMutex -----------------------------------------------------------------

bool FsMutex::Create(const char* name) {
    // Creating an already created mutex fails, so Mount fails on a media whose mutex was never
    // deleted.
    if (created_)
        return false;
    created_ = true;
    name_ = name;
    count_ = 0;
    return true;
}

bool FsMutex::Delete() {
    if (!created_)
        return false;
    created_ = false;
    count_ = 0;
    return true;
}

// Succeeds when the mutex is free or already held by the caller. The count grows with each nested
// take, so the owner must call Unlock once per successful TryLock.
bool FsMutex::TryLock() {
    if (!created_)
        return false;
    // Null outside kernel threads, so all code running outside the threads shares one owner
    // identity.
    TX_THREAD* self = tx_thread_identify();
    if (count_ > 0 && owner_ != self)
        return false;
    owner_ = self;
    count_++;
    return true;
}

void FsMutex::Unlock() {
    // An unlock by a non-owner, or with nothing held, changes nothing. After the last unlock
    // owner_ stays set, but a count of 0 lets any caller take the mutex.
    if (count_ > 0 && owner_ == tx_thread_identify())
        count_--;
}

// ---- base behaviour ------------------------------------------------------------

FsStatus CFileSystem_Driver::AddFile(FsMedia*, void*, const char*, uint32_t, const void*,
                                     uint32_t) {
    // Each base operation reports success without doing anything and leaves its outputs untouched;
    // the TFS driver overrides the ones it supports.
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::GetFileFlags(FsMedia*, const char*, uint32_t*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::UnsupportedOperation(FsMedia*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::CreateFile(FsMedia*, FsFile*, const char*, uint32_t) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::DeleteFile(FsMedia*, const char*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::OpenFile(FsMedia*, FsFile*, const char*, uint32_t) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::CloseFile(FsFile*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::SeekFile(FsFile*, uint32_t) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::ReadFile(FsFile*, void*, uint32_t, uint32_t*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::WriteFile(FsFile*, const void*, uint32_t) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::RemoveWorkingDirectory(FsMedia*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::GetWorkingDirectory(FsMedia*, char*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::SetWorkingDirectory(FsMedia*, FsWorkingDirectory*, const char*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::FindFirstName(FsMedia*, char*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::FindFirst(FsMedia*, char*, uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                                       uint32_t*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::FindNextName(FsMedia*, char*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::FindNext(FsMedia*, char*, uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                                      uint32_t*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::Mount(FsMedia*, const char*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::Unmount(FsMedia*) {
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::GetSpace(FsMedia*, uint32_t* available, uint32_t* reclaimable) {
    // The base reports the largest positive 32-bit value for both, as if space were unlimited.
    if (available)
        *available = 0x7FFFFFFF;
    if (reclaimable)
        *reclaimable = 0x7FFFFFFF;
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::Defragment(FsMedia*) {
    return FS_SUCCESS;
}
// CreateFile and OpenFile read this size when they allocate a handle's open buffer, so a change
// applies only to buffers allocated afterwards.
FsStatus CFileSystem_Driver::SetBufferSize(FsMedia* media, uint32_t size) {
    if (media != nullptr)
        media->buffer_size = size;
    return FS_SUCCESS;
}
FsStatus CFileSystem_Driver::GetBufferSize(FsMedia* media, uint32_t* size) {
    if (media != nullptr && size != nullptr)
        *size = media->buffer_size;
    return FS_SUCCESS;
}

// Accepts a bare name, or a path whose directory part equals the current directory. A path in any
// other directory gets FS_BAD_ARGUMENT rather than a search.
FsStatus CFileSystem_Driver::FindFile(FsMedia* media, const char* path, FsEntryInfo* info) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    if (path == nullptr || info == nullptr)
        return FS_BAD_ARGUMENT;
    char dir[FS_PATH_MAX + 1];
    char file[FS_PATH_MAX + 1];
    FsStatus s = ExtractDirectory(path, dir, sizeof dir);
    if (s == FS_SUCCESS) {
        char current[FS_PATH_MAX + 1] = {};
        // GetWorkingDirectory fails for a thread without its own entry (and always in the base),
        // so the default directory's path is compared instead.
        if (GetWorkingDirectory(media, current) != FS_SUCCESS) {
            std::strcpy(current, media->default_directory.path);
        }
        if (std::strcmp(dir, current) != 0)
            return FS_BAD_ARGUMENT;
    } else if (s != FS_NO_DIRECTORY) {
        return s;
    }
    if ((s = ExtractFileName(path, file, sizeof file)) != FS_SUCCESS)
        return s;
    char name[FS_PATH_MAX + 1] = {};
    char previous[FS_PATH_MAX + 1] = {};
    uint32_t flags = 0, size = 0, date = 0, t1 = 0, t2 = 0;
    s = FindFirst(media, name, &flags, &size, &date, &t1, &t2);
    // A driver whose scan does not move on (the base's) ends the search too.
    for (bool first = true; s == FS_SUCCESS && (first || std::strcmp(name, previous) != 0);
         first = false) {
        // Names are compared exactly, including case, so "a.txt" does not match "A.TXT".
        if (std::strcmp(name, file) == 0) {
            std::strcpy(info->name, name);
            info->flags = flags;
            info->size = size;
            info->date = date;
            // Only the first of the two time values from the scan is kept.
            info->time = t1;
            return FS_SUCCESS;
        }
        std::strcpy(previous, name);
        s = FindNext(media, name, &flags, &size, &date, &t1, &t2);
    }
    // A busy lock met during the scan is passed on. Every other end of the scan, including an
    // error, reads as not found.
    return s == FS_BUSY ? FS_BUSY : FS_NOT_FOUND;
}

// Copies the path with "/" turned into "\", then cuts it after the last separator. For example,
// "cfg/a.xml" gives "cfg\", while "a.xml" gives an empty string with FS_NO_DIRECTORY.
FsStatus CFileSystem_Driver::ExtractDirectory(const char* path, char* out, uint32_t room) {
    if (path == nullptr || out == nullptr)
        return FS_BAD_ARGUMENT;
    size_t len = std::strlen(path);
    // The room must hold the whole path and its terminator, even though only the prefix is kept.
    if (len + 1 > room)
        return FS_NAME_TOO_LONG;
    size_t cut = 0;
    for (size_t i = 0; i < len; ++i) {
        out[i] = path[i] == '/' ? '\\' : path[i];
        if (out[i] == '\\')
            cut = i + 1;
    }
    out[len] = '\0';
    if (cut == 0) {
        out[0] = '\0';
        return FS_NO_DIRECTORY;
    }
    out[cut] = '\0';
    return FS_SUCCESS;
}

// For example, "cfg\a.xml" and "cfg/a.xml" both give "a.xml", and a path ending in a separator
// gives an empty name.
FsStatus CFileSystem_Driver::ExtractFileName(const char* path, char* out, uint32_t room) {
    if (path == nullptr || out == nullptr)
        return FS_BAD_ARGUMENT;
    const char* start = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/')
            start = p + 1;
    }
    size_t len = std::strlen(start);
    if (len + 1 > room)
        return FS_NAME_TOO_LONG;
    std::memcpy(out, start, len + 1);
    return FS_SUCCESS;
}

// ---- TFS driver ------------------------------------------------------------------

FsStatus CFileSystem_DriverTFS::AddFile(FsMedia* media, void*, const char* name, uint32_t flags,
                                        const void* data, uint32_t size) {
    // Stores a whole file in one call. It checks free flash, prefixes the name with the thread's
    // directory in TFS "/" form and hands the data to tfsadd.
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    if (name == nullptr)
        return FS_BAD_ARGUMENT;
    std::string text = FlagText(flags);
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    // A negative answer from the monitor is treated as an error.
    long available = mon_tfsctrl(TFS_AVAILABLE, 0, 0);
    if (available < 0)
        return FS_ERROR;
    // Compared in 64 bits so the sum below cannot wrap. For example, size 100 with 60 available
    // and 50 dead triggers the restart, while 30 dead only returns FS_NO_ROOM. When the hook
    // returns, the call still reports FS_NO_ROOM.
    if (size > uint64_t(available)) {
        // Restart to pack the flash only when that makes room: on a full
        // flash the restart would come back to the same request forever.
        long dead = mon_tfsctrl(TFS_DEADSPACE, 0, 0);
        if (dead > 0 && size <= uint64_t(available) + uint64_t(dead))
            g_hooks.defrag_reset();
        return FS_NO_ROOM;
    }
    // For example, directory "cfg\" and name "a.xml" become "cfg/a.xml". The full name must fit
    // within TFSNAMESIZE.
    std::string full = Lookup(media)->path;
    for (char& c : full) {
        if (c == '\\')
            c = '/';
    }
    full += name;
    if (full.size() > TFSNAMESIZE)
        return FS_NAME_TOO_LONG;
    int result = mon_tfsadd(full.c_str(), "", text.c_str(), data, long(size));
    // After the flash write, the watchdog is set to the state reported by the media's hook, when
    // it has one.
    if (media->watchdog_state != nullptr)
        mon_wdt_control(media->watchdog_state() ? 1 : 0);
    switch (result) {
        case 0:
            return FS_SUCCESS;
        case -4:
            return FS_BAD_ARGUMENT;
        case -7:
            return FS_ALREADY_EXISTS;
        case -13:
            return FS_FLASH_ERROR;
        case -18:
            return FS_NO_ROOM;
        default:
            return FS_ERROR;
    }
}

// The name is looked up as given, without the working-directory prefix. CreateFile, DeleteFile and
// OpenFile look names up the same way.
FsStatus CFileSystem_DriverTFS::GetFileFlags(FsMedia* media, const char* name, uint32_t* flags) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    const TFILE* h = name ? mon_tfsstat(name) : nullptr;
    if (h == nullptr)
        return FS_NOT_FOUND;
    if (flags != nullptr)
        *flags = FsTfsToDriverFlags(h->flags);
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::UnsupportedOperation(FsMedia* media) {
    return Mounted(media) ? FS_NOT_SUPPORTED : FS_NOT_MOUNTED;
}

FsStatus CFileSystem_DriverTFS::CreateFile(FsMedia* media, FsFile* file, const char* name,
                                           uint32_t flags) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    if (file == nullptr || name == nullptr)
        return FS_BAD_ARGUMENT;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    // An existing file is refused, and any buffer the handle still held is released.
    if (mon_tfsstat(name) != nullptr) {
        ReleaseBuffer(file);
        return FS_ALREADY_EXISTS;
    }
    file->flags = flags;
    if (flags & FS_FLAG_IN_PLACE)
        return FS_BAD_ARGUMENT;
    ReleaseBuffer(file);
    // Each handle gets a buffer of the media's buffer_size that the monitor uses for the open
    // file. It is released here on failure and by CloseFile.
    file->buffer = static_cast<char*>(g_hooks.alloc(media->buffer_size));
    if (file->buffer == nullptr)
        return FS_NO_BUFFER;
    int fd = mon_tfsopen(name, long(FsDriverToTfsFlags(flags) | TFS_CREATE), file->buffer,
                         media->buffer_size);
    // Any failure to open is reported as FS_NO_ROOM.
    if (fd < 0) {
        ReleaseBuffer(file);
        return FS_NO_ROOM;
    }
    file->descriptor = fd;
    file->media = media;
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::DeleteFile(FsMedia* media, const char* name) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    if (name == nullptr || mon_tfsstat(name) == nullptr)
        return FS_NOT_FOUND;
    return mon_tfsunlink(name) == 0 ? FS_SUCCESS : FS_NOT_PERMITTED;
}

FsStatus CFileSystem_DriverTFS::OpenFile(FsMedia* media, FsFile* file, const char* name,
                                         uint32_t flags) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    if (file == nullptr || name == nullptr)
        return FS_BAD_ARGUMENT;
    // A handle already marked open is refused, so its descriptor and buffer are not lost.
    if (Open(file))
        return FS_ALREADY_OPEN;
    if (std::strlen(name) > FS_PATH_MAX)
        return FS_NAME_TOO_LONG;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    // A handle that already has a buffer keeps its descriptor and is not opened again; a negative
    // descriptor then reads as not found.
    if (file->buffer == nullptr) {
        file->buffer = static_cast<char*>(g_hooks.alloc(media->buffer_size));
        if (file->buffer == nullptr)
            return FS_NO_BUFFER;
        long tfsFlags =
            (flags & FS_FLAG_BUFFERED) ? long(FS_FLAG_BUFFERED) : long(FsDriverToTfsFlags(flags));
        file->descriptor = mon_tfsopen(name, tfsFlags, file->buffer, media->buffer_size);
        // A fresh open resets the stored flags, so after the OR below only the flags of this call
        // remain.
        if (file->descriptor >= 0)
            file->flags = 0;
    }
    if (file->descriptor < 0) {
        ReleaseBuffer(file);
        return FS_NOT_FOUND;
    }
    std::strcpy(file->name_storage, name);
    // The buffered read path takes the file size from this record.
    file->info = mon_tfsstat(name);
    file->name = file->name_storage;
    std::memcpy(file->magic, "FILE", 4);
    file->flags |= flags;
    file->media = media;
    // Reads start at offset 0 after each open.
    file->position = 0;
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::CloseFile(FsFile* file) {
    if (!Open(file))
        return FS_NOT_OPEN;
    if (!Mounted(file->media))
        return FS_NOT_MOUNTED;
    Lock lock(file->media);
    if (!lock.Held())
        return FS_BUSY;
    int result = mon_tfsclose(file->descriptor, nullptr);
    // The buffer is given back whatever the monitor's result.
    file->descriptor = -1;  // a second close never reaches another file's descriptor
    ReleaseBuffer(file);
    if (result < 0)
        return result == -4 ? FS_BAD_ARGUMENT : FS_ERROR;
    std::memset(file->magic, 0, 4);
    file->name = nullptr;
    file->flags = 0;
    file->info = nullptr;
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::SeekFile(FsFile* file, uint32_t offset) {
    if (!Open(file))
        return FS_NOT_OPEN;
    Lock lock(file->media);
    if (!lock.Held())
        return FS_BUSY;
    file->position = offset;
    long result = mon_tfsseek(file->descriptor, long(offset), TFS_BEGIN);
    // Succeeds only when the monitor lands exactly on the requested offset; a seek past the end
    // reports FS_END_OF_FILE.
    if (result == long(offset))
        return FS_SUCCESS;
    return result == -3 ? FS_END_OF_FILE : FS_ERROR;
}

FsStatus CFileSystem_DriverTFS::ReadFile(FsFile* file, void* buffer, uint32_t size,
                                         uint32_t* count) {
    if (!Open(file))
        return FS_NOT_OPEN;
    Lock lock(file->media);
    if (!lock.Held())
        return FS_BUSY;
    // Reading needs FS_FLAG_READ from the open call.
    if (!(file->flags & FS_FLAG_READ))
        return FS_NOT_PERMITTED;
    if (buffer == nullptr && size > 0)
        return FS_BAD_ARGUMENT;
    // Buffered files are read first from the open buffer. For example, a 0x90000-byte file with a
    // 0x80000 buffer serves offsets below 0x80000 from memory, then seeks the monitor to the
    // position and reads the rest from flash.
    if (file->flags & FS_FLAG_BUFFERED) {
        uint32_t fileSize = file->info ? file->info->filsize : 0;
        if (file->position >= fileSize)
            return FS_END_OF_FILE;
        // The open buffer holds at most its own size of the file.
        uint32_t inBuffer = std::min(fileSize, file->media->buffer_size);
        if (file->position < inBuffer) {
            // A read from the buffer stops at its end, so one call never mixes buffer and flash;
            // for example, position 0x7FF00 with size 0x200 returns 0x100 bytes.
            uint32_t n = std::min(size, inBuffer - file->position);
            std::memcpy(buffer, file->buffer + file->position, n);
            file->position += n;
            if (count)
                *count = n;
            return FS_SUCCESS;
        }
        if (mon_tfsseek(file->descriptor, long(file->position), TFS_BEGIN) < 0)
            return FS_ERROR;
    }
    // Unbuffered reads, and buffered ones past the buffer, go straight to the monitor, and its
    // byte count advances the position.
    int result = mon_tfsread(file->descriptor, buffer, long(size));
    if (result < 0)
        return MapRead(result);
    file->position += uint32_t(result);
    if (count)
        *count = uint32_t(result);
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::WriteFile(FsFile* file, const void* data, uint32_t size) {
    if (!Open(file))
        return FS_NOT_OPEN;
    Lock lock(file->media);
    if (!lock.Held())
        return FS_BUSY;
    if (!(file->flags & FS_FLAG_WRITE))
        return FS_NOT_PERMITTED;
    int result;
    // In-place writes modify the named file at the handle's position, which then advances by size.
    // Other writes go through the descriptor.
    if (file->flags & FS_FLAG_IN_PLACE) {
        result = mon_tfsipmod(file->name, data, long(file->position), long(size));
        file->position += size;
    } else {
        result = mon_tfswrite(file->descriptor, data, long(size));
    }
    return MapWrite(result);
}

// Only a thread with its own entry can remove it; the default directory is never removed. The
// caller's storage is only unlinked.
FsStatus CFileSystem_DriverTFS::RemoveWorkingDirectory(FsMedia* media) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    bool own = false;
    FsWorkingDirectory* wd = Lookup(media, &own);
    if (!own)
        return FS_NOT_FOUND;
    return list_remove(&media->working_directories, NodeOf(media, wd)) == kListOk ? FS_SUCCESS
                                                                                  : FS_ERROR;
}

// Reports only a thread's own directory. A caller on the default gets FS_NOT_FOUND, which FindFile
// handles by using the default path.
FsStatus CFileSystem_DriverTFS::GetWorkingDirectory(FsMedia* media, char* path) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    bool own = false;
    FsWorkingDirectory* wd = Lookup(media, &own);
    if (!own)
        return FS_NOT_FOUND;
    if (path != nullptr)
        std::strcpy(path, wd->path);
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::SetWorkingDirectory(FsMedia* media, FsWorkingDirectory* storage,
                                                    const char* path) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    if (storage == nullptr)
        return FS_BAD_ARGUMENT;
    if (path != nullptr && std::strlen(path) > FS_PATH_MAX)
        return FS_NAME_TOO_LONG;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    // Working directories are keyed by thread name, so a caller without one cannot set a
    // directory.
    const char* thread = g_hooks.thread_name ? g_hooks.thread_name() : nullptr;
    if (thread == nullptr)
        return FS_NOT_SUPPORTED;
    // A null path selects the default directory's path. A leading "./" is dropped and "/" becomes
    // "\", so "./cfg/" becomes "cfg\".
    const char* p = path ? path : media->default_directory.path;
    if (p[0] == '.' && p[1] == '/')
        p += 2;
    char converted[FS_PATH_MAX + 1];
    size_t i = 0;
    for (; p[i] != '\0'; ++i)
        converted[i] = p[i] == '/' ? '\\' : p[i];
    converted[i] = '\0';
    // A thread that sets its directory again gets the new one, not its first.
    bool own = false;
    FsWorkingDirectory* old = Lookup(media, &own);
    if (own && list_remove(&media->working_directories, NodeOf(media, old)) != kListOk) {
        return FS_NOT_SUPPORTED;
    }
    // The entry points at the thread name and at storage itself rather than copying them, so both
    // must stay valid while the entry is listed.
    storage->thread_name = thread;
    std::strcpy(storage->path, converted);
    storage->scan = nullptr;
    LIST_NODE* node = nullptr;
    if (list_append(&media->working_directories, &node) != kListOk || node == nullptr) {
        return FS_NOT_SUPPORTED;
    }
    node->data = reinterpret_cast<uintptr_t>(storage);
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::FindFirstName(FsMedia* media, char* name) {
    // Fills only the name; the other outputs go to locals that are discarded.
    uint32_t f, s, d, t1, t2;
    return FindFirst(media, name, &f, &s, &d, &t1, &t2);
}

FsStatus CFileSystem_DriverTFS::FindFirst(FsMedia* media, char* name, uint32_t* flags,
                                          uint32_t* size, uint32_t* date, uint32_t* time1,
                                          uint32_t* time2) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    // Restarts the scan at the first TFS file. FindNext takes the lock again, which the owner is
    // allowed to do.
    Lookup(media)->scan = nullptr;
    return FindNext(media, name, flags, size, date, time1, time2);
}

FsStatus CFileSystem_DriverTFS::FindNextName(FsMedia* media, char* name) {
    uint32_t f, s, d, t1, t2;
    return FindNext(media, name, &f, &s, &d, &t1, &t2);
}

FsStatus CFileSystem_DriverTFS::FindNext(FsMedia* media, char* name, uint32_t* flags,
                                         uint32_t* size, uint32_t* date, uint32_t* time1,
                                         uint32_t* time2) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    // The scan position lives in the thread's working directory. Threads with their own entries
    // therefore scan independently, while all threads on the default share one position.
    FsWorkingDirectory* wd = Lookup(media);
    char dir[FS_PATH_MAX + 1];
    for (const TFILE* h = mon_tfsnext(wd->scan); h != nullptr; h = mon_tfsnext(h)) {
        wd->scan = h;
        FsStatus s = ExtractDirectory(h->name, dir, sizeof dir);
        // A file matches when its directory prefix equals the working path, or when it has no
        // separator and the working path is empty. With path "cfg\", "cfg/a.xml" matches and
        // "a.xml" does not.
        bool match = s == FS_SUCCESS ? std::strcmp(dir, wd->path) == 0
                                     : s == FS_NO_DIRECTORY && wd->path[0] == '\0';
        if (!match)
            continue;
        if (name != nullptr)
            ExtractFileName(h->name, name, FS_PATH_MAX + 1);
        if (flags)
            *flags = FsTfsToDriverFlags(h->flags);
        if (size)
            *size = h->filsize;
        // TFS keeps one modification time, so the date and both times receive the same value.
        if (date)
            *date = h->modtime;
        if (time1)
            *time1 = h->modtime;
        if (time2)
            *time2 = h->modtime;
        return FS_SUCCESS;
    }
    // Also returned at the end of the list; scan is then left on the last file examined.
    return FS_NOT_FOUND;
}

FsStatus CFileSystem_DriverTFS::Mount(FsMedia* media, const char* name) {
    if (media == nullptr)
        return FS_BAD_ARGUMENT;
    // A media whose magic already reads "MEDI" is refused.
    if (Mounted(media))
        return FS_ALREADY_OPEN;
    if (!media->mutex.Create("TFS FS Driver"))
        return FS_NOT_SUPPORTED;
    if (list_init(&media->working_directories, 1, 0) != kListOk) {
        media->mutex.Delete();
        return FS_NOT_SUPPORTED;
    }
    std::memcpy(media->magic, "MEDI", 4);
    media->name = name;
    // Resets the default directory to an empty path, which matches files without a separator.
    media->default_directory = FsWorkingDirectory{};
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::Unmount(FsMedia* media) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    // Both teardown steps run even if the first one fails.
    bool ok = media->mutex.Delete();
    ok = list_destroy(&media->working_directories) == kListOk && ok;
    if (!ok)
        return FS_NOT_SUPPORTED;
    std::memset(media->magic, 0, 4);
    media->name = nullptr;
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::GetSpace(FsMedia* media, uint32_t* available,
                                         uint32_t* reclaimable) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    Lock lock(media);
    if (!lock.Held())
        return FS_BUSY;
    long a = mon_tfsctrl(TFS_AVAILABLE, 0, 0);
    long d = mon_tfsctrl(TFS_DEADSPACE, 0, 0);
    if (a < 0 || d < 0)
        return FS_ERROR;
    if (available)
        *available = uint32_t(a);
    // Reclaimable is free plus dead space, e.g. 60 free and 50 dead report 60 and 110.
    if (reclaimable)
        *reclaimable = uint32_t(a + d);
    return FS_SUCCESS;
}

FsStatus CFileSystem_DriverTFS::Defragment(FsMedia* media) {
    if (!Mounted(media))
        return FS_NOT_MOUNTED;
    // Performs the same restart as the default hook but calls it directly, so a defrag_reset hook
    // installed with FsSetHooks has no effect here.
    hw::Write8(kBootFlagRegister, uint8_t(hw::Read8(kBootFlagRegister) | 1));
    mon_restart(0);
    return FS_SUCCESS;
}
