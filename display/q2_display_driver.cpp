/*
 * Drives the sign hardware through an EPLD. ProgramEpld stores the geometry and rejects frames
 * larger than the DMA buffer. It loads a bitstream only when the module type changes or none is
 * loaded: LoadEpld inflates the module table's image into a general-purpose buffer block, and
 * WriteAndLoad stores it as a file that the boot monitor loads. After that the module rows, mode
 * and ready flags are set. WriteFrame waits for the previous DMA, packs the surface at three bytes
 * a pixel and starts channel 0, only once epld_loaded_ is 1.
 */
#include "display/q2_display_driver.h"

#include <zlib.h>

#include <cstdio>

#include "database/files/file_system_driver.h"
#include "display/module_register_access.h"
#include "display/module_type.h"
#include "platform/monitor/mon.h"
#include "platform/sim/hw.h"
#include "render/surface.h"
#include "runtime/debug_print.h"
#include "runtime/gp_buffer.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kQ2EpldBase = 0xF0400000;
constexpr uint32_t kBrightnessRegister = kQ2EpldBase + 0x00;
constexpr uint32_t kWidthRegister = kQ2EpldBase + 0x02;
constexpr uint32_t kHeightRegister = kQ2EpldBase + 0x04;
constexpr uint32_t kMemoryMapRegister = kQ2EpldBase + 0x08;
constexpr uint32_t kQ2ColumnsRegister = kQ2EpldBase + 0x0A;
constexpr uint32_t kQ2RowsRegister = kQ2EpldBase + 0x0C;
constexpr uint32_t kVersionRegister = kQ2EpldBase + 0x0E;
constexpr uint32_t kTypeCodeRegister = kQ2EpldBase + 0x22;
constexpr uint32_t kModuleStatusRegister = kQ2EpldBase + 0x24;
constexpr uint32_t kFrameStrobeRegister = 0xF0200020;

constexpr uint32_t kDmaControl = 0x100;
constexpr uint32_t kDmaCount = 0x101;
constexpr uint32_t kDmaSource = 0x103;
constexpr uint32_t kDmaStatus = 0x120;
constexpr uint32_t kTerminalCount0 = 0x80000000u;
constexpr uint32_t kDmaStatusClear = 0x88888880u;
constexpr uint32_t kDmaStart = 0x8B8827E0u;

constexpr uint32_t kInflateBlock = 0x100000;
constexpr uint32_t kEpldModuleRow = 2;  // module row 3, counted from 0
constexpr uint32_t kSignModuleType = 116;

// Per-type code of register 0x22 for the module types that take one.
struct TypeCode {
    uint32_t id;
    uint16_t code;
};
constexpr TypeCode kTypeCodes[] = {{132, 0x60}, {133, 0x62}, {134, 0x61}, {143, 0x63},
                                   {144, 0x65}, {145, 0x64}, {156, 0x60}, {157, 0x63},
                                   {158, 0x66}, {159, 0x68}, {160, 0x67}};

void SyncMonitor() {
    mon_service(MON_SERVICE_SYNC, 0, 18);
}

const ModuleTypeDescriptor* FindTableRow(uint32_t id) {
    // Linear search; a null table gives null, and ProgramEpld then skips the load.
    for (uint32_t i = 0; g_ModuleTypeTable != nullptr && i < g_ModuleTypeCount; ++i) {
        if (g_ModuleTypeTable[i].id == id) {
            return &g_ModuleTypeTable[i];
        }
    }
    return nullptr;
}

inline uint8_t Widen(uint32_t field) {
    // Widens a 5-bit field to 8 bits by copying its top bits into the low three: 31 becomes 248|7
    // = 255, 16 becomes 128|4 = 132, and 0 stays 0.
    return uint8_t(field << 3 | field >> 2);
}

}  // namespace

CQ2DisplayDriver::CQ2DisplayDriver() {
    // Since epld_loaded_ also starts at 0, the first ProgramEpld always attempts a load.
    module_type_id_ = 0xFFFFFFFFu;
}

uint32_t CQ2DisplayDriver::GetMaxFrameRate() {
    return 10;
}

bool CQ2DisplayDriver::Init(uint32_t height, uint32_t width, uint32_t moduleTypeId) {
    return ProgramEpld(height, width, moduleTypeId);
}

int32_t CQ2DisplayDriver::WriteFrame(CSurface* surface, uint32_t, uint32_t) {
    DmaTransferFrame(surface);
    return 0;
}

bool CQ2DisplayDriver::FrameFits() const {
    // The product is widened to 64 bits so it can't wrap. A 24x8 sign needs 576 bytes and fits;
    // 300x300 needs 270000 bytes and exceeds the 262144-byte buffer.
    return uint64_t(width_) * height_ * 3 <= kDmaBufferSize;
}

