// CDisplay: message activation through the seven request slots.

#include <algorithm>
#include <cstring>

#include "display/display.h"
#include "display/message_store.h"
#include "render/msg_id_code.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/os_wrappers.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Size of one packed activation code. The reads below compare the returned length against it to
// tell a well-formed code from a malformed one.
constexpr uint32_t kCodeSize = CMsgActivationCode::kSize;

// Every activation object is written with kDbNotify, so its change is signalled. Row defaults to 0
// for the scalar objects; the slot tables pass the slot as row.
void SetActivationNotified(const DbObject& object, uint32_t value, uint32_t row = 0) {
    g_DataBase.Set(object, value, kDbNotify, row);
}

// Returns the length that ReadText reports. Callers treat anything other than kCodeSize as "no
// valid code here".
uint32_t ReadOctets(const DbObject& object, uint32_t row, uint8_t* out, uint32_t capacity) {
    return g_DataBase.ReadText(object, out, capacity, row);
}

// The expiry arithmetic treats this as seconds. A request's expiry is this time plus duration *
// 60.
uint32_t GlobalTime() {
    return g_DataBase.GetRegisterTime(dbo::globalTime);
}

// Bit 0x20 changes two rules: a blank's run-time priority becomes 100 instead of its message
// number, and the CRC check of validation is skipped.
bool FeatureBit(uint32_t bit) {
    return (g_DataBase.Get(dbo::brenSpecialFeatureSet) & bit) != 0;
}

// A stored string copied into out (cut to capacity - 1, terminated); its length.
uint32_t CopyText(const DbObject& object, char* out, uint32_t capacity) {
    // At most capacity - 1 characters are read so the terminator always fits. For example, with
    // capacity 256 at most 255 characters are kept and out[255] receives '\0'.
    const uint32_t length = g_DataBase.ReadText(object, out, capacity - 1);
    const uint32_t kept = length < capacity - 1 ? length : capacity - 1;
    out[kept] = '\0';
    return kept;
}

// An activation code that names something: all zeros is no request.
bool IsRequestCode(const uint8_t* octets) {
    // An all-zero code marks an empty slot. FindPendingRequest skips such slots, and writing zeros
    // into the shared slot withdraws its request.
    return std::any_of(octets, octets + kCodeSize, [](uint8_t b) { return b != 0; });
}

// A slot's request as it was, put back when a central request written over it is refused.
struct SlotSnapshot {
    uint8_t code[kCodeSize + 1] = {};
    uint32_t length = 0;
    uint32_t sourceMode = 0;
    uint32_t origin = 0;
    uint32_t expiry = 0;
};

// Captures slot 6 before a central request overwrites it. The length is clamped to the buffer so
// PutBack never writes more than was read.
SlotSnapshot TakeSnapshot(uint32_t slot) {
    SlotSnapshot s;
    const uint32_t length = ReadOctets(dbo::requestCode, slot, s.code, sizeof s.code);
    s.length = length < sizeof s.code ? length : uint32_t(sizeof s.code);
    s.sourceMode = g_DataBase.Get(dbo::requestSourceMode, slot);
    s.origin = g_DataBase.Get(dbo::requestOrigin, slot);
    s.expiry = g_DataBase.Get(dbo::requestExpiry, slot);
    return s;
}

// Source mode and origin are restored with notification, the expiry without it (flags 0). The code
// is put back with the length it had.
void PutBack(uint32_t slot, const SlotSnapshot& s) {
    SetActivationNotified(dbo::requestSourceMode, s.sourceMode, slot);
    SetActivationNotified(dbo::requestOrigin, s.origin, slot);
    g_DataBase.Set(dbo::requestExpiry, s.expiry, 0, slot);
    g_DataBase.SetText(dbo::requestCode, s.code, s.length, 0, slot);
}

}  // namespace

