/*
 * Turns each link's queued port octets into PMPP frames and builds outgoing frames. Received
 * octets wait in a per-link ring. The single shared worker pass takes one octet per link through
 * pmpp_receive_buffer_process, which stores raw octets between flags. On a closing flag,
 * pmpp_frame_check verifies and trims the FCS so pmpp_frame_process can decode the address,
 * control and protocol and hand SNMP or IP data on. Sending runs pmpp_frame_start,
 * pmpp_frame_put_byte and then pmpp_frame_send under the link's protect mutex, keeping escaping,
 * limits and the FCS in the tx fields; in RDI mode, received octets, timeouts and the timer go to
 * the RDI code.
 */
#include "comm/links/pmpp_link.h"

#include <cstring>

#include "comm/links/comm_database.h"
#include "comm/links/comm_led.h"
#include "comm/links/link_worker.h"
#include "comm/links/panel_activity.h"
#include "comm/links/rdi_link.h"
#include "comm/links/snmp_over_pmpp.h"
#include "runtime/crc16.h"
#include "runtime/debug_print.h"

namespace {

// Control octet of a poll; pmpp_frame_process replies only when the octet after it is kPollFinal.
constexpr uint8_t kPoll = 0x33;
constexpr uint8_t kPollFinal = 0xE7;
// Timer period in ticks outside RDI mode, also handed to the engine when the link is created.
constexpr ULONG kMinTimeoutTicks = 100;
// The panel is marked on the call that finds the counter at this value, so once every 51 non-flush
// calls, after which the counter restarts at 0.
constexpr uint32_t kActivityEvery = 50;

// pmpp_receive_buffer_process returns its codes to the shared engine, so the dropped and complete
// codes must equal the engine's own.
static_assert(kPmppFrameDropped == kLinkFrameDropped && kPmppFrameComplete == kLinkFrameComplete);

// One worker and one activity counter serve every PMPP link; PmppEndOfBoot clears both.
LinkWorker<PmppLink, kPmppMaxLinks> g_worker;
uint32_t g_activity = 0;  // octets since the panel's activity was last marked

// Clears only the assembly counters; octets already in frame stay until they are overwritten.
void ResetFrame(PmppLink* link) {
    link->frameLength = 0;
    link->frameUnescaped = 0;
    link->frameEscape = 0;
}

// Raw octet into the transmit buffer (room checked by the callers).
void PutRaw(PmppLink* link, uint8_t octet) {
    // No bound check here: PutCounted reserves room for the worst case before each octet, and the
    // FCS and closing flag fit inside that reserve.
    link->txBuffer[link->txLength++] = octet;
}

// One octet before escaping: counted, summed, escaped. A frame that would pass the limit (with
// room kept for the FCS and the closing flag) is marked and dropped when sent.
void PutCounted(PmppLink* link, uint8_t octet, bool sum) {
    // Once a frame has overflowed, each later octet is ignored until pmpp_frame_send or
    // pmpp_frame_start clears the flag.
    if (link->txOverflow) {
        return;
    }
    // Leaves room for this octet plus two FCS octets and the closing flag before escaping, and for
    // two raw octets now plus four escaped FCS octets and the flag on the wire. Example: with
    // txUnescaped at 2046 the sum is 2050, not over 2050, so the octet is taken and the finished
    // frame counts exactly 2050.
    if (link->txUnescaped + 1u + 3u > kPmppMaxFrame ||
        link->txLength + 2u + 5u > kPmppFrameBufferSize) {
        link->txOverflow = true;
        return;
    }
    ++link->txUnescaped;
    if (sum) {
        // The FCS runs over the octet before escaping, so a receiver that undoes escapes first
        // arrives at the same sum.
        link->txFcs = LinkFcsStep(link->txFcs, octet);
    }
    if (octet == kLinkFlag || octet == kLinkEscape) {
        PutRaw(link, kLinkEscape);
        PutRaw(link, uint8_t(octet ^ kLinkEscapeXor));
    } else {
        PutRaw(link, octet);
    }
}

// Decodes the address field at the read index: the 8-bit address and the group flag.
bool pmpp_address_field_get(PmppLink* link, uint8_t* address, uint8_t* group) {
    // Bit 0 of the first octet marks a one-octet field, bit 1 is the group flag, and bits 2 to 7
    // are the low six address bits; a second octet adds its bits 1 to 7 above them.
    uint8_t first = 0;
    if (!pmpp_frame_get_byte(link, &first)) {
        return false;
    }
    *group = uint8_t((first >> 1) & 1);
    if (first & 1) {
        *address = uint8_t(first >> 2);
        return true;
    }
    uint8_t second = 0;
    if (!pmpp_frame_get_byte(link, &second)) {
        return false;
    }
    // Example: octets 0x90 and 0x03 give 0x24 | 1 << 6, address 100, as pmpp_address_field_put
    // writes it; bits above eight are cut off.
    const uint32_t value = uint32_t(first >> 2) | (uint32_t(second >> 1) << 6);
    *address = uint8_t(value);
    return true;
}

// All-stations counts as a group even without a database; any other address must match a
// configured group row, and with no database none does.
bool IsGroupAddress(uint8_t address) {
    if (address == kPmppAllStations) {
        return true;
    }
    CDataBase* db = CommDatabase();
    if (db == nullptr) {
        return false;
    }
    // A row holding 0 is a group not configured: address 0 is no group of this station.
    for (uint32_t row = 0; address != 0 && row < dbo::pmppGroupAddress.rows; ++row) {
        if (db->Get(dbo::pmppGroupAddress, row) == address) {
            return true;
        }
    }
    return false;
}

void pmpp_poll_reply(PmppLink* link) {
    // Frame builders hold this same mutex, so the reply does not interleave with them in txBuffer.
    tx_mutex_get(&link->protect, TX_WAIT_FOREVER);
    // A staged reply is copied raw with its running count and FCS and becomes the open frame, so
    // pmpp_frame_send only appends the FCS and closing flag; the staged reply is then used up.
    // With none staged, the reply is a bare flag, station address and control.
    if (link->pollReplyLength != 0) {
        std::memcpy(link->txBuffer, link->pollReply, link->pollReplyLength);
        link->txLength = link->pollReplyLength;
        link->txFrameEnd = link->pollReplyLength;
        link->txUnescaped = link->pollReplyUnescaped;
        link->txFcs = link->pollReplyFcs;
        link->txOverflow = false;
        link->pollReplyLength = 0;
    } else {
        pmpp_frame_start(link);
    }
    pmpp_frame_send(link);
    tx_mutex_put(&link->protect);
}

void pmpp_frame_process(PmppLink* link) {
    // Reading starts at raw index 1, just past the opening flag stored at frame[0].
    link->frameIndex = 1;
    uint8_t address = 0;
    uint8_t group = 0;
    if (!pmpp_address_field_get(link, &address, &group)) {
        return;
    }
    // Decided from the decoded address value and handed to the SNMP receiver as 1 or 0.
    const bool twoOctet = address > 63 || address == 31;
    // Group frames pass only for a group of this station, and individual frames only for
    // all-stations or this station; any other frame is ignored without a count.
    if (group) {
        if (!IsGroupAddress(address)) {
            return;
        }
        link->receivedGroup = 0xFF;
    } else {
        if (address != kPmppAllStations && address != link->stationAddress) {
            return;
        }
        link->receivedGroup = 0;
    }
    link->receivedAddress = address;
    uint8_t control = 0;
    if (!pmpp_frame_get_byte(link, &control)) {
        return;
    }
    // A poll is answered at once when its next octet is kPollFinal; either way the octet after
    // that is read as the protocol, so a poll may also carry data.
    if (control == kPoll) {
        uint8_t next = 0;
        if (!pmpp_frame_get_byte(link, &next)) {
            return;
        }
        if (next == kPollFinal) {
            pmpp_poll_reply(link);
        }
    } else if (control != 0x03 && control != kPmppInformation) {
        return;
    }
    uint8_t protocol = 0;
    if (!pmpp_frame_get_byte(link, &protocol)) {
        return;  // a poll alone
    }
    link->receivedProtocol = protocol;
    // Only SNMP and IP frames change currentProtocol; any other identifier is just counted.
    if (protocol == kPmppSnmp) {
        link->currentProtocol = kPmppSnmp;
        pmpp_snmp_receive(link, twoOctet ? 1 : 0);
    } else if (protocol == kPmppIp) {
        link->currentProtocol = kPmppIp;
        ++link->ipFramesReceived;
        pmpp_ip_receive(link);
    } else {
        ++link->otherProtocolFrames;
    }
}

// Checks the FCS of the stored frame (closing flag at the frame length) and moves the frame
// length back before the FCS.
int pmpp_frame_check(PmppLink* link) {
    // Runs the FCS over every octet from index 1 up to the closing flag, the received FCS
    // included, so a good frame leaves the fixed residue kLinkFcsGood.
    uint16_t fcs = kLinkFcsInitial;
    uint16_t startOfLast = 0;      // raw position where the last octet began
    uint16_t startOfPrevious = 0;  // and the one before it
    uint32_t octets = 0;
    uint8_t last = 0;
    for (uint16_t i = 1; i < link->frameLength; ++i) {
        const uint16_t start = i;
        uint8_t octet = link->frame[i];
        // An escape with only the closing flag after it is summed as it stands.
        if (octet == kLinkEscape && i + 1 < link->frameLength) {
            octet = uint8_t(link->frame[++i] ^ kLinkEscapeXor);
        }
        fcs = LinkFcsStep(fcs, octet);
        startOfPrevious = startOfLast;
        startOfLast = start;
        last = octet;
        ++octets;
    }
    // Fewer than two octets cannot even hold the FCS.
    if (octets < 2 || fcs != kLinkFcsGood) {
        DebugPrintLevel1("Error CRC is not 0xF0B8: crc_value %04x, byte %02X\r\n", fcs, last);
        DebugPrintLevel1("Dumping Packet Data...\n");
        // The dump runs through the closing flag at frame[frameLength] and never past the buffer.
        for (uint16_t i = 0; i <= link->frameLength && i < kPmppFrameBufferSize; ++i) {
            DebugPrintLevel1("%02X ", link->frame[i]);
        }
        DebugPrintLevel1("\n");
        return kPmppBadFcs;
    }
    // The last two octets summed are the FCS, so the frame now ends where the first of them began,
    // escapes still in place. Example: flag, A, C, P, F1, F2, flag has frameLength 6;
    // startOfPrevious is 4, leaving data at indices 1 to 3.
    link->frameLength = startOfPrevious;
    return kPmppFrameComplete;
}

// What the engine's worker does that is the PMPP link's own.
struct PmppOps {
    static constexpr bool kWakeAfterFrame = false;
    static void BeforeRead(PmppLink*) {}
    static void Received(PmppLink* link, uint8_t octet) { _nx_pmpp_byte_receive(link, octet); }
    static void AfterRead(PmppLink*) {}
    static int Process(PmppLink* link, int flush) {
        return pmpp_receive_buffer_process(link, flush);
    }
    // In RDI mode a time-out goes to the RDI exchange; otherwise it drops the partial frame
    // through the flush path.
    static void Timeout(PmppLink* link) {
        if (link->rdiMode) {
            rdi_timeout(link);
        } else {
            pmpp_receive_buffer_process(link, 1);
        }
    }
    static void RestartTimer(PmppLink* link) { pmpp_timer_restart(link); }
    static void ResetFrame(PmppLink* link) { ::ResetFrame(link); }
    static void Frame(PmppLink* link) { pmpp_frame_process(link); }
};

// Names of the worker thread, its events and the link's kernel objects, plus the error texts the
// engine prints.
const LinkObjectTexts kTexts = {
    {"PMPP RX WORKER THREAD", "PMPP Worker Events",
     "nx_pmpp_create: tx_event_flags_create failed:0x%02X\n",
     "pmpp_create: nx_pmpp_rx_thread failed %02x\n"},
    "pmpp",
    "PMPP IP EVENTS",
    "PMPP PROTECT MUTEX",
    "PMPP TX READY SEMAPHORE",
    "PMPP Comm Timeout",
    "PMPP SERIAL BUFFER SEMAPHORE",
};

}  // namespace

