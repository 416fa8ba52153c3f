/*
 * Posts the sign's messages as activation requests through slot 6: the reset or power-recovery
 * message at start-up, and the message the time-base schedule calls for after that. When the
 * recovery message is the current buffer, the message that was on display is brought back with the
 * time it has left after the power-off time is taken away, or a blank is shown in its place. Work
 * only updates logging until Init has run the reset check. After that, each cycle applies a
 * central address the database flagged, reads local time, and from the second cycle on evaluates
 * the schedule. Letters clear event-log classes, enforce log limits or blank the sign under
 * schedule.
 */
#include "schedule/schedule_task.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "comm/ethernet/ethernet_transports.h"
#include "comm/ntcip_ip.h"
#include "display/display.h"
#include "display/message_store.h"
#include "ntcip/send_trap.h"
#include "render/activation_request.h"
#include "render/message.h"
#include "render/msg_activation_code.h"
#include "render/msg_id_code.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/os_wrappers.h"
#include "runtime/task_table.h"
#include "schedule/time_base_schedule.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kSlot = 6;
constexpr uint32_t kOrigin = 2;
// A duration of 65535 means the message has no end; it is also used as the remaining time of such
// a message.
constexpr uint16_t kForever = 65535;
constexpr uint8_t kTopPriority = 255;
constexpr ULONG kResetCheckDelay = 40;
constexpr uint32_t kColdStart = 0;
constexpr uint32_t kWarmStart = 1;
constexpr uint32_t kColdStartSpecific = 19;
constexpr uint32_t kWarmStartSpecific = 20;
constexpr uint32_t kValid = 4;
constexpr uint32_t kSourceOther = 1;  // dmsMsgSourceMode
// Used to step the local time back one day so the previous day's schedule entry can be found.
constexpr uint32_t kSecondsPerDay = 86400;

// Its defaults (empty text, CRC 0, status valid) are what FetchMessage returns for a blank and
// what BlankUnderSchedule stores.
struct StoredMessage {
    char text[CMessage::kTextSize] = {};
    uint32_t textLength = 0;
    char owner[256] = {};
    uint32_t ownerLength = 0;
    uint32_t crc = 0;
    uint32_t beacon = 0;
    uint32_t pixelService = 0;
    uint32_t status = kValid;
};

// A request through slot 6: source mode and origin first, then the code, all notified.
void Request(uint8_t memoryType, uint16_t number, uint16_t crc, uint16_t duration,
             uint32_t sourceMode) {
    CMsgActivationCode code;
    code.duration = duration;
    code.priority = kTopPriority;
    code.memoryType = memoryType;
    code.messageNumber = number;
    code.crc = crc;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(code.sourceAddress, loopback, sizeof loopback);
    code.Pack();
    // The source mode and origin are written together with the packed code.
    WriteActivationRequest(g_DataBase, kSlot, sourceMode, kOrigin, code);
}

// A message ID code object (5 octets); false when it is missing or of another length.
bool ReadIdCode(const DbObject& object, uint32_t row, CMsgIDCode* out) {
    // The buffer is one byte larger than a code, so a longer object returns more than kSize and
    // fails the check.
    uint8_t raw[CMsgIDCode::kSize + 1] = {};
    if (g_DataBase.ReadText(object, raw, sizeof raw, row) != CMsgIDCode::kSize) {
        return false;
    }
    out->Unpack(raw);
    return true;
}

// The overheat blank on display at the stop: a blank of source "other", which is never stored.
// It covered the stored message, whose code carries the time it had left then (the sign's own
// blanks store theirs, for ever).
bool StoredMessageCovered() {
    CMsgIDCode shown;
    return ReadIdCode(dbo::dmsMsgTableSource, 0, &shown) &&
           shown.memoryType == message_store::kBlank &&
           g_DataBase.Get(dbo::dmsMsgSourceMode) == kSourceOther;
}