// Activations are serialized on activateMutex_. If the mutex was never created or cannot be taken,
// the request is dropped and no error object is written.
void CDisplay::OnActivateRequest() {
    if (!mutexCreated_ || os_mutex_get(&activateMutex_, TX_WAIT_FOREVER) != OS_SUCCESS) {
        return;
    }
    if (g_DataBase.Get(dbo::displayTestMode) != 1) {
        SetActivationNotified(dbo::displayTestMode, 1);
    }
    uint8_t octets[kCodeSize + 1] = {};
    const uint32_t length = ReadOctets(dbo::dmsActivateMessage, 0, octets, sizeof octets);
    // A wrong length goes to ActivateMessage only so that LookUpActivatedMessage's kErrorOther is
    // reported. Slot 6 is not touched.
    if (length != kCodeSize) {
        // Never served: a malformed code must not fall through to blanking the sign.
        ActivateMessage(octets, length, 0, true, 8, 2);
        os_mutex_put(&activateMutex_);
        return;
    }
    if (!CheckWaitingRequest(octets)) {
        os_mutex_put(&activateMutex_);
        return;
    }
    // The snapshot must be taken before slot 6 is overwritten, so that a refusal can restore the
    // request the sign was serving.
    const SlotSnapshot before = TakeSnapshot(kEndDurationSlot);
    SetActivationNotified(dbo::requestSourceMode, 8, kEndDurationSlot);
    SetActivationNotified(dbo::requestOrigin, 2, kEndDurationSlot);
    g_DataBase.SetText(dbo::requestCode, octets, kCodeSize, 0, kEndDurationSlot);
    ProcessActivationRequests();
    // Refused: the slot keeps the message the sign shows, so that a cover going later (the
    // overheat blank) brings that message back and not the refused one.
    if (g_DataBase.Get(dbo::dmsActivateMsgError) != kErrorNone) {
        PutBack(kEndDurationSlot, before);
    }
    os_mutex_put(&activateMutex_);
}

// A request behind one that covers the shared slot (the overheat blank's) waits until the cover
// goes. Whatever needs no sign is checked now, against the message on the sign as outside the
// cover: one the sign could not serve is refused at the set, with its error, and leaves the slot
// as it was. One that waits is what a restart brings back, as it is what the sign shows next.
bool CDisplay::CheckWaitingRequest(const uint8_t* octets) {
    // Returns true (go on and write slot 6) in three cases: for an all-zero code; when no slot
    // holds a request; when the first pending slot is slot 6 itself. Only a request in slots 0 to
    // 5 makes the new one wait.
    uint32_t pending = 0;
    if (!IsRequestCode(octets) || !FindPendingRequest(&pending) || pending >= kEndDurationSlot) {
        return true;
    }
    CMessageActivation record;
    uint32_t result = LookUpActivatedMessage(octets, kCodeSize, record);
    if (result == kErrorNone) {
        result = ValidateActivatedMessage(record);
    }
    if (result != kErrorNone) {
        ReportActivation(result, record);
        return false;
    }
    // A current-buffer message is not kept for a restart. Any other is stored with end 0, because
    // its expiry is set only when it is served.
    if (record.code.memoryType != message_store::kCurrentBuffer) {
        // Its time starts when it is served: no end yet.
        StoreActivation(octets, 0);
    }
    return true;
}

// Slots are scanned from 0 upward, so the lowest-numbered slot with a full-length, non-zero code
// wins. Slot 6 is served only while slots 0 to 5 are empty.
bool CDisplay::FindPendingRequest(uint32_t* slot) {
    for (uint32_t s = 0; s < kSlots; ++s) {
        uint8_t octets[kCodeSize + 1] = {};
        if (ReadOctets(dbo::requestCode, s, octets, sizeof octets) == kCodeSize &&
            IsRequestCode(octets)) {
            *slot = s;
            return true;
        }
    }
    return false;
}

// Restarts the slot's expiry from now. For example, duration 5 gives now + 300. A code of 65535
// still gets an expiry, but RefreshRequestDuration never counts it down.
void CDisplay::SetRequestExpiry(uint32_t slot) {
    uint8_t octets[kCodeSize] = {};
    ReadOctets(dbo::requestCode, slot, octets, sizeof octets);
    CMsgActivationCode code;
    code.Unpack(octets);
    g_DataBase.Set(dbo::requestExpiry, GlobalTime() + code.duration * 60u, 0, slot);
}