// The link is rebuilt from defaults before any field is set, so its earlier state, buffers and
// counters included, is lost; the result is always 0.
int pmpp_create(PmppLink* link, const char* name, NX_IP* ip, snmp_agent* agent, UINT priority,
                PmppOutOfFrameHandler outOfFrame, LinkByteOut byteOut, LinkByteIn byteIn) {
    *link = PmppLink{};
    link->name = name;
    link->ip = ip;
    link->agent = agent;
    link->currentProtocol = kPmppSnmp;
    DebugPrintLevel1("pmpp_create ip_ptr %x\n", unsigned(reinterpret_cast<uintptr_t>(ip)));
    link->outOfFrame = outOfFrame;
    link->callbacks.putChar = byteOut;
    link->callbacks.getChar = byteIn;
    link->callbacks.sendFrame = nullptr;
    link->maxFrameLength = kPmppMaxFrame;
    // The worker entry and the timer entry are both bound to the one shared g_worker.
    LinkEngineCreate(link, &g_worker, priority, LinkWorkerEntry<&g_worker, pmpp_worker_pass>,
                     LinkTimerExpiredOf<PmppLink, &g_worker>, kMinTimeoutTicks, false, kTexts);
    return 0;
}

int _nx_pmpp_byte_receive(PmppLink* link, uint8_t octet) {
    UINT status = TX_SUCCESS;
    // When the ring is full the octet is lost and kPmppRingFull is returned; a semaphore failure
    // after a successful put is only printed and still returns 0.
    if (!LinkRingPut(link, kPmppRingSize, octet, &status)) {
        DebugPrintLevel1("_nx_pmpp_byte_receive: error queue full\n");
        return kPmppRingFull;
    }
    if (status != TX_SUCCESS) {
        DebugPrintLevel1("---pmpp_byte_receive tx_sem put failed %02x\n", status);
    }
    return 0;
}