bool CQ2DisplayDriver::ProgramEpld(uint32_t height, uint32_t width, uint32_t moduleTypeId) {
    height_ = height;
    width_ = width;
    DebugPrint(" - Programming EPLD\t\t\t\t\t");
    // A frame that does not fit the DMA buffer could never be sent.
    if (!FrameFits()) {
        DebugPrint("[FAIL]\n\terror programming epld\n");
        return false;
    }
    // Only an inflate failure returns early. A failed allocation, file write or monitor load falls
    // through to the register writes and then fails because epld_loaded_ is 0.
    if (moduleTypeId != module_type_id_ || epld_loaded_ == 0) {
        SyncMonitor();
        const ModuleTypeDescriptor* row = FindTableRow(moduleTypeId);
        if (row != nullptr && LoadEpld(*row, moduleTypeId) == LoadResult::kInflateFailed) {
            return false;
        }
    }
    // Written on every call, so a geometry change for an unchanged module type still reaches the
    // EPLD.
    hw::Write16(kHeightRegister, uint16_t(height_));
    hw::Write16(kWidthRegister, uint16_t(width_));
    if (g_DataBase.Get(dbo::brenModuleID) == kSignModuleType) {
        hw::Read16(kQ2RowsRegister);
        hw::Read16(kQ2ColumnsRegister);
        ModuleQuery(1, 0);
    }
    if (epld_loaded_ != 0) {
        DebugPrint("[ OK ]\n");
        return true;
    }
    DebugPrint("[FAIL]\n\terror programming epld\n");
    return false;
}

CQ2DisplayDriver::LoadResult CQ2DisplayDriver::LoadEpld(const ModuleTypeDescriptor& row,
                                                        uint32_t moduleTypeId) {
    void* block = nullptr;
    // Allocates a 0x100000-byte block. If allocation fails, the flags and the stored type are left
    // as they were.
    if (!g_GpBuffer.Alloc(&block, kInflateBlock)) {
        return LoadResult::kNotLoaded;
    }
    // Goes in as the block's capacity and comes back from uncompress as the inflated length handed
    // to the file write.
    uLongf size = kInflateBlock;
    const int inflated =
        row.epld_image != nullptr && row.image_length != 0
            ? uncompress(static_cast<Bytef*>(block), &size, row.epld_image, row.image_length)
            : Z_DATA_ERROR;
    if (inflated != Z_OK) {
        DebugPrint("[FAIL]\n\tuncompress rbf failure\n");
        g_GpBuffer.Free(block);
        return LoadResult::kInflateFailed;
    }
    // Cleared before the write, so a failed file write or monitor load leaves both flags at 0.
    g_EpldReady = 0;
    epld_loaded_ = 0;
    if (!WriteAndLoad(row, static_cast<const uint8_t*>(block), uint32_t(size))) {
        g_GpBuffer.Free(block);
        return LoadResult::kNotLoaded;
    }
    hw::Write16(kHeightRegister, uint16_t(height_));
    hw::Write16(kWidthRegister, uint16_t(width_));
    RecordEpldModule(row);
    colour_planes_ = row.colour_planes;
    register_code_ = row.register_code;
    SelectEpldMode();
    hw::Write16(kModuleStatusRegister, 0xFF);
    g_EpldReady = 1;
    epld_loaded_ = 1;
    // Stored only now: an Init for the same type after a failed load tries again.
    module_type_id_ = moduleTypeId;
    g_GpBuffer.Free(block);
    return LoadResult::kLoaded;
}

bool CQ2DisplayDriver::WriteAndLoad(const ModuleTypeDescriptor& row, const uint8_t* image,
                                    uint32_t size) {
    char name[64];
    // snprintf bounds the name to 63 characters plus the terminator.
    std::snprintf(name, sizeof name, "%s.RBF", row.part_number);
    if (g_FileSystem.AddFile(&g_SystemDrive, nullptr, name, 0, image, size) != FS_SUCCESS) {
        return false;
    }
    return mon_epld_load(name) != 0;
}

void CQ2DisplayDriver::RecordEpldModule(const ModuleTypeDescriptor& row) {
    char text[64];
    int length = std::snprintf(text, sizeof text, "%s - EPLD", row.part_number);
    g_DataBase.SetText(dbo::moduleModel, text, uint32_t(length), kDbNotify, kEpldModuleRow);
    static const char kMake[] = "Brennovask, Inc.";
    g_DataBase.SetText(dbo::moduleMake, kMake, sizeof kMake - 1, kDbNotify, kEpldModuleRow);
    length = std::snprintf(text, sizeof text, "%2d", hw::Read16(kVersionRegister) & 0xFF);
    g_DataBase.SetText(dbo::moduleVersion, text, uint32_t(length), kDbNotify, kEpldModuleRow);
}