// Rewrites the slot's code with the whole minutes left, rounded down. For example, an expiry 150 s
// ahead gives duration 2. The value is clamped to 65534 so it never turns into 65535, the no-end
// value. Returns false once no whole minute is left.
bool CDisplay::RefreshRequestDuration(uint32_t slot) {
    uint8_t octets[kCodeSize] = {};
    ReadOctets(dbo::requestCode, slot, octets, sizeof octets);
    CMsgActivationCode code;
    code.Unpack(octets);
    if (code.duration == 65535) {
        return true;
    }
    const uint32_t now = GlobalTime();
    const uint32_t expiry = g_DataBase.Get(dbo::requestExpiry, slot);
    const uint32_t minutes = now < expiry ? (expiry - now) / 60 : 0;
    code.duration = uint16_t(minutes > 65534 ? 65534 : minutes);
    code.Pack();
    g_DataBase.SetText(dbo::requestCode, code.raw, kCodeSize, 0, slot);
    return code.duration != 0;
}

// Equal slots always count as needing activation, so the slot on the sign is served again on each
// pass. A later slot is re-served only if its code now names a different message than the one
// recorded when it was last served, as IsSameMessage decides.
bool CDisplay::NeedsActivation(uint32_t served, uint32_t pending) {
    if (pending <= served) {
        return true;
    }
    uint8_t servedOctets[kCodeSize] = {};
    uint8_t pendingOctets[kCodeSize] = {};
    const uint32_t servedLength =
        ReadOctets(dbo::requestServedCode, pending, servedOctets, sizeof servedOctets);
    ReadOctets(dbo::requestCode, pending, pendingOctets, sizeof pendingOctets);
    if (servedLength != kCodeSize) {
        return true;
    }
    CMsgActivationCode a;
    CMsgActivationCode b;
    a.Unpack(servedOctets);
    b.Unpack(pendingOctets);
    return !a.IsSameMessage(b);
}

// With no request in any slot, a blank is activated: memory type blank, number 1, priority 255, no
// end, source mode 2, origin 2.
void CDisplay::ProcessActivationRequests() {
    uint32_t slot = 0;
    if (!FindPendingRequest(&slot)) {
        CMsgActivationCode blank;
        blank.duration = 65535;
        blank.priority = 255;
        blank.memoryType = message_store::kBlank;
        blank.messageNumber = 1;
        blank.crc = 0;
        std::memset(blank.sourceAddress, 0, sizeof blank.sourceAddress);
        blank.Pack();
        ActivateMessage(blank.raw, kCodeSize, 0, true, 2, 2);
        return;
    }
    // A new message, or the first pass after start, gets a fresh expiry unless a power-up restore
    // carries one. The same message still running only has its minutes counted down. When they
    // reach 0, the end-duration message is requested instead of serving the slot.
    if (NeedsActivation(servedSlot_, slot) || firstPass_ != 0) {
        if (!KeepsRestoredEnd(slot)) {
            SetRequestExpiry(slot);
        }
    } else if (!RefreshRequestDuration(slot)) {
        ActivateEndDurationMessage();
        return;
    }
    ServeSlot(slot);
}

// Requester is slot + 1, leaving 0 for requests that come from no slot.
void CDisplay::ServeSlot(uint32_t slot) {
    uint8_t octets[kCodeSize + 1] = {};
    const uint32_t length = ReadOctets(dbo::requestCode, slot, octets, sizeof octets);
    // Both sharedShown and timeLeft are read before ActivateMessage, because a successful load
    // overwrites dmsMessageTimeRemaining and the served slot.
    const bool sharedShown = firstPass_ == 0 && servedSlot_ == kEndDurationSlot;
    const uint32_t timeLeft = g_DataBase.Get(dbo::dmsMessageTimeRemaining);
    const uint32_t result = ActivateMessage(octets, length, slot + 1, true,
                                            g_DataBase.Get(dbo::requestSourceMode, slot),
                                            g_DataBase.Get(dbo::requestOrigin, slot));
    // On refusal firstPass_ and servedSlot_ stay as they were, so the next pass still compares
    // against the message that is actually shown.
    if (result != kErrorNone) {
        return;
    }
    firstPass_ = 0;
    servedSlot_ = uint8_t(slot);
    // NeedsActivation compares this served code against the slot's current code on later passes.
    g_DataBase.SetText(dbo::requestServedCode, octets, kCodeSize, kDbNotify, slot);
    CMsgActivationCode code;
    code.Unpack(octets);
    if (slot < kEndDurationSlot) {
        // A cover (the overheat blank) is never what a restart brings back: the stored code
        // stays that of the message it covers, with the time that message had left, and its
        // end stays the one stored when that message was served.
        if (sharedShown) {
            KeepCoveredTime(timeLeft);
        }
    } else if (code.memoryType != message_store::kCurrentBuffer) {
        StoreActivation(octets,
                        code.duration == 65535 ? 0 : g_DataBase.Get(dbo::requestExpiry, slot));
    }
    // A message from the schedule memory type posts kLetterScheduleClear after it is loaded.
    if (code.memoryType == message_store::kSchedule) {
        Post(kLetterScheduleClear);
    }
}