void pmpp_set_interchar_timeout(PmppLink* link, uint32_t milliseconds) {
    // Only stores the value; no timer is restarted here.
    link->commTimeout = milliseconds;
}

void pmpp_set_rdi_parameters(PmppLink* link, uint32_t ack2Timeout, uint32_t retries,
                             uint32_t ipAddress, uint32_t logicalId) {
    rdi_set_parameters(link, ack2Timeout, retries, ipAddress, logicalId);
}

void pmpp_timer_restart(PmppLink* link) {
    if (!link->rdiMode) {
        LinkTimerRestart(link, kMinTimeoutTicks);
        return;
    }
    // In RDI mode the timer becomes one-shot (reschedule 0) with the RDI state's period plus 2
    // ticks, and timerActive is set only when activation succeeds.
    LinkTimerStop(link);
    link->timeoutFlag = 0;
    tx_timer_change(&link->timer, rdi_timer_period(link) + 2, 0);
    if (tx_timer_activate(&link->timer) == TX_SUCCESS) {
        link->timerActive = 1;
    }
}

void pmpp_frame_start(PmppLink* link) {
    link->txLength = 0;
    link->txFrameEnd = 0;
    // Starts at 1 for the opening flag, which is put raw and kept out of the FCS.
    link->txUnescaped = 1;
    link->txFcs = kLinkFcsInitial;
    link->txOverflow = false;
    PutRaw(link, kLinkFlag);
    pmpp_address_field_put(link, link->stationAddress);
    PutCounted(link, kPmppInformation, true);
}

