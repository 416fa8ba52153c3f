/*
 * Gives the MULTI parser short reads of the store through the installed environment: raw and
 * signed values, sign type and size, feature bits, defaults, font slots and line spacing, plus a
 * conversion from tenths of a second to frames.
 */
#include "render/multi_sign_query.h"

#include "render/message.h"
#include "render/multi_environment.h"
#include "render/multi_lexer.h"

namespace multi {

using multi_objects::ObjectRef;

uint32_t Nv(ObjectRef ref) {
    return MultiEnvironment().GetNv(ref);
}

int8_t VolatileSigned8(ObjectRef ref) {
    // Only the low byte counts, so 0xF6 gives -10.
    return static_cast<int8_t>(MultiEnvironment().GetVolatile(ref) & 0xFF);
}

bool CharacterMatrix() {
    return multi_objects::IsCharacterMatrix(Nv(multi_objects::kSignType));
}

bool CharacterOrLineMatrix() {
    return multi_objects::IsCharacterOrLineMatrix(Nv(multi_objects::kSignType));
}

int64_t SignWidth() {
    return Nv(multi_objects::kSignWidthPixels);
}

int64_t SignHeight() {
    return Nv(multi_objects::kSignHeightPixels);
}

bool FeatureSet(uint32_t bit) {
    return (Nv(multi_objects::kSpecialFeatureSet) & bit) != 0;
}

uint32_t Default(ObjectRef ref, uint32_t cached) {
    return FeatureSet(multi_objects::kFeatureDatabaseDefaults) ? Nv(ref) : cached;
}

// Tries slot number - 1 first, then scans every slot. For example, number 3 with slot 2 holding 3
// returns 2. The result is -1 when no slot matches.
int ResolveFontSlot(int64_t number) {
    if (number >= 1 && number <= multi_objects::kFontSlots &&
        Nv(multi_objects::FontNumber(static_cast<uint32_t>(number - 1))) == number) {
        return static_cast<int>(number - 1);
    }
    for (uint32_t slot = 0; slot < multi_objects::kFontSlots; ++slot) {
        if (Nv(multi_objects::FontNumber(slot)) == number) {
            return static_cast<int>(slot);
        }
    }
    return -1;
}

uint32_t FontLineSpacing(const CMessage& message) {
    if (CharacterOrLineMatrix()) {
        return 0;
    }
    const uint32_t slot = message.font.Slot();
    return slot < multi_objects::kFontSlots ? Nv(multi_objects::FontLineSpacing(slot)) : 0;
}

uint8_t TenthsToFrames(uint32_t tenths, uint32_t frame_rate) {
    // Rounds up: 3 tenths at 7 frames per second gives (21 + 9) / 10 = 3 before Saturate8.
    return Saturate8((static_cast<int64_t>(tenths) * frame_rate + 9) / 10);
}

}  // namespace multi
