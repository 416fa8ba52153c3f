// Volatile parts of the four default groups, run at every start.

#include <cstdio>
#include <cstring>

#include "database/default_writer.h"
#include "database/factory_defaults.h"
#include "store/object_ids.h"

using defaults::Writer;

namespace {
// Written as the make of every named module row by the row helper in global_volatile_defaults.
constexpr char kMaker[] = "Brennovask, Inc.";
// Bitmap rows per graphic, so graphic g owns rows kGraphicBlocks * g through kGraphicBlocks * g +
// kGraphicBlocks - 1. For example, 1000 bitmap rows over 50 status rows gives 20, and graphic 3
// then owns rows 60 to 79. The integer division drops any remainder rows.
constexpr uint32_t kGraphicBlocks = dbo::dmsGraphicBlockBitmap.rows / dbo::dmsGraphicStatus.rows;

// Rows first..first + count - 1 of the status column whose value is a or b.
uint32_t CountRows(const CDataBase& db, const DbObject& status, uint32_t first, uint32_t count,
                   uint32_t a, uint32_t b) {
    // Counts rows in the range whose stored value equals a or b. Passing the same value twice
    // counts a single value, and a count of zero returns 0. It only reads the database, so it sees
    // whatever is stored at the moment of the call.
    uint32_t n = 0;
    for (uint32_t i = first; i < first + count; ++i) {
        const uint32_t value = db.Get(status, i);
        n += value == a || value == b ? 1 : 0;
    }
    return n;
}
}  // namespace

