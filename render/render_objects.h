/*
 * Names the store objects that rendering reads beyond the parser's own, as object references built
 * from database ids. They cover volatile sign status such as field status rows, speed, ambient
 * temperature, local time, sensor values and remote text. They also cover the graphic table's
 * transparent colour and bitmap blocks, plus the graphic status values.
 */
#pragma once
// Objects of the store the renderer reads and writes beyond those of the parser.

#include <cstdint>

#include "render/multi_objects.h"
#include "store/object_ids.h"

namespace render_objects {

using Ref = multi_objects::ObjectRef;
using multi_objects::GraphicHeight;
using multi_objects::GraphicId;
using multi_objects::GraphicNumber;
using multi_objects::GraphicStatus;
using multi_objects::GraphicTransparentEnabled;
using multi_objects::GraphicType;
using multi_objects::GraphicWidth;
using multi_objects::kGraphicRows;

// Volatile image.
inline constexpr Ref kMultiFieldRows = multi_objects::Ref(dbo::statMultiFieldRows);
inline constexpr Ref kCurrentSpeed = multi_objects::Ref(dbo::dmsCurrentSpeed);  // km/h
inline constexpr uint32_t kFieldStatusRows = dbo::statMultiFieldCode.rows;
inline constexpr Ref MultiFieldCode(uint32_t row) {
    return multi_objects::Ref(dbo::statMultiFieldCode, row);
}
inline constexpr Ref MultiFieldValue(uint32_t row) {  // string
    return multi_objects::Ref(dbo::statMultiCurrentFieldValue, row);
}
inline constexpr Ref kTempMaxAmbient = multi_objects::Ref(dbo::tempMaxAmbient);  // signed
inline constexpr Ref kGraphicBlockSize = multi_objects::Ref(dbo::dmsGraphicBlockSize);
inline constexpr Ref kControllerLocalTime =
    multi_objects::Ref(dbo::controllerLocalTime);   // seconds
// Takes a 1-based sensor index and addresses the matching 0-based row.
inline constexpr Ref SensorValue(uint32_t index) {  // brenSensorValue, index 1-4
    return multi_objects::Ref(dbo::brenSensorValue, index - 1);
}
inline constexpr Ref kRemoteText = multi_objects::Ref(dbo::externalText);  // brenRemoteText

// Non-volatile image, graphic table row i (0-49).
inline constexpr uint32_t kGraphicBlocks = 63;
inline constexpr Ref GraphicTransparentColour(uint32_t i) {  // string
    return multi_objects::Ref(dbo::dmsGraphicTransparentColor, i);
}
inline constexpr Ref GraphicBlock(uint32_t i, uint32_t block) {  // string
    // Each graphic row owns kGraphicBlocks consecutive block entries, so row 2, block 5 is entry 2
    // * 63 + 5 = 131.
    return multi_objects::Ref(dbo::dmsGraphicBlockBitmap, kGraphicBlocks * i + block);
}

// Graphic status values.
inline constexpr uint32_t kGraphicReady = 4;
inline constexpr uint32_t kGraphicInUse = 5;
inline constexpr uint32_t kGraphicPermanent = 6;

}  // namespace render_objects
