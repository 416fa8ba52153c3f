// The menu tree as the program builds it: the screens, their titles, rights, refresh periods and
// parents after the set-up, a missing screen, and a walk of the whole tree as the administrator
// on the simulated panel (digit keys in, Escape out) in English and in French, every list page
// read against the screen table. The expected rows below are the screen table's own columns
// (menu id, parent after the set-up, titles, rights) and list columns, not the set-up's data.
#include "panel/menu_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "panel/framework/menu_item_ex.h"
#include "panel/screens/configuration/com_config_port.h"
#include "panel/screens/configuration/sign_number_screens.h"
#include "panel/screens/diagnostics/pixel_test_screens.h"
#include "panel/screens/messages/message_editor.h"
#include "panel/screens/messages/message_list.h"
#include "panel/tests/live_peripherals.h"
#include "panel/tests/panel_tree_board.h"
#include "panel/tests/sign_display.h"

namespace menu_tree_test {
namespace {

namespace {

using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using panel_test::Record;

// The parent column of a screen that has no parent after the set-up.
constexpr int kNone = 0;

// One row of the screen table, in the order the manager keeps its screens.
struct Expected {
    int id;
    int parent;
    const char* english;
    const char* french;
    uint32_t rights;
};

// Menu id, parent, English title, French title, rights.
const Expected kScreens[] = {
    {1, kNone, "BRENNOVASK SOLSTREL", "BRENNOVASK SOLSTREL", 0},
    {2, kNone, "", "", 0},
    {3, kNone, "** WELCOME TO THE MAIN MENU **", "** BIENVENUE AU MENU PRINCIPAL **", 0},
    {19, 3, "CURRENT DISPLAY", "CURRENT DISPLAY", 0},
    {20, 19, "MULTI MESSAGE STRING", "", 0},
    {21, 3, "MESSAGE CONTROL", "COMMANDE DE MESSAGES", 0},
    {22, 21, "RUN SAVED MESSAGE", "AFFICHER MESSAGE", 0x800000},
    {27, 21, "BLANK DISPLAY", "METTRE AU NOIR", 0x800000},
    {28, 21, "CREATE MESSAGE", "CREATION DE MESSAGE", 0x400000},
    {29, 21, "PREVIEW A MESSAGE", "", 0x400000},
    {30, 29, "PREVIEW MESSAGE", "", 0x400000},
    {25, 21, "DELETE MESSAGE", "SUPPRIMER UN MESSAGE", 0x400000},
    {31, 28, "SAVE MESSAGE", "ENREGISTRER LE MESSAGE", 0x400000},
    {32, 31, "SAVE MESSAGE AS", "ENREGISTRER LE MESSAGE SOUS", 0x400000},
    {33, kNone, "SLOT USED, REPLACE THIS MSG?", "REMPLACER CE MESSAGE?", 0x400000},
    {26, 25, "DELETE CONFIRMATION", "CONFIRMATION DE SUPPRESSION", 0x400000},
    {24, 23, "RUN MESSAGE DURATION", "DUREE D'AFFICHAGE", 0x800000},
    {23, kNone, "RUN MESSAGE OPTIONS", "OPTIONS D'AFFICHAGE", 0x800000},
    {36, 21, "QUICK SCHEDULE", "HORAIRE RAPIDE", 0},
    {37, 36, "START SCHEDULE", "ACTIVER L'HORAIRE", 0x80000},
    {38, 36, "STOP SCHEDULE", "DESACTIVER L'HORAIRE", 0x80000},
    {4, 3, "DIAGNOSTICS", "DIAGNOSTICS", 0},
    {5, 4, "TEST PATTERNS", "MOTIFS DE TEST", 0x100000},
    {6, 4, "VERSION INFO", "INFORMATIONS SUR LA VERSION", 0x100000},
    {7, 4, "STATUS INFO", "", 0x100000},
    {8, 4, "PIXEL TEST ACTIVATION", "ACTIVATION DU TEST DE PIXELS", 0x100000},
    {9, 4, "PIXEL TEST RESULTS", "RESULTAT DU TEST DE PIXELS", 0x100000},
    {10, 143, "PIXEL TEST RESULTS BITMAP", "AFFICHAGE DU RESULTAT GRAPHIQUE", 0x100000},
    {11, 143, "PIXEL TEST RESULTS LIST", "AFFICHAGE DU RESULTAT EN LISTE", 0x100000},
    {12, 9, "CLEAR PIXEL TEST RESULTS", "EFFACER LE RESULTAT DU TEST DE PIXEL", 0x100000},
    {44, 3, "BRIGHTNESS CONTROL", "CONTROLE DE LUMINOSITE", 0x200000},
    {45, 3, "CONFIGURATION", "CONFIGURATION", 0},
    {46, 45, "SYSTEM CONFIGURATION", "CONFIGURATION DE L'ENSEIGNE", 0},
    {47, 46, "CONFIGURE DISPLAY", "", 0},
    {49, 47, "MODULE TYPE", "TYPE DE MODULE", 0x1000},
    {50, 47, "DISPLAY TYPE", "TYPE DE MATRICE", 0x1000},
    {52, 47, "DISPLAY PIXEL WIDTH", "LARGEUR EN PIXELS DE L'ENSEIGNE", 0x1000},
    {53, 47, "DISPLAY PIXEL HEIGHT", "HAUTEUR EN PIXELS DE L'ENSEIGNE", 0x1000},
    {57, 47, "DISPLAY ACCESS", "DISPLAY ACCESS", 0x1000},
    {56, 47, "DISPLAY ADDRESS", "ADRESSE DE L'ENSEIGNE", 0x1000},
    {211, 47, "DEFAULT FONT", "POLICE", 0x40000000},
    {48, 46, "CONFIGURE OPTIONS", "", 0},
    {77, 48, "CRITICAL TEMPERATURE", "CRITICAL TEMPERATURE", 0x1000},
    {78, 48, "LEGIBILITY THRESHOLD", "LEGIBILITY THRESHOLD", 0x1000},
    {79, 48, "FAILED PIXEL THRESHOLD", "FAILED PIXEL THRESHOLD", 0x1000},
    {60, 48, "SPECIAL FEATURES", "FONCTIONNALITES SPECIALES", 0},
    {61, 60, "NUMBER BITS/COLOR", "", 0x1000},
    {62, 60, "NUMBER FRAMES/SECOND", "", 0x1000},
    {63, 60, "MAXIMUM PIXELS PER CAN LINE", "", 0x1000},
    {64, 60, "BREN SPECIAL FEATURES", "", 0x1000},
    {83, 60, "MASTER BRIGHTNESS", "NIVEAU DE LUMINOSITE MAX", 0x1000},
    {89, 60, "LINE LENGTHS", "", 0},
    {90, 89, "LINE 1 LENGTH", "", 0x1000},
    {91, 89, "LINE 2 LENGTH", "", 0x1000},
    {92, 89, "LINE 3 LENGTH", "", 0x1000},
    {93, 89, "LINE 4 LENGTH", "", 0x1000},
    {94, 89, "LINE 5 LENGTH", "", 0x1000},
    {95, 89, "LINE 6 LENGTH", "", 0x1000},
    {96, 89, "LINE 7 LENGTH", "", 0x1000},
    {97, 89, "LINE 8 LENGTH", "", 0x1000},
    {98, 89, "LINE 9 LENGTH", "", 0x1000},
    {70, 48, "TRAP CONFIGURATION", "CONFIGURATION DES TRAPS", 0x1000},
    {200, 48, "BEACON TYPE", "", 0x1000},
    {54, 46, "SET DATE AND TIME", "CHANGER LA DATE ET L'HEURE", 0x10000},
    {80, 46, "CONTROLLER SERIAL NUMBER", "CONTROLLER SERIAL NUMBER", 0x1000},
    {81, 46, "DISPLAY SERIAL NUMBER", "DISPLAY SERIAL NUMBER", 0x1000},
    {101, 45, "COMMUNICATION CONFIGURATION", "CONFIGURATION DE LA COMMUNICATION", 0},
    {102, 101, "CENTRAL CONTROL PORT", "PORT MODEM EXTERNE", 0x2000000},
    {103, 102, "BAUD RATE", "DEBIT EN BAUDS", 0x2000000},
    {104, 102, "PROTOCOL", "PROTOCOLE", 0x2000000},
    {105, 102, "HANDSHAKING", "ETABLISSEMENT DE LIAISON", 0x2000000},
    {106, 102, "TRAPS", "DEROUTEMENTS", 0x2000000},
    {107, 102, "TIMEOUT", "DELAIS D'ATTENTE", 0x2000000},
    {99, 102, "RDI OPTIONS", "RDI OPTIONS", 0x2000000},
    {100, 99, "LID, ACK2, RETRIES", "LID, ACK2, RETRIES", 0x1000},
    {108, 102, "STATUS", "STATUT", 0x2000000},
    {129, 101, "ETHERNET CONTROL PORT", "PORT ETHERNET", 0x2000000},
    {130, 129, "BAUD RATE", "DEBIT EN BAUDS", 0x2000000},
    {131, 129, "PROTOCOL", "PROTOCOLE", 0x2000000},
    {132, 129, "TRAPS", "DEROUTEMENTS", 0x2000000},
    {133, 129, "TIMEOUT", "DELAIS D'ATTENTE", 0x2000000},
    {142, 129, "ETHERNET MODE", "ADRESSE ETHERNET", 0x2000000},
    {134, 129, "IP SETTINGS", "PARAMETRES IP", 0x2000000},
    {135, 134, "CONTROLLER IP ADDRESS", "ADRESSE IP LOCALE", 0x2000000},
    {136, 134, "CONTROLLER IP PORT", "PORT IP LOCAL", 0x2000000},
    {137, 134, "CONTROLLER SUBNET", "MASQUE SOUS-RESEAU", 0x2000000},
    {138, 134, "CONTROLLER GATEWAY", "PASSERELLE", 0x2000000},
    {139, 134, "CENTRAL IP ADDRESS", "IP DU CENTRAL", 0x2000000},
    {140, 134, "CENTRAL IP PORT", "PORT IP DU CENTRAL", 0x2000000},
    {203, 134, "MODEM ACTIVATION INTERFACE", "", 0x2000000},
    {204, 134, "MODEM CONFIGURATION", "CONFIGURATION DU MODEM", 0x2000000},
    {205, 204, "MODEM CONFIGURATION", "MODEM CONFIGURATION", 0x2000000},
    {206, 204, "MODEM CONFIGURATION", "MODEM CONFIGURATION", 0x2000000},
    {207, 204, "MODEM CONFIGURATION", "MODEM CONFIGURATION", 0x2000000},
    {201, 134, "TELNET INTERFACE", "", 0x2000000},
    {202, 134, "ICMP(PING) INTERFACE", "", 0x2000000},
    {208, 134, "NTP INTERFACE", "", 0x2000000},
    {209, 134, "NTP SERVER IP ADDRESS", "", 0x2000000},
    {210, 134, "NTP POLL TIME (MINUTES)", "", 0x2000000},
    {141, 129, "STATUS", "STATUT", 0x2000000},
    {156, 45, "PERIPHERAL CONFIGURATION", "CONFIGURATION DES PERIPHERIQUES", 0},
    {157, 156, "ADD PERIPHERALS", "AJOUTER PERIPHERIQUES", 0},
    {158, 157, "ADD LIGHT", "AJOUTER CAPTEUR DE LUMINOSITE", 0x200},
    {159, 157, "ADD TEMP", "", 0x200},
    {169, 157, "ADD DC I/O SENSOR", "AJOUTER CAPTEUR DC I/O", 0x200},
    {172, 157, "ADD BEACON", "", 0x200},
    {175, 157, "ADD SWITCH", "", 0x200},
    {189, 4, "VIEW PERIPHERALS", "AFFICHER LES PERIPHERIQUES", 0},
    {191, 156, "DELETE PERIPHERALS", "SUPPRESSION DE PERIPHERIQUES", 0x200},
    {192, 156, "DELETE ALL PERIPHERALS", "SUPPRIMER TOUS LES PERIPHERIQUES", 0x200},
    {194, 156, "PERIPHERAL AUTO DETECT", "", 0x200},
    {190, 156, "PERIPHERAL INIT ERRORS", "", 0x200},
    {196, 45, "RESET OPTIONS", "OPTIONS DE REDEMARAGE", 0x20000},
    {143, 3, "*** SYSTEM ERRORS ***", "", 0},
    {144, 143, "OTHER ERROR STATUS", "AUTRES ERREURS", 0},
    {145, 143, "COMM ERROR STATUS", "ERREUR DE COMMUNICATION", 0},
    {146, 143, "POWER SUPPLY ERROR STATUS", "ERREUR D'ALIMENTATION", 0},
    {147, 143, "ATTACHED DEVICE ERROR STATUS", "ERREUR DE DISPOSITIF EXTERNE", 0},
    {148, 143, "PHOTOCELL ERROR STATUS", "ERREUR DE CELLULE PHOTOELECTRIQUE", 0},
    {149, 143, "MESSAGE ERROR STATUS", "ERREUR DE MESSAGE", 0},
    {150, 143, "CONTROLLER ERROR STATUS", "ERREUR DU CONTROLLEUR", 0},
    {151, 143, "TEMPERATURE WARNING STATUS", "AVERTISSEMENT DE TEMPERATURE", 0},
    {152, 143, "CLIMATE ERROR STATUS", "ERREUR CLIMATIQUE", 0},
    {153, 143, "DOOR OPEN STATUS", "PORTE OUVERTE", 0},
    {154, 143, "HUMIDITY WARNING STATUS", "AVERTISSEMENT D'HUMIDITE", 0},
    {212, 3, "CHANGE PASSWORD", "CHANGER LE MOT DE PASSE", 0x800},
    {-1, kNone, "INSUFFICIENT RIGHTS", "DROITS INSUFFISANT", 0},
};

// A list screen and its children, in the order the list shows them.
struct ExpectedList {
    int id;
    std::vector<int> children;
};

// Some screens sit in two lists (10 and 11, 135, 139 and 140, 189), and each list counts them
// again. The walk enters them from both lists.
const ExpectedList kLists[] = {
    {3, {21, 4, 44, 45, 19, 143, 212}},
    {21, {22, 29, 27, 28, 25, 36}},
    {36, {37, 38}},
    {4, {5, 6, 7, 189, 8, 9}},
    {9, {10, 11, 12}},
    {45, {46, 101, 156, 196}},
    {46, {47, 48, 54, 80, 81}},
    {47, {49, 50, 53, 52, 57, 56, 211}},
    {48, {77, 78, 79, 60, 70, 200}},
    {60, {64, 61, 62, 63, 83, 89}},
    {89, {90, 91, 92, 93, 94, 95, 96, 97, 98}},
    {101, {102, 129}},
    {102, {103, 104, 105, 106, 107, 99, 108}},
    {99, {135, 139, 140, 100}},
    {129, {130, 131, 132, 133, 142, 134, 141}},
    {134, {135, 136, 137, 138, 139, 140, 203, 204, 201, 202, 208, 209, 210}},
    {156, {157, 189, 191, 192, 194, 190}},
    {157, {158, 159, 169, 172, 175}},
    {143, {144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 10, 11}},
};

// Precondition: id is in kScreens. find_if's end is dereferenced without a check.
const Expected& ScreenRow(int id) {
    return *std::find_if(std::begin(kScreens), std::end(kScreens),
                         [id](const Expected& e) { return e.id == id; });
}

// nullptr means the screen is not a list. The walk uses this to decide whether to recurse.
const ExpectedList* ListRow(int id) {
    const auto it = std::find_if(std::begin(kLists), std::end(kLists),
                                 [id](const ExpectedList& l) { return l.id == id; });
    return it == std::end(kLists) ? nullptr : &*it;
}

TEST(MenuTreeTest, BuildsEveryScreenWithItsTitlesRightsAndParents) {
    PanelTreeBoard panel;
    CLCD_Manager& m = panel.M();
    // ASSERT, because the loop below indexes m.Screen(i) for every row of kScreens. The screen at
    // index 126 is the insufficient-rights screen, id -1.
    ASSERT_EQ(m.ScreenCount(), 127u);
    EXPECT_EQ(m.Screen(126)->menuId, -1);
    EXPECT_EQ(m.StartScreen(), m.FindMenu(1));
    // A complete set-up writes no failure line to the console.
    EXPECT_EQ(Record().console.find("common menu init failed"), std::string::npos);
    for (size_t i = 0; i < std::size(kScreens); ++i) {
        const Expected& e = kScreens[i];
        SCOPED_TRACE(e.id);
        // The manager's table must keep kScreens' order, not only hold the same ids.
        EXPECT_EQ(m.Screen(i)->menuId, e.id);
        CMenuItem* screen = m.FindMenu(e.id);
        ASSERT_NE(screen, nullptr);
        EXPECT_STREQ(screen->englishTitle, e.english);
        EXPECT_STREQ(screen->frenchTitle, e.french);
        EXPECT_EQ(screen->requiredRights, e.rights);
        // Screens with kNone, such as 23 and 33, must have no parent pointer at all.
        if (e.parent == kNone) {
            EXPECT_EQ(screen->parent, nullptr);
        } else {
            ASSERT_NE(screen->parent, nullptr);
            EXPECT_EQ(screen->parent->menuId, e.parent);
        }
    }
    for (const ExpectedList& l : kLists) {
        SCOPED_TRACE(l.id);
        // The cast is null if the screen is not a list type, and the ASSERT stops before
        // ChildCount is called on it.
        auto* list = dynamic_cast<CLCD_MenuItemEx*>(m.FindMenu(l.id));
        ASSERT_NE(list, nullptr);
        // ASSERT on the count, so Child(i) below is only asked for indexes the list has.
        ASSERT_EQ(list->ChildCount(), l.children.size());
        for (size_t i = 0; i < l.children.size(); ++i) {
            EXPECT_EQ(list->Child(uint32_t(i))->menuId, l.children[i]);
        }
    }
    // Refresh periods and the instance settings the screens keep.
    EXPECT_EQ(m.FindMenu(3)->refreshPeriod, 1);
    for (int id : {6, 7, 30, 102}) {
        EXPECT_EQ(m.FindMenu(id)->refreshPeriod, 4) << id;
    }
    EXPECT_STREQ(dynamic_cast<CLCD_MenuItemEx*>(m.FindMenu(48))->footerEnglish,
                 "* = REQUIRES REBOOT");
    // Casts to the message list type that screens 22, 25 and 29 share, each with its own settings.
    const auto messages = [&](int id) { return dynamic_cast<CLCD_MessageList*>(m.FindMenu(id)); };
    // Action(true) is the French word and Action(false) the English one. Preview (29) has no
    // French action.
    EXPECT_STREQ(messages(22)->Action(false), "RUN");
    EXPECT_STREQ(messages(22)->Action(true), "AFFICHER");
    // Running a saved message goes on to screen 23, the run message options.
    EXPECT_EQ(messages(22)->Target(), 23);
    EXPECT_EQ(messages(22)->Highest(), 600u);
    EXPECT_STREQ(messages(29)->Action(true), "");
    EXPECT_EQ(messages(25)->Highest(), 500u);
    EXPECT_EQ(dynamic_cast<CLCD_LineLength*>(m.FindMenu(98))->line, 8);
    // The central control port's status screen keeps port 0, and the Ethernet port's keeps port 4.
    EXPECT_EQ(dynamic_cast<CLCD_ComConfigPort_Status*>(m.FindMenu(108))->port, 0);
    EXPECT_EQ(dynamic_cast<CLCD_ComConfigPort_Status*>(m.FindMenu(141))->port, 4);
    EXPECT_EQ(dynamic_cast<CLCD_PixelTestResultsClear*>(m.FindMenu(12))->mode, 0);
}

// Drops VIEW PERIPHERALS (189), which is listed under both diagnostics and peripheral
// configuration.
TEST(MenuTreeTest, AMissingScreenFailsTheSetUp) {
    // A copy of the build table, so the shared table stays whole for the other tests.
    std::vector<MenuBuildRow> rows(MenuBuildTable().begin(), MenuBuildTable().end());
    rows.erase(std::find_if(rows.begin(), rows.end(),
                            [](const MenuBuildRow& r) { return r.menuId == 189; }));
    // A board built from the edited rows instead of the full tree.
    PanelManagerBoard board({rows});
    EXPECT_NE(Record().console.find("common menu init failed\n"), std::string::npos);
    // The rest of the tree stands.
    EXPECT_EQ(dynamic_cast<CLCD_MenuItemEx*>(board.Manager().FindMenu(156))->ChildCount(), 5u);
}

// Walks every list below the main menu: each page's rows, each child entered by its digit and
// left with Escape back to the same list.
class TreeWalk {
public:
    // Holds the panel by reference, so the panel must outlive the walk.
    TreeWalk(PanelTreeBoard& panel, bool french) : panel_(panel), french_(french) {}

