// The panel's message services: activation through request slot 6, the running check, saving
// the edit record, a new message in the editor and the arrow messages of Ctrl+F1..F8.
#include <cstring>

#include "panel/arrow_messages.h"
#include "panel/lcd_manager.h"
#include "panel/message_status_request.h"
#include "render/activation_request.h"
#include "render/msg_activation_code.h"
#include "render/msg_id_code.h"
#include "runtime/debug_print.h"
#include "runtime/os_wrappers.h"
#include "store/object_ids.h"

namespace {

// Caps the changeable message numbers the manager saves to (1..500) and the slots EditNewMessage
// searches (indexes 0..499).
constexpr uint32_t kManagerChangeableMessages = 500;
// Permanent messages above 2 sit at row number + 497 of the message table.
constexpr uint32_t kPermanentRowOffset = 497;

// The CRC of a stored message for the activation code; false when the memory type is unknown
// or the permanent message does not exist.
bool ActivationCrc(uint32_t memoryType, uint32_t number, uint16_t* crc) {
    *crc = 0;
    // A permanent message within the permanent CRC table uses row number-1. A higher number uses
    // the general CRC table at number+497, so message 3 reads row 500.
    switch (memoryType) {
        case memory_type::kPermanent:
            if (number != 0 && number <= dbo::dmsMessageCRCPermanent.rows) {
                *crc = uint16_t(CMenuItem::Store().Get(dbo::dmsMessageCRCPermanent, number - 1));
                return true;
            }
            // Message 0 has no row; a higher number must exist and lie within the table.
            if (number != 0 && number <= CMenuItem::Store().Get(dbo::dmsNumPermanentMsg) &&
                number + kPermanentRowOffset < dbo::dmsMessageCRC.rows) {
                *crc = uint16_t(
                    CMenuItem::Store().Get(dbo::dmsMessageCRC, number + kPermanentRowOffset));
                return true;
            }
            DebugPrint("CLCD_Manager: ERROR --  trying to activate an invalid permanent message");
            return false;
        case memory_type::kChangeable:
            if (number == 0 || number > dbo::dmsMessageCRC.rows) {
                return false;
            }
            *crc = uint16_t(CMenuItem::Store().Get(dbo::dmsMessageCRC, number - 1));
            return true;
        case memory_type::kVolatile:
            if (number == 0 || number > dbo::dmsMessageCRCVolatile.rows) {
                return false;
            }
            *crc = uint16_t(CMenuItem::Store().Get(dbo::dmsMessageCRCVolatile, number - 1));
            return true;
        // Schedule and blank activations have no stored message; they succeed with CRC 0.
        case memory_type::kSchedule:
        case memory_type::kBlank:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Activates the pending message at priority 255 with a zeroed source address, through the panel's
// request slot. The request is written even when the CRC lookup fails; then CRC 0 is sent and the
// result is 0.
int CLCD_Manager::ActivatePendingMessage(uint16_t duration) {
    CMsgActivationCode code;
    code.duration = duration;
    code.priority = 255;
    code.memoryType = uint8_t(pending.memoryType);
    code.messageNumber = uint16_t(pending.messageNumber);
    std::memset(code.sourceAddress, 0, sizeof code.sourceAddress);
    uint16_t crc = 0;
    const bool known = ActivationCrc(pending.memoryType, pending.messageNumber, &crc);
    code.crc = crc;
    code.Pack();
    WriteActivationRequest(CMenuItem::Store(), kPanelRequestSlot, kLocalSourceMode, kPanelOrigin,
                           code);
    return known ? 1 : 0;
}

// Reads the packed ID of the running message from dmsMsgTableSource and returns 1 only when both
// memory type and number match.
int CLCD_Manager::IsMessageRunning(uint32_t memoryType, uint32_t number) const {
    uint8_t raw[CMsgIDCode::kSize] = {};
    CMenuItem::Store().ReadText(dbo::dmsMsgTableSource, raw, sizeof raw);
    CMsgIDCode id;
    id.Unpack(raw);
    return id.memoryType == memoryType && id.messageNumber == number ? 1 : 0;
}

// Message n (1..500) lives at row n-1. A used slot is first freed, then put into modifying, then
// its text, owner, priority and beacon (as 0 or 1) are written. It is then validated. A failure
// after the slot is freed returns 0, and a failed modify or validate frees the slot again. On
// success the message becomes the pending changeable message.
int CLCD_Manager::SaveEditedMessage() {
    const uint32_t n = editRecord.messageNumber;
    if (n == 0 || n > kManagerChangeableMessages) {
        return 0;
    }
    const uint32_t index = n - 1;
    if (CMenuItem::Store().Get(dbo::dmsMessageStatus, index) != message_status::kNotUsed &&
        RequestMessageStatus(index, message_status::kNotUsedReq, message_status::kNotUsed) == 0) {
        return 0;
    }
    if (RequestMessageStatus(index, message_status::kModifyReq, message_status::kModifying) == 0) {
        RequestMessageStatus(index, message_status::kNotUsedReq, message_status::kNotUsed);
        return 0;
    }
    // Text longer than the record's capacity is cut to the capacity.
    const uint32_t length = editRecord.textLength < MessageEditRecord::kTextCapacity
                                ? editRecord.textLength
                                : uint32_t(MessageEditRecord::kTextCapacity);
    CMenuItem::Store().SetText(dbo::dmsMessageMultiString, editRecord.text, length, kDbNotify,
                               index);
    CMenuItem::Store().SetText(
        dbo::dmsMessageOwner, editRecord.owner,
        uint32_t(strnlen(editRecord.owner, MessageEditRecord::kOwnerCapacity)), kDbNotify, index);
    CMenuItem::Store().Set(dbo::dmsMessageRunTimePriority, editRecord.runTimePriority, kDbNotify,
                           index);
    CMenuItem::Store().Set(dbo::dmsMessageBeacon, editRecord.beacon != 0 ? 1 : 0, kDbNotify, index);
    if (RequestMessageStatus(index, message_status::kValidateReq, message_status::kValid) == 0) {
        RequestMessageStatus(index, message_status::kNotUsedReq, message_status::kNotUsed);
        return 0;
    }
    SetPendingMessage(memory_type::kChangeable, n);
    return 1;
}

// Takes the lowest not-used slot among the first 500, so slot index 4 gives message 5, and opens
// the editor. With no free slot it shows kNoFreeSlotId and returns 0.
int CLCD_Manager::EditNewMessage() {
    editRecord.messageNumber = 0;
    for (uint32_t index = 0; index < kManagerChangeableMessages; ++index) {
        if (CMenuItem::Store().Get(dbo::dmsMessageStatus, index) == message_status::kNotUsed) {
            editRecord.messageNumber = uint16_t(index + 1);
            GotoMenu(kEditorId, current_);
            return 1;
        }
    }
    GotoMenu(kNoFreeSlotId, current_);
    return 0;
}

// key is 0..7 from Ctrl+F1..F8. It runs the same free, modify, write and validate steps on slot
// kArrowMessageNumber, with text built for the key and the sign type at priority 255. It then
// waits kArrowSettleTicks before making it pending and opening the run options screen.
bool CLCD_Manager::RunArrowMessage(int key) {
    const uint32_t index = kArrowMessageNumber - 1u;
    if (CMenuItem::Store().Get(dbo::dmsMessageStatus, index) != message_status::kNotUsed &&
        RequestMessageStatus(index, message_status::kNotUsedReq, message_status::kNotUsed) == 0) {
        DebugPrint("Failed to free changeable 500\n");
        return false;
    }
    if (RequestMessageStatus(index, message_status::kModifyReq, message_status::kModifying) == 0) {
        DebugPrint("Failed to modify changeable 500\n");
        return false;
    }
    char text[256];
    const size_t length =
        ArrowMessageText(key, CMenuItem::Store().Get(dbo::dmsSignType), text, sizeof text);
    CMenuItem::Store().SetText(dbo::dmsMessageMultiString, text, uint32_t(length), kDbNotify,
                               index);
    CMenuItem::Store().Set(dbo::dmsMessageRunTimePriority, 255, kDbNotify, index);
    if (RequestMessageStatus(index, message_status::kValidateReq, message_status::kValid) == 0) {
        DebugPrint("Failed to validate changeable 500\n");
        return false;
    }
    os_thread_sleep(kArrowSettleTicks);
    SetPendingMessage(memory_type::kChangeable, kArrowMessageNumber);
    GotoMenu(kRunOptionsId, current_);
    return true;
}