void pmpp_address_field_put(PmppLink* link, uint8_t address) {
    // Addresses below 64 fit in one octet with bit 0 set; larger ones take two octets, the first
    // with bit 0 clear. Example: 100 goes out as 0x90, then 0x03. The group bit is never set here.
    if (address < 64) {
        PutCounted(link, uint8_t(address << 2 | 1), true);
    } else {
        PutCounted(link, uint8_t(address << 2), true);
        PutCounted(link, uint8_t((address >> 5) | 1), true);
    }
}

void pmpp_frame_put_byte(PmppLink* link, uint8_t octet) {
    PutCounted(link, octet, true);
}

int pmpp_frame_send(PmppLink* link) {
    // An overflowed frame is counted and discarded without being transmitted, and the builder
    // state is cleared for the next frame.
    if (link->txOverflow) {
        ++link->framesTooLong;
        DebugPrint("pmpp_frame_send: frame longer than %u octets dropped\n",
                   unsigned(kPmppMaxFrame));
        link->txLength = 0;
        link->txOverflow = false;
        return 0;
    }
    ++link->counters.framesSent;
    // The complemented FCS goes low octet first, escaped like data but put raw, because PutCounted
    // already reserved its room.
    const uint16_t fcs = uint16_t(~link->txFcs);
    for (const uint8_t octet : {uint8_t(fcs & 0xFF), uint8_t(fcs >> 8)}) {
        if (octet == kLinkFlag || octet == kLinkEscape) {
            PutRaw(link, kLinkEscape);
            PutRaw(link, uint8_t(octet ^ kLinkEscapeXor));
        } else {
            PutRaw(link, octet);
        }
    }
    PutRaw(link, kLinkFlag);
    // Marks where the frame ends in txBuffer for LinkFrameTransmit.
    link->txFrameEnd = link->txLength;
    LinkFrameTransmit(link);
    return 1;
}

int pmpp_frame_get_byte(PmppLink* link, uint8_t* octet) {
    // RDI frames are read plain, without escapes.
    if (link->rdiMode) {
        if (link->frameIndex >= link->frameLength) {
            return 0;
        }
        *octet = link->frame[link->frameIndex++];
        return 1;
    }
    // A read index of 0 means start at raw index 4; pmpp_frame_process sets 1 so it can read the
    // address field itself.
    if (link->frameIndex == 0) {
        link->frameIndex = 4;
    }
    if (link->frameIndex >= link->frameLength) {
        return 0;
    }
    uint8_t value = link->frame[link->frameIndex++];
    // An escape at the end of the stored data ends the read instead of pairing with nothing.
    if (value == kLinkEscape) {
        if (link->frameIndex >= link->frameLength) {
            return 0;
        }
        value = uint8_t(link->frame[link->frameIndex++] ^ kLinkEscapeXor);
    }
    *octet = value;
    return 1;
}

