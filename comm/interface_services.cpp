/*
 * Answers agent and panel queries about comm interfaces by resolving an interface name to its
 * CNTCIP row through RowOf, then reading that row's trap buffer or link counters, or the comm
 * database. A null name, an unknown name or a row with no interface gives the "nothing there"
 * answer: poll disabled, buffer empty, counter 0. InterfaceRequestServices exposes these as one
 * static RequestServices object that passes the agent's name on. Its SendPendingTrap pops the
 * agent's oldest trap and sends it under the engine lock.
 */
#include "comm/interface_services.h"

#include <cstring>

#include "comm/links/comm_database.h"
#include "comm/ntcip_interface.h"
#include "comm/services/modem_task.h"
#include "ntcip/snmp_engine_lock.h"
#include "ntcip/snmp_trap.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kCcpEntry = 0;
constexpr uint32_t kTrapPollEnabled = 1;
// Polled traps go back over the agent's link to this port, carrying kCommunity as the community.
constexpr uint32_t kPollTrapPort = 162;
const char kCommunity[] = "tamsol";

// The numbering starts at 1 and has no gaps, so GetPortCounter can validate kind with a single
// range check.
enum CounterKind : uint32_t {
    kFramesReceived = 1,
    kFramesSent = 2,
    kBytesDropped = 3,
    kBytesInvalid = 4,
    kIpPacketsDropped = 5,
};

// All three failure cases return null, so each caller needs only one null check.
CommInterfaceEntry* RowOf(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    const uint8_t index = FindPortByName(name);
    if (index == CNTCIP::kNoRow || CNTCIP::Row(index).interface == nullptr) {
        return nullptr;
    }
    return &CNTCIP::Row(index);
}

// The request is answered with the oldest pending trap on the agent's own link.
void AnswerWithPendingTrap(snmp_agent* agent, uint32_t version, uint32_t security_model,
                           uint32_t security_flags, const char* context_engine_id,
                           const char* context_name, uint32_t message_model) {
    // The record is shared by the agents' threads: taken and sent under the engine lock.
    static trap_record record;
    // The lock covers both the pop and the send. Without it, another agent's thread could
    // overwrite the shared static record between the two steps.
    snmp_engine_lock("SendPendingTrap");
    if (TakePendingTrap(agent->name, &record)) {
        // The request's own version, security and context fields are reused, so the trap travels
        // like the reply would have.
        snmp_trap(agent, kTrapViaLink, kPollTrapPort, agent->address, version, security_model,
                  kCommunity, security_flags, context_engine_id, context_name, message_model,
                  record.generic_trap, record.specific_trap, record.varbind_count, record.varbinds);
    }
    snmp_engine_unlock("SendPendingTrap");
}

}  // namespace

// Polling counts as enabled only when all four hold: the row exists, its port is CCP, the database
// exists and entry 0 equals 1. For example, a CCP row whose entry 0 holds 0 reports disabled.
bool IsTrapPollDisabled(const char* name) {
    const CommInterfaceEntry* row = RowOf(name);
    CDataBase* db = CommDatabase();
    return row == nullptr || row->port != kCommPortCcp || db == nullptr ||
           db->Get(dbo::brenCommConfigTraps, kCcpEntry) != kTrapPollEnabled;
}

bool IsTrapBufferEmpty(const char* name) {
    const CommInterfaceEntry* row = RowOf(name);
    return row == nullptr || row->trapBuffer == nullptr || row->trapBuffer->IsEmpty();
}

bool TakePendingTrap(const char* name, trap_record* out) {
    const CommInterfaceEntry* row = RowOf(name);
    return row != nullptr && row->trapBuffer != nullptr && out != nullptr &&
           row->trapBuffer->Pop(out);
}

uint32_t GetPortCounter(const char* name, uint32_t kind) {
    const CommInterfaceEntry* row = RowOf(name);
    // Kinds 0 and 6 fail this check and return 0 before any row is read.
    if (row == nullptr || kind < kFramesReceived || kind > kIpPacketsDropped) {
        return 0;
    }
    LinkCounters counters{};
    uint32_t ipDropped = 0;  // the Ethernet link carries no IP packets of its own
    switch (row->kind) {
        case kKindPmpp:
            counters = row->interface->pmpp.counters;
            ipDropped = row->interface->pmpp.ipReceive.dropped;
            break;
        case kKindPpp:
            counters = row->interface->ppp.counters;
            ipDropped = row->interface->ppp.ipReceive.dropped;
            break;
        // The Ethernet case leaves ipDropped at 0, so kind 5 reads 0 for it.
        case kKindEthernet:
            counters = row->interface->ethernet.counters;
            break;
        default:
            return 0;
    }
    switch (kind) {
        case kFramesReceived:
            return counters.framesReceived;
        case kFramesSent:
            return counters.framesSent;
        case kBytesDropped:
            return counters.bytesDropped;
        case kBytesInvalid:
            return counters.bytesOutsideFrames;
        // Only kIpPacketsDropped reaches default, because the range check has already excluded
        // every other value.
        default:
            return ipDropped;
    }
}

uint32_t GetPortRxCount(const char* name) {
    return GetPortCounter(name, kFramesReceived);
}

uint32_t GetPortTxCount(const char* name) {
    return GetPortCounter(name, kFramesSent);
}

uint32_t GetPortBytesDropped(const char* name) {
    return GetPortCounter(name, kBytesDropped);
}

uint32_t GetPortBytesInvalid(const char* name) {
    return GetPortCounter(name, kBytesInvalid);
}

uint32_t GetPortIpPacketsDropped(const char* name) {
    return GetPortCounter(name, kIpPacketsDropped);
}

uint8_t GetPeripheralTableType(uint32_t row) {
    CDataBase* db = CommDatabase();
    // The same 0 is returned when there is no database and when row is past the table's end.
    if (db == nullptr || row >= dbo::auxIOPortResolution.rows) {
        return 0;
    }
    // Only the low byte of the stored value is returned.
    return uint8_t(db->Get(dbo::auxIOPortResolution, row));
}

bool IsModemCarrierUp() {
    // The carrier counts as up only while the modem task exists and its last RSSI is not the
    // no-reading marker.
    return g_ModemTask != nullptr && g_ModemTask->Rssi() != kModemNoReading;
}

RequestServices& InterfaceRequestServices() {
    // A function-local class with a single static instance, so every call returns the same object.
    // A null agent becomes a null name, which the free functions answer as disabled or empty.
    class Services final : public RequestServices {
    public:
        uint8_t PeripheralTableType(uint32_t slot) override { return GetPeripheralTableType(slot); }
        bool IsTrapPollDisabled(snmp_agent* agent) override {
            return ::IsTrapPollDisabled(agent != nullptr ? agent->name : nullptr);
        }
        bool IsTrapBufferEmpty(snmp_agent* agent) override {
            return ::IsTrapBufferEmpty(agent != nullptr ? agent->name : nullptr);
        }
        void SendPendingTrap(snmp_agent* agent, uint32_t version, uint32_t security_model,
                             uint32_t security_flags, const char* context_engine_id,
                             const char* context_name, uint32_t message_model) override {
            AnswerWithPendingTrap(agent, version, security_model, security_flags, context_engine_id,
                                  context_name, message_model);
        }
    };
    static Services services;
    return services;
}