    // path collects the ids entered so far, for example "3 > 45 > 46", to name the place in
    // failure messages.
    void List(int id, const std::string& path) {
        const ExpectedList* list = ListRow(id);
        ASSERT_NE(list, nullptr) << path;
        // The list shows the children the user may open now.
        std::vector<int> children;
        for (const int child : list->children) {
            if (panel_.M().FindMenu(child)->IsAvailable(&panel_.M())) {
                children.push_back(child);
            }
        }
        // Child i sits on page i / 6, at row i % 6 + 2 (row 1 is the title), under digit i % 6 +
        // 1. For example, i = 7 is key "2" on row 3 of the second page.
        for (size_t i = 0; i < children.size(); ++i) {
            // Each page is checked when its first child is reached, before any child on it is
            // entered.
            if (i % 6 == 0) {
                CheckPage(id, children, i, path);
            }
            const int child = children[i];
            const std::string where = path + " > " + std::to_string(child);
            panel_.Press({std::to_string(i % 6 + 1)});
            ASSERT_EQ(panel_.Current(), child) << where;
            EXPECT_EQ(panel_.Row(1), Shown(child)) << where;
            ++visited;
            // Depth first. A sublist returns to its own first page before Escape leaves it.
            if (ListRow(child) != nullptr) {
                List(child, where);
            }
            // The editor's Escape would open the save screen, so the walk resumes the list
            // directly on the board's thread.
            if (child == CLCD_MessageEditor::kMenuId) {
                // The editor's Esc opens the save screen: back to the list as its resume does.
                panel_.Board().OnThread(
                    [this] { panel_.M().GotoMenu(0, panel_.M().CurrentScreen(), true); });
                panel_.Board().Pass();
            } else {
                panel_.Press({"esc"});
            }
            ASSERT_EQ(panel_.Current(), id) << where;
            EXPECT_EQ(panel_.Row(1), Title(id)) << where;
            // The list kept its page.
            if (i % 6 != 5 && i + 1 < children.size()) {
                const std::string next = Entry(i % 6 + 2, children[i + 1]);
                EXPECT_EQ(Left(panel_.Row(2 + int(i % 6) + 1), next), next) << where;
            }
            // After a page's sixth child, Down brings in the next page of six.
            if (i % 6 == 5 && i + 1 < children.size()) {
                panel_.Press({"down"});
            }
        }
        // Back to the first page for the list's parent to find it as it left it.
        for (size_t page = (children.size() - 1) / 6; page > 0; --page) {
            panel_.Press({"up"});
        }
    }

