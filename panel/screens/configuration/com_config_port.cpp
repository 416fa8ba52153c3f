/*
 * Builds six port screens. Each choice screen fills its entry list from a per-port table that
 * Table picks when SetPort runs: serial port 0 at construction, the tree's port later. It writes
 * the picked value to a store object indexed by that port and shows the current value in its list
 * row by reading the store back. The time-out screen edits a number on the same row, and the
 * status screen shows counters of the interface chosen by the port and its protocol.
 */
#include "panel/screens/configuration/com_config_port.h"

#include <cstdlib>
#include <iterator>

#include "comm/interface_services.h"
#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

// All six class types are registered together during static initialisation.
const MenuClassDescriptor kComConfigPortClasses[] = {
    {CLCD_ComConfigPort_Baud::kClassType, 0, 0, &CreateScreen<CLCD_ComConfigPort_Baud>},
    {CLCD_ComConfigPort_Protocol::kClassType, 0, 0, &CreateScreen<CLCD_ComConfigPort_Protocol>},
    {CLCD_ComConfigPort_Handshaking::kClassType, 0, 0,
     &CreateScreen<CLCD_ComConfigPort_Handshaking>},
    {CLCD_ComConfigPort_Traps::kClassType, 0, 0, &CreateScreen<CLCD_ComConfigPort_Traps>},
    {CLCD_ComConfigPort_Timeout::kClassType, 0, 0, &CreateScreen<CLCD_ComConfigPort_Timeout>},
    {CLCD_ComConfigPort_Status::kClassType, 0, 0, &CreateScreen<CLCD_ComConfigPort_Status>},
};

[[maybe_unused]] const bool kComConfigPortRegistered =
    class_factory::RegisterAll(kComConfigPortClasses);

// Every per-port choice here tests for this port alone, and any other number gets the serial
// tables.
constexpr uint8_t kEthernetPort = 4;
// The communication task's reconfiguration request.
constexpr uint32_t kReconfigure = 4;

// Tables end at the first entry without text.
const SimpleMenuEntry kSerialSpeeds[] = {
    {2400, 0, "2400", "2400"},    {4800, 0, "4800", "4800"},       {9600, 0, "9600", "9600"},
    {19200, 0, "19200", "19200"}, {28800, 0, "28800", "28800"},    {38400, 0, "38400", "38400"},
    {57600, 0, "57600", "57600"}, {115200, 0, "115200", "115200"}, {0, 0, nullptr, nullptr},
};

// Ethernet choices by index; the speed and duplex of each below.
const SimpleMenuEntry kEthernetSpeeds[] = {
    {0, 0, "AUTO", "AUTO"},         {1, 0, "10 HALF", "10 HALF"},   {2, 0, "10 FULL", "10 FULL"},
    {3, 0, "100 HALF", "100 HALF"}, {4, 0, "100 FULL", "100 FULL"}, {0, 0, nullptr, nullptr},
};
// One Ethernet choice as written to the store: the ifSpeed value and the duplex code; the speed is
// not written for the auto row.
struct EthernetChoice {
    uint32_t speed;
    uint32_t duplex;
};
// Row i matches kEthernetSpeeds row i. OnSelect uses the entry value as the index and DrawInList
// prints kEthernetSpeeds[i] for the matched row, so both tables must keep the same order and
// length.
const EthernetChoice kEthernetChoices[] = {
    {0, CLCD_ComConfigPort_Baud::kDuplexAuto},
    {CLCD_ComConfigPort_Baud::kSpeed10, CLCD_ComConfigPort_Baud::kDuplexHalf},
    {CLCD_ComConfigPort_Baud::kSpeed10, CLCD_ComConfigPort_Baud::kDuplexFull},
    {CLCD_ComConfigPort_Baud::kSpeed100, CLCD_ComConfigPort_Baud::kDuplexHalf},
    {CLCD_ComConfigPort_Baud::kSpeed100, CLCD_ComConfigPort_Baud::kDuplexFull},
};

