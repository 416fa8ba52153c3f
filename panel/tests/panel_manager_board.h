#pragma once
// The panel manager on the stepped clock with the simulated panel on the memory pipe: the panel
// link board, a fresh object database, the port table with the front-panel port, manager 70
// built through its factory entry on the firmware thread, and recorders for what the manager
// hands on (traps, arrow messages, the new-message key, tunnelled CAN frames, the console).
// Pass() runs one service pass, as the peripheral task does twice a second.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "comm/port_table.h"
#include "ntcip/send_trap.h"
#include "panel/lcd_manager.h"
#include "panel/tests/panel_link_board.h"
#include "peripherals/peripheral.h"
#include "runtime/debug_print.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace panel_test {

struct CanFrameSeen {
    uint32_t identifier;
    std::vector<uint8_t> data;
};

struct Recorded {
    std::vector<uint32_t> traps;
    std::vector<int> arrows;
    int newMessages = 0;
    std::vector<CanFrameSeen> frames;
    int restarts = 0;
    std::string console;
};

inline Recorded& Record() {
    static Recorded recorded;
    return recorded;
}

class PanelManagerBoard : public testing_support::PanelBoard {
public:
    struct Options {
        std::span<const MenuBuildRow> menus;
        uint32_t language = 0;
        bool answersProbes = true;
        // Further hooks (the status screens' sources).
        std::function<void(PanelManagerHooks&)> moreHooks = {};
    };

    explicit PanelManagerBoard(Options options) : PanelBoard(false) {
        std::destroy_at(&g_DataBase);
        std::construct_at(&g_DataBase);
        SetObject(dbo::powerSource, 4);
        SetObject(dbo::dmsControlMode, CLCD_Manager::kModeCentral);
        SetObject(dbo::fdotPanelTimeout, 3600);
        Record() = Recorded{};
        ntcip_set_send_trap(&RecordTrap);
        DebugSetSink([](const char* text) { Record().console += text; });
        DebugSetTraceLevel(1);
        Model().SetAnswersProbes(options.answersProbes);
        SetPortTable(nullptr, &Port(), nullptr, nullptr, nullptr);
        PanelManagerHooks hooks;
        hooks.language = [language = options.language] { return language; };
        hooks.arrowMessage = [](CLCD_Manager&, int key) {
            Record().arrows.push_back(key);
            return true;
        };
        hooks.editNewMessage = [](CLCD_Manager&) { ++Record().newMessages; };
        hooks.canFrame = [](uint32_t identifier, uint8_t length, const uint8_t* data) {
            Record().frames.push_back({identifier, std::vector<uint8_t>(data, data + length)});
        };
        hooks.restart = [] { ++Record().restarts; };
        if (options.moreHooks) {
            options.moreHooks(hooks);
        }
        const pl_list_entry entry{CPeripheral::kFixedSlot, CLCD_Manager::kFirstId,
                                  CLCD_Manager::kClassCode, ""};
        Run([&] { manager_.reset(CLCD_Manager::Create(entry, hooks, options.menus)); });
    }
    ~PanelManagerBoard() override {
        manager_.reset();
        SetPortTable(nullptr, nullptr, nullptr, nullptr, nullptr);
        ntcip_set_send_trap(nullptr);
        DebugSetSink(nullptr);
        DebugSetTraceLevel(0);
    }

    static void SetObject(const DbObject& object, uint32_t value, uint32_t row = 0) {
        g_DataBase.Set(object, value, kDbSkipValidation, row);
    }

    CLCD_Manager& Manager() { return *manager_; }
    bool Built() const { return manager_ != nullptr; }

    // One service pass: what the panel sent meanwhile reaches the port first.
    void Pass(int count = 1) {
        for (int i = 0; i < count; ++i) {
            Advance(2);
            Start([this] { manager_->Service(); });
            Advance(12);
        }
    }
    // Runs fn on the firmware thread (the manager's own thread).
    void OnThread(std::function<void()> fn) { Run(std::move(fn)); }
    // The panel's commands since the last call, one trace line each.
    std::vector<std::string> Heard() {
        std::vector<std::string> lines;
        for (const sim::PanelTraceLine& line : Model().Trace(sim::PanelTrace::kLines)) {
            lines.push_back(line.text);
        }
        Model().ClearTrace();
        return lines;
    }

private:
    static int RecordTrap(uint32_t, uint32_t specific, uint32_t, const trap_varbind*) {
        Record().traps.push_back(specific);
        return 1;
    }

    std::unique_ptr<CLCD_Manager> manager_;
};

}  // namespace panel_test