int pmpp_receive_buffer_process(PmppLink* link, int flush) {
    // With nothing stored, previous is taken as an escape, so the first flag opens a frame instead
    // of closing one.
    const uint8_t previous =
        link->frameLength != 0 ? link->frame[link->frameLength - 1] : kLinkEscape;
    // Flush drops the partial frame and sets the RDI exchange back to waiting for a header.
    if (flush) {
        link->idlePasses = 0;
        ResetFrame(link);
        link->rdi.state = kRdiWaitHeader;
        return 0;
    }
    // The activity count and the LED run on every non-flush call, including calls that find the
    // ring empty.
    if (g_activity == kActivityEvery) {
        MarkPanelActivity();
        g_activity = 0;
    } else {
        ++g_activity;
    }
    CommLED_Indicate(link->ledBit, 1);
    link->idlePasses = 0;
    uint8_t octet = 0;
    if (!LinkRingTake(link, kPmppRingSize, &octet)) {
        return 0;
    }
    if (link->rdiMode) {
        return rdi_receive(link, octet);
    }
    // Octets before an opening flag are counted, handed to the out-of-frame handler when one is
    // set, and dropped.
    if (link->frameLength == 0 && octet != kLinkFlag) {
        ++link->counters.bytesOutsideFrames;
        if (link->outOfFrame != nullptr) {
            link->outOfFrame(octet);
        }
        return kPmppFrameDropped;
    }
    uint8_t before = previous;
    // Two flags in a row restart the frame: the second is stored as a new opening flag, not taken
    // as a close.
    if (octet == kLinkFlag && previous == kLinkFlag) {
        DebugPrintLevel1(
            "pmpp_receive_buffer_process: (byte == 0x7e) && (previous_byte == 0x7e)\n");
        ResetFrame(link);
        before = kLinkEscape;
    }
    const bool closing = octet == kLinkFlag && before != kLinkEscape;
    // A closing flag is always taken; any other octet is refused once 2049 counted octets, opening
    // flag included, are stored, so that the close still fits.
    if (!closing && (link->frameUnescaped + 1u >= kPmppMaxFrame ||
                     link->frameLength + 2u > kPmppFrameBufferSize)) {
        // No closing flag within the limit: the frame is abandoned and its octets dropped.
        link->counters.bytesDropped += link->frameLength + 1u;
        ++link->framesTooLong;
        DebugPrintLevel1("pmpp_receive_buffer_process: frame over %u octets dropped\n",
                         unsigned(kPmppMaxFrame));
        ResetFrame(link);
        return kPmppFrameDropped;
    }
    // The closing flag is stored at frame[frameLength] without being counted, which is where
    // pmpp_frame_check expects it.
    link->frame[link->frameLength] = octet;
    if (closing) {
        const int checked = pmpp_frame_check(link);
        if (checked == kPmppFrameComplete) {
            return kPmppFrameComplete;
        }
        const uint16_t n = link->frameLength;
        DebugPrintLevel1(
            "RX CRC failed length:%d start:%02X,%02X,%02X,%02Xend:%02X,%02X,%02X,%02X \n", n,
            link->frame[0], link->frame[1], link->frame[2], link->frame[3],
            link->frame[n >= 2 ? n - 2 : 0], link->frame[n >= 1 ? n - 1 : 0], link->frame[n],
            octet);
        return kPmppFrameDropped;
    }
    // An escape and the octet after it count as one decoded octet in frameUnescaped.
    if (octet == kLinkEscape && !link->frameEscape) {
        link->frameEscape = 1;
    } else {
        link->frameEscape = 0;
        ++link->frameUnescaped;
    }
    ++link->frameLength;
    return 0;
}

void pmpp_worker_pass() {
    // Each pass runs LinkServe with PmppOps over the registered links.
    g_worker.Pass(LinkServe<PmppOps, PmppLink>);
}

void PmppEndOfBoot() {
    // Clears the link list and the activity counter so that links created after the new boot start
    // fresh.
    g_worker.Forget();
    g_activity = 0;
    CommLedReset();
}

LinkWorker<PmppLink, kPmppMaxLinks>& PmppWorker() {
    return g_worker;
}
