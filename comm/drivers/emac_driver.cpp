// The EMAC link driver: driver requests, hardware set-up, descriptor rings, transmit queue and
// the interrupt handlers. The rings and the queue are shared with the handlers under the
// "ENET rec protect" semaphore, always taken without waiting; a thread also masks interrupts
// while it holds it, so that a completion raised meanwhile is served after the release instead
// of finding the semaphore taken and being lost.

#include <cstring>
#include <utility>

#include "comm/drivers/emac_state.h"
#include "platform/sim/hw.h"
#include "runtime/interrupts.h"
#include "runtime/register_access.h"

// Set to 1 or 0 by EthernetLinkCheck from the PHY status read; EmacResetDriver clears it back to
// 0.
volatile uint8_t g_EthernetLinkState = 0;

namespace emac {
namespace {

constexpr uint32_t kEmacBase = 0xEF600800;
constexpr uint32_t kMode0 = 0x00, kMode1 = 0x04, kTxMode0 = 0x08, kRxMode = 0x10, kIsr = 0x14,
                   kIer = 0x18, kAddrHigh = 0x1C, kAddrLow = 0x20, kHash1 = 0x40, kGap = 0x58,
                   kThreshold = 0x60, kWatermarks = 0x64;
constexpr uint32_t kRxModeValue = 0x40500000;
constexpr uint32_t kAcceptMulticast = 0x00080000;
constexpr uint32_t kChannel0 = 0x80000000;
constexpr uint32_t kChipControlEthernet = 0xAA;
// Upper bound on the busy-wait reads in PollClear and WaitIdle: ten million reads, after which the
// wait gives up.
constexpr uint32_t kLongPoll = 10000000;

// Bits of a descriptor's first 16-bit word. kWrap marks the last descriptor of a ring: the single
// transmit descriptor always carries it, and among the receive descriptors only the last one does.
constexpr uint16_t kReady = 0x8000, kWrap = 0x4000, kLast = 0x1000, kInterrupt = 0x0400,
                   kGenerateFcs = 0x0200, kPad = 0x0100;
// Frames longer than this are refused by TransmitPacket. Initialise also reports it to the stack
// as the driver MTU.
constexpr uint32_t kMaxFrame = 1518;
// Ethernet type values. Send writes them into frame bytes 12-13, and Dispatch accepts only these
// three.
constexpr uint16_t kTypeIp = 0x0800, kTypeArp = 0x0806, kTypeRarp = 0x8035;

// Shared with the interrupt handlers. The rings, txPacket, txBusy and the transmit queue are
// changed only while the protect semaphore is held.
DriverState g_state;
// Filled by the Ethernet* setters below and read at initialisation, at configuration and by the
// link check.
Settings g_settings;

// Descriptors and frame headers are big-endian and are accessed byte by byte. For example,
// Put32(p, 0x12345678) stores 12 34 56 78.
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v >> 16));
    Put16(p + 2, uint16_t(v));
}

// With a configured area, the tables sit right after the pool bytes: the 8-byte transmit
// descriptor at kEmacPoolBytes and the receive ring 32 bytes later (32 descriptors of 8 bytes, 256
// bytes in all). Without an area, fixed host addresses are used.
uint8_t* TxTable() {
    return g_settings.area ? g_settings.area + kEmacPoolBytes : hw::HostAddress(0x700000, 8);
}
uint8_t* RxTable() {
    return g_settings.area ? g_settings.area + kEmacPoolBytes + 32
                           : hw::HostAddress(0x700020, 8 * kEmacRxDescriptors);
}
uint8_t* PoolArea() {
    return g_settings.area ? g_settings.area : hw::HostAddress(0x702000, kEmacPoolBytes);
}

// Declared ahead because Protect's destructor and the handlers' GiveInIsr both release through it.
void GiveBack();

// Thread side of the protect semaphore (interrupts masked while held).
class Protect {
public:
    // Interrupts are masked before the semaphore is tried, and the returned posture is kept for
    // the destructor. A failed try means another thread holds it, and held_ stays false.
    Protect() : posture_(tx_interrupt_control(TX_INT_DISABLE)) {
        held_ = tx_semaphore_get(&g_state.protect, TX_NO_WAIT) == TX_SUCCESS;
    }
    // GiveBack runs the end-of-buffer work deferred while the semaphore was held, and only then is
    // the interrupt posture restored. Completions raised in the masked window are therefore served
    // after the release.
    ~Protect() {
        if (held_) {
            GiveBack();
        }
        tx_interrupt_control(posture_);
    }
    Protect(const Protect&) = delete;
    Protect& operator=(const Protect&) = delete;
    bool held() const { return held_; }

private:
    UINT posture_;
    bool held_;
};