// The values are the codes stored in brenCommConfigFlowControl for the port, listed in this order.
const SimpleMenuEntry kHandshakes[] = {
    {0, 0, "NONE", "NONE"},
    {1, 0, "RTS TOGGLE", "RTS TOGGLE"},
    {2, 0, "RTS/DTR SET", "RTS/DTR SET"},
    {3, 0, "RTS SHAKE/DTR SET", "RTS SHAKE/DTR SET"},
    {7, 0, "RTS SHAKE RS232E", "RTS SHAKE RS232E"},
    {8, 0, "RTS SHAKE/NO DCD", "RTS SHAKE/NO DCD"},
    {0, 0, nullptr, nullptr},
};

const SimpleMenuEntry kSerialProtocols[] = {
    {2, 0, "PMPP", "PMPP"},
    {4, 0, "PPP", "PPP"},
    {14, 0, "M/A COM RADIO", "M/A COM RADIO"},
    {0, 0, nullptr, nullptr},
};
const SimpleMenuEntry kEthernetProtocols[] = {
    {9, 0, "PMPP TCP/IP", "PMPP TCP/IP"},
    {10, 0, "PPP TCP/IP", "PPP TCP/IP"},
    {11, 0, "TCP/IP AND UDP/IP", "TCP/IP AND UDP/IP"},
    {0, 0, nullptr, nullptr},
};

const SimpleMenuEntry kSerialTraps[] = {
    {0, 0, "DISABLE", "DESACTIVE"},
    {1, 0, "ENABLE", "ACTIVE"},
    {0, 0, nullptr, nullptr},
};
// The list follows display order, not value order: UDP push (3) comes before TCP push (2).
const SimpleMenuEntry kEthernetTraps[] = {
    {0, 0, "DISABLE", "DESACTIVE"},
    {3, 0, "ENABLE PUSH OVER UDP", "UDP"},
    {2, 0, "ENABLE PUSH OVER TCP", "TCP"},
    {4, 0, "ENABLE SOFTWARE PULL OVER TCP", "SERVEUR TCP"},
    {0, 0, nullptr, nullptr},
};

// The port is the row index of the object, so each port keeps its own settings.
void Write(const DbObject& object, uint32_t value, uint8_t port) {
    CMenuItem::Store().Set(object, value, kDbNotify, port);
}

// Notified so the communication task takes up the new port settings; every setting screen except
// the speed calls this after writing.
void AskReconfiguration() {
    CMenuItem::Store().Set(dbo::brenCommCommand, kReconfigure, kDbNotify);
}

}  // namespace

void CLCD_ComConfigPortMenu::ApplySettings(const MenuInstanceSettings& settings) {
    // A negative port keeps the one set at construction, port 0.
    if (settings.port >= 0) {
        SetPort(uint8_t(settings.port));
    }
}

void CLCD_ComConfigPortMenu::SetPort(uint8_t port) {
    port_ = port;
    ClearEntries();
    const SimpleMenuEntry* table = Table(port);
    // Stops at the first entry missing either text, at kMaxEntries, or at once for a null table,
    // so Handshaking on port 4 gets an empty list.
    for (uint32_t i = 0; table != nullptr && i < kMaxEntries && table[i].english != nullptr &&
                         table[i].french != nullptr;
         ++i) {
        AddEntry(&table[i]);
    }
}

// Speed.

const SimpleMenuEntry* CLCD_ComConfigPort_Baud::Table(uint8_t port) const {
    return port == kEthernetPort ? kEthernetSpeeds : kSerialSpeeds;
}

void CLCD_ComConfigPort_Baud::OnSelect(PanelHost* /*manager*/, const SimpleMenuEntry* entry) {
    if (port_ != kEthernetPort) {
        // The speed is parsed from the entry's text, so "19200" gives 19200, equal to its value;
        // row 0 is written for every non-Ethernet port.
        CMenuItem::Store().Set(dbo::rs232PortInSpeed,
                               uint32_t(std::strtoul(entry->english, nullptr, 10)), kDbNotify, 0);
        return;
    }
    // A value past the five choices writes nothing.
    if (entry->value >= std::size(kEthernetChoices)) {
        return;
    }
    const EthernetChoice& choice = kEthernetChoices[entry->value];
    // Auto keeps the stored ifSpeed. The duplex code goes into flow-control row 4, and dmsSWReset
    // then asks for the restart that applies both.
    if (choice.duplex != kDuplexAuto) {
        CMenuItem::Store().Set(dbo::ifSpeed, choice.speed, kDbNotify);
    }
    Write(dbo::brenCommConfigFlowControl, choice.duplex, kEthernetPort);
    CMenuItem::Store().Set(dbo::dmsSWReset, 1, kDbNotify);
}

