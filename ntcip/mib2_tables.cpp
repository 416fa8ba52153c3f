/*
 * Serves MIB-II interface, IP, Ethernet statistics, LAPB and RS-232 objects from fixed tables that
 * pair each row key with a database object and write flags. Each public handler hands its table
 * and an instance count to Serve, which checks the request name, finds the key, stores a committed
 * set when the flags allow, and answers the value read back from the database. Speed columns
 * consult Rs232SpeedSupported before storing, and address columns raise g_NetworkSettingsChanged.
 * A few groups are not served and always answer nothing.
 */
#include "ntcip/mib2_tables.h"

#include <cstddef>

#include "ntcip/mib_answer.h"
#include "ntcip/mib_header.h"
#include "ntcip/sign_control_objects.h"
#include "ntcip/snmp_set_staging.h"
#include "store/global_database.h"

namespace {

// Flag bits combined per object; kNetwork and kSpeed take effect only together with kStores.
enum : uint8_t {
    kReadOnly = 0,
    kStores = 1,   // a committed set stores the value
    kNetwork = 2,  // ... and marks the network settings changed
    kSpeed = 4,    // the port's shared speed: stored only when the port supports it
};

// A row key and the object behind it; instance i of a table column is the object's row i - 1.
struct Mib2Object {
    uint8_t key;
    const DbObject& object;
    // Combination of the bits above; a kReadOnly object answers a set with its stored value
    // unchanged.
    uint8_t flags;
};

// A one-entry scalar table: Serve with 0 rows answers it at its exact name from database row 0.
const Mib2Object kIfNumber[] = {{0, dbo::ifNumber, kReadOnly}};

const Mib2Object kIfEntry[] = {
    {0, dbo::ifIndex, kReadOnly},
    {4, dbo::ifDescr, kReadOnly},
    {8, dbo::ifType, kReadOnly},
    {12, dbo::ifMtu, kReadOnly},
    {16, dbo::ifSpeed, kStores},
    {20, dbo::ifPhysAddress, kStores},
    {24, dbo::ifAdminStatus, kStores},
    {28, dbo::ifOperStatus, kReadOnly},
    {32, dbo::ifLastChange, kReadOnly},
    {36, dbo::ifInOctets, kReadOnly},
    {40, dbo::ifInUcastPkts, kReadOnly},
    {44, dbo::ifInNUcastPkts, kReadOnly},
    {48, dbo::ifInDiscards, kReadOnly},
    {52, dbo::ifInErrors, kReadOnly},
    {56, dbo::ifInUnknownProtos, kReadOnly},
    {60, dbo::ifOutOctets, kReadOnly},
    {64, dbo::ifOutUcastPkts, kReadOnly},
    {68, dbo::ifOutNUcastPkts, kReadOnly},
    {72, dbo::ifOutDiscards, kReadOnly},
    {76, dbo::ifOutErrors, kReadOnly},
    {80, dbo::ifOutQLen, kReadOnly},
    {84, dbo::ifSpecific, kReadOnly},
};

// IP-group scalars; only forwarding and default TTL store a set.
const Mib2Object kIp[] = {
    {0, dbo::ipForwarding, kStores},         {4, dbo::ipDefaultTTL, kStores},
    {8, dbo::ipInReceives, kReadOnly},       {12, dbo::ipInHdrErrors, kReadOnly},
    {16, dbo::ipInAddrErrors, kReadOnly},    {20, dbo::ipForwDatagrams, kReadOnly},
    {24, dbo::ipInUnknownProtos, kReadOnly}, {28, dbo::ipInDiscards, kReadOnly},
    {32, dbo::ipInDelivers, kReadOnly},      {36, dbo::ipOutRequests, kReadOnly},
    {40, dbo::ipOutDiscards, kReadOnly},     {44, dbo::ipOutNoRoutes, kReadOnly},
    {48, dbo::ipReasmTimeout, kReadOnly},    {52, dbo::ipReasmReqds, kReadOnly},
    {56, dbo::ipReasmOKs, kReadOnly},        {60, dbo::ipReasmFails, kReadOnly},
    {64, dbo::ipFragOKs, kReadOnly},         {68, dbo::ipFragFails, kReadOnly},
    {72, dbo::ipFragCreates, kReadOnly},     {76, dbo::ipRoutingDiscards, kReadOnly},
};

// Writes to the address and the mask also set g_NetworkSettingsChanged.
const Mib2Object kIpAddrEntry[] = {
    {0, dbo::ipAdEntAddr, kStores | kNetwork},    {4, dbo::ipAdEntIfIndex, kReadOnly},
    {8, dbo::ipAdEntNetMask, kStores | kNetwork}, {12, dbo::ipAdEntBcastAddr, kReadOnly},
    {16, dbo::ipAdEntReasmMaxSize, kReadOnly},
};

// Route destination is the only route column that flags a network change; proto and info are
// read-only.
const Mib2Object kIpRouteEntry[] = {
    {0, dbo::ipRouteDest, kStores | kNetwork}, {4, dbo::ipRouteIfIndex, kStores},
    {8, dbo::ipRouteMetric1, kStores},         {12, dbo::ipRouteMetric2, kStores},
    {16, dbo::ipRouteMetric3, kStores},        {20, dbo::ipRouteMetric4, kStores},
    {24, dbo::ipRouteNextHop, kStores},        {28, dbo::ipRouteType, kStores},
    {32, dbo::ipRouteProto, kReadOnly},        {36, dbo::ipRouteAge, kStores},
    {40, dbo::ipRouteMask, kStores},           {44, dbo::ipRouteMetric5, kStores},
    {48, dbo::ipRouteInfo, kReadOnly},
};

const Mib2Object kDot3StatsEntry[] = {
    {0, dbo::dot3StatsIndex, kReadOnly},
    {4, dbo::dot3StatsAlignmentErrors, kReadOnly},
    {8, dbo::dot3StatsFCSErrors, kReadOnly},
    {12, dbo::dot3StatsSingleCollisionFrames, kReadOnly},
    {16, dbo::dot3StatsMultipleCollisionFrames, kReadOnly},
    {20, dbo::dot3StatsSQETestErrors, kReadOnly},
    {24, dbo::dot3StatsDeferredTransmissions, kReadOnly},
    {28, dbo::dot3StatsLateCollisions, kReadOnly},
    {32, dbo::dot3StatsExcessiveCollisions, kReadOnly},
    {36, dbo::dot3StatsInternalMacTransmitErrors, kReadOnly},
    {40, dbo::dot3StatsCarrierSenseErrors, kReadOnly},
    {44, dbo::dot3StatsFrameTooLongs, kReadOnly},
    {48, dbo::dot3StatsInternalMacReceiveErrors, kReadOnly},
    {52, dbo::dot3StatsEtherChipSet, kReadOnly},
};

// The LAPB columns are writable rows whose sets store nothing.
const Mib2Object kLapbAdmnEntry[] = {
    {0, dbo::lapbAdmnIndex, kReadOnly},           {4, dbo::lapbAdmnT1AckTimer, kReadOnly},
    {8, dbo::lapbAdmnT2AckDelayTimer, kReadOnly}, {12, dbo::lapbAdmnT3DisconnectTimer, kReadOnly},
    {16, dbo::lapbAdmnT4IdleTimer, kReadOnly},
};

const Mib2Object kLapbOperEntry[] = {
    {0, dbo::lapbOperIndex, kReadOnly},
    {4, dbo::lapbOperTransmitN1FrameSize, kReadOnly},
    {8, dbo::lapbOperReceiveN1FrameSize, kReadOnly},
    {12, dbo::lapbOperPortId, kReadOnly},
};

const Mib2Object kRs232[] = {{0, dbo::rs232Number, kReadOnly}};

// Both speed columns store only speeds that Rs232SpeedSupported lists for the port instance.
const Mib2Object kRs232PortEntry[] = {
    {0, dbo::rs232PortIndex, kReadOnly},
    {4, dbo::rs232PortType, kReadOnly},
    {8, dbo::rs232PortInSpeed, kStores | kSpeed},
    {12, dbo::rs232PortInSpeed, kStores | kSpeed},
};

const Mib2Object kRs232AsyncPortEntry[] = {
    {0, dbo::rs232AsyncPortIndex, kReadOnly},
    {4, dbo::rs232AsyncPortFramingErrs, kReadOnly},
    {8, dbo::rs232AsyncPortOverrunErrs, kReadOnly},
};

// Instance count for the LAPB and RS-232 port tables: instances 1 to 5, database rows 0 to 4.
constexpr uint32_t kLastPort = 5;

// Serves the row's key from `table`: scalars (rows 0) by their exact name, table columns at
// instances 1..rows.
template <size_t Count>
uintptr_t* Serve(const Mib2Object (&table)[Count], uint32_t rows, MibVariable* row, uint32_t* name,
                 uint32_t* name_length, int mode, uint32_t* value_length, snmp_pdu* pdu,
                 int index) {
    // A zero row count selects the exact-name check for scalars; any other count selects the
    // indexed check bounded by that count.
    const int header = rows == 0
                           ? MibHeaderExact(row, name, *name_length, mode, value_length)
                           : MibHeaderIndexed(row, name, *name_length, mode, value_length, rows);
    if (header != 0) {
        return nullptr;
    }
    // Scalars use instance 1, so the shared dbRow formula below gives row 0.
    const uint32_t instance = rows == 0 ? 1u : MibInstance(row, name);
    for (const Mib2Object& object : table) {
        if (object.key != row->key) {
            continue;
        }
        const uint32_t dbRow = instance - 1u;
        const DbObject& column = object.object;
        // Stores happen only on the commit pass of a set and only for objects flagged kStores.
        if ((object.flags & kStores) != 0 && MibCommitting(mode)) {
            if (column.IsString()) {
                g_DataBase.SetText(column, g_SnmpSetBuffer, g_SnmpSetLength, kDbNotify, dbRow);
            } else if ((object.flags & kSpeed) == 0 ||
                       Rs232SpeedSupported(instance, g_SnmpSetInt)) {
                g_DataBase.Set(column, g_SnmpSetInt, kDbNotify, dbRow);
            }
            // The network flag is raised on any committed set to such an object, whether or not
            // the value changed.
            if ((object.flags & kNetwork) != 0) {
                g_NetworkSettingsChanged = 1;
            }
        }
        // The value is read back after any store, so a set is answered with what the database now
        // holds.
        if (column.IsString()) {
            uint32_t length = 0;
            const char* text = g_DataBase.GetText(column, &length, dbRow);
            return MibAnswerText(pdu, index, text, length, value_length);
        }
        return MibAnswerWord(pdu, index, g_DataBase.Get(column, dbRow), value_length);
    }
    // No object for this key: clear the varbind value and answer nothing.
    pdu->varbinds[index].handler_value = 0;
    return nullptr;
}

}  // namespace

