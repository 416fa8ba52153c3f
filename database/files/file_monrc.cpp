/*
 * Produces the boot monitor's "monrc" text from the network objects of the database and stores it.
 * The member WriteMonrc borrows a block, has the free WriteMonrc fill it, stores it with AddFile
 * and flag FS_FLAG_E, and prints OK or FAIL. Every line goes through AppendLine, so text is only
 * ever added in whole lines.
 */
#include "database/files/file_monrc.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "database/files/file_services.h"
#include "runtime/debug_print.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace {

// Appends one formatted line when it fits whole.
template <typename... Args>
void AppendLine(char* buffer, uint32_t room, uint32_t* used, const char* format, Args... args) {
    // The longest line, ETHERADD with six pairs, takes 32 characters, well within 64.
    char line[64];
    const int n = std::snprintf(line, sizeof line, format, args...);
    // A line that would be cut or exceed the room left is skipped, but later shorter lines may
    // still be added.
    if (n < 0 || static_cast<uint32_t>(n) >= sizeof line ||
        static_cast<uint32_t>(n) > room - *used) {
        return;
    }
    std::memcpy(buffer + *used, line, static_cast<size_t>(n));
    *used += static_cast<uint32_t>(n);
}

void AppendAddress(char* buffer, uint32_t room, uint32_t* used, const char* variable,
                   uint32_t value) {
    AppendLine(buffer, room, used, "set %s %u.%u.%u.%u\r\n", variable, value >> 24 & 0xFF,
               value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF);
}

}  // namespace

CFile_Monrc::CFile_Monrc() : CPeripheral(kClassCode, kPeripheralId) {
    name = NameOf();
}

uint16_t CFile_Monrc::IdOf(const char* text) {
    return text != nullptr && std::strcmp(text, NameOf()) == 0 ? kPeripheralId : 0;
}

CPeripheral* CFile_Monrc::Create(const pl_list_entry& entry) {
    if (entry.id != kPeripheralId) {
        return nullptr;
    }
    return InstallFilePeripheral(new (std::nothrow) CFile_Monrc(), entry, 1);
}

bool CFile_Monrc::WriteMonrc(FsMedia* media, CFileSystem_Driver* driver) {
    char* block = static_cast<char*>(file_services::TakeBlock(file_services::kBlockSize));
    if (block == nullptr) {
        return false;
    }
    DebugPrint(" - Writing %s\t\t\t\t\t", kFileName);
    uint32_t length = 0;
    ::WriteMonrc(block, file_services::kBlockSize, &length);
    const FsStatus status =
        driver != nullptr ? driver->AddFile(media, nullptr, kFileName, FS_FLAG_E, block, length)
                          : FS_BAD_ARGUMENT;
    file_services::GiveBlock(block);
    DebugPrint(status == FS_SUCCESS ? "[ OK ]\n" : "[FAIL]\n");
    return status == FS_SUCCESS;
}

int WriteMonrc(char* buffer, uint32_t room, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) {
        return 0;
    }
    const CDataBase& db = file_services::Db();
    uint32_t used = 0;
    // Lines come in the order IPADD, NETMASK, GIPADD, then ETHERADD.
    AppendAddress(buffer, room, &used, "IPADD", db.Get(dbo::ipAdEntAddr));
    AppendAddress(buffer, room, &used, "NETMASK", db.Get(dbo::ipAdEntNetMask));
    AppendAddress(buffer, room, &used, "GIPADD", db.Get(dbo::ipRouteDest));
    uint8_t mac[7] = {};
    // Any count other than six leaves out ETHERADD while the three address lines stand.
    if (db.ReadText(dbo::ifPhysAddress, mac, sizeof mac) == 6) {
        AppendLine(buffer, room, &used, "set ETHERADD %02X:%02X:%02X:%02X:%02X:%02X\r\n", mac[0],
                   mac[1], mac[2], mac[3], mac[4], mac[5]);
    }
    *length = used;
    return 0;
}
