/*
 * Adapts the network stack's file calls to g_FileSystem for the web server. Every call works on
 * the one file-scope handle g_handle, so an FX_FILE only stores a pointer to it and files opened
 * one after another share that handle. File-system statuses are folded into the FX_ codes by Map.
 * Names lose one leading slash before they reach the file system.
 */
#include "database/files/fx_file.h"

#include <cstring>

namespace {

FsFile g_handle;  // cleared by its static initialisation

// Only three statuses keep their meaning; any other status becomes FX_IO_ERROR.
unsigned Map(FsStatus s) {
    switch (s) {
        case FS_SUCCESS:
            return FX_SUCCESS;
        case FS_NOT_FOUND:
            return FX_NOT_FOUND;
        case FS_END_OF_FILE:
            return FX_END_OF_FILE;
        default:
            return FX_IO_ERROR;
    }
}

// Removes at most one slash: "/a.htm" becomes "a.htm", "//a.htm" becomes "/a.htm", and null passes
// through unchanged.
const char* SkipSlash(const char* name) {
    return (name && name[0] == '/') ? name + 1 : name;
}

// Exact, case-sensitive match on the name after its slash is removed; a listed page is opened with
// FS_FLAG_BUFFERED.
bool IsBufferedPage(const char* name) {
    static const char* const kPages[] = {"index.html", "view.html", "message.html",
                                         "quick.html", "diag.html", "brenstyle.css",
                                         "list.html"};
    for (const char* p : kPages) {
        if (std::strcmp(name, p) == 0)
            return true;
    }
    return false;
}

}  // namespace

FsFile* fx_static_handle() {
    return &g_handle;
}

unsigned fx_file_create(FX_MEDIA* media, const char* name) {
    return Map(g_FileSystem.CreateFile(media, &g_handle, name, 0));
}

unsigned fx_file_delete(FX_MEDIA* media, const char* name) {
    return Map(g_FileSystem.DeleteFile(media, name));
}

unsigned fx_file_open(FX_MEDIA* media, FX_FILE* file, const char* name, unsigned mode) {
    if (name == nullptr)
        return FX_IO_ERROR;
    name = SkipSlash(name);
    // A mode other than read or write opens with no access flag.
    uint32_t flags = mode == FX_OPEN_FOR_READ    ? FS_FLAG_READ
                     : mode == FX_OPEN_FOR_WRITE ? FS_FLAG_WRITE
                                                 : 0;
    if (IsBufferedPage(name))
        flags |= FS_FLAG_BUFFERED;
    // Case-sensitive and matched anywhere in the name, so "A.EXE.BAK" also gets FS_FLAG_EXE.
    if (std::strstr(name, ".EXE") != nullptr)
        flags |= FS_FLAG_EXE;
    // Set before the open, so file->handle points at g_handle even when the open fails.
    if (file != nullptr)
        file->handle = &g_handle;
    return Map(g_FileSystem.OpenFile(media, &g_handle, name, flags));
}

unsigned fx_file_close(FX_FILE* file) {
    // A null file or null handle falls back to g_handle; read and write do the same.
    return Map(g_FileSystem.CloseFile(file && file->handle ? file->handle : &g_handle));
}

unsigned fx_file_read(FX_FILE* file, void* buffer, uint32_t size, uint32_t* count) {
    return Map(g_FileSystem.ReadFile(file && file->handle ? file->handle : &g_handle, buffer, size,
                                     count));
}

unsigned fx_file_write(FX_FILE* file, const void* data, uint32_t size) {
    return Map(g_FileSystem.WriteFile(file && file->handle ? file->handle : &g_handle, data, size));
}

unsigned fx_file_seek(FX_FILE*, uint32_t offset) {
    // Seeks g_handle; any status other than FS_SUCCESS reports FX_SEEK_ERROR instead of going
    // through Map.
    return g_FileSystem.SeekFile(&g_handle, offset) == FS_SUCCESS ? FX_SUCCESS : FX_SEEK_ERROR;
}

unsigned fx_directory_information_get(FX_MEDIA*, const char* name, unsigned* attributes,
                                      uint32_t* size, unsigned* year, unsigned* month,
                                      unsigned* day, unsigned* hour, unsigned* minute,
                                      unsigned* second) {
    // Only the size comes from the file; attributes and the time fields are fixed constants, and
    // each null output pointer is skipped.
    const TFILE* h = name ? mon_tfsstat(SkipSlash(name)) : nullptr;
    if (h == nullptr)
        return FX_NOT_FOUND;
    if (attributes)
        *attributes = 0;
    if (size)
        *size = h->filsize;
    if (year)
        *year = 2004;
    if (month)
        *month = 1;
    if (day)
        *day = 1;
    if (hour)
        *hour = 0;
    if (minute)
        *minute = 0;
    if (second)
        *second = 0;
    return FX_SUCCESS;
}