// The power-up restore brings back a message with the end it had before the start, in the slot's
// expiry: the first pass keeps it, so that the message still ends when it would have.
bool CDisplay::KeepsRestoredEnd(uint32_t slot) const {
    // True only on the first pass, for source mode 10 or 11, and only when the restore left a
    // non-zero expiry in the slot.
    const uint32_t mode = g_DataBase.Get(dbo::requestSourceMode, slot);
    return firstPass_ != 0 && (mode == kSourcePowerRecovery || mode == kSourceReset) &&
           g_DataBase.Get(dbo::requestExpiry, slot) != 0;
}

// The code a restart brings back and the global time its message runs out (0: not known).
void CDisplay::StoreActivation(const uint8_t* octets, uint32_t end) {
    g_DataBase.SetText(dbo::storedActivateMessage, octets, kCodeSize, kDbNotify);
    SetActivationNotified(dbo::storedActivationEnd, end);
}

// Takes the minutes the covered message had left, read before the cover's load replaced them.
// Nothing changes if no well-formed stored code exists.
void CDisplay::KeepCoveredTime(uint32_t minutes) {
    uint8_t octets[kCodeSize + 1] = {};
    if (ReadOctets(dbo::storedActivateMessage, 0, octets, sizeof octets) != kCodeSize) {
        return;
    }
    CMsgActivationCode code;
    code.Unpack(octets);
    code.duration = uint16_t(minutes);
    code.Pack();
    g_DataBase.SetText(dbo::storedActivateMessage, code.raw, kCodeSize, kDbNotify);
}

// Look-up, validation and load run in that order, and each runs only if the previous step returned
// kErrorNone. Source mode and origin are written only on success. With report set, the error
// objects are written whether the activation succeeded or not.
uint32_t CDisplay::ActivateMessage(const uint8_t* code, uint32_t length, uint32_t requester,
                                   bool report, uint32_t sourceMode, uint32_t origin) {
    CMessageActivation record;
    uint32_t result = LookUpActivatedMessage(code, length, record);
    if (result == kErrorNone) {
        result = ValidateActivatedMessage(record);
    }
    if (result == kErrorNone) {
        LoadActivatedMessage(record, requester);
        SetActivationNotified(dbo::dmsMsgSourceMode, sourceMode);
        SetActivationNotified(dbo::activationOrigin, origin);
    }
    if (report) {
        ReportActivation(result, record);
    }
    return result;
}

// The record starts with syntax error 2 and position 0, so every failure other than a syntax error
// reports those values.
void CDisplay::ReportActivation(uint32_t result, const CMessageActivation& record) {
    SetActivationError(result);
    SetActivationNotified(dbo::dmsMultiSyntaxError, record.multiSyntaxError);
    SetActivationNotified(dbo::dmsMultiSyntaxErrorPosition, record.multiErrorPosition);
}

uint32_t CDisplay::LookUpActivatedMessage(const uint8_t* code, uint32_t length,
                                          CMessageActivation& record) {
    // A null or short code is refused before Unpack, which reads kCodeSize octets.
    if (code == nullptr || length != kCodeSize) {
        return kErrorOther;
    }
    record.code.Unpack(code);
    message_store::Location where;
    const uint32_t found =
        message_store::Locate(record.code.memoryType, record.code.messageNumber, &where);
    // Locate's own result is returned unchanged as the activation error.
    if (found != message_store::kFound) {
        return found;
    }
    record.hasText = true;
    // A blank has no stored columns. It gets status 4 so it passes the status check.
    if (!where.stored) {  // blank
        record.status = 4;
        record.runTimePriority = FeatureBit(0x20) ? 100 : record.code.messageNumber;
        return kErrorNone;
    }
    record.textLength = CopyText(where.text, record.text, sizeof record.text);
    record.ownerLength = CopyText(where.owner, record.owner, sizeof record.owner);
    record.storedCrc = uint16_t(g_DataBase.Get(where.crc));
    record.beacon = g_DataBase.Get(where.beacon);
    record.pixelService = g_DataBase.Get(where.pixelService);
    record.runTimePriority = g_DataBase.Get(where.priority);
    record.status = g_DataBase.Get(where.status);
    return kErrorNone;
}