void CLCD_ComConfigPort_Baud::DrawInList(PanelHost* /*manager*/, CLCD* device, int row,
                                         int justification) {
    if (port_ != kEthernetPort) {
        device->PrintLine(row, justification, "%d",
                          int(CMenuItem::Store().Get(dbo::rs232PortInSpeed, 0)));
        return;
    }
    const uint32_t duplex = CMenuItem::Store().Get(dbo::brenCommConfigFlowControl, kEthernetPort);
    const uint32_t speed = CMenuItem::Store().Get(dbo::ifSpeed);
    for (uint32_t i = 0; i < std::size(kEthernetChoices); ++i) {
        const EthernetChoice& choice = kEthernetChoices[i];
        // Auto matches on duplex alone, while half and full also need the speed: duplex 6 with
        // kSpeed100 matches row 4, "100 FULL". With no match nothing is printed.
        if (choice.duplex == duplex && (duplex == kDuplexAuto || choice.speed == speed)) {
            device->PrintLine(row, justification, "%s", kEthernetSpeeds[i].english);
            return;
        }
    }
}

// Handshaking, protocol and traps.

void CLCD_ComConfigPortSetting::OnSelect(PanelHost* /*manager*/, const SimpleMenuEntry* entry) {
    Write(object_, entry->value, port_);
    AskReconfiguration();
}

void CLCD_ComConfigPortSetting::DrawInList(PanelHost* manager, CLCD* device, int row,
                                           int justification) {
    const SimpleMenuEntry* entry = nullptr;
    const bool french = manager->French();
    // FindEntry looks the stored value up among the current port's entries. A value with no entry
    // shows the fallback: "OTHER" in English, the constructor's text in French.
    if (FindEntry(CMenuItem::Store().Get(object_, port_), &entry) != 0) {
        device->PrintLine(row, justification, "%s", entry->Text(french));
    } else {
        device->PrintLine(row, justification, "%s", french ? otherFrench_ : "OTHER");
    }
}

CLCD_ComConfigPort_Handshaking::CLCD_ComConfigPort_Handshaking(int id)
    : CLCD_ComConfigPortSetting(id, dbo::brenCommConfigFlowControl, "OTHER") {
    // The serial table is loaded here so the list is filled before the tree's settings move the
    // screen to another port.
    SetPort(0);
}

const SimpleMenuEntry* CLCD_ComConfigPort_Handshaking::Table(uint8_t port) const {
    return port == kEthernetPort ? nullptr : kHandshakes;
}

CLCD_ComConfigPort_Protocol::CLCD_ComConfigPort_Protocol(int id)
    : CLCD_ComConfigPortSetting(id, dbo::brenCommConfigProtocol, "OTHER") {
    SetPort(0);
}

const SimpleMenuEntry* CLCD_ComConfigPort_Protocol::Table(uint8_t port) const {
    return port == kEthernetPort ? kEthernetProtocols : kSerialProtocols;
}

CLCD_ComConfigPort_Traps::CLCD_ComConfigPort_Traps(int id)
    : CLCD_ComConfigPortSetting(id, dbo::brenCommConfigTraps, "AUTRE") {
    SetPort(0);
}

const SimpleMenuEntry* CLCD_ComConfigPort_Traps::Table(uint8_t port) const {
    return port == kEthernetPort ? kEthernetTraps : kSerialTraps;
}

// Time-out.

CLCD_ComConfigPort_Timeout::CLCD_ComConfigPort_Timeout(int id) : CLCD_SimpleNumberEntry(id) {
    labelEnglish = "MILLISECONDS";
    labelFrench = "MILLISECONDES";
    restrictionEnglish = "< 32768ms";
}

void CLCD_ComConfigPort_Timeout::ApplySettings(const MenuInstanceSettings& settings) {
    if (settings.port >= 0) {
        port = uint8_t(settings.port);
    }
}