// Handlers never wait. On failure the caller records a deferred flag, or skips the work, instead
// of blocking in interrupt context.
bool TakeInIsr() {
    return tx_semaphore_get(&g_state.protect, TX_NO_WAIT) == TX_SUCCESS;
}
void GiveInIsr() {
    GiveBack();
}

// Caller holds the semaphore and the transmitter is idle. The buffer address and length are
// written before kReady is ORed into the control word last, so the descriptor is only marked ready
// once it is complete. txPacket keeps the packet until CompleteTransmit or BuildTxRing hands it
// back.
void StartTransmit(NX_PACKET* packet) {
    uint8_t* d = TxTable();
    const uint32_t length =
        packet->nx_packet_length > kMaxFrame ? kMaxFrame : packet->nx_packet_length;
    Put32(d + 4, hw::BusAddress(packet->nx_packet_prepend_ptr));
    Put16(d, uint16_t(kLast | kGenerateFcs | kPad | kWrap));
    Put16(d + 2, uint16_t(length));
    Put16(d, uint16_t(Get16(d) | kReady | kInterrupt));
    g_state.txPacket = packet;
    g_state.txBusy = true;
    ++g_state.figures.framesSent;
    EmacWrite(kTxMode0, 0x80000000);
}

// Undoes the 14-byte header prepend made by Send before the packet returns to the stack. Every
// path that gives back a packet Send has already prefixed goes through here.
void ReleaseSent(NX_PACKET* packet) {
    packet->nx_packet_prepend_ptr += 14;
    packet->nx_packet_length -= 14;
    nx_packet_transmit_release(packet);
}

// Fills descriptor i with a fresh packet's buffer (data start + 2) and makes it ready.
void ArmRx(unsigned i, NX_PACKET* packet) {
    uint8_t* d = RxTable() + 8 * i;
    g_state.rxPackets[i] = packet;
    Put32(d + 4, hw::BusAddress(packet->nx_packet_data_start + 2));
    Put16(d + 2, 0);
    Put16(d, uint16_t(kReady | kInterrupt | (i == kEmacRxDescriptors - 1 ? kWrap : 0)));
}

// Slots already null are skipped, so a partly built ring or a second call releases nothing twice.
void ReleaseRxRing() {
    for (NX_PACKET*& p : g_state.rxPackets) {
        if (p != nullptr) {
            nx_packet_release(p);
            p = nullptr;
        }
    }
}

// Old packets are released and rxNext restarts at 0. The first allocation that fails ends the
// build with its status; the slots filled so far keep their packets for ReleaseRxRing.
UINT BuildRxRing() {
    ReleaseRxRing();
    g_state.rxNext = 0;
    for (unsigned i = 0; i < kEmacRxDescriptors; ++i) {
        NX_PACKET* packet = nullptr;
        const UINT status =
            nx_packet_allocate(&g_state.pool, &packet, NX_RECEIVE_PACKET, TX_NO_WAIT);
        if (status != NX_SUCCESS) {
            return status;
        }
        ArmRx(i, packet);
    }
    return NX_SUCCESS;
}

// Any packet in transmission is handed back, but the queue behind it stays as it is. The
// descriptor is left with only kWrap, not ready, and with no buffer.
void BuildTxRing() {
    uint8_t* d = TxTable();
    if (g_state.txPacket != nullptr) {
        ReleaseSent(g_state.txPacket);
        g_state.txPacket = nullptr;
    }
    g_state.txBusy = false;
    Put16(d, kWrap);
    Put16(d + 2, 0);
    Put32(d + 4, 0);
}

