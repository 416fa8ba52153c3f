/*
 * Maps a memory type and message number to the database objects that hold the message: one row of
 * one of five seven-column tables, or nothing for blank messages. Locate checks the type first,
 * then the number, and reads messageStoreSplit to decide whether NV entries 500-599 are changeable
 * or permanent messages.
 */
#include "display/message_store.h"

#include "store/global_database.h"
#include "store/object_ids.h"

namespace message_store {

namespace {

// Row i of the seven columns.
Location Table(const DbMessageColumns& m, uint32_t i) {
    Location l;
    l.stored = true;
    // The location takes its image from the status column.
    l.image = m.status.image;
    l.text = m.text.At(i);
    l.owner = m.owner.At(i);
    l.crc = m.crc.At(i);
    l.beacon = m.beacon.At(i);
    l.pixelService = m.pixelService.At(i);
    l.priority = m.priority.At(i);
    l.status = m.status.At(i);
    return l;
}

uint32_t Place(const Location& where, Location* out) {
    *out = where;
    return kFound;
}

}  // namespace

Location NvEntry(uint32_t k) {
    return Table(dbo::kMessageTable, k);
}

uint32_t Locate(uint8_t memoryType, uint16_t number, Location* out) {
    *out = Location{};
    // The type is checked before the number, so type 1 with number 0 gives kBadMemoryType.
    if (memoryType < kPermanent || memoryType > kBlank) {
        return kBadMemoryType;
    }
    if (number == 0) {
        return kBadNumber;
    }
    const bool upperChangeable = g_DataBase.Get(dbo::messageStoreSplit) == 2;
    switch (memoryType) {
        case kPermanent:
            if (number <= 2) {
                return Place(Table(dbo::kPermanentMessages, number - 1u), out);
            }
            // Permanent numbers from 3 up map to NV entry number+497: number 3 is entry 500 and
            // number 102, entry 599, is the last. When the upper entries are changeable, no
            // permanent number above 2 exists.
            if (upperChangeable || number > g_DataBase.Get(dbo::dmsNumPermanentMsg) ||
                number + 497u > 599u) {
                return kBadNumber;
            }
            return Place(NvEntry(number + 497u), out);
        case kChangeable:
            if (number > (upperChangeable ? 600 : 500)) {
                return kBadNumber;
            }
            return Place(NvEntry(number - 1u), out);
        case kVolatile:
            if (number > 4) {
                return kBadNumber;
            }
            return Place(Table(dbo::kVolatileMessages, number - 1u), out);
        case kCurrentBuffer:
        case kSchedule:
            if (number != 1) {
                return kBadNumber;
            }
            return Place(
                Table(memoryType == kCurrentBuffer ? dbo::kCurrentBuffer : dbo::kScheduleMessage,
                      0),
                out);
        // Returns found without touching out, so out keeps stored false and no objects.
        default:  // blank: every number up to 255, nothing stored
            return number <= 255 ? kFound : kBadNumber;
    }
}

}  // namespace message_store