void dms_volatile_defaults(CDataBase& db) {
    // All defaults go through this one writer. The database is read directly only where a default
    // depends on a value already stored.
    Writer w(db);
    w.Int(dbo::dmsLegend, 2);
    w.Int(dbo::dmsSignTechnology, 2);
    const uint32_t signType = db.Get(dbo::dmsSignType);
    // The font count depends on the stored sign type: 1 when it is 4 or 132, otherwise 20. So
    // dmsSignType must already hold its value when this runs.
    w.Int(dbo::numFonts, signType == 4 || signType == 132 ? 1 : 20);
    w.Int(dbo::maxFontCharacters, 255);
    // Changeable messages are counted over status rows 0 to 499 and permanent ones over rows 500
    // to 599, each counting only status 4. Both counts are taken before the message loops below
    // run.
    const uint32_t changeable = CountRows(db, dbo::dmsMessageStatus, 0, 500, 4, 4);
    const uint32_t permanent = CountRows(db, dbo::dmsMessageStatus, 500, 100, 4, 4);
    // Two more than the counted permanent rows, so 3 rows at status 4 give 5.
    w.Int(dbo::dmsNumPermanentMsg, 2 + permanent);
    w.Int(dbo::dmsNumChangeableMsg, changeable);
    w.Int(dbo::dmsMaxChangeableMsg, 500);
    // Free memory shrinks by 1500 for each counted changeable message. Because the count covers at
    // most 500 rows, the result runs from 750000 down to 0; for example, 10 messages give 735000.
    w.Int(dbo::dmsFreeChangeableMemory, 750000 - 1500 * changeable);
    w.Int(dbo::dmsNumVolatileMsg, 0);
    w.Int(dbo::dmsMaxVolatileMsg, 4);
    w.Int(dbo::dmsFreeVolatileMemory, 6000);
    const DbMessageColumns& v = dbo::kVolatileMessages;
    // Each volatile message row gets empty text and owner, zero CRC, beacon and pixel service, and
    // priority and status 1.
    for (uint32_t i = 0; i < v.status.rows; ++i) {
        w.Empty(v.text.At(i));
        w.Empty(v.owner.At(i));
        w.Int(v.crc.At(i), 0);
        w.Int(v.beacon.At(i), 0);
        w.Int(v.pixelService.At(i), 0);
        w.Int(v.priority.At(i), 1);
        w.Int(v.status.At(i), 1);
    }
    const DbMessageColumns& p = dbo::kPermanentMessages;
    // Permanent rows get the same cleared fields and status 4, but their priority is not set
    // inside this loop.
    for (uint32_t i = 0; i < p.status.rows; ++i) {
        w.Empty(p.text.At(i));
        w.Empty(p.owner.At(i));
        w.Int(p.crc.At(i), 0);
        w.Int(p.beacon.At(i), 0);
        w.Int(p.pixelService.At(i), 0);
        w.Int(p.status.At(i), 4);
    }
    // Priority is written after the loop: 255 through the column object itself, then 1 for row 1.
    // Row 1 therefore ends at 1 whatever the first write covers.
    w.Int(p.priority, 255);
    w.Int(p.priority.At(1), 1);
    const DbMessageColumns& c = dbo::kCurrentBufferCopy;
    // The current buffer copy is written through its columns without At, using the same values a
    // volatile row gets.
    w.Empty(c.text);
    w.Empty(c.owner);
    w.Int(c.crc, 0);
    w.Int(c.beacon, 0);
    w.Int(c.pixelService, 0);
    w.Int(c.priority, 1);
    w.Int(c.status, 1);
    w.Empty(dbo::dmsActivateMessage);
    w.Int(dbo::dmsControlMode, 4);
    w.Int(dbo::dmsMemoryMgmt, 2);
    w.Int(dbo::vmsPixelServiceDuration, 0);
    w.Int(dbo::vmsPixelServiceFrequency, 0);
    w.Int(dbo::vmsPixelServiceTime, 0);
    w.Int(dbo::dmsIllumBrightLevelStatus, 0);
    w.Int(dbo::dmsIllumPhotocellLevelStatus, 0);
    w.Int(dbo::dmsIllumMaxPhotocellLevel, 65535);
    w.Int(dbo::dmsIllumNumBrightLevels, 255);
    w.Int(dbo::numActionTableEntries, 255);
    w.Int(dbo::statMultiFieldRows, 0);
    w.Int(dbo::dmsCurrentSpeed, 0);
    w.Int(dbo::dmsStatDoorOpen, 0);
    // Row k of the multi field codes holds k + 1, so codes run from 1 upward; the current value of
    // each row is cleared.
    for (uint32_t k = 0; k < dbo::statMultiFieldCode.rows; ++k) {
        w.Int(dbo::statMultiFieldCode.At(k), k + 1);
        w.Empty(dbo::statMultiCurrentFieldValue.At(k));
    }
    w.Empty(dbo::lampFailureStuckOn);
    w.Empty(dbo::lampFailureStuckOff);
    w.Empty(dbo::fanFailures);
    w.Int(dbo::shortErrorStatus, 0);
    w.Int(dbo::pixelTestActivation, 2, 0);
    w.Int(dbo::lampTestActivation, 2);
    w.Int(dbo::fanTestActivation, 2);
    w.Int(dbo::controllerErrorStatus, 0);
    w.Int(dbo::pixelFailureTableNumRows, 0);
    w.Int(dbo::dmsPixelFailureTestRows, 0);
    w.Int(dbo::dmsPixelFailureMessageRows, 0);
    w.Empties(dbo::statusSpareText);
    w.Ints(dbo::statusSpareWord, 0);
    w.Ints(dbo::statusSpareByte, 0);
    // A single zero byte is written to each of the two status maps.
    w.Bytes(dbo::fdotPowerFailureMap, {0x00});
    w.Bytes(dbo::dmsClimateCtrlStatusMap, {0x00});
    w.Int(dbo::dmsPowerNumRows, 0);
    w.Int(dbo::dmsClimateCtrlNumRows, 0);
    for (uint32_t r = 0; r < dbo::dmsPowerDescription.rows; ++r) {
        w.Empty(dbo::dmsPowerDescription.At(r));
        w.Empty(dbo::dmsPowerMfrStatus.At(r));
        w.Int(dbo::dmsPowerStatus.At(r), 2);
        w.Int(dbo::dmsPowerVoltage.At(r), 0);
        w.Int(dbo::dmsPowerType.At(r), 6);
    }
    // peripheralStatus is indexed by the climate control row. Its row r is reset together with
    // climate row r, and only up to the climate table's row count.
    for (uint32_t r = 0; r < dbo::dmsClimateCtrlDescription.rows; ++r) {
        w.Empty(dbo::dmsClimateCtrlDescription.At(r));
        w.Empty(dbo::dmsClimateCtrlMfrStatus.At(r));
        w.Int(dbo::dmsClimateCtrlErrorStatus.At(r), 2);
        w.Int(dbo::dmsClimateCtrlOnStatus.At(r), 0);
        w.Int(dbo::peripheralStatus.At(r), 2);
        w.Empty(dbo::dmsClimateCtrlAbortReason.At(r));
        w.Int(dbo::dmsClimateCtrlType.At(r), 1);
    }
    w.Empties(dbo::pixelErrorPage);
    for (uint32_t r = 0; r < dbo::lightSensorDescription.rows; ++r) {
        w.Empty(dbo::lightSensorDescription.At(r));
        w.Int(dbo::lightSensorLevel.At(r), 0);
        w.Int(dbo::lightSensorStatus.At(r), 2);
    }
    for (uint32_t r = 0; r < dbo::otherSensorDescription.rows; ++r) {
        w.Empty(dbo::otherSensorDescription.At(r));
        w.Int(dbo::otherSensorValue.At(r), 0);
        w.Int(dbo::otherSensorStatus.At(r), 2);
    }
    for (uint32_t r = 0; r < dbo::temperatureSensorDescription.rows; ++r) {
        w.Empty(dbo::temperatureSensorDescription.At(r));
        w.Int(dbo::temperatureSensorValue.At(r), 0);
        w.Int(dbo::temperatureSensorHighWarning.At(r), 127);
        w.Int(dbo::temperatureSensorHighCritical.At(r), 127);
        w.Int(dbo::temperatureSensorLowWarning.At(r), 128);
        w.Int(dbo::temperatureSensorLowCritical.At(r), 128);
        w.Int(dbo::temperatureSensorStatus.At(r), 0);
    }
    // The first three slots of each detection type.
    for (uint32_t j = 0; j < 3; ++j) {
        for (uint32_t k = 0; k < 3; ++k) {
            // Slot rows of the three types lie 500 apart, so 500 * j + k covers rows 0 to 2, 500
            // to 502 and 1000 to 1002. Each gets location 1, 1 and status 0; this function writes
            // no other slot rows.
            w.Int(dbo::pixelFailureXLocation.At(500 * j + k), 1);
            w.Int(dbo::pixelFailureYLocation.At(500 * j + k), 1);
            w.Int(dbo::pixelFailureStatus.At(500 * j + k), 0);
        }
    }
    w.Int(dbo::signVolts, 0);
    w.Int(dbo::fuelLevel, 0);
    w.Int(dbo::engineRPM, 0);
    w.Int(dbo::lineVolts, 120);
    w.Int(dbo::powerSource, 4);
    w.Int(dbo::lowFuelThreshold, 0);
    w.Int(dbo::tempMinCtrlCabinet, 0);
    w.Int(dbo::tempMaxCtrlCabinet, 0);
    w.Int(dbo::tempMinAmbient, 0);
    w.Int(dbo::tempMaxAmbient, 0);
    w.Int(dbo::tempMinSignHousing, 0);
    w.Int(dbo::tempMaxSignHousing, 0);
    w.Empty(dbo::temperatureSensorMap);
    w.Empty(dbo::secondTemperatureSensorMap);
    w.Int(dbo::dmsGraphicMaxEntries, 50);
    // Counts status rows 0 to 49, matching the maximum of 50 written just above, that hold status
    // 4 or 5.
    w.Int(dbo::dmsGraphicNumEntries, CountRows(db, dbo::dmsGraphicStatus, 0, 50, 4, 5));
    for (uint32_t g = 0; g < dbo::dmsGraphicStatus.rows; ++g) {
        // Only graphics whose stored status is 1 lose their bitmap blocks. Graphics in any other
        // status keep theirs.
        if (db.Get(dbo::dmsGraphicStatus, g) != 1) {
            continue;
        }
        for (uint32_t b = 0; b < kGraphicBlocks; ++b) {
            // Block b of graphic g is row kGraphicBlocks * g + b; with 20 blocks per graphic,
            // graphic 2 block 5 is row 45. These writes carry kDbNotify | kDbSkipValidation.
            w.Empty(dbo::dmsGraphicBlockBitmap.At(kGraphicBlocks * g + b),
                    kDbNotify | kDbSkipValidation);
        }
    }
    w.Int(dbo::dmsGraphicMaxSize, 64449);
    w.Int(dbo::availableGraphicMemory, 0xFFFFFF);
    w.Int(dbo::dmsGraphicBlockSize, 1023);
}

