#include "comm/ethernet/ethernet_link.h"

#include <cstring>

#include "comm/links/comm_led.h"
#include "runtime/debug_print.h"
#include "store/db_services.h"

namespace {

// The ring of all Ethernet links (for the driver's look-up by agent).
EthernetLink* g_head = nullptr;
uint32_t g_count = 0;
// Shared by all links: every 51st byte marks panel activity.
uint32_t g_activity = 0;
void (*g_panelHook)() = nullptr;

class Masked {
public:
    Masked() : saved_(tx_interrupt_control(TX_INT_DISABLE)) {}
    ~Masked() { tx_interrupt_control(saved_); }
    Masked(const Masked&) = delete;
    Masked& operator=(const Masked&) = delete;

private:
    UINT saved_;
};

}  // namespace

void EthernetLink::SetPanelActivityHook(void (*hook)()) {
    g_panelHook = hook;
}

void EthernetLink::ResetAll() {
    g_head = nullptr;
    g_count = 0;
    g_activity = 0;
}

EthernetLink::~EthernetLink() {
    if (Of(agent_) != this) {
        return;
    }
    Masked masked;
    if (--g_count == 0) {
        g_head = nullptr;
        return;
    }
    previous_->next_ = next_;
    next_->previous_ = previous_;
    if (g_head == this) {
        g_head = next_;
    }
}

EthernetLink* EthernetLink::Of(const snmp_agent* agent) {
    EthernetLink* link = g_head;
    for (uint32_t i = 0; i < g_count; ++i, link = link->next_) {
        if (link->agent_ == agent) {
            return link;
        }
    }
    return nullptr;
}

void EthernetLink::Attach(snmp_agent* agent) {
    if (agent_ == agent && Of(agent) == this) {
        return;
    }
    // A link attached anew (a new boot) is created anew.
    tag_ = 0;
    counters_ = {};
    agent_ = agent;
    Masked masked;
    if (g_head == nullptr) {
        g_head = this;
        next_ = previous_ = this;
    } else {
        next_ = g_head;
        previous_ = g_head->previous_;
        g_head->previous_->next_ = this;
        g_head->previous_ = this;
    }
    ++g_count;
}

int EthernetLink::Create(const char* name, UINT priority) {
    if (Created()) {
        return 0;
    }
    name_ = name;
    counters_ = {};
    write_ = read_ = count_ = 0;
    unhandled_ = 0;
    idleWaits_ = 0;
    assembly_.Clear();
    UINT status = tx_event_flags_create(&events_, const_cast<CHAR*>("ETHERNET IP EVENTS"));
    if (status != TX_SUCCESS) {
        DebugPrint("ethernet_create: tx_event_flags_create failed %02x\n", status);
    }
    status = tx_mutex_create(&protect_, const_cast<CHAR*>("ETHERNET PROTECT MUTEX"), TX_INHERIT);
    if (status != TX_SUCCESS) {
        DebugPrint("ethernet_create: tx_mutex_create ETHERNET PROTECT MUTEX failed  %02x\n",
                   status);
    }
    tx_mutex_create(&feed_, const_cast<CHAR*>("ETHERNET FEED MUTEX"), TX_INHERIT);
    tx_semaphore_create(&handled_, const_cast<CHAR*>("ETHERNET HANDLED SEMAPHORE"), 0);
    ledBit_ = CommLED_RegisterAgent();
    status = tx_semaphore_create(&bytes_, const_cast<CHAR*>("ETHERNET SERIAL BUFFER SEMAPHORE"), 0);
    if (status != TX_SUCCESS) {
        DebugPrint(
            "ethernet_create: tx_semaphore_create ETHERNET SERIAL BUFFER SEMAPHORE failed "
            "%02x\n",
            status);
    }
    std::memset(stack_, 0xEF, sizeof stack_);
    status = tx_thread_create(&receive_, const_cast<CHAR*>("ETHERNET RECEIVE THREAD"),
                              &ReceiveEntry, reinterpret_cast<ULONG_PTR>(this), stack_,
                              sizeof stack_, priority, priority, TX_NO_TIME_SLICE, TX_AUTO_START);
    if (status != TX_SUCCESS) {
        DebugPrint("ethernet_create: nx_ethernet_rx_thread failed %02x\n", status);
    }
    Masked masked;
    tag_ = kTag;
    return 0;
}

UINT EthernetLink::ByteReceive(uint8_t byte) {
    {
        Masked masked;
        if (count_ >= kQueueSize) {
            ++counters_.bytesDropped;
            DebugPrint("_nx_ethernet_byte_receive: error buffer full\n");
            return kQueueFull;
        }
        queue_[write_] = byte;
        ++count_;
        ++unhandled_;
        write_ = uint16_t((write_ + 1) % kQueueSize);
        ++counters_.bytesReceived;
    }
    const UINT status = tx_semaphore_put(&bytes_);
    if (status != TX_SUCCESS) {
        DebugPrintLevel1("---ethernet_byte_receive tx_sem put failed %02x\n", status);
    }
    return 0;
}