// Checks run in a fixed order and the first failure decides the error: text found, status 4 (a
// schedule is exempt), CRC, priority, speed, then the trial render.
uint32_t CDisplay::ValidateActivatedMessage(CMessageActivation& record) {
    const uint8_t type = record.code.memoryType;
    if (!record.hasText) {
        return kErrorOther;
    }
    if (type != message_store::kSchedule && record.status != 4) {
        return kErrorStatus;
    }
    if (!FeatureBit(0x20)) {
        const bool unstored = type == message_store::kSchedule || type == message_store::kBlank;
        // A schedule or blank code must carry CRC 0. Any other code must match the CRC stored with
        // its message.
        if (record.code.crc != (unstored ? 0 : record.storedCrc)) {
            return kErrorCrc;
        }
    }
    // The new priority must be at least the current buffer's run-time priority. For example, with
    // the current buffer at 50, priority 40 is refused and 50 passes.
    if (record.code.priority < g_DataBase.Get(dbo::currentBufferRunTimePriority)) {
        return kErrorPriority;
    }
    if (!CheckSpeedLimit(record)) {
        DebugPrint("speed failed to validate\n");
        return kErrorOther;
    }
    return TrialRender(record);
}

// The trial runs on the display's own renderer, parser and message, never on the sign's.
uint32_t CDisplay::TrialRender(CMessageActivation& record) {
    // The trial surface must be kept for the length of Validate. Its keep flag is set before the
    // check and cleared after it.
    if (!trialRender_.Surface().IsAllocated()) {
        return kErrorNone;  // no sign configured: nothing to check against
    }
    CSurface& surface = trialRender_.Surface();
    surface.SetKeep(1);
    trialMessage_.Reset(1);
    trialMessage_.target_surface = &surface;
    trialMessage_.trial_render = 1;
    trialMessage_.error_position = 0;
    trialMessage_.SetWholeSignRectangles(surface.Width(), surface.Height());
    const MultiParseResult result =
        trialRender_.Validate(trialParser_, &trialMessage_, record.text, record.textLength);
    surface.SetKeep(0);
    // Both kMultiOk and kMultiEndOfText count as a valid text. Any other result is recorded with
    // the position the trial message reports.
    if (result != kMultiOk && result != kMultiEndOfText) {
        record.multiSyntaxError = uint32_t(result);
        record.multiErrorPosition = trialMessage_.error_position;
        return kErrorSyntax;
    }
    return kErrorNone;
}

// The number at the first character outside any tag, read with a bounded parse.
bool CDisplay::CheckSpeedLimit(const CMessageActivation& record) {
    // The check applies only when a limit is set and the memory type lies from kPermanent to
    // kVolatile. All others pass.
    const uint32_t limit = g_DataBase.Get(dbo::dmsCurrentSpeedLimit);
    const uint8_t type = record.code.memoryType;
    if (limit == 0 || type < message_store::kPermanent || type > message_store::kVolatile) {
        return true;
    }
    int depth = 0;
    // Bracket depth tracks tags. The first character at depth 0 decides the result, and the scan
    // ends there. For example, "[jl3]55" against limit 60 yields 55 and passes, while "[jl3]ABC"
    // yields 0. Empty or all-tag text returns false and is reported as kErrorOther.
    for (uint32_t i = 0; i < record.textLength; ++i) {
        const char c = record.text[i];
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (depth == 0) {
            // atoi semantics: leading blanks, a sign, then digits; cut to the text's end.
            uint32_t j = i;
            while (j < record.textLength && (record.text[j] == ' ' || record.text[j] == '\t')) {
                ++j;
            }
            bool negative = false;
            if (j < record.textLength && (record.text[j] == '-' || record.text[j] == '+')) {
                negative = record.text[j++] == '-';
            }
            int64_t value = 0;
            for (; j < record.textLength && record.text[j] >= '0' && record.text[j] <= '9'; ++j) {
                // Growth stops once the value reaches 100000000, so at most nine digits count.
                // "9999999999" stays at 999999999, which fits the int conversion.
                value = value < 100000000 ? value * 10 + (record.text[j] - '0') : value;
            }
            const int number = int(negative ? -value : value);
            DebugPrint("%d <= %d ?\n", number, int(limit));
            return number <= int(limit);
        }
    }
    return false;
}

