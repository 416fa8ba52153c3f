#include "comm/trap_distribution.h"

#include <algorithm>
#include <cstdint>

#include "comm/comm_task.h"
#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/ethernet_transports.h"
#include "comm/links/comm_database.h"
#include "comm/links/pmpp_link.h"
#include "comm/ntcip_interface.h"
#include "comm/ntcip_ip.h"
#include "ntcip/snmp_trap.h"
#include "runtime/debug_print.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kTrapCcpEntry = 0;
constexpr uint32_t kTrapEthernetEntry = 4;
constexpr uint32_t kEnable = 1;
constexpr uint32_t kPushTcp = 2, kPushUdp = 3, kPullTcp162 = 4;
constexpr uint32_t kEthernetSnmp = 11;
constexpr uint32_t kCcpPpp = 4, kCcpRdi = 14;
constexpr uint32_t kHoldOffPasses = 2;
constexpr uint32_t kEnterpriseSpecific = 6;
constexpr uint32_t kFirstSpecific = 2, kLastSpecific = 20;
constexpr uint32_t kFilterOctets = 8;
constexpr uint32_t kPollTimeEnabled = 1;
const char kTrapCommunity[] = "tamsol";

// The PPP interfaces that may push, by port entry; only "ccp_ppp" exists in this system.
struct PppPath {
    uint32_t entry;
    const char* name;
};
constexpr PppPath kPppPaths[] = {
    {kTrapCcpEntry, "ccp_ppp"}, {1, "aux_ppp"}, {2, "modem_ppp"}, {3, "laptop_ppp"}};

uint32_t g_holdOff = 0;

uint32_t TrapSetting(const DbObject& object, uint32_t row = 0) {
    CDataBase* db = CommDatabase();
    return db != nullptr ? db->Get(object, row) : 0;
}

uint32_t TrapGlobalTime() {
    CDataBase* db = CommDatabase();
    return db != nullptr ? db->GetRegisterTime(dbo::globalTime) : 0;
}

// Ports whose delivery code is one of the known ones (1 to 4).
unsigned DeliveryPorts() {
    unsigned ports = 0;
    for (uint32_t entry = kTrapCcpEntry; entry <= kTrapEthernetEntry; ++entry) {
        const uint32_t code = TrapSetting(dbo::brenCommConfigTraps, entry);
        if (code >= kEnable && code <= kPullTcp162) {
            ++ports;
        }
    }
    return ports;
}

// A central system may store fewer octets than the one that holds the type's bit: the bits
// past the stored string count as clear.
bool EnterpriseSpecificEnabled(uint32_t specific) {
    CDataBase* db = CommDatabase();
    if (db == nullptr) {
        return false;
    }
    uint8_t octets[kFilterOctets] = {};
    const uint32_t length = std::min(
        db->ReadText(dbo::brenTrapsEnterpriseSpecific, octets, sizeof octets), kFilterOctets);
    const uint32_t bit = specific - kFirstSpecific;
    return bit / 8 < length && (octets[bit / 8] >> (bit % 8) & 1u) != 0;
}

bool TypeEnabled(uint32_t generic, uint32_t specific) {
    if (generic > kEnterpriseSpecific) {
        DebugPrint("CNTCIP::SendTrap: unknown generic trap type\n");
        return false;
    }
    if ((TrapSetting(dbo::brenTrapsGeneric) >> generic & 1u) == 0) {
        return false;
    }
    if (generic < kEnterpriseSpecific) {
        return true;
    }
    if (specific < kFirstSpecific || specific > kLastSpecific) {
        DebugPrint("CNTCIP::SendTrap: unknown enterprise specific trap type\n");
        return false;
    }
    return EnterpriseSpecificEnabled(specific);
}

// Global time plus the duration; a duration past the clock's range never expires.
uint32_t ExpiryTime() {
    const uint32_t minutes = TrapSetting(dbo::brenTrapsExpirationDuration);
    if (minutes == 0) {
        return 0;
    }
    const uint64_t expiry = uint64_t(TrapGlobalTime()) + uint64_t(minutes) * 60u;
    return expiry > UINT32_MAX ? UINT32_MAX : uint32_t(expiry);
}

// The row of that name when it holds a record.
CommInterfaceEntry* RowWithRecord(const char* name) {
    const uint8_t index = FindPortByName(name);
    if (index == CNTCIP::kNoRow) {
        return nullptr;
    }
    CommInterfaceEntry& row = CNTCIP::Row(index);
    if (row.interface == nullptr || row.trapBuffer == nullptr || row.trapBuffer->IsEmpty()) {
        return nullptr;
    }
    return &row;
}

trap_record g_record;  // the communication task's alone

int Send(CommInterfaceEntry& row, uint32_t subnetwork, const trap_record& record) {
    return snmp_trap(&row.interface->agent, subnetwork, g_NtcipIp.centralTrapPort,
                     g_NtcipIp.localBytes, 0, 0, kTrapCommunity, 0, "", "", 0, record.generic_trap,
                     record.specific_trap, record.varbind_count, record.varbinds);
}

// The oldest record of the row, sent with the row's agent; the record is gone either way.
void SendOldest(CommInterfaceEntry& row, uint32_t subnetwork) {
    if (row.trapBuffer->Pop(&g_record)) {
        Send(row, subnetwork, g_record);
    }
}