// A message the overheat blank covered keeps its end: it comes back with the whole minutes left
// to it, as it would have when the blank lifted, and keeps that end in the slot. With none left
// it is not brought back: the end of its duration follows. A board that stored no end counts
// the time the message had left when covered, less the time off.
void RestoreCovered(const CMsgActivationCode& stored, uint32_t offMinutes, uint32_t sourceMode) {
    const uint32_t end = g_DataBase.Get(dbo::storedActivationEnd);
    const uint32_t now = g_DataBase.GetRegisterTime(dbo::globalTime);
    uint32_t left = 0;
    if (end != 0) {
        // Times are in seconds, so 150 s left gives 2 minutes; the cap of 65534 keeps the value
        // from turning into kForever, and an end that has passed gives 0.
        left = now < end ? std::min<uint32_t>((end - now) / 60, kForever - 1) : 0;
    } else if (stored.duration > offMinutes) {
        // For example, a duration of 30 with 12 minutes off gives 18; with 30 or more minutes off
        // the value stays 0.
        left = stored.duration - offMinutes;
    }
    if (left == 0) {
        CDisplay::ActivateEndDurationMessage();
        return;
    }
    if (end != 0) {
        // Keeping the stored end in the slot makes the message stop at its original time and not
        // at the rounded-down minutes.
        g_DataBase.Set(dbo::requestExpiry, end, 0, kSlot);
    }
    Request(stored.memoryType, stored.messageNumber, stored.crc, uint16_t(left), sourceMode);
}

// The message that was on display, with what is left of its duration.
void RestoreStored(const CMsgActivationCode& stored, uint32_t offTime, uint32_t sourceMode) {
    // offTime is in seconds and part minutes are dropped, so 119 s counts as 1 minute.
    const uint32_t offMinutes = offTime / 60;
    const bool covered = StoredMessageCovered();
    // Only a covered message that is not volatile and has an end takes the path that keeps that
    // end.
    if (stored.memoryType != message_store::kVolatile && covered && stored.duration != kForever) {
        RestoreCovered(stored, offMinutes, sourceMode);
        return;
    }
    // When the message was covered, its stored duration counts; otherwise the database's remaining
    // time is used.
    uint32_t remaining = covered ? stored.duration : g_DataBase.Get(dbo::dmsMessageTimeRemaining);
    // A volatile message, or one whose time ran out while the power was off (10 minutes left, 10
    // minutes off), is replaced by a blank with no end.
    if (stored.memoryType == message_store::kVolatile ||
        (remaining != kForever && remaining <= offMinutes)) {
        Request(message_store::kBlank, 1, 0, kForever, sourceMode);
        return;
    }
    if (remaining != kForever) {
        // For example, 45 minutes remaining with 20 minutes off gives 25.
        remaining -= offMinutes;
    }
    Request(stored.memoryType, stored.messageNumber, stored.crc, uint16_t(remaining), sourceMode);
}

// The attributes of a permanent, changeable or blank message; false for any other memory type
// or a number the store does not hold.
bool FetchMessage(uint8_t memoryType, uint16_t number, StoredMessage* out) {
    using namespace message_store;
    if (memoryType != kPermanent && memoryType != kChangeable && memoryType != kBlank) {
        return false;
    }
    Location where;
    if (Locate(memoryType, number, &where) != kFound) {
        return false;
    }
    *out = StoredMessage{};
    if (!where.stored) {
        return true;  // blank: empty, CRC 0, valid
    }
    out->textLength = g_DataBase.ReadText(where.text, out->text, sizeof out->text - 1);
    // The count is clamped in case ReadText reports more than it copied, keeping the lengths
    // within the buffers.
    out->textLength = std::min<uint32_t>(out->textLength, sizeof out->text - 1);
    out->ownerLength = g_DataBase.ReadText(where.owner, out->owner, sizeof out->owner - 1);
    out->ownerLength = std::min<uint32_t>(out->ownerLength, sizeof out->owner - 1);
    out->crc = g_DataBase.Get(where.crc);
    out->beacon = g_DataBase.Get(where.beacon);
    out->pixelService = g_DataBase.Get(where.pixelService);
    out->status = g_DataBase.Get(where.status);
    return true;
}

// The schedule message (memory type 6) := the given attributes; its run-time priority stays.
void StoreScheduleMessage(const StoredMessage& m) {
    message_store::Location where;
    message_store::Locate(message_store::kSchedule, 1, &where);
    // Each write notifies, so readers of the schedule message see every change.
    g_DataBase.SetText(where.text, m.text, m.textLength, kDbNotify);
    g_DataBase.SetText(where.owner, m.owner, m.ownerLength, kDbNotify);
    g_DataBase.Set(where.crc, m.crc, kDbNotify);
    g_DataBase.Set(where.beacon, m.beacon, kDbNotify);
    g_DataBase.Set(where.pixelService, m.pixelService, kDbNotify);
    g_DataBase.Set(where.status, m.status, kDbNotify);
}

}  // namespace