// Returns true as soon as one read shows the bit clear, and false after kLongPoll reads.
bool PollClear(uint32_t (*read)(), uint32_t bit) {
    for (uint32_t i = 0; i < kLongPoll; ++i) {
        if (!(read() & bit)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Accessors through which the PHY code reaches the driver's state and settings.
DriverState& State() {
    return g_state;
}
Settings& Config() {
    return g_settings;
}

uint32_t EmacRead(uint32_t offset) {
    return sync_read32(kEmacBase + offset);
}
void EmacWrite(uint32_t offset, uint32_t value) {
    sync_write32(kEmacBase + offset, value);
}

// Station 00:11:22:33:44:55 gives 0x0011 in the high register and 0x22334455 in the low one.
void WriteStationAddress() {
    const uint8_t* a = g_settings.station;
    EmacWrite(kAddrHigh, uint32_t(a[0]) << 8 | a[1]);
    EmacWrite(kAddrLow, uint32_t(a[2]) << 24 | uint32_t(a[3]) << 16 | uint32_t(a[4]) << 8 | a[5]);
}

// The mode 1 value is also recorded in the figures, so EmacGetFigures shows the last one written.
// The other registers get the same values every time.
void WriteMacSettings(uint32_t mode1) {
    g_state.figures.mode1 = mode1;
    EmacWrite(kMode1, mode1);
    EmacWrite(kRxMode, kRxModeValue);
    EmacWrite(kThreshold, 0x18000000);
    EmacWrite(kWatermarks, 0x0F002000);
    EmacWrite(kGap, 8);
}

namespace {

// Called by Initialise and by MalSystemErrorInterrupt. The MAL reset must read clear and the PHY
// must answer, or the call returns NX_NOT_SUCCESSFUL. Both rings are built before their addresses
// go to the MAL. The channels are reset before the table addresses are written and set active
// after, and the EMAC mode registers come last.
UINT HardwareInit() {
    mal_write(dcr::kMalConfig, 0x80000000);
    if (!PollClear([] { return mal_read(dcr::kMalConfig); }, 0x80000000)) {
        return NX_NOT_SUCCESSFUL;
    }
    if (!CheckPhy()) {
        return NX_NOT_SUCCESSFUL;
    }
    bool speed100 = false;
    bool full = false;
    if (g_settings.speed == kEthernetSpeedAuto) {
        // Auto speed negotiates here. A fixed mode is written to the PHY directly.
        ChooseMode(&speed100, &full);
    } else {
        FixedMode(&speed100, &full);
        WriteFixedPhy(speed100, full);
    }
    SetPhyVendorBits();
    chip_control_write(kChipControlEthernet, 0x60606000);
    mal_write(dcr::kMalConfig, mal_read(dcr::kMalConfig) | 0x0007C082);
    UINT status = BuildRxRing();
    if (status != NX_SUCCESS) {
        return status;
    }
    BuildTxRing();
    WriteStationAddress();
    mal_write(dcr::kMalRxChannelActiveReset, kChannel0);
    mal_write(dcr::kMalTxChannelActiveReset, kChannel0);
    mal_write(dcr::kMalTxDescriptorTable0, hw::BusAddress(TxTable()));
    mal_write(dcr::kMalRxDescriptorTable0, hw::BusAddress(RxTable()));
    mal_write(dcr::kMalRxBufferSize0, 0x60);
    mal_write(dcr::kMalTxChannelActiveSet, kChannel0);
    mal_write(dcr::kMalRxChannelActiveSet, kChannel0);
    EmacWrite(kMode0, 0x18000000);
    WriteMacSettings(Mode1(speed100, full, false));
    return NX_SUCCESS;
}

// The UIC status is written with all ones both before and after the polarity and trigger writes.
// Any bit pending at either point is therefore cleared before the path runs.
void EnableInterrupts() {
    uic_write_enable(uic_read_enable() | kIrqEthernetPath);
    mal_write(dcr::kMalInterruptEnable, 0x1F);
    EmacWrite(kIer, 0x000F0000);
    uic_write_status(0xFFFFFFFF);
    uic_write_polarity(uic_read_polarity() | kIrqEthernetPath);
    uic_write_trigger(0x20000000);
    uic_write_vector_config(1);
    uic_write_status(0xFFFFFFFF);
}

// Unlike PollClear, this waits for the bit to read set. It gives up silently after kLongPoll
// reads.
void WaitIdle(uint32_t bit) {
    for (uint32_t i = 0; i < kLongPoll && !(EmacRead(kMode0) & bit); ++i) {
    }
}

// Clears one mode bit and waits for its matching set bit, twice, then masks the Ethernet path at
// the UIC, MAL and EMAC. Rings, pool and queued packets stay in place for a later enable.
void DisableLink() {
    EmacWrite(kMode0, EmacRead(kMode0) & ~0x08000000u);
    WaitIdle(0x80000000);
    EmacWrite(kMode0, EmacRead(kMode0) & ~0x10000000u);
    WaitIdle(0x40000000);
    uic_write_enable(uic_read_enable() & ~kIrqEthernetPath);
    mal_write(dcr::kMalInterruptEnable, 0);
    EmacWrite(kIer, 0);
    uic_write_status(0xFFFFFFFF);
}

// The four hash registers are all filled or all zeroed, so joining accepts every multicast frame.
// A leave stops all multicast reception, whatever other groups remain joined. The receive mode is
// changed while one mode bit is cleared, and that bit is set again afterwards.
void SetMulticast(bool accept) {
    EmacWrite(kMode0, EmacRead(kMode0) & ~0x08000000u);
    WaitIdle(0x80000000);
    for (uint32_t i = 0; i < 4; ++i) {
        EmacWrite(kHash1 + 4 * i, accept ? 0xFFFF : 0);
    }
    const uint32_t mode = EmacRead(kRxMode);
    EmacWrite(kRxMode, accept ? (mode | kAcceptMulticast) : (mode & ~kAcceptMulticast));
    EmacWrite(kMode0, EmacRead(kMode0) | 0x08000000u);
}

// Oversized packets are refused before the semaphore is tried. If the semaphore cannot be had, the
// packet is handed back rather than queued. The queue is first in, first out, and txHead and
// txTail are null together.
UINT TransmitPacket(NX_PACKET* packet) {
    if (packet->nx_packet_length > kMaxFrame) {
        ReleaseSent(packet);
        ++g_state.figures.sendsRefused;
        return NX_NOT_SUCCESSFUL;
    }
    Protect protect;
    if (!protect.held()) {
        ReleaseSent(packet);
        return NX_NOT_SUCCESSFUL;
    }
    packet->nx_packet_queue_next = nullptr;
    if (!g_state.txBusy) {
        StartTransmit(packet);
    } else {
        if (g_state.txTail != nullptr) {
            g_state.txTail->nx_packet_queue_next = packet;
        } else {
            g_state.txHead = packet;
        }
        g_state.txTail = packet;
        ++g_state.figures.txQueued;
    }
    return NX_SUCCESS;
}

// Refuses while not enabled, and needs 14 bytes of headroom before prepend_ptr. For a unicast, msw
// supplies the first two address bytes and lsw the last four: msw 0x0011 and lsw 0x22334455 give
// 00 11 22 33 44 55.
UINT Send(NX_IP_DRIVER* request, uint16_t type, bool broadcast) {
    NX_PACKET* packet = request->nx_ip_driver_packet;
    if (g_state.state != kEmacEnabled) {
        ++g_state.figures.sendsRefused;
        nx_packet_transmit_release(packet);
        return NX_NOT_ENABLED;
    }
    if (packet->nx_packet_prepend_ptr - 14 < packet->nx_packet_data_start) {
        nx_packet_transmit_release(packet);
        return NX_NOT_SUCCESSFUL;
    }
    packet->nx_packet_prepend_ptr -= 14;
    packet->nx_packet_length += 14;
    uint8_t* h = packet->nx_packet_prepend_ptr;
    if (broadcast) {
        std::memset(h, 0xFF, 6);
    } else {
        const ULONG msw = request->nx_ip_driver_physical_address_msw;
        const ULONG lsw = request->nx_ip_driver_physical_address_lsw;
        Put16(h, uint16_t(msw));
        Put32(h + 2, lsw);
    }
    std::memcpy(h + 6, g_settings.station, 6);
    Put16(h + 12, type);
    return TransmitPacket(packet);
}

// Runs only from kEmacNotInitialised. Any later call returns NX_SUCCESS without work, including
// after a failure state, until EmacResetDriver.
UINT Initialise(NX_IP_DRIVER* request) {
    if (g_state.state != kEmacNotInitialised) {
        return NX_SUCCESS;
    }
    // The MAL holds its interrupt lines until a handler clears its status: they are served
    // from now on, whoever set up the board.
    InstallEthernetInterruptHandlers();
    if (!CheckPhy()) {
        g_state.state = kEmacPhyFailed;
        g_state.phyFailed = 1;
        return NX_NOT_SUCCESSFUL;
    }
    uint8_t* area = PoolArea();
    if (area == nullptr ||
        nx_packet_pool_create(&g_state.pool, "enet packet pool", kEmacPayloadSize, area,
                              kEmacPoolBytes) != NX_SUCCESS) {
        g_state.state = kEmacPoolFailed;
        // The pool failure is reported as success. The state kEmacPoolFailed is below
        // kEmacInitialised, so a later enable is refused.
        return NX_SUCCESS;
    }
    g_state.poolCreated = true;
    // A hardware failure frees the receive packets and deletes the pool, so the pool never
    // outlives a failed initialisation.
    if (HardwareInit() != NX_SUCCESS) {
        ReleaseRxRing();
        nx_packet_pool_delete(&g_state.pool);
        g_state.poolCreated = false;
        g_state.state = kEmacHardwareFailed;
        return NX_NOT_SUCCESSFUL;
    }
    NX_IP* ip = request->nx_ip_driver_ptr;
    const uint8_t* a = g_settings.station;
    // The stack is told to resolve addresses, and the link stays down until NX_LINK_ENABLE.
    ip->nx_ip_driver_mapping_needed = 1;
    ip->nx_ip_driver_mtu = kMaxFrame;
    ip->nx_ip_driver_link_up = 0;
    ip->nx_ip_arp_physical_address_msw = ULONG(a[0]) << 8 | a[1];
    ip->nx_ip_arp_physical_address_lsw =
        ULONG(a[2]) << 24 | ULONG(a[3]) << 16 | ULONG(a[4]) << 8 | a[5];
    g_state.ip = ip;
    g_state.state = kEmacInitialised;
    return NX_SUCCESS;
}

}  // namespace
}  // namespace emac

using emac::g_settings;
using emac::g_state;

// The first request of any kind creates the protect semaphore with a count of 1. If that fails,
// the request fails and the next request tries again.
void EmacNetDriver(NX_IP_DRIVER* request) {
    if (!g_state.created) {
        if (tx_semaphore_create(&g_state.protect, const_cast<CHAR*>("ENET rec protect"), 1) !=
            TX_SUCCESS) {
            request->nx_ip_driver_status = NX_NOT_SUCCESSFUL;
            return;
        }
        g_state.created = true;
        g_state.state = kEmacNotInitialised;
    }
    // The status starts as success; each case overwrites it only on an outcome of its own.
    request->nx_ip_driver_status = NX_SUCCESS;
    NX_IP* ip = request->nx_ip_driver_ptr;
    switch (request->nx_ip_driver_command) {
        case NX_LINK_PACKET_SEND:
            request->nx_ip_driver_status = emac::Send(request, emac::kTypeIp, false);
            break;
        case NX_LINK_INITIALIZE:
            request->nx_ip_driver_status = emac::Initialise(request);
            break;
        case NX_LINK_ENABLE:
            // The failure states 2 to 4 and the not-initialised state 1 are all below
            // kEmacInitialised (5), so each is refused here.
            if (g_state.state < kEmacInitialised) {
                request->nx_ip_driver_status = NX_NOT_SUCCESSFUL;
            } else if (g_state.state == kEmacEnabled) {
                request->nx_ip_driver_status = NX_ALREADY_ENABLED;
            } else {
                emac::EnableInterrupts();
                g_state.state = kEmacEnabled;
                ip->nx_ip_driver_link_up = 1;
            }
            break;
        case NX_LINK_DISABLE:
            if (g_state.state == kEmacEnabled) {
                emac::DisableLink();
                g_state.state = kEmacInitialised;
                ip->nx_ip_driver_link_up = 0;
            } else {
                request->nx_ip_driver_status = NX_NOT_ENABLED;
            }
            break;
        case NX_LINK_PACKET_BROADCAST:
            request->nx_ip_driver_status = emac::Send(request, emac::kTypeIp, true);
            break;
        case NX_LINK_ARP_SEND:
            request->nx_ip_driver_status = emac::Send(request, emac::kTypeArp, true);
            break;
        case NX_LINK_ARP_RESPONSE_SEND:
            request->nx_ip_driver_status = emac::Send(request, emac::kTypeArp, false);
            break;
        case NX_LINK_RARP_SEND:
            request->nx_ip_driver_status = emac::Send(request, emac::kTypeRarp, true);
            break;
        case NX_LINK_MULTICAST_JOIN:
        case NX_LINK_MULTICAST_LEAVE:
            if (g_state.state == kEmacEnabled) {
                emac::SetMulticast(request->nx_ip_driver_command == NX_LINK_MULTICAST_JOIN);
            } else {
                request->nx_ip_driver_status = NX_NOT_ENABLED;
            }
            break;
        case NX_LINK_GET_STATUS:
            if (request->nx_ip_driver_return_ptr != nullptr) {
                *request->nx_ip_driver_return_ptr = ip ? ip->nx_ip_driver_link_up : 0;
            }
            break;
        default:
            request->nx_ip_driver_status = NX_UNHANDLED_COMMAND;
            if ((request->nx_ip_driver_command <= 16 || request->nx_ip_driver_command == 50) &&
                request->nx_ip_driver_return_ptr != nullptr) {
                *request->nx_ip_driver_return_ptr = 0;
            }
            break;
    }
}

// The area is read by PoolArea, TxTable and RxTable. It must be set before NX_LINK_INITIALIZE,
// because the pool and both tables are placed in it then. Null selects the fixed host addresses.
int EthernetSetBufferArea(uint8_t* area) {
    g_settings.area = area;
    return 0;
}

uint8_t* EthernetBufferArea() {
    return g_settings.area;
}

int EthernetSetStationAddress(const uint8_t address[6]) {
    std::memcpy(g_settings.station, address, 6);
    return 0;
}

// Read at the next initialisation, configuration or link check.
void EthernetSetLinkMode(int speed, int duplex, int restrict) {
    g_settings.speed = speed;
    g_settings.duplex = duplex;
    g_settings.restrict = restrict;
}

void EthernetSetOwnAddress(uint32_t address) {
    g_settings.ownAddress = address;
}

void EthernetSetWatchdogHooks(void (*off)(), void (*on)()) {
    g_settings.watchdogOff = off;
    g_settings.watchdogOn = on;
}

// Reprograms only the MAC: mode bits, a negotiation when speed is auto, the station address and
// the MAC settings. Rings, pool and interrupts stay as they are, and the result of the reset poll
// is not checked.
void EmacConfigure() {
    emac::EmacWrite(emac::kMode0, 0x20000000);
    emac::PollClear([] { return emac::EmacRead(emac::kMode0); }, 0x20000000);
    bool speed100 = false;
    bool full = false;
    emac::ChooseMode(&speed100, &full);
    emac::WriteStationAddress();
    emac::WriteMacSettings(emac::Mode1(speed100, full, false));
    emac::EmacWrite(emac::kMode0, 0x18000000);
}

// A copy of the counters, with the current state and PHY failure flag filled in.
EmacFigures EmacGetFigures() {
    EmacFigures f = g_state.figures;
    f.state = g_state.state;
    f.phyFailed = g_state.phyFailed;
    return f;
}

// Null until the pool has been created, and again after a failed initialisation or a reset.
NX_PACKET_POOL* EmacPacketPool() {
    return g_state.poolCreated ? &g_state.pool : nullptr;
}

// Deletes the pool and the semaphore only if each exists, then value-resets the whole state.
// Settings and hardware registers are kept.
void EmacResetDriver() {
    if (g_state.poolCreated) {
        nx_packet_pool_delete(&g_state.pool);
    }
    if (g_state.created) {
        tx_semaphore_delete(&g_state.protect);
    }
    g_state = emac::DriverState{};
    g_EthernetLinkState = 0;
}

// Interrupt handlers ---------------------------------------------------------------------------

namespace emac {
namespace {

// The Ethernet type and the length to hand up; false for a frame to drop.
bool FrameLength(const uint8_t* frame, uint32_t received, uint32_t* length) {
    // Non-IP frames pass with the received length. An IP frame is trimmed to its IP total length,
    // taken from frame bytes 16-17. For example, 64 bytes received with a total of 28 give 42.
    if (received < 14) {
        return false;
    }
    if (Get16(frame + 12) != kTypeIp) {
        *length = received;
        return true;
    }
    if (received < 14 + 20) {
        return false;
    }
    const uint32_t total = Get16(frame + 16);
    if (total < 20 || total + 14 > received) {
        return false;
    }
    *length = total + 14;
    return true;
}

// Drops the frame when there is no IP instance or the type is not one of the three accepted.
// Otherwise the 14-byte header is stripped before the packet is handed to the stack's deferred
// receive.
void Dispatch(NX_PACKET* packet) {
    const uint16_t type = Get16(packet->nx_packet_prepend_ptr + 12);
    NX_IP* ip = g_state.ip;
    if (ip == nullptr || (type != kTypeIp && type != kTypeArp && type != kTypeRarp)) {
        ++g_state.figures.framesDropped;
        nx_packet_release(packet);
        return;
    }
    packet->nx_packet_prepend_ptr += 14;
    packet->nx_packet_length -= 14;
    const uint8_t* payload = packet->nx_packet_prepend_ptr;
    if (type == kTypeArp) {
        // The ARP target protocol address sits at payload bytes 24-27. A payload shorter than 28
        // bytes gets the complement of ownAddress, which can never match, so it is dropped.
        const uint32_t target = packet->nx_packet_length >= 28
                                    ? uint32_t(Get16(payload + 24)) << 16 | Get16(payload + 26)
                                    : ~g_settings.ownAddress;
        if (target != g_settings.ownAddress) {
            ++g_state.figures.framesDropped;
            nx_packet_release(packet);
            return;
        }
        ++g_state.figures.framesReceived;
        _nx_arp_packet_deferred_receive(ip, packet);
        return;
    }
    ++g_state.figures.framesReceived;
    if (type == kTypeRarp) {
        _nx_rarp_packet_deferred_receive(ip, packet);
    } else {
        _nx_ip_driver_deferred_receive(ip, packet);
    }
}

// Takes the filled descriptors and makes them ready again, then sets the channel active: the MAL
// stops at a descriptor that is not ready and holds what comes (its link partner paused) until
// the driver touches it again, and when the frames taken ask for no answer nothing else would.
void ServeRxRing() {
    unsigned served = 0;
    // Serves at most one full ring per call and stops at the first descriptor still marked ready.
    for (; served < kEmacRxDescriptors; ++served) {
        const unsigned i = g_state.rxNext;
        uint8_t* d = RxTable() + 8 * i;
        const uint16_t control = Get16(d);
        if (control & kReady) {
            break;
        }
        // rxNext advances before the frame is judged, so a dropped frame's descriptor is not
        // revisited.
        g_state.rxNext = (i + 1) % kEmacRxDescriptors;
        const uint32_t received = Get16(d + 2);
        NX_PACKET* packet = g_state.rxPackets[i];
        NX_PACKET* fresh = nullptr;
        uint32_t length = 0;
        // Requires a nonzero length below 1519, no bit set in the low ten bits of the control
        // word, a packet in the slot, and an accepted frame length.
        const bool good = received != 0 && received < 1519 && (control & 0x03FF) == 0 &&
                          packet != nullptr &&
                          FrameLength(packet->nx_packet_data_start + 2, received, &length);
        // A frame goes up only if a replacement packet can be allocated. Otherwise the old packet
        // stays armed in place, so no ring slot is ever left empty.
        if (!good || nx_packet_allocate(&g_state.pool, &fresh, NX_RECEIVE_PACKET, TX_NO_WAIT) !=
                         NX_SUCCESS) {
            ++g_state.figures.framesDropped;
            Put16(d + 2, 0);
            // The wrap bit is kept from the old control word, so only descriptor 31 keeps it.
            Put16(d, uint16_t((control & kWrap) | kReady | kInterrupt));
            continue;
        }
        ArmRx(i, fresh);
        // The pointers are set from data_start + 2, where ArmRx told the MAL to write.
        packet->nx_packet_prepend_ptr = packet->nx_packet_data_start + 2;
        packet->nx_packet_append_ptr = packet->nx_packet_prepend_ptr + length;
        packet->nx_packet_length = length;
        Dispatch(packet);
    }
    if (served != 0) {
        mal_write(dcr::kMalRxChannelActiveSet, kChannel0);
    }
}

// The result of BuildRxRing is not checked. The channel is reset, given the table address again
// and set active.
void RebuildRx() {
    BuildRxRing();
    mal_write(dcr::kMalRxChannelActiveReset, kChannel0);
    mal_write(dcr::kMalRxDescriptorTable0, hw::BusAddress(RxTable()));
    mal_write(dcr::kMalRxChannelActiveSet, kChannel0);
}

void RebuildTx() {
    BuildTxRing();
    mal_write(dcr::kMalTxChannelActiveReset, kChannel0);
    mal_write(dcr::kMalTxDescriptorTable0, hw::BusAddress(TxTable()));
    mal_write(dcr::kMalTxChannelActiveSet, kChannel0);
}

// The frame in transmission has gone: its packet back to the stack, the next queued one started.
void CompleteTransmit() {
    if (g_state.txPacket != nullptr) {
        ReleaseSent(g_state.txPacket);
        g_state.txPacket = nullptr;
    }
    g_state.txBusy = false;
    Put32(TxTable() + 4, 0);
    if (NX_PACKET* next = g_state.txHead) {
        g_state.txHead = next->nx_packet_queue_next;
        if (g_state.txHead == nullptr) {
            g_state.txTail = nullptr;
        }
        next->nx_packet_queue_next = nullptr;
        StartTransmit(next);
    }
}

// Gives the protect semaphore back after doing the end-of-buffer work that interrupts left
// while it was held. An interrupt that cannot take the semaphore has no later interrupt to
// count on: the end of the last frame of a burst comes once, and without it the transmitter
// stays busy for good while every later frame waits in the queue on a packet of the pool.
// The holder may be preempted inside (a masked thread still yields to a thread it readied), so
// work left after the put is taken up again while the semaphore can be had.
void GiveBack() {
    for (;;) {
        // Both flags are drained until neither is set, because either can be raised again while
        // the other's work runs.
        while (g_state.txEndDeferred || g_state.rxEndDeferred) {
            if (std::exchange(g_state.txEndDeferred, false)) {
                CompleteTransmit();
            }
            if (std::exchange(g_state.rxEndDeferred, false) && g_state.poolCreated) {
                ServeRxRing();
            }
        }
        tx_semaphore_put(&g_state.protect);
        // The flags are read again after the put. An interrupt that fails to take the semaphore
        // between the last drain and the put must not be left unserved.
        if (!g_state.txEndDeferred && !g_state.rxEndDeferred) {
            return;
        }
        if (tx_semaphore_get(&g_state.protect, TX_NO_WAIT) != TX_SUCCESS) {
            return;  // its holder does the work
        }
    }
}

}  // namespace
}  // namespace emac

void MalTxEndOfBufferInterrupt() {
    // The status is acknowledged first, in every case, so the line is released even before the
    // driver exists.
    mal_write(dcr::kMalTxEndOfBuffer, mal_read(dcr::kMalTxEndOfBuffer));
    if (!g_state.created) {
        return;
    }
    if (!emac::TakeInIsr()) {
        // The holder runs CompleteTransmit from GiveBack when it releases.
        g_state.txEndDeferred = true;
        return;
    }
    emac::CompleteTransmit();
    emac::GiveInIsr();
}

void MalRxEndOfBufferInterrupt() {
    const uint32_t status = mal_read(dcr::kMalRxEndOfBuffer);
    mal_write(dcr::kMalRxEndOfBuffer, status);
    // Only the channel 0 bit is served; other bits are acknowledged and ignored.
    if (!(status & emac::kChannel0) || !g_state.created) {
        return;
    }
    if (!emac::TakeInIsr()) {
        g_state.rxEndDeferred = true;
        return;
    }
    if (g_state.poolCreated) {
        emac::ServeRxRing();
    }
    emac::GiveInIsr();
}

void MalRxDescriptorErrorInterrupt() {
    // Each descriptor error is counted. The ring is rebuilt only if the semaphore is free at once;
    // unlike the end-of-buffer handlers, nothing is deferred.
    mal_write(dcr::kMalRxDescriptorError, mal_read(dcr::kMalRxDescriptorError));
    ++g_state.figures.malErrors;
    if (g_state.created && g_state.poolCreated && emac::TakeInIsr()) {
        emac::RebuildRx();
        emac::GiveInIsr();
    }
}

void MalTxDescriptorErrorInterrupt() {
    mal_write(dcr::kMalTxDescriptorError, mal_read(dcr::kMalTxDescriptorError));
    ++g_state.figures.malErrors;
    if (g_state.created && emac::TakeInIsr()) {
        emac::RebuildTx();
        emac::GiveInIsr();
    }
}

void MalSystemErrorInterrupt() {
    const uint32_t status = mal_read(dcr::kMalErrorStatus);
    mal_write(dcr::kMalErrorStatus, status);
    // Only statuses with the top bit set are counted and acted on, and only once both the
    // semaphore and the pool exist.
    if (!(status & 0x80000000) || !g_state.created || !g_state.poolCreated) {
        return;
    }
    ++g_state.figures.malErrors;
    const bool receive = (status & 0x40000000) != 0;
    // This bit reruns the whole hardware set-up when the semaphore can be had. Interrupts are
    // re-enabled whether or not the set-up ran.
    if (status & 0x00010000) {
        if (emac::TakeInIsr()) {
            emac::HardwareInit();
            emac::GiveInIsr();
        }
        emac::EnableInterrupts();
        return;
    }
    // The 0x40000000 bit chooses which ring is rebuilt.
    if ((status & 0x001E0000) && emac::TakeInIsr()) {
        if (receive) {
            emac::RebuildRx();
        } else {
            emac::RebuildTx();
        }
        emac::GiveInIsr();
    }
}

void EmacInterrupt() {
    // Writes the pending EMAC status back to acknowledge it; nothing else is done.
    emac::EmacWrite(emac::kIsr, emac::EmacRead(emac::kIsr));
}

void InstallEthernetInterruptHandlers() {
    SetEthernetInterruptHandlers({&MalSystemErrorInterrupt, &MalTxEndOfBufferInterrupt,
                                  &MalRxEndOfBufferInterrupt, &MalTxDescriptorErrorInterrupt,
                                  &MalRxDescriptorErrorInterrupt, &EmacInterrupt});
}
