// The communication task's protocol assignment: which interface serves the CCP port and the
// Ethernet channels, the radio-mode transition and the reconfiguration after a port change.
#include "comm/comm_task.h"
#include "comm/links/comm_database.h"
#include "comm/ntcip_interface.h"
#include "comm/ntcip_transports.h"
#include "render/msg_activation_code.h"

namespace {

// Code 14 of brenCommConfigProtocol is the radio (RDI) mode. Slot 6 is the local request slot that
// RequestBlank writes.
constexpr uint32_t kRdiCode = 14;
constexpr uint32_t kAssignmentLocalSlot = 6;
constexpr uint32_t kGraphicInUse = 5;
constexpr uint32_t kGraphicNotUsed = 1;
constexpr uint32_t kGraphicNotUsedRequest = 9;
constexpr uint32_t kMemoryBlank = 7;
constexpr uint32_t kSourceLocal = 2;

// The last CCP protocol code seen, cut to 8 bits. It starts at 0, so a first call that finds code
// 14 counts as entering radio mode.
uint8_t g_previousCcpCode = 0;

// Blanks the sign through the local activation request slot.
void RequestBlank(CDataBase& db) {
    CMsgActivationCode code;
    code.duration = 0xFFFF;
    code.priority = 255;
    code.memoryType = kMemoryBlank;
    code.messageNumber = 1;
    code.crc = 0;
    for (uint8_t& octet : code.sourceAddress) {
        octet = 0;
    }
    code.Pack();
    db.Set(dbo::requestSourceMode, kSourceLocal, kDbNotify, kAssignmentLocalSlot);
    db.Set(dbo::requestOrigin, kSourceLocal, kDbNotify, kAssignmentLocalSlot);
    db.SetText(dbo::requestCode, code.raw, CMsgActivationCode::kSize, kDbNotify,
               kAssignmentLocalSlot);
}

// A row in use (5) requests a blank; one blank request is made per such row. Every row not already
// 5-free "not used" (1) then gets request 9, the just-blanked row included.
void EmptyGraphicTable(CDataBase& db) {
    for (uint32_t row = 0; row < dbo::dmsGraphicStatus.rows; ++row) {
        if (db.Get(dbo::dmsGraphicStatus, row) == kGraphicInUse) {
            RequestBlank(db);
        }
        if (db.Get(dbo::dmsGraphicStatus, row) != kGraphicNotUsed) {
            db.Set(dbo::dmsGraphicStatus, kGraphicNotUsedRequest, kDbNotify, row);
        }
    }
}

}  // namespace

void comm_task::ResetProtocolState() {
    g_previousCcpCode = 0;
}

// Acts only when the code crosses 14. From 14 to 2, for example, it restores flow control 0, block
// size 1023 and maximum 64449. From 2 to 14 it sets 9600 baud, flow control 2, block size 400 and
// maximum 25200. Either way the graphic table is emptied. The same code twice does nothing.
void comm_task::RdiTransition() {
    CDataBase* db = CommDatabase();
    if (db == nullptr) {
        return;
    }
    const uint32_t code = db->Get(dbo::brenCommConfigProtocol, 0);
    const uint32_t previous = g_previousCcpCode;
    g_previousCcpCode = uint8_t(code);
    if (previous == kRdiCode && code != kRdiCode) {
        db->Set(dbo::brenCommConfigFlowControl, 0, 0, 0);
        db->Set(dbo::dmsGraphicBlockSize, 1023, 0);
        db->Set(dbo::dmsGraphicMaxSize, 64449, 0);
        EmptyGraphicTable(*db);
    } else if (previous != kRdiCode && code == kRdiCode) {
        db->Set(dbo::rs232PortInSpeed, 9600, 0, 0);
        db->Set(dbo::brenCommConfigFlowControl, 2, 0, 0);
        db->Set(dbo::dmsGraphicBlockSize, 400, 0);
        db->Set(dbo::dmsGraphicMaxSize, 25200, 0);
        EmptyGraphicTable(*db);
    }
}

// Both CCP interfaces are unbound before one is bound, so port 0 is free when it is configured.
void comm_task::AssignCcpProtocol(uint32_t mode) {
    RdiTransition();
    CNTCIP::Configure("ccp_ppp", kCommPortNone);
    CNTCIP::Configure("ccp_pmpp", kCommPortNone);
    CNTCIP::Configure(mode == kCcpPpp ? "ccp_ppp" : "ccp_pmpp", kCommPortCcp);
}

// All four Ethernet interfaces are unbound first. PMPP or PPP takes the TCP port alone, and any
// other mode binds UDP and TCP.
void comm_task::AssignEthernetProtocol(uint32_t mode) {
    for (const char* name : {"ethernet_pmpp", "ethernet_ppp", "ethernet_udp", "ethernet_tcp"}) {
        CNTCIP::Configure(name, kCommPortNone);
    }
    if (mode == kEthernetPmpp) {
        CNTCIP::Configure("ethernet_pmpp", kCommPortTcp);
    } else if (mode == kEthernetPpp) {
        CNTCIP::Configure("ethernet_ppp", kCommPortTcp);
    } else {
        CNTCIP::Configure("ethernet_udp", kCommPortUdp);
        CNTCIP::Configure("ethernet_tcp", kCommPortTcp);
    }
}

// Without a database, code 2 (PMPP) is used for the CCP port and 11 (UDP and TCP) for Ethernet.
// CCP codes 4 and 5 choose PPP.
void comm_task::AssignProtocols() {
    CDataBase* db = CommDatabase();
    const uint32_t ccp = db != nullptr ? db->Get(dbo::brenCommConfigProtocol, 0) : 2;
    AssignCcpProtocol(ccp == 4 || ccp == 5 ? kCcpPpp : kCcpPmpp);

    const uint32_t ethernet = db != nullptr ? db->Get(dbo::brenCommConfigProtocol, 4) : 11;
    // A channel an interface holds cannot be claimed: its code changes at the next start.
    if (AttainPortDriver(kCommPortUdp) != nullptr) {
        UdpServer().SetProtocol(uint8_t(ethernet));
        ReleasePortDriver(kCommPortUdp);
    }
    if (AttainPortDriver(kCommPortTcp) != nullptr) {
        TcpServer().SetProtocol(uint8_t(ethernet));
        ReleasePortDriver(kCommPortTcp);
    }
    // Ethernet code 9 selects PMPP, 10 selects PPP, and any other code selects UDP plus TCP.
    AssignEthernetProtocol(ethernet == 9    ? kEthernetPmpp
                           : ethernet == 10 ? kEthernetPpp
                                            : kEthernetUdpTcp);
}

// Reopens the CCP port and hands the timeouts again (not the first call) before reassigning every
// protocol.
void comm_task::ReconfigurePorts() {
    InitNtcipTransports(nullptr);
    AssignProtocols();
}

// A command of 4 becomes 3 on this call; the next call, seeing 3, reconfigures and sets 1. A
// request therefore takes two calls, and other values are left untouched.
void comm_task::CheckReconfigureState() {
    CDataBase* db = CommDatabase();
    if (db == nullptr) {
        return;
    }
    const uint32_t state = db->Get(dbo::brenCommCommand);
    if (state == 4) {
        db->Set(dbo::brenCommCommand, 3, 0);
    } else if (state == 3) {
        ReconfigurePorts();
        ++reconfigurations_;
        db->Set(dbo::brenCommCommand, 1, 0);
    }
}