CScheduleTask::CScheduleTask(PostOffice& office, TX_EVENT_FLAGS_GROUP* databaseEvents,
                             Services services)
    : CStandardTask(office, kScheduleTaskDefinition),
      databaseEvents_(databaseEvents),
      services_(std::move(services)) {}

void CScheduleTask::Init() {
    // Traps are sent at start-up, and resetCheckDone_ is set only after the reset request has been
    // made, which lets Work run its full cycle.
    CheckResetType(true);
    resetCheckDone_ = 1;
}

void CScheduleTask::OnLetter(letter_s& letter) {
    const uint32_t id = letter.id;
    if (id >= kLetterEventLogClearClassFirst && id <= kLetterEventLogClearClassLast) {
        // The letter id is turned into a class index, so the first id in the range clears class 0.
        logging_.ClearClass(id - kLetterEventLogClearClassFirst);
    } else if (id == kLetterEventLogLimitsChanged) {
        logging_.EnforceClassLimits();
    } else if (id == kLetterScheduleClear) {
        ResumeSchedule();
    }
}

void CScheduleTask::Work() {
    logging_.Update();
    if (resetCheckDone_ == 0) {
        return;
    }
    ULONG actual = 0;
    // The flag is cleared as it is read, so each flagged change is applied once; TX_NO_WAIT keeps
    // Work from blocking.
    if (databaseEvents_ != nullptr &&
        os_event_flags_get(databaseEvents_, kEventRemoteAddress, OS_EVENT_AND_CLEAR, &actual,
                           TX_NO_WAIT) == OS_SUCCESS) {
        ApplyRemoteAddress();
    }
    ReadClock();
    // The first cycle after the reset check only reads the clock; the schedule is evaluated from
    // the next cycle on.
    if (firstCycle_ != 0) {
        firstCycle_ = 0;
    } else {
        EvaluateSchedule();
    }
}

void CScheduleTask::ApplyRemoteAddress() {
    const uint32_t address = g_DataBase.Get(dbo::brenRemoteIPAddress);
    const auto port = uint16_t(g_DataBase.Get(dbo::brenRemoteIPPort));
    g_NtcipIp.SetCentralAddress(address);
    g_NtcipIp.centralTrapPort = port;
    // TCP and UDP both get the same address and port; a transport that is not present is skipped.
    if (TcpClient* tcp = EthernetTcpClient()) {
        tcp_client_configure(tcp, kTrapTcpPort, address, port);
    }
    if (UdpClient* udp = EthernetUdpClient()) {
        udp_client_configure(udp, kTrapTcpPort, address, port);
    }
}

CClock* CScheduleTask::Clock() {
    // The clock is looked up only while none is cached, so a failed lookup is tried again on the
    // next call.
    if (clock_ == nullptr && services_.findClock) {
        clock_ = services_.findClock();
    }
    return clock_;
}

void CScheduleTask::ReadClock() {
    if (CClock* clock = Clock()) {
        clock->GetLocalDateTime(&localTime_);
    }
}

void CScheduleTask::BlankUnderSchedule() {
    // The schedule message is emptied, with CRC 0, before the blank request is made.
    StoreScheduleMessage(StoredMessage{});
    Request(message_store::kBlank, 255, 0, kForever, kSourceSchedule);
}

void CScheduleTask::ResumeSchedule() {
    BlankUnderSchedule();
}