// Checks a speed against the fixed list for port 1, ports 2 and 4, or port 3; any other port,
// including 5, supports no speed. For example, 1200 passes on port 3 but not on port 1.
bool Rs232SpeedSupported(uint32_t port, uint32_t speed) {
    static constexpr uint32_t kPort1[] = {2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};
    static constexpr uint32_t kPorts2And4[] = {1200,  2400,  4800,   9600,  19200,
                                               38400, 56000, 128000, 512000};
    static constexpr uint32_t kPort3[] = {1200, 2400, 4800, 9600, 19200, 38400};
    // Linear scan of one list, matching exact values only.
    auto in = [speed](const auto& list) {
        for (uint32_t s : list) {
            if (s == speed) {
                return true;
            }
        }
        return false;
    };
    switch (port) {
        case 1:
            return in(kPort1);
        case 2:
        case 4:
            return in(kPorts2And4);
        case 3:
            return in(kPort3);
        default:
            return false;
    }
}

uintptr_t* var_ifNumber(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                        uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kIfNumber, 0, row, name, name_length, mode, value_length, pdu, index);
}

// Interface table with a single row, instance 1.
uintptr_t* var_ifEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                       uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kIfEntry, 1, row, name, name_length, mode, value_length, pdu, index);
}

// The deprecated address-translation group is not served: its rows answer no instance.
uintptr_t* var_atEntry(MibVariable*, uint32_t*, uint32_t*, int, uint32_t*, snmp_pdu*, int) {
    return nullptr;
}

