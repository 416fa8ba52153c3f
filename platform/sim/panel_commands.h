#pragma once
// The text commands of the simulated panel's control socket, one line each. A reply is zero or
// more data lines, each starting with '=', then "ok" or "error: why"; every line ends in '\n'.
//
//   press LABEL...      keypad keys: 0-9 by the digit they carry, esc, enter, left, right, up,
//                       down, or #N for key number N (0..15)
//   type TEXT           TEXT (UTF-8) on the PS/2 keyboard in the current layout
//   key NAME...         keyboard keys by name: F2, ctrl+F2, Enter, Esc, Up, Backspace, ...
//   switch local|remote|toggle     the local/remote switch
//   port on|off         the local port
//   reset               the panel resets
//   restart             the restart button
//   revision A B        the panel's two revisions (0..15)
//   layout us|fr        the keyboard layout
//   screen              the eight text rows; row N one of them
//   pixel X Y           1 when the pixel is dark
//   icons               the pictures at the six icon positions
//   state               backlight, LEDs, busy, switch, port, revisions, layout, counts
//   picture             the generation and the picture (64 rows of 30 bytes, hex)
//   wait [-t MS] TEXT   until TEXT shows on a row (10 s unless -t)
//   snap [PATH]         writes the picture as a PNG (default: the snap directory's snap.png)
//   trace [N|clear]     the last N (default 50) decoded commands and sent reports
//   help

#include <atomic>
#include <string>

#include "platform/sim/panel_model.h"

namespace sim {

class PanelCommands {
public:
    PanelCommands(PanelModel& model, std::string snapDir);

    // stop ends a wait early.
    std::string Execute(const std::string& line, const std::atomic<bool>* stop = nullptr);

private:
    PanelModel& model_;
    std::string snapDir_;
};

}  // namespace sim