    // Counts every child entered, across all lists and recursion levels.
    int visited = 0;

private:
    std::string Title(int id) const {
        const Expected& e = ScreenRow(id);
        return french_ ? e.french : e.english;
    }
    // The title a screen shows: a wizard shows its first question's, which differs from the
    // tree's title for these (in French only where the tree gives none).
    std::string Shown(int id) const {
        if (id == 54) {
            return french_ ? "FUSEAU HORAIRE" : "TIMEZONE";
        }
        if (id == 100) {
            return "LOGICAL ID";
        }
        if (id == 19) {
            return "";  // the current display has no title on a sign 48 pixels or more high
        }
        // The tree gives these no French title, so the French screens show their English one.
        static const std::map<int, std::string> kOwn{{159, "ADD TEMP"},
                                                     {190, "PERIPHERAL INIT ERRORS"}};
        return french_ && kOwn.count(id) != 0 ? kOwn.at(id) : Title(id);
    }
    // Trailing spaces are trimmed, so an empty title gives "3)" rather than "3) ".
    std::string Entry(size_t number, int id) const {
        const std::string text = std::to_string(number) + ") " + Title(id);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // The row as far as the entry goes, or whole when it reads otherwise.
    static std::string Left(const std::string& row, const std::string& entry) {
        const std::string cut = entry.substr(0, 39);
        return cut.empty() || row.compare(0, cut.size(), cut) != 0 ? row : cut;
    }
    // Checks rows 2 to 7 of the page that starts at child first. Rows past the last child must be
    // empty.
    void CheckPage(int id, const std::vector<int>& children, size_t first,
                   const std::string& path) {
        for (size_t row = 0; row < 6; ++row) {
            const size_t i = first + row;
            const std::string expected = i < children.size() ? Entry(row + 1, children[i]) : "";
            // Titles longer than the list's field are cut at column 39; a screen's setting may
            // follow at the row's end.
            EXPECT_EQ(Left(panel_.Row(int(row) + 2), expected), expected.substr(0, 39))
                << path << " list " << id << " row " << row + 2;
        }
    }

    PanelTreeBoard& panel_;
    bool french_;
};

TEST(MenuTreeTest, TheAdministratorWalksTheWholeTreeInEnglishAndFrench) {
    // Language 0 is English and 2 is French.
    for (const uint32_t language : {0u, 2u}) {
        SCOPED_TRACE(language);
        PanelTreeBoard panel(language);
        // Every error reported and a pixel test failed: the error screens and the results
        // are all offered.
        PanelManagerBoard::SetObject(dbo::shortErrorStatus, 0xFFFF);
        PanelManagerBoard::SetObject(dbo::dmsPixelFailureTestRows, 1);
        // A sign of nine module lines: every line-length screen is listed.
        const ModuleTypeDescriptor modules[] = {panel_test::ModuleRow(116, 8, 8, "RGB")};
        panel_test::SignDisplay sign(panel.Board(), modules, 116, 72, 96);
        // A free changeable message: message control's key 4 opens the editor.
        PanelManagerBoard::SetObject(dbo::dmsMessageStatus, message_status::kNotUsed, 0);
        // A DC I/O board lists the switch and beacon wizards.
        panel_test::LivePeripherals live;
        live.Add(8, 50);
        // A list entry that failed to load lists "PERIPHERAL INIT ERRORS".
        PanelManagerBoard::SetObject(dbo::brenPeripheralID, 12, 0);
        // Status 1 on list entry 0, together with peripheral id 12, stands for the entry that
        // failed to load.
        PanelManagerBoard::SetObject(dbo::peripheralListStatus, 1, 0);
        // The central control port on the radio protocol lists "RDI OPTIONS", the modem
        // feature "MODEM CONFIGURATION".
        PanelManagerBoard::SetObject(dbo::brenCommConfigProtocol, 14);
        PanelManagerBoard::SetObject(dbo::brenFeatureSet, 0x20);
        panel.LogIn(3);
        // The login opens the main menu, screen 3.
        ASSERT_EQ(panel.Current(), 3);
        EXPECT_EQ(panel.Row(1), language == 2 ? "** BIENVENUE AU MENU PRINCIPAL **"
                                              : "** WELCOME TO THE MAIN MENU **");
        TreeWalk walk(panel, language == 2);
        walk.List(3, "3");
        // Every child of every list (those listed twice once per list).
        size_t children = 0;
        // Shared children are counted once per list, matching how the walk enters them.
        for (const ExpectedList& l : kLists) {
            children += l.children.size();
        }
        // All but STOP SCHEDULE, offered only while the schedule drives the sign.
        EXPECT_EQ(size_t(walk.visited), children - 1);
        panel.Press({"esc"});
        // Escape from the main menu goes to screen 2, which has no title.
        EXPECT_EQ(panel.Current(), 2);
    }
}

}  // namespace

}  // namespace
}  // namespace menu_tree_test
