/*
 * Holds the panel's menu tree as constant tables: 127 screen rows in build order, plus side tables
 * keyed by menu id for fixed parents, child lists, per-screen settings and footers. Each table is
 * a constexpr array reached only through an accessor that returns a span, so nothing here changes
 * at run time. menu_build_table.cpp copies each row's class type and menu id into its own table by
 * index. A class type can serve many rows (142 on every CLCD_MenuItemEx row, 7 on three message
 * lists, 70 on nine line lengths), so only the menu id tells screens apart.
 */
#include "panel/menu_tree.h"

#include <iterator>

namespace menu_tree {

namespace {

// The screens in build order: menu id, class type, English and French titles, rights, refresh.
constexpr MenuTreeRow kMenuTreeRows[] = {
    {1, 0, "BRENNOVASK SOLSTREL", "BRENNOVASK SOLSTREL", 0, 0},  // CLCD_SplashScreen
    {2, 1, "", "", 0, 0},                                        // CLCD_Login
    {3, 2, "** WELCOME TO THE MAIN MENU **", "** BIENVENUE AU MENU PRINCIPAL **", 0,
     1},                                                              // CLCD_MainMenu
    {19, 3, "CURRENT DISPLAY", "CURRENT DISPLAY", 0, 0},              // CLCD_CurrentDisplay
    {20, 4, "MULTI MESSAGE STRING", "", 0, 0},                        // CLCD_CurrentMultiString
    {21, 5, "MESSAGE CONTROL", "COMMANDE DE MESSAGES", 0, 0},         // CLCD_MessageControl
    {22, 7, "RUN SAVED MESSAGE", "AFFICHER MESSAGE", 0x800000, 0},    // CLCD_MessageList
    {27, 11, "BLANK DISPLAY", "METTRE AU NOIR", 0x800000, 0},         // CLCD_MessageBlank
    {28, 12, "CREATE MESSAGE", "CREATION DE MESSAGE", 0x400000, 0},   // CLCD_MessageEditor
    {29, 7, "PREVIEW A MESSAGE", "", 0x400000, 0},                    // CLCD_MessageList
    {30, 13, "PREVIEW MESSAGE", "", 0x400000, 4},                     // CLCD_MessagePreview
    {25, 7, "DELETE MESSAGE", "SUPPRIMER UN MESSAGE", 0x400000, 0},   // CLCD_MessageList
    {31, 14, "SAVE MESSAGE", "ENREGISTRER LE MESSAGE", 0x400000, 0},  // CLCD_MessageSave
    {32, 15, "SAVE MESSAGE AS", "ENREGISTRER LE MESSAGE SOUS", 0x400000, 0},  // CLCD_MessageSaveAs
    {33, 16, "SLOT USED, REPLACE THIS MSG?", "REMPLACER CE MESSAGE?", 0x400000,
     0},  // CLCD_MessageSlotUsed
    {26, 10, "DELETE CONFIRMATION", "CONFIRMATION DE SUPPRESSION", 0x400000,
     0},                                                                  // CLCD_MessageDeleteC
    {24, 9, "RUN MESSAGE DURATION", "DUREE D'AFFICHAGE", 0x800000, 0},    // CLCD_RunDuration
    {23, 8, "RUN MESSAGE OPTIONS", "OPTIONS D'AFFICHAGE", 0x800000, 0},   // CLCD_RunOptions
    {36, 142, "QUICK SCHEDULE", "HORAIRE RAPIDE", 0, 1},                  // CLCD_MenuItemEx
    {37, 18, "START SCHEDULE", "ACTIVER L'HORAIRE", 0x80000, 0},          // CLCD_ScheduleStart
    {38, 19, "STOP SCHEDULE", "DESACTIVER L'HORAIRE", 0x80000, 0},        // CLCD_ScheduleStop
    {4, 142, "DIAGNOSTICS", "DIAGNOSTICS", 0, 0},                         // CLCD_MenuItemEx
    {5, 24, "TEST PATTERNS", "MOTIFS DE TEST", 0x100000, 0},              // CLCD_TestPattern
    {6, 25, "VERSION INFO", "INFORMATIONS SUR LA VERSION", 0x100000, 4},  // CLCD_VersionInfo
    {7, 26, "STATUS INFO", "", 0x100000, 4},                              // CLCD_StatusInfo
    {8, 27, "PIXEL TEST ACTIVATION", "ACTIVATION DU TEST DE PIXELS", 0x100000,
     0},  // CLCD_PixelTestActivation
    {9, 28, "PIXEL TEST RESULTS", "RESULTAT DU TEST DE PIXELS", 0x100000,
     0},  // CLCD_PixelTestResults
    {10, 29, "PIXEL TEST RESULTS BITMAP", "AFFICHAGE DU RESULTAT GRAPHIQUE", 0x100000,
     0},  // CLCD_PixelTestResultsBitmap
    {11, 30, "PIXEL TEST RESULTS LIST", "AFFICHAGE DU RESULTAT EN LISTE", 0x100000,
     0},  // CLCD_PixelTestResultsList
    {12, 31, "CLEAR PIXEL TEST RESULTS", "EFFACER LE RESULTAT DU TEST DE PIXEL", 0x100000,
     0},  // CLCD_PixelTestResultsClear
    {44, 35, "BRIGHTNESS CONTROL", "CONTROLE DE LUMINOSITE", 0x200000,
     0},                                                // CLCD_BrightnessControl
    {45, 142, "CONFIGURATION", "CONFIGURATION", 0, 0},  // CLCD_MenuItemEx
    {46, 142, "SYSTEM CONFIGURATION", "CONFIGURATION DE L'ENSEIGNE", 0, 0},  // CLCD_MenuItemEx
    {47, 142, "CONFIGURE DISPLAY", "", 0, 0},                                // CLCD_MenuItemEx
    {49, 36, "MODULE TYPE", "TYPE DE MODULE", 0x1000, 0},                    // CLCD_ModuleType
    {50, 37, "DISPLAY TYPE", "TYPE DE MATRICE", 0x1000, 0},                  // CLCD_MatrixType
    {52, 39, "DISPLAY PIXEL WIDTH", "LARGEUR EN PIXELS DE L'ENSEIGNE", 0x1000,
     0},  // CLCD_SignWidth
    {53, 40, "DISPLAY PIXEL HEIGHT", "HAUTEUR EN PIXELS DE L'ENSEIGNE", 0x1000,
     0},                                                              // CLCD_SignHeight
    {57, 43, "DISPLAY ACCESS", "DISPLAY ACCESS", 0x1000, 0},          // CLCD_SignAccess
    {56, 42, "DISPLAY ADDRESS", "ADRESSE DE L'ENSEIGNE", 0x1000, 0},  // CLCD_SignAddress
    {211, 157, "DEFAULT FONT", "POLICE", 0x40000000, 0},              // CLCD_MessageDefaults_Font
    {48, 142, "CONFIGURE OPTIONS", "", 0, 0},                         // CLCD_MenuItemEx
    {77, 57, "CRITICAL TEMPERATURE", "CRITICAL TEMPERATURE", 0x1000, 0},  // CLCD_CriticalTemp
    {78, 59, "LEGIBILITY THRESHOLD", "LEGIBILITY THRESHOLD", 0x1000,
     0},  // CLCD_LegibilityThreshold
    {79, 58, "FAILED PIXEL THRESHOLD", "FAILED PIXEL THRESHOLD", 0x1000,
     0},                                                               // CLCD_FailedPixelThreshold
    {60, 142, "SPECIAL FEATURES", "FONCTIONNALITES SPECIALES", 0, 0},  // CLCD_MenuItemEx
    {61, 52, "NUMBER BITS/COLOR", "", 0x1000, 0},                      // CLCD_BitsPerColor
    {62, 53, "NUMBER FRAMES/SECOND", "", 0x1000, 0},                   // CLCD_FramesPerSecond
    {63, 54, "MAXIMUM PIXELS PER CAN LINE", "", 0x1000, 0},            // CLCD_PixelsPerCANLine
    {64, 51, "BREN SPECIAL FEATURES", "", 0x1000, 0},                  // CLCD_SpecialFeatureConfig
    {83, 64, "MASTER BRIGHTNESS", "NIVEAU DE LUMINOSITE MAX", 0x1000, 0},  // CLCD_MasterBrightness
    {89, 142, "LINE LENGTHS", "", 0, 0},                                   // CLCD_MenuItemEx
    {90, 70, "LINE 1 LENGTH", "", 0x1000, 0},                              // CLCD_LineLength
    {91, 70, "LINE 2 LENGTH", "", 0x1000, 0},                              // CLCD_LineLength
    {92, 70, "LINE 3 LENGTH", "", 0x1000, 0},                              // CLCD_LineLength
    {93, 70, "LINE 4 LENGTH", "", 0x1000, 0},                              // CLCD_LineLength
    {94, 70, "LINE 5 LENGTH", "", 0x1000, 0},                              // CLCD_LineLength
    {95, 70, "LINE 6 LENGTH", "", 0x1000, 0},                              // CLCD_LineLength
    {96, 70, "LINE 7 LENGTH", "", 0x1000, 0},                              // CLCD_LineLength
    {97, 70, "LINE 8 LENGTH", "", 0x1000, 0},                              // CLCD_LineLength
    {98, 70, "LINE 9 LENGTH", "", 0x1000, 0},                              // CLCD_LineLength
    {70, 56, "TRAP CONFIGURATION", "CONFIGURATION DES TRAPS", 0x1000, 0},  // CLCD_TrapConfig
    {200, 146, "BEACON TYPE", "", 0x1000, 0},                              // CLCD_BeaconType
    {54, 41, "SET DATE AND TIME", "CHANGER LA DATE ET L'HEURE", 0x10000, 0},  // CLCD_DateTimeWiz
    {80, 60, "CONTROLLER SERIAL NUMBER", "CONTROLLER SERIAL NUMBER", 0x1000,
     0},                                                                    // CLCD_CtrlSerialNumber
    {81, 61, "DISPLAY SERIAL NUMBER", "DISPLAY SERIAL NUMBER", 0x1000, 0},  // CLCD_SignSerialNumber
    {101, 142, "COMMUNICATION CONFIGURATION", "CONFIGURATION DE LA COMMUNICATION", 0,
     0},                                                                     // CLCD_MenuItemEx
    {102, 142, "CENTRAL CONTROL PORT", "PORT MODEM EXTERNE", 0x2000000, 4},  // CLCD_MenuItemEx
    {103, 73, "BAUD RATE", "DEBIT EN BAUDS", 0x2000000, 0},  // CLCD_ComConfigPort_Baud
    {104, 74, "PROTOCOL", "PROTOCOLE", 0x2000000, 0},        // CLCD_ComConfigPort_Protocol
    {105, 75, "HANDSHAKING", "ETABLISSEMENT DE LIAISON", 0x2000000,
     0},                                                     // CLCD_ComConfigPort_Handshaking
    {106, 76, "TRAPS", "DEROUTEMENTS", 0x2000000, 0},        // CLCD_ComConfigPort_Traps
    {107, 77, "TIMEOUT", "DELAIS D'ATTENTE", 0x2000000, 0},  // CLCD_ComConfigPort_Timeout
    {99, 71, "RDI OPTIONS", "RDI OPTIONS", 0x2000000, 0},    // CLCD_RDIOptions
    {100, 72, "LID, ACK2, RETRIES", "LID, ACK2, RETRIES", 0x1000, 0},  // CLCD_RDISettings
    {108, 78, "STATUS", "STATUT", 0x2000000, 0},                       // CLCD_ComConfigPort_Status
    {129, 142, "ETHERNET CONTROL PORT", "PORT ETHERNET", 0x2000000, 0},  // CLCD_MenuItemEx
    {130, 73, "BAUD RATE", "DEBIT EN BAUDS", 0x2000000, 0},              // CLCD_ComConfigPort_Baud
    {131, 74, "PROTOCOL", "PROTOCOLE", 0x2000000, 0},              // CLCD_ComConfigPort_Protocol
    {132, 76, "TRAPS", "DEROUTEMENTS", 0x2000000, 0},              // CLCD_ComConfigPort_Traps
    {133, 77, "TIMEOUT", "DELAIS D'ATTENTE", 0x2000000, 0},        // CLCD_ComConfigPort_Timeout
    {142, 80, "ETHERNET MODE", "ADRESSE ETHERNET", 0x2000000, 0},  // CLCD_EthernetMode
    {134, 79, "IP SETTINGS", "PARAMETRES IP", 0x2000000, 0},       // CLCD_EthernetOptions
    {135, 81, "CONTROLLER IP ADDRESS", "ADRESSE IP LOCALE", 0x2000000, 0},  // CLCD_CtrlIPAddr
    {136, 82, "CONTROLLER IP PORT", "PORT IP LOCAL", 0x2000000, 0},         // CLCD_CtrlIPPort
    {137, 83, "CONTROLLER SUBNET", "MASQUE SOUS-RESEAU", 0x2000000, 0},     // CLCD_CtrlSubnet
    {138, 84, "CONTROLLER GATEWAY", "PASSERELLE", 0x2000000, 0},            // CLCD_CtrlGateway
    {139, 87, "CENTRAL IP ADDRESS", "IP DU CENTRAL", 0x2000000, 0},         // CLCD_CentralIPAddr
    {140, 88, "CENTRAL IP PORT", "PORT IP DU CENTRAL", 0x2000000, 0},       // CLCD_CentralIPPort
    {203, 149, "MODEM ACTIVATION INTERFACE", "", 0x2000000, 0},  // CLCD_ModemActivationEnable
    {204, 150, "MODEM CONFIGURATION", "CONFIGURATION DU MODEM", 0x2000000,
     0},  // CLCD_ModemActivation
    {205, 151, "MODEM CONFIGURATION", "MODEM CONFIGURATION", 0x2000000,
     0},  // CLCD_ModemActivation_Verizon
    {206, 152, "MODEM CONFIGURATION", "MODEM CONFIGURATION", 0x2000000,
     0},  // CLCD_ModemActivation_ATT
    {207, 153, "MODEM CONFIGURATION", "MODEM CONFIGURATION", 0x2000000,
     0},                                                      // CLCD_ModemActivation_Sprint
    {201, 147, "TELNET INTERFACE", "", 0x2000000, 0},         // CLCD_TelnetEnable
    {202, 148, "ICMP(PING) INTERFACE", "", 0x2000000, 0},     // CLCD_IcmpEnable
    {208, 154, "NTP INTERFACE", "", 0x2000000, 0},            // CLCD_NTPEnable
    {209, 155, "NTP SERVER IP ADDRESS", "", 0x2000000, 0},    // CLCD_NTPIPAddr
    {210, 156, "NTP POLL TIME (MINUTES)", "", 0x2000000, 0},  // CLCD_NTPPollTime
    {141, 78, "STATUS", "STATUT", 0x2000000, 0},              // CLCD_ComConfigPort_Status
    {156, 142, "PERIPHERAL CONFIGURATION", "CONFIGURATION DES PERIPHERIQUES", 0,
     0},                                                                 // CLCD_MenuItemEx
    {157, 142, "ADD PERIPHERALS", "AJOUTER PERIPHERIQUES", 0, 0},        // CLCD_MenuItemEx
    {158, 89, "ADD LIGHT", "AJOUTER CAPTEUR DE LUMINOSITE", 0x200, 0},   // CLCD_PeripheralAdd_Light
    {159, 90, "ADD TEMP", "", 0x200, 0},                                 // CLCD_PeripheralAdd_Temp
    {169, 99, "ADD DC I/O SENSOR", "AJOUTER CAPTEUR DC I/O", 0x200, 0},  // CLCD_PeripheralAdd_DCIO
    {172, 102, "ADD BEACON", "", 0x200, 0},  // CLCD_PeripheralAdd_Beacon
    {175, 105, "ADD SWITCH", "", 0x200, 0},  // CLCD_PeripheralAdd_Switch
    {189, 119, "VIEW PERIPHERALS", "AFFICHER LES PERIPHERIQUES", 0, 0},  // CLCD_PeripheralView
    {191, 121, "DELETE PERIPHERALS", "SUPPRESSION DE PERIPHERIQUES", 0x200,
     0},  // CLCD_PeripheralDelete
    {192, 122, "DELETE ALL PERIPHERALS", "SUPPRIMER TOUS LES PERIPHERIQUES", 0x200,
     0},                                                 // CLCD_PeripheralDeleteAll
    {194, 124, "PERIPHERAL AUTO DETECT", "", 0x200, 0},  // CLCD_PeripheralAutoDetectWiz
    {190, 120, "PERIPHERAL INIT ERRORS", "", 0x200, 0},  // CLCD_PeripheralErrors
    {196, 125, "RESET OPTIONS", "OPTIONS DE REDEMARAGE", 0x20000, 0},  // CLCD_Reset
    {143, 142, "*** SYSTEM ERRORS ***", "", 0, 0},                     // CLCD_MenuItemEx
    {144, 127, "OTHER ERROR STATUS", "AUTRES ERREURS", 0, 0},          // CLCD_OtherErrorStatus
    {145, 128, "COMM ERROR STATUS", "ERREUR DE COMMUNICATION", 0, 0},  // CLCD_CommErrorStatus
    {146, 129, "POWER SUPPLY ERROR STATUS", "ERREUR D'ALIMENTATION", 0,
     0},  // CLCD_PowerErrorStatus
    {147, 130, "ATTACHED DEVICE ERROR STATUS", "ERREUR DE DISPOSITIF EXTERNE", 0,
     0},  // CLCD_AttachedDeviceErrorStatus
    {148, 131, "PHOTOCELL ERROR STATUS", "ERREUR DE CELLULE PHOTOELECTRIQUE", 0,
     0},                                                            // CLCD_PhotocellErrorStatus
    {149, 132, "MESSAGE ERROR STATUS", "ERREUR DE MESSAGE", 0, 0},  // CLCD_MessageErrorStatus
    {150, 133, "CONTROLLER ERROR STATUS", "ERREUR DU CONTROLLEUR", 0,
     0},  // CLCD_ControllerErrorStatus
    {151, 134, "TEMPERATURE WARNING STATUS", "AVERTISSEMENT DE TEMPERATURE", 0,
     0},                                                            // CLCD_TemperatureErrorStatus
    {152, 135, "CLIMATE ERROR STATUS", "ERREUR CLIMATIQUE", 0, 0},  // CLCD_ClimateErrorStatus
    {153, 136, "DOOR OPEN STATUS", "PORTE OUVERTE", 0, 0},          // CLCD_DoorOpenStatus
    {154, 137, "HUMIDITY WARNING STATUS", "AVERTISSEMENT D'HUMIDITE", 0,
     0},  // CLCD_HumidityWarningStatus
    {212, 138, "CHANGE PASSWORD", "CHANGER LE MOT DE PASSE", 0x800, 0},  // CLCD_Password
    {-1, 140, "INSUFFICIENT RIGHTS", "DROITS INSUFFISANT", 0, 0},        // CLCD_InsufficientRights
};
// The count must stay equal to the 127 of kMenuBuildRows, which copies rows by index up to the
// shorter table. A row added here but not there would leave the last row (-1) out of the build
// table. A row removed would leave that table ending in a zeroed {0, 0} row. A change in count
// means changing both.
static_assert(std::size(kMenuTreeRows) == 127);

// Each pair's first id is a screen that no child list contains, and its second is the screen it
// belongs under. Two are action targets (29 leads to 30, 25 leads to 26), and 205..207 all sit
// under 204. Screen 23, the target of 22's action, has no entry here.
constexpr MenuTreeParent kFixedParents[] = {
    {30, 29}, {24, 23}, {20, 19}, {205, 204}, {206, 204}, {207, 204}, {26, 25}, {31, 28}, {32, 31},
};

// Child lists are given in display order, which need not follow the row order: kList3 puts 21
// before 4, and kList47 puts height 53 before width 52. Every id named in these lists has a row
// above.
constexpr int32_t kList3[] = {21, 4, 44, 45, 19, 143, 212};
constexpr int32_t kList21[] = {22, 29, 27, 28, 25, 36};
constexpr int32_t kList36[] = {37, 38};
constexpr int32_t kList45[] = {46, 101, 156, 196};
constexpr int32_t kList60[] = {64, 61, 62, 63, 83, 89};
// The nine line-length screens all use class type 70; kSettings tells them apart by line index.
constexpr int32_t kList89[] = {90, 91, 92, 93, 94, 95, 96, 97, 98};
constexpr int32_t kList156[] = {157, 189, 191, 192, 194, 190};
constexpr int32_t kList157[] = {158, 159, 169, 172, 175};
constexpr int32_t kList46[] = {47, 48, 54, 80, 81};
constexpr int32_t kList47[] = {49, 50, 53, 52, 57, 56, 211};
constexpr int32_t kList48[] = {77, 78, 79, 60, 70, 200};
// Screen 189 is listed here and under 156, and 10 and 11 are listed under both 9 and 143, so one
// row can sit in several lists.
constexpr int32_t kList4[] = {5, 6, 7, 189, 8, 9};
constexpr int32_t kList9[] = {10, 11, 12};
constexpr int32_t kList143[] = {144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 10, 11};
constexpr int32_t kList101[] = {102, 129};
constexpr int32_t kList102[] = {103, 104, 105, 106, 107, 99, 108};
// Screens 135, 139 and 140 appear again in kList134; 100 is the only one of these four that no
// other list holds.
constexpr int32_t kList99[] = {135, 139, 140, 100};
// Mirrors kList102 by class type (130..133 and 141 against 103, 104, 106, 107 and 108), but has no
// handshaking or RDI screen and adds 142 and 134.
constexpr int32_t kList129[] = {130, 131, 132, 133, 142, 134, 141};
// This is the longest list, with 13 children. It mixes address screens with the modem and service
// screens 201..210; 205..207 are reached only through kFixedParents.
constexpr int32_t kList134[] = {135, 136, 137, 138, 139, 140, 203, 204, 201, 202, 208, 209, 210};

// Pairs each of the 19 parent ids with its child list. The keys do not follow row order (60 comes
// before 46 and 48), and each key has a row.
constexpr MenuTreeList kLists[] = {
    {3, kList3},     {21, kList21},   {36, kList36},   {45, kList45},   {60, kList60},
    {89, kList89},   {156, kList156}, {157, kList157}, {46, kList46},   {47, kList47},
    {48, kList48},   {4, kList4},     {9, kList9},     {143, kList143}, {101, kList101},
    {102, kList102}, {99, kList99},   {129, kList129}, {134, kList134},
};

// Port, Line and Mode each start from a default MenuInstanceSettings and set one field, so every
// other field keeps its default. Port 0 goes to screens 103..108 and port 4 to 130..133 and 141,
// which share class types 73..78 with them.
constexpr MenuInstanceSettings Port(int32_t port) {
    MenuInstanceSettings s;
    s.port = port;
    return s;
}

constexpr MenuInstanceSettings Line(int32_t index) {
    MenuInstanceSettings s;
    s.lineIndex = index;
    return s;
}

// Used only with 0, for screens 10, 11 and 12.
constexpr MenuInstanceSettings Mode(int32_t mode) {
    MenuInstanceSettings s;
    s.mode = mode;
    return s;
}

// Of the three uses, only 25 (DELETE) gives highest a value other than -1, namely 500. Screen 29
// has an empty French word, matching its row's empty French title.
constexpr MenuInstanceSettings Action(const char* english, const char* french, int32_t target,
                                      int32_t highest) {
    // The action words are string literals with static storage, so the stored pointers stay valid
    // for the program's whole run and the helper can run at compile time.
    MenuInstanceSettings s;
    s.actionEnglish = english;
    s.actionFrench = french;
    s.target = target;
    s.highest = highest;
    return s;
}

// Only 26 screens have settings, keyed by menu id. Each entry comes from one helper above, so it
// sets one group (port, line index, mode or action), and the whole table is a constant expression.
constexpr MenuTreeSetting kSettings[] = {
    {22, Action("RUN", "AFFICHER", 23, -1)},
    {29, Action("PREVIEW", "", 30, -1)},
    {25, Action("DELETE", "SUPPRIMER", 26, 500)},
    {10, Mode(0)},
    {11, Mode(0)},
    {12, Mode(0)},
    {90, Line(0)},
    {91, Line(1)},
    {92, Line(2)},
    {93, Line(3)},
    {94, Line(4)},
    {95, Line(5)},
    {96, Line(6)},
    {97, Line(7)},
    {98, Line(8)},
    {103, Port(0)},
    {104, Port(0)},
    {105, Port(0)},
    {106, Port(0)},
    {107, Port(0)},
    {108, Port(0)},
    {130, Port(4)},
    {131, Port(4)},
    {132, Port(4)},
    {133, Port(4)},
    {141, Port(4)},
};

// This is the only footer, for screen 48, with the same text in both languages.
constexpr MenuTreeFooter kFooters[] = {
    {48, "* = REQUIRES REBOOT", "* = REQUIRES REBOOT"},
};

}  // namespace

// Each accessor returns a read-only span over a static array, so the span stays valid for the
// program's whole run and callers may keep it.
std::span<const MenuTreeRow> Rows() {
    return kMenuTreeRows;
}

std::span<const MenuTreeParent> FixedParents() {
    return kFixedParents;
}

std::span<const MenuTreeList> Lists() {
    return kLists;
}

std::span<const MenuTreeSetting> Settings() {
    return kSettings;
}

std::span<const MenuTreeFooter> Footers() {
    return kFooters;
}

}  // namespace menu_tree