// The oldest record on a connection the central system holds on port 162: it leaves the buffer
// only once a connection has taken it, and waits for the next pass while none does.
void OfferOldest(CommInterfaceEntry& row) {
    uint32_t ticket = 0;
    if (row.trapBuffer->PeekOldest(&g_record, &ticket) &&
        Send(row, kTrapViaTcpServer, g_record) == 1) {
        row.trapBuffer->RemoveOldest(ticket);
    }
}

bool TcpClientBusy() {
    const TcpClient* client = EthernetTcpClient();
    return client != nullptr && client->pending != 0;
}

void EthernetStep() {
    if (g_holdOff > 0) {
        --g_holdOff;
        return;
    }
    const uint32_t code = TrapSetting(dbo::brenCommConfigTraps, kTrapEthernetEntry);
    if ((code != kPushTcp && code != kPushUdp && code != kPullTcp162) ||
        TrapSetting(dbo::brenCommConfigProtocol, kTrapEthernetEntry) != kEthernetSnmp) {
        return;
    }
    if (code != kPullTcp162 && (g_NtcipIp.centralTrapPort == 0 || g_NtcipIp.central == 0)) {
        return;
    }
    CommInterfaceEntry* row = RowWithRecord("ethernet_udp");
    if (row == nullptr) {
        return;
    }
    if (g_EthernetLinkState == 0) {
        g_holdOff = kHoldOffPasses;
        return;
    }
    switch (code) {
        case kPushTcp:
            if (!TcpClientBusy()) {
                SendOldest(*row, kTrapViaTcpClient);
            }
            break;
        case kPullTcp162:
            OfferOldest(*row);
            break;
        default:
            SendOldest(*row, kTrapViaUdpClient);
            g_holdOff = kHoldOffPasses;
            break;
    }
}

void PppStep(const PppPath& path) {
    if (TrapSetting(dbo::brenCommConfigTraps, path.entry) != kEnable ||
        TrapSetting(dbo::brenCommConfigProtocol, path.entry) != kCcpPpp) {
        return;
    }
    CommInterfaceEntry* row = RowWithRecord(path.name);
    // Open and past authentication: a peer that has not proved itself gets no trap.
    if (row == nullptr || row->kind != kKindPpp || row->interface->ppp.lcpState != kPppOpened ||
        row->interface->ppp.authenticated == 0) {
        return;
    }
    DebugPrintLevel1("CNTCIP::ProcessPPPTrapsCCP: ppp link up, send trap\n");
    SendOldest(*row, kTrapViaLink);
}

void RdiStep() {
    if (TrapSetting(dbo::brenCommConfigTraps, kTrapCcpEntry) != kEnable ||
        TrapSetting(dbo::brenCommConfigProtocol, kTrapCcpEntry) != kCcpRdi) {
        return;
    }
    if (TrapSetting(dbo::brenRemoteIPAddress) == 0 || TrapSetting(dbo::brenRemoteIPPort) == 0 ||
        TrapSetting(dbo::brenRdiLogicalId) == 0) {
        return;
    }
    CommInterfaceEntry* row = RowWithRecord("ccp_pmpp");
    // A transfer on the radio in either direction finishes first: a trap pushed meanwhile
    // would cut it off, and the trap waits in the buffer until the link is free.
    if (row == nullptr || (row->interface->pmpp.rdiMode && !rdi_idle(&row->interface->pmpp))) {
        return;
    }
    DebugPrintLevel1("CNTCIP::ProcessPPPTrapsModem: RDI Protocol, send trap\n");
    SendOldest(*row, kTrapViaLink);
}

}  // namespace

void TrapDistributionReset() {
    g_holdOff = 0;
}

uint32_t TrapEthernetHoldOff() {
    return g_holdOff;
}

int CNTCIP::SendTrap(uint32_t generic, uint32_t specific, uint32_t count,
                     const trap_varbind* varbinds) {
    if (DeliveryPorts() == 0 || !TypeEnabled(generic, specific)) {
        return 0;
    }
    // Silent while the central system has not polled within its maximum poll time.
    if (TrapSetting(dbo::fdotDmsMaxPollTimeEnable) == kPollTimeEnabled && CommPollTimeExceeded()) {
        return 0;
    }
    const uint32_t expiry = ExpiryTime();
    // Filled and pushed without a kernel call in between: no other thread fills it meanwhile.
    static trap_record record;
    trap_record_fill(&record, generic, specific, count, varbinds, expiry);
    g_TrapBuffer.Push(record);
    return 1;
}

TrapSender& InterfaceTrapSender() {
    class Sender final : public TrapSender {
    public:
        int SendTrap(uint32_t generic, uint32_t specific, uint32_t count,
                     const trap_varbind* varbinds) override {
            return CNTCIP::SendTrap(generic, specific, count, varbinds);
        }
    };
    static Sender sender;
    return sender;
}

void CNTCIP::ProcessTraps() {
    if (TrapSetting(dbo::brenTrapsExpirationDuration) != 0) {
        g_TrapBuffer.DiscardExpired(TrapGlobalTime());
    }
    EthernetStep();
    RdiStep();
    for (const PppPath& path : kPppPaths) {
        PppStep(path);
    }
}
