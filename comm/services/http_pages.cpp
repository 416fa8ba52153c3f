/*
 * Builds web pages from templates and applies posted forms to the object database. HttpGetResource
 * turns a resource into a lowercase page name, reads the "pre" template into one 256 KiB block,
 * and lets HttpExpandTemplate replace each "$%...#$" field with its object's value, through
 * PageWriter, in a second block that is then stored as the page file. HttpPostResource first walks
 * the multipart body with HttpProcessFormFields: ParseField fills a FormField, and WriteField sets
 * the object according to its type. The only shared state is the message table hook, which is
 * called after status writes.
 */
#include "comm/services/http_pages.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "database/files/file_manager.h"
#include "database/files/file_services.h"
#include "database/files/oid_access.h"
#include "runtime/debug_print.h"
#include "store/db_types.h"

namespace {

// All bits set, passed as the group argument of every form write.
constexpr uint32_t kAllGroups = 0xFFFFFFFF;
constexpr uint32_t kActivateMessage[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 6, 3, 0};
constexpr uint32_t kMessageStatus[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 5, 8, 1, 9};
constexpr char kMessageCrcColumn[] = "1.3.6.1.4.1.1206.4.2.3.5.8.1.5";

// Stays null until HttpSetMessageTableHook is called; WriteField skips the call while it is null.
void (*g_messageTableHook)() = nullptr;

enum class FieldType { kNone, kInt, kIp, kStr, kOct };

// The type named at text (",INT", ",IP", ...); its length in *skip.
FieldType TypeAt(const char* text, size_t length, size_t* skip) {
    // The words are compared without regard to case, so ",int" and ",Int" both give kInt; each
    // word includes its leading comma.
    static constexpr struct {
        const char* word;
        FieldType type;
    } kTypes[] = {{",INT", FieldType::kInt},
                  {",STR", FieldType::kStr},
                  {",OCT", FieldType::kOct},
                  {",IP", FieldType::kIp}};
    for (const auto& t : kTypes) {
        const size_t n = std::strlen(t.word);
        if (n <= length && strncasecmp(text, t.word, n) == 0) {
            *skip = n;
            return t.type;
        }
    }
    return FieldType::kNone;
}

// Splits "OID,TYPE..." at its first type: the OID's length and the type.
FieldType SplitField(const char* text, size_t length, size_t* oidLength, size_t* typeEnd) {
    // Tries each offset in turn, so the first type word wins. For "1.2.3,STR,n", the OID length is
    // 5 and typeEnd is 9.
    for (size_t i = 0; i < length; ++i) {
        size_t skip = 0;
        const FieldType type = TypeAt(text + i, length - i, &skip);
        if (type != FieldType::kNone) {
            *oidLength = i;
            *typeEnd = i + skip;
            return type;
        }
    }
    return FieldType::kNone;
}

// The current value of a value field as page text.
std::string FieldValue(const char* tag, size_t length) {
    size_t oidLength = 0;
    size_t typeEnd = 0;
    const FieldType type = SplitField(tag, length, &oidLength, &typeEnd);
    // An IP address is printed as the signed decimal of its 32-bit value, so an address with the
    // top bit set comes out negative.
    if (type == FieldType::kInt || type == FieldType::kIp) {
        int32_t value = 0;
        if (type == FieldType::kInt) {
            oid_get_int(tag, oidLength, &value);
        } else {
            uint32_t address = 0;
            oid_get_ip(tag, oidLength, &address);
            value = static_cast<int32_t>(address);
        }
        return std::to_string(value);
    }
    if (type == FieldType::kStr) {
        uint8_t octets[kHttpFieldValueRoom];
        uint32_t n = 0;
        oid_get_octets(tag, oidLength, octets, sizeof octets, &n);
        return std::string(reinterpret_cast<const char*>(octets), n);
    }
    if (type == FieldType::kOct) {
        // Sized for base64 of kHttpFieldValueRoom octets: 4 characters for every 3 octets, rounded
        // up (667 * 4 = 2668), plus one byte.
        char text[(kHttpFieldValueRoom + 2) / 3 * 4 + 1];
        uint32_t n = 0;
        oid_get_octets_base64(tag, oidLength, text, kHttpFieldValueRoom, &n);
        return std::string(text, n);
    }
    return std::string();
}

// Writes whole pieces into a fixed output area. Once a piece is refused, full_ stays set and every
// later Put is refused too, even a smaller one, so the page never holds a piece that comes after a
// gap.
class PageWriter {
public:
    PageWriter(char* out, uint32_t room) : out_(out), room_(room) {}
    // False (nothing written) when the piece does not fit whole: the page stops there.
    bool Put(const char* bytes, size_t n) {
        // used_ never exceeds room_, so the subtraction cannot wrap. For example, with room 4096
        // and used 4090, a 10-byte piece is refused and the page ends at 4090.
        if (full_ || n > room_ - used_) {
            full_ = true;
            return false;
        }
        std::memcpy(out_ + used_, bytes, n);
        used_ += static_cast<uint32_t>(n);
        return true;
    }
    uint32_t Used() const { return used_; }

private:
    char* out_;
    uint32_t room_;
    uint32_t used_ = 0;
    bool full_ = false;
};

// Searches only inside [text, end), so the text needs no terminator; it returns null when the word
// is longer than what remains.
const char* Find(const char* text, const char* end, const char* word) {
    const size_t n = std::strlen(word);
    for (const char* p = text; p + n <= end; ++p) {
        if (std::memcmp(p, word, n) == 0) {
            return p;
        }
    }
    return nullptr;
}

// The parsed OID must have exactly count + drop sub-identifiers, and its first count must equal
// ids. With drop 2, any OID that extends the status prefix by two sub-identifiers matches; with
// drop 0, only the exact OID matches.
bool SameOid(const char* text, size_t length, const uint32_t* ids, size_t count, size_t drop) {
    uint32_t parsed[kOidMaxSubIds];
    size_t n = 0;
    return OidParse(text, length, parsed, &n) && n == count + drop &&
           std::memcmp(parsed, ids, count * sizeof ids[0]) == 0;
}

// oid is a terminated copy of the name; value points into the posted content and is not copied.
struct FormField {
    char oid[kHttpFieldOidRoom];
    size_t oidLength;
    FieldType type;
    uint8_t flags;
    const char* value;
    uint32_t valueLength;
};

void WriteField(const FormField& f) {
    if (f.type == FieldType::kInt) {
        char number[32] = {};
        // Copies at most 31 characters into a zeroed buffer so that strtol reads a terminated
        // string; text that is not a number gives 0.
        std::memcpy(number, f.value, f.valueLength < 31 ? f.valueLength : 31);
        const int32_t value = static_cast<int32_t>(std::strtol(number, nullptr, 10));
        DebugPrintLevel1("INT %s, value:%d\n", f.oid, value);
        oid_set_int(f.oid, f.oidLength, value, f.flags, kAllGroups);
        if (SameOid(f.oid, f.oidLength, kMessageStatus, std::size(kMessageStatus), 2) &&
            g_messageTableHook != nullptr) {
            g_messageTableHook();
        }
    } else if (f.type == FieldType::kStr) {
        DebugPrintLevel1("STR %s, string w/length:%u\n", f.oid, f.valueLength);
        oid_set_octets(f.oid, f.oidLength, reinterpret_cast<const uint8_t*>(f.value), f.valueLength,
                       f.flags, kAllGroups);
    } else if (f.type == FieldType::kOct) {
        DebugPrintLevel1("OCT %s, octets w/length:%u\n", f.oid, f.valueLength);
        // Only the exact activation OID passes HttpFillActivationCrc to the base64 write.
        const bool activation =
            SameOid(f.oid, f.oidLength, kActivateMessage, std::size(kActivateMessage), 0);
        oid_set_base64(f.oid, f.oidLength, f.value, f.valueLength, f.flags, kAllGroups,
                       activation ? &HttpFillActivationCrc : nullptr);
    }
}

// Parses the field whose name starts at name ("$*..."); false when it is malformed. *next is
// where the search for the next field goes on.
bool ParseField(const char* name, const char* end, FormField* f, const char** next) {
    *next = name + 2;
    // *next is moved forward at each stage, so even a malformed field lets the search go on past
    // its "$*".
    const char* quote = name + 2;
    while (quote < end && *quote != '"' && *quote != '\r' && *quote != '\n') {
        ++quote;
    }
    if (quote >= end || *quote != '"') {
        return false;  // a name ends at its quote on the same line
    }
    *next = quote;
    // The part's headers end at the first blank line; the value starts after it and runs to the
    // next boundary line ("\r\n--") or to the end of the content.
    const char* body = Find(quote, end, "\r\n\r\n");
    if (body == nullptr) {
        return false;
    }
    body += 4;
    const char* stop = Find(body, end, "\r\n--");
    if (stop == nullptr) {
        stop = end;
    }
    *next = stop;
    size_t typeEnd = 0;
    f->type = SplitField(name + 2, static_cast<size_t>(quote - name - 2), &f->oidLength, &typeEnd);
    // IP fields and OIDs that leave no room for the terminator (160 characters or more) are
    // rejected.
    if (f->type == FieldType::kNone || f->type == FieldType::kIp || f->oidLength >= sizeof f->oid) {
        return false;
    }
    std::memcpy(f->oid, name + 2, f->oidLength);
    f->oid[f->oidLength] = '\0';
    f->flags = 0;
    // Letters after the type word set the flags: n or N asks for notification, v or V asks for
    // validation, and any other character is ignored.
    for (const char* p = name + 2 + typeEnd; p < quote; ++p) {
        if (*p == 'n' || *p == 'N') {
            f->flags |= kDbSwapNotify;
        } else if (*p == 'v' || *p == 'V') {
            f->flags |= kDbSwapValidate;
        }
    }
    f->value = body;
    const size_t n = static_cast<size_t>(stop - body);
    // A longer value is cut to 2000 bytes, not rejected.
    f->valueLength = static_cast<uint32_t>(n < kHttpFieldValueRoom ? n : kHttpFieldValueRoom);
    return true;
}

// The page and template names of a resource: false when it is not a page.
bool PageNames(const char* resource, char* page, size_t room) {
    const char* name = resource[0] == '/' ? resource + 1 : resource;
    if (name[0] == '\0') {
        name = "index.html";
    }
    const size_t n = std::strlen(name);
    // n + 4 keeps room in FS_PATH_MAX for the three-letter "pre" prefix and a terminator.
    if (n + 1 > room || n + 4 > FS_PATH_MAX) {
        return false;
    }
    // Copies the terminator as well, so "/Index.HTML" becomes "index.html".
    for (size_t i = 0; i <= n; ++i) {
        page[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
    return true;
}

// Reads the template into block (room - 1 bytes at most): its length, or -1.
long ReadTemplate(FsMedia* media, CFileSystem_Driver* driver, const char* name, char* block) {
    FsFile file;
    if (driver->OpenFile(media, &file, name, FS_FLAG_READ) != FS_SUCCESS) {
        // A missing template is restored once and opened again before giving up.
        CFile_Manager::RestoreWebFile(media, driver, name, 0);
        if (driver->OpenFile(media, &file, name, FS_FLAG_READ) != FS_SUCCESS) {
            return -1;
        }
    }
    uint32_t count = 0;
    const FsStatus status = driver->ReadFile(&file, block, kHttpPageRoom - 1, &count);
    driver->CloseFile(&file);
    if (status != FS_SUCCESS && status != FS_END_OF_FILE) {
        return -1;
    }
    // An end-of-file status leaves an empty template, and a count beyond the room is cut to room -
    // 1, so the terminator always fits.
    if (status == FS_END_OF_FILE || count > kHttpPageRoom - 1) {
        count = status == FS_END_OF_FILE ? 0 : kHttpPageRoom - 1;
    }
    block[count] = '\0';
    return static_cast<long>(count);
}

}  // namespace

void HttpSetMessageTableHook(void (*hook)()) {
    g_messageTableHook = hook;
}

void HttpExpandTemplate(const char* text, uint32_t length, char* out, uint32_t room,
                        uint32_t* used) {
    PageWriter page(out, room);
    const char* p = text;
    const char* end = text + length;
    // Text before a tag is copied as it is. A "$%" with no closing "#$" is copied literally to the
    // end. For "A$%1.2,INT#$B" with the value 5, the page is "A5B".
    while (p < end) {
        const char* tag = Find(p, end, "$%");
        if (tag == nullptr) {
            page.Put(p, static_cast<size_t>(end - p));
            break;
        }
        if (!page.Put(p, static_cast<size_t>(tag - p))) {
            break;
        }
        const char* close = Find(tag + 2, end, "#$");
        if (close == nullptr) {
            page.Put(tag, static_cast<size_t>(end - tag));
            break;
        }
        const std::string value = FieldValue(tag + 2, static_cast<size_t>(close - tag - 2));
        if (!page.Put(value.data(), value.size())) {
            break;
        }
        p = close + 2;
    }
    *used = page.Used();
}

bool HttpGetResource(FsMedia* media, CFileSystem_Driver* driver, const char* resource, char* page,
                     size_t room) {
    if (resource == nullptr || page == nullptr || driver == nullptr) {
        return false;
    }
    DebugPrint("get resource %s\n", resource);
    if (!PageNames(resource, page, room)) {
        return false;
    }
    // The style sheet and the list are restored from storage instead of being built from a
    // template.
    if (strcasecmp(page, "brenstyle.css") == 0 || strcasecmp(page, "list.html") == 0) {
        DebugPrintLevel1("Save %s to disk\n", page);
        CFile_Manager::RestoreWebFile(media, driver, page, 0);
        return true;
    }
    const std::string templateName = "pre" + std::string(page);
    DebugPrintLevel1("get resource pre %s  %s\n", templateName.c_str(), page);
    char* source = static_cast<char*>(file_services::TakeBlock(kHttpPageRoom));
    if (source == nullptr) {
        return false;
    }
    char* output = static_cast<char*>(file_services::TakeBlock(kHttpPageRoom));
    if (output == nullptr) {
        file_services::GiveBlock(source);
        return false;
    }
    const long length = ReadTemplate(media, driver, templateName.c_str(), source);
    uint32_t used = 0;
    if (length >= 0) {
        HttpExpandTemplate(source, static_cast<uint32_t>(length), output, kHttpPageRoom, &used);
    }
    // The source block is returned before the page is written; every exit path gives back each
    // block it took.
    file_services::GiveBlock(source);
    bool written = false;
    if (length >= 0) {
        DebugPrintLevel1("Add the file  size %u\n", used);
        written =
            driver->AddFile(media, nullptr, page, FS_FLAG_BUFFERED, output, used) == FS_SUCCESS;
    }
    file_services::GiveBlock(output);
    return written;
}

void HttpProcessFormFields(const char* content, uint32_t length) {
    if (content == nullptr) {
        return;
    }
    const char* end = content + length;
    const char* p = content;
    // Each pass resumes at next, which always lies past the current "$*", so the loop ends.
    while (const char* name = Find(p, end, "$*")) {
        FormField field{};
        const char* next = nullptr;
        if (ParseField(name, end, &field, &next)) {
            WriteField(field);
        }
        p = next;
    }
}

bool HttpPostResource(FsMedia* media, CFileSystem_Driver* driver, const char* resource,
                      const char* content, uint32_t length, char* page, size_t room) {
    DebugPrintLevel1("--Post Request\n");
    if (content != nullptr && length > 0) {
        HttpProcessFormFields(content,
                              length < kHttpPostContentRoom ? length : kHttpPostContentRoom);
    }
    return HttpGetResource(media, driver, resource, page, room);
}

void HttpFillActivationCrc(uint8_t* code, uint32_t* length) {
    // Octets (from 0): 3 memory type, 4-5 message number, 6-7 CRC.
    if (code == nullptr || length == nullptr || *length < 12) {
        return;
    }
    char oid[64];
    // The CRC row is the column OID followed by the memory type and the big-endian message number.
    // With octets 3, 4 and 5 equal to 3, 0 and 7, the OID ends in ".5.3.7"; the high CRC byte goes
    // to octet 6 and the low byte to octet 7. A failed read leaves the octets unchanged.
    const int n = std::snprintf(oid, sizeof oid, "%s.%u.%u", kMessageCrcColumn, code[3],
                                static_cast<unsigned>(code[4] << 8 | code[5]));
    int32_t crc = 0;
    if (n > 0 && oid_get_int(oid, static_cast<size_t>(n), &crc)) {
        code[6] = static_cast<uint8_t>(crc >> 8);
        code[7] = static_cast<uint8_t>(crc);
    }
}