void mib2_volatile_defaults(CDataBase& db) {
    Writer w(db);
    w.Text(dbo::sysDescr, kDefaultSysName);
    // The same object identifier is also written to every moduleDeviceNode row in
    // global_volatile_defaults.
    w.Oid(dbo::sysObjectID, {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3});
    w.Int(dbo::sysUpTime, 0);
    w.Int(dbo::sysServices, 67);
    w.Int(dbo::ifNumber, 1);
    w.Int(dbo::ifIndex, 1);
    w.Text(dbo::ifDescr, "Ethernet Port");
    w.Int(dbo::ifType, 6);
    w.Int(dbo::ifMtu, 1518);
    w.Empty(dbo::ifPhysAddress);
    w.Int(dbo::ifAdminStatus, 1);
    w.Int(dbo::ifOperStatus, 1);
    // Zeroes each listed object in turn. Adding a counter only needs an entry in the braced list,
    // whose elements are DbObject copies held by the std::initializer_list.
    for (const DbObject& counter :
         {dbo::ifLastChange, dbo::ifInOctets, dbo::ifInUcastPkts, dbo::ifInNUcastPkts,
          dbo::ifInDiscards, dbo::ifInErrors, dbo::ifInUnknownProtos, dbo::ifOutOctets,
          dbo::ifOutUcastPkts, dbo::ifOutNUcastPkts, dbo::ifOutDiscards, dbo::ifOutErrors,
          dbo::ifOutQLen}) {
        w.Int(counter, 0);
    }
    w.Oid(dbo::ifSpecific, {0, 0});
    w.Int(dbo::mib2Spare1, 1);
    // Besides counters, this list holds address and route table entries, all set to 0. Route
    // fields that need other values, such as the route type, are written after it.
    for (const DbObject& counter :
         {dbo::ipInReceives,     dbo::ipInHdrErrors,       dbo::ipInAddrErrors,
          dbo::ipForwDatagrams,  dbo::ipInUnknownProtos,   dbo::ipInDiscards,
          dbo::ipInDelivers,     dbo::ipOutRequests,       dbo::ipOutDiscards,
          dbo::ipOutNoRoutes,    dbo::ipReasmTimeout,      dbo::ipReasmReqds,
          dbo::ipReasmOKs,       dbo::ipReasmFails,        dbo::ipFragOKs,
          dbo::ipFragFails,      dbo::ipFragCreates,       dbo::ipRoutingDiscards,
          dbo::ipAdEntAddr,      dbo::ipAdEntIfIndex,      dbo::ipAdEntNetMask,
          dbo::ipAdEntBcastAddr, dbo::ipAdEntReasmMaxSize, dbo::ipRouteDest,
          dbo::ipRouteIfIndex,   dbo::ipRouteMetric1,      dbo::ipRouteMetric2,
          dbo::ipRouteMetric3,   dbo::ipRouteMetric4,      dbo::ipRouteNextHop}) {
        w.Int(counter, 0);
    }
    w.Int(dbo::ipRouteType, 1);
    w.Int(dbo::ipRouteProto, 0);
    w.Int(dbo::ipRouteAge, 0);
    w.Int(dbo::ipRouteMetric5, 0);
    w.Oid(dbo::ipRouteInfo, {0, 0});
    w.Int(dbo::ipNetToMediaIfIndex, 0);
    w.Empty(dbo::ipNetToMediaPhysAddress);
    w.Int(dbo::ipNetToMediaNetAddress, 0);
    w.Int(dbo::ipNetToMediaType, 0);
    w.Int(dbo::dot3StatsIndex, 1);
    for (const DbObject& counter :
         {dbo::dot3StatsAlignmentErrors, dbo::dot3StatsFCSErrors,
          dbo::dot3StatsSingleCollisionFrames, dbo::dot3StatsMultipleCollisionFrames,
          dbo::dot3StatsSQETestErrors, dbo::dot3StatsDeferredTransmissions,
          dbo::dot3StatsLateCollisions, dbo::dot3StatsExcessiveCollisions,
          dbo::dot3StatsInternalMacTransmitErrors, dbo::dot3StatsCarrierSenseErrors,
          dbo::dot3StatsFrameTooLongs, dbo::dot3StatsInternalMacReceiveErrors}) {
        w.Int(counter, 0);
    }
    w.Oid(dbo::dot3StatsEtherChipSet, {1, 3, 6, 1, 2, 1, 10, 7, 8, 2, 1});
    w.Int(dbo::dot3CollCount, 0);
    w.Int(dbo::dot3CollFrequencies, 0);
    for (uint32_t p = 0; p < dbo::lapbAdmnIndex.rows; ++p) {
        // LAPB admin and oper rows are numbered from 1 in their index columns, so row p holds p +
        // 1.
        w.Int(dbo::lapbAdmnIndex.At(p), p + 1);
        w.Int(dbo::lapbAdmnT1AckTimer.At(p), 0);
        w.Int(dbo::lapbAdmnT2AckDelayTimer.At(p), 0);
        w.Int(dbo::lapbAdmnT3DisconnectTimer.At(p), 0);
        w.Int(dbo::lapbAdmnT4IdleTimer.At(p), 0);
    }
    for (uint32_t p = 0; p < dbo::lapbOperIndex.rows; ++p) {
        w.Int(dbo::lapbOperIndex.At(p), p + 1);
        w.Int(dbo::lapbOperTransmitN1FrameSize.At(p), 0);
        w.Int(dbo::lapbOperReceiveN1FrameSize.At(p), 0);
        w.Oid(dbo::lapbOperPortId.At(p), {0, 0});
    }
    w.Int(dbo::rs232Number, 0);
    // Port types by row: rows 0 to 4 get 2, 2, 1, 2 and 1. The table has five entries, so the loop
    // relies on rs232PortIndex having at most five rows.
    constexpr uint8_t kPortTypes[5] = {2, 2, 1, 2, 1};
    for (uint32_t p = 0; p < dbo::rs232PortIndex.rows; ++p) {
        w.Int(dbo::rs232PortIndex.At(p), p + 1);
        w.Int(dbo::rs232PortType.At(p), kPortTypes[p]);
    }
    for (uint32_t p = 0; p < dbo::rs232AsyncPortIndex.rows; ++p) {
        w.Int(dbo::rs232AsyncPortIndex.At(p), p + 1);
        w.Int(dbo::rs232AsyncPortFramingErrs.At(p), 0);
        w.Int(dbo::rs232AsyncPortOverrunErrs.At(p), 0);
    }
    for (const DbObject& counter : {dbo::snmpInPkts,
                                    dbo::snmpOutPkts,
                                    dbo::snmpInBadVersions,
                                    dbo::snmpInBadCommunityNames,
                                    dbo::snmpInBadCommunityUses,
                                    dbo::snmpInASNParseErrs,
                                    dbo::snmpInTooBigs,
                                    dbo::snmpInNoSuchNames,
                                    dbo::snmpInBadValues,
                                    dbo::snmpInReadOnlys,
                                    dbo::snmpInGenErrs,
                                    dbo::snmpInGetRequests,
                                    dbo::snmpInGetNexts,
                                    dbo::snmpInSetRequests,
                                    dbo::snmpInGetResponses,
                                    dbo::snmpInTraps,
                                    dbo::snmpOutTooBigs,
                                    dbo::snmpOutNoSuchNames,
                                    dbo::snmpOutBadValues,
                                    dbo::snmpOutGenErrs,
                                    dbo::snmpOutGetRequests,
                                    dbo::snmpOutGetNexts,
                                    dbo::snmpOutSetRequests,
                                    dbo::snmpOutGetResponses,
                                    dbo::snmpOutTraps}) {
        w.Int(counter, 0);
    }
    w.Int(dbo::snmpEnableAuthenTraps, 2);
}

