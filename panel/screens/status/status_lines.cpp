/*
 * Builds the text of the login screen's status rows from values in the shared store, each into a
 * caller buffer through snprintf, so output is cut to the given capacity. Information picks one of
 * six lines by index 0 to 5 and returns false when it has none. Clock, SignDescription and
 * ModemPresent are called by the login screen directly.
 */
#include "panel/screens/status/status_lines.h"

#include <cstdio>
#include <ctime>

#include "panel/framework/menu_item.h"
#include "panel/framework/panel_host.h"
#include "panel/screens/status/build_identity.h"
#include "peripherals/date_time.h"
#include "store/object_ids.h"

namespace status_lines {

namespace {

constexpr uint32_t kModemFeature = 0x20;

// Looks up the module description by the stored brenModuleID; Message and SignDescription read its
// flags and colour type.
PanelModuleKind ModuleKind(const PanelHost& manager) {
    return manager.ModuleKind(CMenuItem::Store().Get(dbo::brenModuleID));
}

void Message(const PanelHost& manager, char* out, size_t capacity) {
    const bool f = manager.French();
    // Any test-mode value other than 1 overrides the message line.
    if (CMenuItem::Store().Get(dbo::displayTestMode) != 1) {
        std::snprintf(out, capacity, "%s", PanelText(f, "TEST PATTERN MODE", "MOTIFS DE TEST"));
        return;
    }
    // Bit 0 of the module flags must be set for the pixel-test line to appear.
    if ((ModuleKind(manager).flags & 1) != 0 &&
        CMenuItem::Store().Get(dbo::pixelTestActivation) == 3) {
        std::snprintf(out, capacity, "%s",
                      PanelText(f, "PIXEL TEST ACTIVE", "PIXEL TEST EN COURS"));
        return;
    }
    uint8_t code[5] = {};
    // Byte 0 is the message type and bytes 1-2 a big-endian number. Example: bytes 3, 0x01, 0x02
    // give "MSG:CHANGEABLE 258".
    CMenuItem::Store().ReadText(dbo::dmsMsgTableSource, code, sizeof code);
    const int number = code[1] << 8 | code[2];
    switch (code[0]) {
        case 2:
            std::snprintf(out, capacity, "MSG:PERMANENT %d (%d)", number, number + 498);
            break;
        case 3:
            std::snprintf(out, capacity, "MSG:%s %d", PanelText(f, "CHANGEABLE", "MODIFIABLE"),
                          number);
            break;
        case 4:
            std::snprintf(out, capacity, "MSG:VOLATILE %d", number);
            break;
        case 5:
            std::snprintf(out, capacity, "MSG:%s", PanelText(f, "CURRENT BUFFER", "COURANT"));
            break;
        case 6:
            std::snprintf(out, capacity, "MSG:%s", PanelText(f, "SCHEDULE", "HORAIRE"));
            break;
        case 7:
            std::snprintf(out, capacity, "MSG:%s", PanelText(f, "BLANK", "AU NOIR"));
            break;
        // Types outside 2..7 still show the number after OTHER.
        default:
            std::snprintf(out, capacity, "MSG:%s %d", PanelText(f, "OTHER", "AUTRE"), number);
            break;
    }
}

struct SourceText {
    const char* english;
    const char* french;
};

// By dmsMsgSourceMode 2..14.
constexpr SourceText kSources[] = {
    {" SRC:LOCAL", "SOURCE:LOCALE"},
    {" SRC:EXTERAL", "SOURCE:EXTERNE"},
    {" SRC:COM1", "SOURCE:COM1"},
    {" SRC:COM2", "SOURCE:COM2"},
    {" SRC:COM3", "SOURCE:COM3"},
    {" SRC:COM4", "SOURCE:COM4"},
    {" SRC:CENTRAL", "SOURCE:CENTRALE"},
    {" SRC:SCHEDULE", "SOURCE:HORAIRE"},
    {" SRC:POWER RECOVERY", "SOURCE:RETABLISSEMENT ALIM"},
    {" SRC:RESET", "SOURCE:REDEMARRAGE"},
    {" SRC:COMM LOSS", "SOURCE:PERTE DE COMMUNICATION"},
    {" SRC:POWER LOSS", "SOURCE:PERTE D'ALIMENTATION"},
    {" SRC:END DURATION", "SOURCE:FIN DE DUREE"},
};

// Mode 1 by the display's activation reason 3..6.
constexpr SourceText kReasons[] = {
    {" SRC:MAX PIXEL ERROR", "SOURCE:MAX ERREURS DE PIXEL"},
    {" SRC:LEGIBILITY ERROR", "SOURCE:ERREUR LISIBILITE"},
    {" SRC:MAX TEMP", "SOURCE:TEMPERATURE MAX"},
    {" SRC:EMERGENCY", "SOURCE:URGENCE"},
};
constexpr SourceText kOtherReason = {" SRC:OTHER", "SOURCE:AUTRE"};

bool Source(bool french, char* out, size_t capacity) {
    const uint32_t mode = CMenuItem::Store().Get(dbo::dmsMsgSourceMode);
    const SourceText* text = nullptr;
    if (mode == 1) {
        const uint32_t reason = CMenuItem::Store().Get(dbo::activationOrigin);
        // Mode 1 is shown by activation reason, with reasons outside 3..6 as OTHER; modes 2..14
        // index kSources from 0, so mode 4 gives COM2. Any other mode returns false without
        // writing out.
        text = reason >= 3 && reason <= 6 ? &kReasons[reason - 3] : &kOtherReason;
    } else if (mode >= 2 && mode <= 14) {
        text = &kSources[mode - 2];
    } else {
        return false;
    }
    std::snprintf(out, capacity, "%s", PanelText(french, text->english, text->french));
    return true;
}

void Brightness(bool f, char* out, size_t capacity) {
    const uint32_t control = CMenuItem::Store().Get(dbo::dmsIllumControl);
    // AUTO with the status level is the default for control values not named below; only manual
    // values 4..6 switch to the manual level.
    const char* mode = PanelText(f, "AUTO", "AUTO");
    uint32_t level = CMenuItem::Store().Get(dbo::dmsIllumBrightLevelStatus);
    if (control == 1) {
        mode = PanelText(f, "OTHER", "AUTRE");
    } else if (control == 3) {
        mode = PanelText(f, "TIMER", "TEMPORISATEUR");
    } else if (control >= 4 && control <= 6) {
        mode = PanelText(f, "MANUAL", "MANUEL");
        level = CMenuItem::Store().Get(dbo::dmsIllumManLevel);
    }
    const uint32_t percent =
        BrightnessPercent(level, CMenuItem::Store().Get(dbo::brenIllumBrightnessScaler),
                          CMenuItem::Store().Get(dbo::dmsIllumNumBrightLevels));
    std::snprintf(out, capacity, "%s %s:%3d%%", PanelText(f, "BRIGHTNESS", "LUMINOSITE"), mode,
                  int(percent));
}

void Signal(const PanelHost& manager, char* out, size_t capacity) {
    const bool f = manager.French();
    char text[32] = "";
    // A false return or an empty text from the host both show NOT FOUND.
    if (manager.ModemSignalText(f, text, sizeof text) && text[0] != '\0') {
        std::snprintf(out, capacity, f ? "INT SIGNAL:%s" : "SIGNAL STR:%s", text);
    } else {
        std::snprintf(out, capacity, "%s",
                      PanelText(f, "SIGNAL STR:NOT FOUND", "INT SIGNAL:NON TROUVE"));
    }
}

}  // namespace

// Scales the level by scaler percent, caps it at maximum and converts from a 0..255 range to a
// percent rounded up. Example: level 200, scaler 100, maximum 255 give 200, then (20000 + 254) /
// 255 = 79. The 64-bit product keeps level * scaler from wrapping.
uint32_t BrightnessPercent(uint32_t level, uint32_t scaler, uint32_t maximum) {
    uint64_t scaled = uint64_t(level) * scaler / 100;
    if (scaled > maximum) {
        scaled = maximum;
    }
    return uint32_t((scaled * 100 + 254) / 255);
}

void Clock(uint32_t seconds, bool french, char* out, size_t capacity) {
    std::tm t{};
    SecondsToDateTime(seconds, &t);
    int hour = t.tm_hour;
    const char* suffix = "";
    // French keeps 24-hour time; English turns hour 0 into 12 AM and hour 13 into 1 PM.
    if (!french) {
        suffix = hour < 12 ? "AM " : "PM ";
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    // std::tm counts months from 0 and years from 1900, hence the +1 and +1900; the date is
    // month/day/year.
    std::snprintf(out, capacity, "%02d:%02d:%02d %s%02d/%02d/%d", hour, t.tm_min, t.tm_sec, suffix,
                  t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
}

void SignDescription(const PanelHost& manager, char* out, size_t capacity) {
    const bool f = manager.French();
    const uint32_t type = CMenuItem::Store().Get(dbo::dmsSignType);
    const int height = int(CMenuItem::Store().Get(dbo::vmsSignHeightPixels));
    const int width = int(CMenuItem::Store().Get(dbo::vmsSignWidthPixels));
    const int characterHeight = int(CMenuItem::Store().Get(dbo::vmsCharacterHeightPixels));
    char matrix[64];
    if (type == 5 || type == 0x85) {
        std::snprintf(matrix, sizeof matrix, "%s %d-%dX%d ",
                      PanelText(f, "VMS LINE", "MATRICE DE LIGNES"),
                      characterHeight == 0 ? 0 : height / characterHeight, characterHeight, width);
    } else {
        std::snprintf(matrix, sizeof matrix, "%s %dX%d ",
                      type == 4 || type == 0x84 ? PanelText(f, "VMS CHAR", "MATRICE DE CARACTERES")
                                                : PanelText(f, "VMS FULL", "PLEINE MATRICE"),
                      height, width);
    }
    const PanelModuleKind kind = ModuleKind(manager);
    // Colour type is checked before flags; a mono module with any flag set shows MONO TBSC.
    const char* colour = kind.colourType == 2   ? PanelText(f, "TRI COLOR", "TROIS COULEURS")
                         : kind.colourType == 3 ? PanelText(f, "FULL COLOR", "EN COULEURS")
                         : kind.flags != 0      ? "MONO TBSC"
                                                : "MONO";
    std::snprintf(out, capacity, "%s%s", matrix, colour);
}

bool Information(const PanelHost& manager, int index, char* out, size_t capacity) {
    const bool f = manager.French();
    switch (index) {
        case 0:
            std::snprintf(out, capacity, "%s v%s.%s.%s.%s%s", build_identity::kPartNumber,
                          build_identity::kMajor, build_identity::kMinor, build_identity::kBuild,
                          build_identity::kRevision, build_identity::kSuffix);
            return true;
        case 1:
            std::snprintf(out, capacity, "%s:%3d%%", PanelText(f, "SIGN LEGIBILITY", "LISIBILITE"),
                          int(CMenuItem::Store().Get(dbo::brenLegibilityRatio)));
            return true;
        case 2:
            Message(manager, out, capacity);
            return true;
        case 3:
            return Source(f, out, capacity);
        case 4:
            Brightness(f, out, capacity);
            return true;
        case 5:
            Signal(manager, out, capacity);
            return true;
        default:
            // Indexes past 5 have no line.
            return false;
    }
}

bool ModemPresent() {
    // Bit 0x20 of brenFeatureSet decides whether index 5 is in the login screen's cycle.
    return (CMenuItem::Store().Get(dbo::brenFeatureSet) & kModemFeature) != 0;
}

}  // namespace status_lines
