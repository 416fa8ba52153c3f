// The peripheral task's auto-detection: a detector per bus kind probes the CAN buses for one
// pass, then what answered becomes the peripheral list.

#include <iterator>

#include "peripherals/can_detect.h"
#include "peripherals/can_layer.h"
#include "peripherals/detection_table.h"
#include "peripherals/peripheral_task.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"

// Runs auto-detection as a state machine that advances one step per call. A set start flag in idle
// or below requests a start. The start step makes one can_detect per bus kind and drops any whose
// Start fails. One call later the collect step stops each detector, turns what it heard into
// peripheral list entries through RecordDetected, removes kDetectRemovedId from the list,
// broadcasts a completion letter and returns to idle.
static_assert(std::size(kDetectBusKinds) == 3);

void CPeripheralTask::AutoDetect(uint8_t startFlag) {
    switch (detectState) {
        case kDetectStartRequested:
            for (size_t k = 0; k < std::size(kDetectBusKinds); ++k) {
                // Each detector probes the same range and probe ids, but on its own bus kind.
                detectors_[k] = std::make_unique<can_detect>(&g_CanCore);
                const uint8_t kind = kDetectBusKinds[k];
                if (!detectors_[k]->Start(kind, CanBusName(kind), kDetectRangeLow, kDetectRangeHigh,
                                          kDetectProbeIds, uint32_t(std::size(kDetectProbeIds)))) {
                    // A detector that failed to start is dropped, so the collect step skips its
                    // bus.
                    detectors_[k].reset();
                }
            }
            detectState = kDetectProbing;
            break;
        case kDetectProbing:
            // The detectors collect answers for one pass.
            detectState = kDetectCollect;
            break;
        case kDetectCollect: {
            for (std::unique_ptr<can_detect>& detector : detectors_) {
                if (detector) {
                    detector->Stop();
                    RecordDetected(*detector);
                    detector.reset();
                }
            }
            // This runs after the results are recorded, so the id is left out of the list even if
            // a detector heard it.
            listIterator_.RemoveEntry(kDetectRemovedId);
            letter_s done(kLetterPeripheralByName);
            done.word = kLetterWordPeripheral;
            // The panel manager id goes in the upper 16 bits; for example, id 5 gives 0x50000.
            done.param1 = uint32_t(kPanelManagerId) << 16;
            done.param2 = 1;
            Office().Broadcast(done);
            detectState = kDetectIdle;
            DebugPrint("auto detect complete\n");
            break;
        }
        default:
            // The default case covers idle and any unlisted state; a flag given in a state above
            // idle is ignored.
            if (startFlag != 0 && detectState <= kDetectIdle) {
                detectState = kDetectStartRequested;
            }
            break;
    }
}

void CPeripheralTask::RecordDetected(can_detect& detector) {
    for (const DetectionRow& row : DetectionTable()) {
        // Each row is tried with firstCanId, then secondCanId; a zero ends the row's ids, so a row
        // with firstCanId 0 adds nothing.
        for (uint32_t canId : {row.firstCanId, row.secondCanId}) {
            if (canId == 0) {
                break;
            }
            bool heard = false;
            uint32_t id = 0;
            uint8_t sub = 0;
            // The detector's results are scanned again from the first for each id; an answer
            // counts only when both the CAN id and the sub-address match.
            for (bool more = detector.FirstResult(&id, &sub); more && !heard;
                 more = detector.NextResult(&id, &sub)) {
                heard = id == canId && sub == row.subAddress;
            }
            if (!heard) {
                continue;
            }
            // A nonzero third value becomes a third hex field; for example, canId 0x42100, bus
            // kind 1 and third 2 give "42100,1,2".
            if (row.third != 0) {
                listIterator_.AddEntry(row.id, "%X,%X,%X", unsigned(canId),
                                       unsigned(detector.busKind), unsigned(row.third));
            } else {
                listIterator_.AddEntry(row.id, "%X,%X", unsigned(canId),
                                       unsigned(detector.busKind));
            }
            // Once one id of a row is heard, the second is not tried, so each row adds at most one
            // entry (AddEntry also refuses an id already listed).
            break;
        }
    }
}