void private_volatile_defaults(CDataBase& db) {
    Writer w(db);
    w.Ints(dbo::pixelFailureColorBits, 0);
    w.Int(dbo::brenResetCommand, 1);
    w.Int(dbo::brenLegibilityRatio, 100);
    w.Int(dbo::brenClimateMode, 2);
    w.Int(dbo::brenFlashDeadSpace, 0);
    w.Int(dbo::brenSpare2, 0);
    // Twelve zero bytes, static so the table is built once. Rows 0 and 1 of requestCode get this
    // code, while later rows are emptied below.
    static const uint8_t kZeroCode[12] = {};
    w.Bytes(dbo::requestCode, kZeroCode, sizeof kZeroCode);
    w.Bytes(dbo::requestCode.At(1), kZeroCode, sizeof kZeroCode);
    // From row 2 on, each request row is emptied and its mode, origin, expiry and served code are
    // reset. This function does not write rows 0 and 1 of those other columns.
    for (uint32_t i = 2; i < dbo::requestCode.rows; ++i) {
        w.Empty(dbo::requestCode.At(i));
        w.Int(dbo::requestSourceMode.At(i), 1);
        w.Int(dbo::requestOrigin.At(i), 1);
        w.Int(dbo::requestExpiry.At(i), 0);
        w.Empty(dbo::requestServedCode.At(i));
    }
    w.Int(dbo::modemSignalLevel, 0xFF81);  // -127 dB
    w.Empty(dbo::modemApn);
    w.Empty(dbo::modemUserId);
    w.Empty(dbo::modemPassword);
    w.Empty(dbo::modemMsl);
    w.Empty(dbo::modemMdn);
    w.Empty(dbo::modemMsid);
    w.Int(dbo::moduleLineCount, 9);
    w.Int(dbo::pixelPowerLimitMode, 1);
    w.Int(dbo::brenFileTransferStatus, 0);
    w.Int(dbo::brenFileTransferBlockSize, 0);
    w.Int(dbo::brenFileTransferFileSize, 0);
    w.Int(dbo::brenFileTransferBlockNumber, 0);
    w.Empty(dbo::brenFileTransferBlock);
    w.Int(dbo::brenFileTransferBlockCrc, 0);
    w.Int(dbo::brenPixelFailureCountType3, 0);
    w.Int(dbo::brenPixelFailureCountType2, 0);
    w.Ints(dbo::brenSensorPercent, 0);
    w.Int(dbo::brenSpare3, 100);
    w.Int(dbo::activationOrigin, 1);
    w.Int(dbo::illumRequestedLevel, 0);
    w.Int(dbo::illumLimitStatus, 1);
    w.Ints(dbo::brenSensorValue, 0);
    w.Int(dbo::brenRemoteInfo, 1000);
    w.Empty(dbo::externalText);
    w.Int(dbo::portCount, 5);
    // Types for the five ports counted just above. Row p of portType takes entry p, so portType
    // must have no more than five rows.
    constexpr uint8_t kPortTypes[5] = {2, 2, 3, 2, 4};
    for (uint32_t p = 0; p < dbo::portType.rows; ++p) {
        w.Int(dbo::portType.At(p), kPortTypes[p]);
    }
    w.Int(dbo::brenPeripheralListSize, 255);
    w.Int(dbo::brenPeripheralListEdit, 2);
    w.Ints(dbo::peripheralListStatus, 0);
    w.Int(dbo::brenPeripheralCount, 0);
    w.Int(dbo::pixelTestSlotsInUse, 0);
    w.Int(dbo::pixelTestFaceCount, 0);
    for (uint32_t r = 0; r < dbo::pixelTestSlotName.rows; ++r) {
        w.Empty(dbo::pixelTestSlotName.At(r));
        w.Int(dbo::pixelTestSlotRows.At(r), 0);
        w.Int(dbo::pixelTestSlotColumns.At(r), 0);
        w.Int(dbo::pixelTestSlotDepth.At(r), 1);
        w.Int(dbo::pixelTestSlotType.At(r), 1);
        w.Int(dbo::pixelTestSlotFace.At(r), 1);
        w.Empty(dbo::pixelTestSlotDimension.At(r));
    }
    // One 1 KiB zero block in static storage rather than on the stack, written in full to every
    // result chunk row.
    static const uint8_t kZeroBlock[1024] = {};
    for (uint32_t n = 0; n < dbo::pixelTestResultChunk.rows; ++n) {
        w.Bytes(dbo::pixelTestResultChunk.At(n), kZeroBlock, sizeof kZeroBlock);
    }
    w.Ints(dbo::pixelTestFaceFirstSlot, 0);
    w.Ints(dbo::pixelTestFaceLastSlot, 0);
}