void CQ2DisplayDriver::SelectEpldMode() {
    const uint32_t id = g_DataBase.Get(dbo::brenModuleID);
    // A brenModuleID listed in kTypeCodes gets only its code written. Any other ID keeps the
    // memory-map low byte and puts register_code_ in the high byte of the brightness register;
    // code 3 with map 0 writes 0x0300.
    for (const TypeCode& t : kTypeCodes) {
        if (t.id == id) {
            hw::Write16(kTypeCodeRegister, t.code);
            return;
        }
    }
    hw::Write16(kBrightnessRegister,
                uint16_t((hw::Read16(kMemoryMapRegister) & 0xFF) | register_code_ << 8));
}

void CQ2DisplayDriver::SetBrightness(uint32_t level) {
    if (level > 255) {
        level = 255;
    }
    // brightness_ keeps the clamped level, not the percentage written below.
    if (ceiling_ != nullptr && level > ceiling_()) {
        level = ceiling_();
    }
    brightness_ = uint8_t(level);
    // Level 128 gives 12800/255 = 50 and 255 gives 100. Level 0 is raised to 1, which gives 0, and
    // the write turns any 0 into 1.
    const uint32_t percent = ((level < 1 ? 1 : level) * 100) / 255;
    DebugPrintLevel1("br:%d\n", int(percent));
    hw::Write16(kBrightnessRegister, uint16_t(percent < 1 ? 1 : percent));
}

uint32_t CQ2DisplayDriver::GetBrightness() {
    return brightness_;
}

void CQ2DisplayDriver::PackFrame(const CSurface& surface, uint32_t height, uint32_t width,
                                 uint8_t* out) {
    // The direct path reads pixel memory as one run of 2-byte big-endian values with no row
    // padding. Any other surface goes through GetPixel, which for 15-bit surfaces holds the value
    // in the upper 16 bits.
    const bool direct = surface.BitsPerPixel() == 15 && surface.Pixels() != nullptr &&
                        uint32_t(surface.Height()) == height && uint32_t(surface.Width()) == width;
    const uint8_t* in = surface.Pixels();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v;
            if (direct) {
                v = uint32_t(in[0]) << 8 | in[1];
                in += 2;
            } else {
                v = surface.GetPixel(int32_t(x), int32_t(y));
                if (surface.BitsPerPixel() == 15) {
                    v >>= 16;
                }
            }
            // Bits 10-14, 5-9 and 0-4 fill bytes 0, 1 and 2, so 0x7C00 packs as FF 00 00.
            out[0] = Widen((v >> 10) & 0x1F);
            out[1] = Widen((v >> 5) & 0x1F);
            out[2] = Widen(v & 0x1F);
            out += 3;
        }
    }
}

void CQ2DisplayDriver::DmaTransferFrame(CSurface* surface) {
    // In each of these cases, and when the host buffer is null, the frame is dropped without a
    // message.
    if (surface == nullptr || epld_loaded_ == 0 || !FrameFits()) {
        return;
    }
    uint8_t* buffer = hw::HostAddress(kDmaBuffer, kDmaBufferSize);
    if (buffer == nullptr) {
        return;
    }
    uint32_t reads = 0;
    // Polls bit 31 of the DMA status for at most 100000 reads; on a timeout it prints and goes
    // ahead with the transfer.
    while (reads < kDmaTimeoutReads && (mon_dcr_read(kDmaStatus) & kTerminalCount0) == 0) {
        reads++;
    }
    if (reads == kDmaTimeoutReads) {
        DebugPrint("DMA XFER TIMEOUT\n");
    }
    hw::Write16(kFrameStrobeRegister, 0);
    // A nonzero memory map is only reported; packing goes ahead the same way.
    if ((hw::Read16(kMemoryMapRegister) & 0xFF) != 0) {
        DebugPrint("unsupported mem map, defaulting to zero\n");
    }
    PackFrame(*surface, height_, width_, buffer);
    const uint32_t length = width_ * height_ * 3;
    mon_dcr_write(kDmaStatus, kTerminalCount0);
    // The board flushes its data cache here by reading 512 lines; host memory is coherent with
    // the DMA model.
    mon_dcr_write(kDmaSource, kDmaBuffer);
    // The count is in 32-bit words, rounded up: 576 bytes give 144 and 15 bytes give 4.
    mon_dcr_write(kDmaCount, length / 4 + (length % 4 != 0 ? 1 : 0));
    mon_dcr_write(kDmaStatus, kDmaStatusClear);
    mon_dcr_write(kDmaControl, kDmaStart);
    mon_service(MON_SERVICE_DMA_SYNC, 0, 18);
}
