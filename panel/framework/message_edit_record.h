#pragma once
// The message the panel edits and the message it activates: held by the panel manager for the
// system's life; the editor, the list and save screens fill them, the run screens activate the
// pending message.

#include <cstddef>
#include <cstdint>

// Memory types of the message table (NTCIP 1203).
namespace memory_type {
constexpr uint32_t kPermanent = 2;
constexpr uint32_t kChangeable = 3;
constexpr uint32_t kVolatile = 4;
constexpr uint32_t kSchedule = 6;
constexpr uint32_t kBlank = 7;
}  // namespace memory_type

// dmsMessageStatus values.
namespace message_status {
constexpr uint32_t kNotUsed = 1;
constexpr uint32_t kModifying = 2;
constexpr uint32_t kValidating = 3;
constexpr uint32_t kValid = 4;
constexpr uint32_t kError = 5;
constexpr uint32_t kModifyReq = 6;
constexpr uint32_t kValidateReq = 7;
constexpr uint32_t kNotUsedReq = 8;
}  // namespace message_status

struct MessageEditRecord {
    static constexpr size_t kTextCapacity = 1024;
    static constexpr size_t kOwnerCapacity = 41;

    char text[kTextCapacity] = {};
    uint32_t textLength = 0;
    // Changeable message being edited, 1..500; 0 none.
    uint16_t messageNumber = 0;
    // Kept for the message editor.
    uint8_t editorOption = 1;
    uint8_t runTimePriority = 255;
    // Non-zero stores beacon on.
    uint8_t beacon = 0;
    char owner[kOwnerCapacity] = {};
};

struct PendingMessage {
    uint32_t memoryType = 0;
    uint32_t messageNumber = 0;
    // The slot typed on the save-as screen when that slot was in use.
    uint16_t slotToOverwrite = 0;
};