void global_volatile_defaults(CDataBase& db) {
    Writer w(db);
    w.Int(dbo::chapSecretsMax, 1);
    w.Int(dbo::snmpMaxPacketSize, 2050);
    w.Int(dbo::globalMaxModules, 8);
    // Every module row is first reset to the device identifier, an empty make, model and version,
    // and type 3. The named rows below overwrite only some of these fields.
    for (uint32_t i = 0; i < dbo::moduleDeviceNode.rows; ++i) {
        w.Oid(dbo::moduleDeviceNode.At(i), {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3});
        w.Empty(dbo::moduleMake.At(i));
        w.Empty(dbo::moduleModel.At(i));
        w.Empty(dbo::moduleVersion.At(i));
        w.Int(dbo::moduleType.At(i), 3);
    }
    // Takes a 1-based module number and writes row i - 1. A null version or a type of 0 keeps the
    // value from the reset loop: row(3, "DISPLAY DRIVER", nullptr, 0) sets row 2's make and model
    // but leaves an empty version and type 3.
    auto row = [&w](uint32_t i, const char* model, const char* version, int type) {
        w.Text(dbo::moduleMake.At(i - 1), kMaker);
        w.Text(dbo::moduleModel.At(i - 1), model);
        if (version != nullptr) {
            w.Text(dbo::moduleVersion.At(i - 1), version);
        }
        if (type != 0) {
            w.Int(dbo::moduleType.At(i - 1), static_cast<uint32_t>(type));
        }
    };
    char model[64];
    // The first module's model is the firmware part number followed by a fixed suffix. snprintf
    // cuts it to 63 characters and always ends it with a NUL.
    std::snprintf(model, sizeof model, "%s - SFC-4400 FW", kFirmwarePartNumber);
    row(1, model, kFirmwareVersion, 3);
    row(2, "CONTROLLER SERIAL NUMBER", "SN: ----", 2);
    row(3, "DISPLAY DRIVER", nullptr, 0);
    row(4, "CONTROL PANEL", nullptr, 0);
    row(5, "DISPLAY MODULE", nullptr, 0);
    row(6, "DISTRIBUTION BOARD", nullptr, 0);
    // The monitor version hook is optional; without it, or when it returns null, the bootloader
    // row uses kFirmwareVersion.
    const char* monitorText = db_default_hooks().monitorVersion != nullptr
                                  ? db_default_hooks().monitorVersion()
                                  : nullptr;
    // The bootloader version is the text after the first '-' of the monitor string, so "AB-1.2"
    // gives "1.2". A string without '-' also falls back to kFirmwareVersion.
    const char* dash = monitorText != nullptr ? std::strchr(monitorText, '-') : nullptr;
    row(8, "PX40851 - BOOTLOADER", dash != nullptr ? dash + 1 : kFirmwareVersion, 0);
    // Rows 7 and 8 are written out of order, which has no effect because each call touches only
    // its own row.
    row(7, "SIGN MODEL", "SN: ----", 2);
    w.Int(dbo::dbCreateTransaction, 1);
    w.Int(dbo::dbErrorType, 7);
    w.Oid(dbo::dbErrorID, {0, 0});
    w.Int(dbo::dbTransactionID, 0);
    w.Int(dbo::dbMakeID, 0);
    w.Int(dbo::dbVerifyStatus, 0);
    w.Empty(dbo::dbVerifyError);
    w.Int(dbo::controllerLocalTime, 0);
    w.Int(dbo::maxDaylightSavingEvents, 10);
    w.Int(dbo::maxEventLogConfigs, 60);
    w.Int(dbo::maxEventLogSize, 255);
    w.Int(dbo::maxEventClasses, 16);
    w.Int(dbo::communityNamesMax, 100);
    // Community name rows are numbered from 1: row k - 1 holds k.
    for (uint32_t k = 1; k <= dbo::communityNameIndex.rows; ++k) {
        w.Int(dbo::communityNameIndex.At(k - 1), k);
    }
    constexpr uint32_t kDigital = 112;
    w.Int(dbo::auxIONumDigitalPorts, kDigital);
    // Every row past the first 112 counts as an analog port, so 120 rows give 8.
    w.Int(dbo::auxIONumAnalogPorts, dbo::auxIOPortTypeCode.rows - kDigital);
    // Digital ports (type 3) first, then the analog ones (type 2), each numbered from 1.
    for (uint32_t r = 0; r < dbo::auxIOPortTypeCode.rows; ++r) {
        const bool digital = r < kDigital;
        w.Int(dbo::auxIOPortTypeCode.At(r), digital ? 3 : 2);
        // With 120 rows, row 111 is digital port 112, row 112 becomes analog port 1 and row 119
        // analog port 8.
        w.Int(dbo::auxIOPortNumber.At(r), digital ? r + 1 : r - kDigital + 1);
        w.Int(dbo::auxIOPortResolution.At(r), 0);
        w.Int(dbo::auxIOPortValue.At(r), 0);
        w.Int(dbo::auxIOPortDirection.At(r), 2);
        w.Int(dbo::auxIOPortLastCommandedState.At(r), 0);
    }
}