void CDisplay::LoadActivatedMessage(const CMessageActivation& record, uint32_t /*requester*/) {
    // The text is copied without a terminator. currentTextLength_ carries its length.
    std::memcpy(currentText_, record.text, record.textLength);
    currentTextLength_ = record.textLength;
    hasCurrentText_ = true;
    ReleaseGraphicsInUse();
    SetActivationNotified(dbo::dmsMessageTimeRemaining, record.code.duration);
    // The page count comes from the sign's parser.
    pageCount_ = parser_.CountPages(record.text, record.textLength);
    if (g_DataBase.Get(dbo::displayTestMode) != 1) {
        SetActivationNotified(dbo::displayTestMode, 1);
    }
    // The frame engine reads frameState_: a blank goes to kBlankState, anything else starts at
    // kNewMessage.
    frameState_ = record.code.memoryType == message_store::kBlank ? kBlankState : kNewMessage;
    beaconFlag = record.beacon != 0 ? 1 : 0;
    g_DataBase.SetText(dbo::currentBufferMultiStringCopy, "", 0, kDbNotify);
    const DbMessageColumns& current = dbo::kCurrentBuffer;
    g_DataBase.SetText(current.text, record.text, record.textLength, kDbNotify);
    g_DataBase.SetText(current.owner, record.owner, record.ownerLength, kDbNotify);
    SetActivationNotified(current.crc, record.storedCrc);
    SetActivationNotified(current.beacon, record.beacon);
    SetActivationNotified(current.pixelService, record.pixelService);
    SetActivationNotified(current.priority, record.runTimePriority);
    SetActivationNotified(current.status, 4);
    g_Render.page_number = 0;
    // Bit 0x4 is toggled on each successful load, so a reader can see that a new activation
    // happened even if the message is the same.
    SetActivationNotified(dbo::controllerStatusFlags,
                          g_DataBase.Get(dbo::controllerStatusFlags) ^ 0x4u);
    StoreCurrentDefaults();
    CMsgIDCode source;
    source.Set(record.code.memoryType, record.code.messageNumber, record.storedCrc);
    g_DataBase.SetText(dbo::dmsMsgTableSource, source.raw, CMsgIDCode::kSize, kDbNotify);
    const uint8_t* a = record.code.sourceAddress;
    const uint32_t address =
        uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
    SetActivationNotified(dbo::dmsMsgRequesterID, address == 0x7F000001u ? 0 : address);
}

// Reloads the MULTI defaults at activation time and publishes them in the current-value objects.
void CDisplay::StoreCurrentDefaults() {
    defaults_.Load();
    const message_defaults& d = defaults_;
    SetActivationNotified(dbo::currentFlashOn, d.flash_on_time);
    SetActivationNotified(dbo::currentFlashOff, d.flash_off_time);
    SetActivationNotified(dbo::currentFont, d.font);
    SetActivationNotified(dbo::currentJustificationLine, d.line_justification);
    SetActivationNotified(dbo::currentJustificationPage, d.page_justification);
    SetActivationNotified(dbo::currentPageOnTime, d.page_on_time);
    SetActivationNotified(dbo::currentPageOffTime, d.page_off_time);
}

// Bit 0x80 of shortErrorStatus follows the last activation: set on any error and cleared on
// kErrorNone.
void CDisplay::SetActivationError(uint32_t code) {
    SetActivationNotified(dbo::dmsActivateMsgError, code);
    const uint32_t status = g_DataBase.Get(dbo::shortErrorStatus);
    SetActivationNotified(dbo::shortErrorStatus,
                          code != kErrorNone ? status | 0x80u : status & ~0x80u);
}