void CScheduleTask::EvaluateSchedule() {
    namespace tbs = time_base_schedule;
    // The schedule drives the sign only while the message source mode is schedule.
    if (g_DataBase.Get(dbo::dmsMsgSourceMode) != kSourceSchedule) {
        return;
    }
    const int today = tbs::ChooseEntry(localTime_);
    int yesterday = -1;
    std::tm before{};
    uint32_t now = 0;
    // The check that now is at least one day in seconds keeps the subtraction from wrapping below
    // zero.
    if (DateTimeToSeconds(&localTime_, &now) && now >= kSecondsPerDay) {
        SecondsToDateTime(now - kSecondsPerDay, &before);
        yesterday = tbs::ChooseEntry(before);
    }
    if (today < 0 && yesterday < 0) {
        // Blanking happens only when an entry has just stopped applying, not on every cycle
        // without one.
        if (entrySeen_ != 0) {
            BlankUnderSchedule();
            entrySeen_ = 0;
        }
        return;
    }
    entrySeen_ = 1;

    uint32_t plan = tbs::DayPlanOf(today);
    uint32_t event = tbs::EventInEffect(plan, localTime_.tm_hour, localTime_.tm_min);
    // When today's plan has no event yet, yesterday's plan at 23:59 carries its last event past
    // midnight.
    if (event == 0 && yesterday >= 0) {
        plan = tbs::DayPlanOf(yesterday);
        event = tbs::EventInEffect(plan, 23, 59);
    }
    if (event == 0) {
        if (eventSeen_ != 0) {
            BlankUnderSchedule();
            eventSeen_ = 0;
        }
        return;
    }
    eventSeen_ = 1;

    const uint32_t action = tbs::ActionNumber(plan, event);
    CMsgIDCode id;
    // Action numbers start at 1, so action n is read from row n - 1.
    if (action == 0 || !ReadIdCode(dbo::dmsActionMsgCode, action - 1, &id)) {
        return;
    }
    StoredMessage message;
    if (!FetchMessage(id.memoryType, id.messageNumber, &message)) {
        return;
    }
    // A CRC of 0 in the code means the stored message's own CRC is used.
    const uint16_t crc = id.crc != 0 ? id.crc : uint16_t(message.crc);
    // An equal CRC ends the pass, so the same message is not requested again on every cycle.
    if (crc == g_DataBase.Get(dbo::scheduleMessageCRC)) {
        return;  // already requested
    }
    if (message.status != kValid) {
        return;
    }
    message.crc = crc;
    StoreScheduleMessage(message);
    Request(id.memoryType, id.messageNumber, crc, kForever, kSourceSchedule);
    // The day-plan status is set to the event number only after the request has been made.
    g_DataBase.Set(dbo::dayPlanStatus, event, kDbNotify);
}

void CScheduleTask::CheckResetType(bool sendTraps) {
    // The test mode is read before the delay and written back at the end unless its value is 1.
    const uint32_t testMode = g_DataBase.Get(dbo::displayTestMode);
    os_thread_sleep(kResetCheckDelay);

    uint32_t offTime = 0;
    if (CClock* clock = Clock()) {
        // A failed read counts as 0 seconds off, which falls under any short-loss limit that is
        // not 0.
        if (!clock->GetPowerOffTime(&offTime)) {
            offTime = 0;
        }
    } else {
        DebugPrint("CScheduleTask::CheckResetType: error finding clock\n");
    }

    // Without a power-up service the start is treated as kind 1, a warm start.
    const uint8_t kind = services_.powerUpKind ? services_.powerUpKind() : 1;
    const DbObject* messageObject = &dbo::dmsResetMessage;
    uint32_t sourceMode = kSourceReset;
    if (kind == 0) {
        if (sendTraps) {
            ntcip_send_trap(kColdStart, 0, 0, nullptr);
            ntcip_send_location_trap(kColdStartSpecific);
        }
        const uint32_t shortLoss = g_DataBase.Get(dbo::dmsShortPowerLossTime);
        // A short-loss time of 0 turns off the short-recovery path, so every cold start counts as
        // a long loss.
        if (shortLoss != 0 && offTime < shortLoss) {
            messageObject = &dbo::dmsShortPowerRecoveryMessage;
        } else {
            g_DataBase.Set(dbo::activationOrigin, kPowerLossOrigin, kDbNotify);
            messageObject = &dbo::dmsLongPowerRecoveryMessage;
        }
        sourceMode = kSourcePowerRecovery;
    } else if (kind == 1 && sendTraps) {
        ntcip_send_trap(kWarmStart, 0, 0, nullptr);
        ntcip_send_location_trap(kWarmStartSpecific);
    }

    CMsgIDCode id;
    if (!ReadIdCode(*messageObject, 0, &id)) {
        DebugPrint("CScheduleTask::CheckResetType: error null pointer\n");
    } else if (id.memoryType == message_store::kCurrentBuffer) {
        uint8_t raw[CMsgActivationCode::kSize + 1] = {};
        if (g_DataBase.ReadText(dbo::storedActivateMessage, raw, sizeof raw) ==
            CMsgActivationCode::kSize) {
            CMsgActivationCode stored;
            stored.Unpack(raw);
            RestoreStored(stored, offTime, sourceMode);
        }
    } else {
        Request(id.memoryType, id.messageNumber, id.crc, kForever, sourceMode);
    }

    if (testMode != 1) {
        g_DataBase.Set(dbo::displayTestMode, testMode, kDbNotify);
    }
}