void EthernetLink::Feed(const uint8_t* data, size_t length, EthernetFrameSink* sink,
                        uint32_t peerAddress, uint16_t peerPort, bool wholeMessages) {
    if (!Created() || length == 0 || tx_mutex_get(&feed_, TX_WAIT_FOREVER) != TX_SUCCESS) {
        return;
    }
    sink_ = sink;
    peerAddress_ = peerAddress;
    peerPort_ = peerPort;
    wholeMessages_ = wholeMessages;
    for (size_t i = 0; i < length; ++i) {
        ByteReceive(data[i]);
    }
    bool wait = false;
    {
        Masked masked;
        if (unhandled_ != 0) {
            feederWaiting_ = true;
            wait = true;
        } else if (wholeMessages_) {
            assembly_.Clear();  // the receive thread has handled every byte: it is not assembling
        }
    }
    while (wait && tx_semaphore_get(&handled_, TX_WAIT_FOREVER) != TX_SUCCESS) {
        // An aborted wait (a wake-up meant for another wait of the thread) waits on.
    }
    sink_ = nullptr;
    tx_mutex_put(&feed_);
}

void EthernetLink::Handled() {
    bool wake = false;
    {
        Masked masked;
        if (unhandled_ != 0) {
            --unhandled_;
        }
        if (unhandled_ == 0 && feederWaiting_) {
            feederWaiting_ = false;
            wake = true;
            if (wholeMessages_) {
                assembly_.Clear();
            }
        }
    }
    if (wake) {
        tx_semaphore_put(&handled_);
    }
}

void EthernetLink::ReceiveEntry(ULONG_PTR input) {
    reinterpret_cast<EthernetLink*>(input)->ReceiveLoop();
}

void EthernetLink::ReceiveLoop() {
    for (;;) {
        const EthernetAssembly::Result result = TakeByte();
        if (result == EthernetAssembly::kOutside) {
            assembly_.Clear();
        } else if (result == EthernetAssembly::kComplete) {
            ++counters_.framesReceived;
            Deliver();
            assembly_.Clear();
            Handled();
            tx_thread_relinquish();
            continue;
        }
        Handled();
    }
}

EthernetAssembly::Result EthernetLink::TakeByte() {
    for (;;) {
        const UINT status = tx_semaphore_get(&bytes_, kIdleWaitTicks);
        if (status == TX_SUCCESS) {
            break;
        }
        if (status != TX_NO_INSTANCE) {
            continue;
        }
        CommLED_Indicate(ledBit_, 0);
        if (++idleWaits_ >= kIdleWaitLimit) {
            DebugPrintLevel1("nx_ethernet_time_out\n");
            Masked masked;
            idleWaits_ = 0;
            assembly_.Clear();
        }
    }
    CommLED_Indicate(ledBit_, 1);
    if (g_activity == kActivityEvery) {
        if (g_panelHook != nullptr) {
            g_panelHook();
        }
        g_activity = 0;
    } else {
        ++g_activity;
    }
    idleWaits_ = 0;
    uint8_t byte = 0;
    {
        Masked masked;
        byte = queue_[read_];
        read_ = uint16_t((read_ + 1) % kQueueSize);
        --count_;
    }
    return assembly_.Push(byte);
}

void EthernetLink::Deliver() {
    if (agent_ == nullptr || agent_->receive_buffer == nullptr) {
        return;
    }
    size_t length = assembly_.Length();
    if (length > kSnmpMessageBufferSize) {
        DebugPrint("SNMP PACKET TOO LONG: %d\n", int(length));
        length = kSnmpMessageBufferSize;
    }
    agent_->source_port = peerPort_;
    for (int i = 0; i < 4; ++i) {
        agent_->source_address[i] = uint8_t(peerAddress_ >> (24 - 8 * i));
    }
    std::memcpy(agent_->receive_buffer, assembly_.Message(), length);
    SnmpMessageReceive(agent_, agent_->receive_buffer, uint32_t(length));
}

int EthernetLink::NetDriver(snmp_agent* agent, uint32_t, uint32_t operation, uint8_t* buffer,
                            uint32_t* length) {
    EthernetLink* link = Of(agent);
    switch (operation) {
        case kSnmpNetCreate: {
            const int result = link != nullptr ? link->Create("SNMP OVER ethernet", kPriority) : 1;
            if (result != 0) {
                DebugPrint("snmp_ethernet_net_drv ethernet create for SNMP failed\n");
            }
            return result;
        }
        case kSnmpNetSend:
            if (link == nullptr || length == nullptr) {
                return 1;
            }
            {
                const int result = link->Send(buffer, *length);
                db_count_snmp_out_pkts();
                return result;
            }
        default:
            return 0;  // the receive thread drives the agent
    }
}

int EthernetLink::Send(const uint8_t* buffer, uint32_t length) {
    if (length > kTransmitSize) {
        // Refused rather than copied past the transmit buffer.
        DebugPrint("failed to transmit packet on ethernet\n");
        return 1;
    }
    if (tx_mutex_get(&protect_, TX_WAIT_FOREVER) != TX_SUCCESS) {
        return 1;
    }
    std::memcpy(transmit_, buffer, length);
    transmitLength_ = uint16_t(length);
    SendFrame();
    tx_mutex_put(&protect_);
    return 0;
}

void EthernetLink::SendFrame() {
    ++counters_.framesSent;
    if (sink_ != nullptr && sink_->SendFrame(transmit_, transmitLength_, peerAddress_, peerPort_)) {
        return;
    }
    DebugPrint("failed to transmit packet on ethernet\n");
    for (uint16_t i = 0; i < transmitLength_; ++i) {
        callbacks.putChar(transmit_[i]);
        ++counters_.bytesSentBytewise;
    }
}