int CLCD_ComConfigPort_Timeout::Validate(PanelHost* /*manager*/) {
    // Only the upper bound is checked, so 0 is accepted.
    return value <= kMaximum ? 1 : 0;
}

uint32_t CLCD_ComConfigPort_Timeout::Load(PanelHost* /*manager*/) {
    return CMenuItem::Store().Get(dbo::brenCommConfigInnerCharTimeout, port);
}

void CLCD_ComConfigPort_Timeout::Save(PanelHost* /*manager*/) {
    Write(dbo::brenCommConfigInnerCharTimeout, value, port);
    AskReconfiguration();
}

void CLCD_ComConfigPort_Timeout::DrawInList(PanelHost* manager, CLCD* device, int row,
                                            int justification) {
    const uint32_t timeout = Load(manager);
    // Read from the store, not from the value being edited, so the row shows the saved time-out;
    // 250 is shown as "250ms".
    if (timeout == 0) {
        device->PrintLine(row, justification, "%s", manager->French() ? "DEFAUT" : "DEFAULT");
    } else {
        device->PrintLine(row, justification, "%dms", int(timeout));
    }
}

// Status.

namespace {

const char* const kStatusRows[CLCD_ComConfigPort_Status::kRows][2] = {
    {"COMM RX CNT", "NOMBRE DE COMM RECU"},
    {"COMM TX CNT", "NOMBRE DE COMM TRANSMIS"},
    {"COMM BYTES DROPPED", "NOMBRE D'OCTETS PERDU"},
    {"COMM BYTES INVALID", "NOMBRE D'OCTETS INVALIDE"},
    {"IP PACKETS DROPPED", "NOMBRE DE PAQUETS IP PERDUS"},
};

}  // namespace

CLCD_ComConfigPort_Status::CLCD_ComConfigPort_Status(int id) : CLCD_SimpleMenuBase(id) {
    // Selecting a row does not navigate; the rows only carry the counter labels.
    navigateOnSelect = 0;
    refreshPeriod = kRefreshPasses;
    for (uint32_t i = 0; i < kRows; ++i) {
        entries_[i] = {i, 0, kStatusRows[i][0], kStatusRows[i][1]};
        AddEntry(&entries_[i]);
    }
}

void CLCD_ComConfigPort_Status::ApplySettings(const MenuInstanceSettings& settings) {
    if (settings.port >= 0) {
        port = uint8_t(settings.port);
    }
    // The tree gives no period; the figures are redrawn every 2 seconds while shown.
    refreshPeriod = kRefreshPasses;
}

uint32_t CLCD_ComConfigPort_Status::Counter(uint8_t port, uint32_t protocol, uint32_t kind) {
    const bool ethernet = port == kEthernetPort;
    // The protocol code picks the interface family and the port picks Ethernet or serial: codes 2,
    // 3 and 9 read the PMPP counters, and 4, 5 and 10 read the PPP ones.
    switch (protocol) {
        case 2:
        case 3:
        case 9:
            return GetPortCounter(ethernet ? "ethernet_pmpp" : "ccp_pmpp", kind);
        case 4:
        case 5:
        case 10:
            return GetPortCounter(ethernet ? "ethernet_ppp" : "ccp_ppp", kind);
        case 11:
            // Code 11 sums TCP and UDP on Ethernet, so kind 1 gives TCP received plus UDP
            // received; on any other port it gives 0.
            return ethernet
                       ? GetPortCounter("ethernet_tcp", kind) + GetPortCounter("ethernet_udp", kind)
                       : 0;
        default:
            return 0;
    }
}

void CLCD_ComConfigPort_Status::DrawEntryExtra(PanelHost* /*manager*/, CLCD* device, uint32_t index,
                                               int row, int justification) {
    const uint32_t protocol = CMenuItem::Store().Get(dbo::brenCommConfigProtocol, port);
    // Row index 0..4 becomes kind 1..5. The protocol is read on every draw, so a protocol change
    // shows on the next refresh.
    device->PrintLine(row, justification, "%d ", int(Counter(port, protocol, index + 1)));
}