uintptr_t* var_ip(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                  uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kIp, 0, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_ipAddrEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                           uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kIpAddrEntry, 1, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_ipRouteEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                            uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kIpRouteEntry, 1, row, name, name_length, mode, value_length, pdu, index);
}

// Not served: every request answers nothing.
uintptr_t* var_ipNetToMediaEntry(MibVariable*, uint32_t*, uint32_t*, int, uint32_t*, snmp_pdu*,
                                 int) {
    return nullptr;
}

uintptr_t* var_dot3StatsEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                              uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kDot3StatsEntry, 1, row, name, name_length, mode, value_length, pdu, index);
}

// Not served: every request answers nothing.
uintptr_t* var_dot3CollEntry(MibVariable*, uint32_t*, uint32_t*, int, uint32_t*, snmp_pdu*, int) {
    return nullptr;
}

uintptr_t* var_lapbAdmnEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                             uint32_t* value_length, snmp_pdu* pdu, int index) {
    // Instances 1 to kLastPort.
    return Serve(kLapbAdmnEntry, kLastPort, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_lapbOperEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                             uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kLapbOperEntry, kLastPort, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_rs232(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                     uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kRs232, 0, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_rs232PortEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                              uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kRs232PortEntry, kLastPort, row, name, name_length, mode, value_length, pdu,
                 index);
}

uintptr_t* var_rs232AsyncPortEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                   int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    return Serve(kRs232AsyncPortEntry, kLastPort, row, name, name_length, mode, value_length, pdu,
                 index);
}
