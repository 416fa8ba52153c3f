/*
 * Turns a frame for the control panel's network into one panel command and hands it to the panel
 * manager found through the lookup, after checking the length, the panel's revisions and the
 * mirror's drawing flag; frames decoded from the panel come back through DispatchReceived and
 * reach every bus of the driver through Deliver.
 */
#include "peripherals/can_cp_driver.h"

#include <algorithm>
#include <cstring>

#include "runtime/debug_print.h"

bool can_cp_driver::WritePacket(uint32_t identifier, uint8_t flags, uint8_t length,
                                const uint8_t* data, uint8_t subAddress) {
    // A non-zero sub-address is refused before any check, and is not counted as an error.
    if (subAddress != 0) {
        return false;
    }
    // The length byte is masked to four bits, but only eight data bytes follow it.
    if (length > can_packet::kMaxData || (length > 0 && data == nullptr)) {
        ++errors;
        DebugPrintLevel1("can_cp_driver::WritePacket: bad length %u\n", unsigned(length));
        return false;
    }
    // Clearing all 32 bytes leaves every data byte past `length` zero in the 15-byte command, and
    // clears the bytes from the previous frame.
    std::memset(command_, 0, sizeof command_);
    command_[0] = 0xFE;
    command_[1] = 'A';
    // Bits 21 to 28 of the identifier; the cast keeps only the low eight bits of the shift.
    command_[2] = uint8_t(identifier >> 21);
    // Bits 18 to 20 go to the top three bits and bits 15 to 17 to the low three; 0x18 is always
    // set between them.
    command_[3] = uint8_t(((identifier >> 13) & 0xE0) | 0x18 | ((identifier >> 15) & 0x07));
    command_[4] = uint8_t(identifier >> 7);
    // Bits 0 to 6 move up one place and the low bit carries the remote flag, so identifier 1 with
    // flags 0 gives 0x02 and with flags 1 gives 0x03.
    command_[5] = uint8_t(((identifier << 1) & 0xFE) | (flags != 0 ? 1 : 0));
    command_[6] = uint8_t(length & 0x0F);
    if (length > 0) {
        std::memcpy(command_ + 7, data, length);
    }
    // The panel is looked up once and cached, so a later write skips the lookup.
    if (panel_ == nullptr && lookup_ != nullptr) {
        panel_ = lookup_();
    }
    if (panel_ == nullptr) {
        ++errors;
        DebugPrintLevel1("can_cp_driver::WritePacket: cannot find lcd_manager\n");
        return false;
    }
    const uint8_t first = panel_->FirstRevision();
    const uint8_t second = panel_->SecondRevision();
    if (second == 0) {
        ++errors;
        DebugPrintLevel1("can_cp_driver::WritePacket: error, no remote lcd\n");
        return false;
    }
    // A first revision of 0 (not reported) passes, but a reported one must be at least 7, and the
    // second must be at least 7 in every case: first 0 and second 7 is accepted, first 3 and
    // second 9 is refused.
    if ((first >= 1 && first < kFirstTunnelRevision) || second < kFirstTunnelRevision) {
        ++errors;
        DebugPrint("can_cp_driver::WritePacket: error, old lcd rev\n");
        return false;
    }
    int reads = 0;
    // A busy wait, with no sleep between reads; on the 100th read that still shows drawing, the
    // write gives up.
    while (panel_->MirrorDrawing()) {
        if (++reads == kDrawingReads) {
            ++errors;
            DebugPrint("can_cp_driver::WritePacket: timeout\n");
            return false;
        }
    }
    // Counted before the command is written, so a command the panel drops still counts as written.
    ++framesWritten;
    panel_->WriteCommand(command_, kCommandLength);
    return true;
}

bool can_cp_driver::ReadPacket(uint32_t*, uint8_t*, uint8_t*, uint8_t*) {
    return false;
}

bool can_cp_driver::Initialize(uint32_t, uint32_t, uint32_t) {
    return true;
}

void can_cp_driver::DispatchReceived(uint32_t identifier, uint8_t flags, uint8_t length,
                                     const uint8_t* data) {
    // Same bounds as WritePacket; with length 0 a null data pointer is accepted and copy_n copies
    // nothing.
    if (length > can_packet::kMaxData || (length > 0 && data == nullptr)) {
        ++errors;
        return;
    }
    ++framesReceived;
    can_packet packet;
    packet.identifier = identifier;
    packet.flags = flags;
    packet.length = length;
    std::copy_n(data, length, packet.data);
    packet.subAddress = 0;
    Deliver(packet);
}
