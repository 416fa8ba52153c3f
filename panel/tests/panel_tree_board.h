#pragma once
// The panel manager with the program's whole menu tree on the stepped clock, past its start (on
// the status screen), and a user at the simulated panel: keypad keys by the label they carry
// ("press 1 2 enter"), keyboard text and keys, the switch, and the text rows as they read.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "panel/tests/panel_manager_board.h"
#include "platform/sim/panel_commands.h"

namespace panel_test {

class PanelTreeBoard {
public:
    // Passes until the status screen is up.
    static constexpr int kStartPasses = 12;

    explicit PanelTreeBoard(uint32_t language = 0,
                            std::function<void(PanelManagerHooks&)> moreHooks = {})
        : board_({MenuBuildTable(), language, true, std::move(moreHooks)}) {
        board_.Pass(kStartPasses);
    }

    PanelManagerBoard& Board() { return board_; }
    CLCD_Manager& M() { return board_.Manager(); }
    int Current() { return M().CurrentScreen() != nullptr ? M().CurrentScreen()->menuId : 0; }

    // One panel command (panel_commands.h), then a service pass.
    std::string Do(const std::string& command) {
        const std::string reply = commands_.Execute(command);
        board_.Pass();
        return reply;
    }
    // Each keypad key in its own pass, as a user presses them.
    void Press(const std::vector<std::string>& labels) {
        for (const std::string& label : labels) {
            Do("press " + label);
        }
    }
    void Type(const std::string& text) {
        for (char c : text) {
            Do(std::string("type ") + c);
        }
    }
    void Key(const std::string& name) { Do("key " + name); }
    void Local() {
        Do("switch local");
        board_.Pass();
    }
    // Logs in at the level with the manager's own entry (the login screen has its own tests).
    void LogIn(int level) {
        board_.OnThread([&] { M().ApplyLogin(level); });
        board_.Pass();
    }

    // A text row without its leading and trailing blanks.
    std::string Row(int row) {
        const std::string text = board_.Model().Row(row);
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) {
            return "";
        }
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    std::string RawRow(int row) { return board_.Model().Row(row); }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int row = 1; row <= 8; ++row) {
            rows.push_back(Row(row));
        }
        return rows;
    }

private:
    PanelManagerBoard board_;
    sim::PanelCommands commands_{board_.Model(), ""};
};

}  // namespace panel_test
