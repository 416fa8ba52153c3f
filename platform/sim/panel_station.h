#pragma once
// A simulated front panel as a person or a test reaches it: the panel model, its picture written
// as a PNG on every change and its control socket. It outlives the boots of the board it is
// plugged into (a restart of the controller does not clear the panel); each boot connects it to
// that boot's UART with a PanelUartEnd.
//
//   sim::PanelStation panel;
//   panel.Start(dir + "/panel.sock", dir + "/panel", &log, &error);
//   sim::PanelUartEnd end(uart, panel.Model());

#include <memory>
#include <string>

#include "platform/sim/control_socket_server.h"
#include "platform/sim/panel_commands.h"
#include "platform/sim/panel_model.h"
#include "platform/sim/panel_png_writer.h"

namespace sim {

class PanelStation {
public:
    PanelStation();
    ~PanelStation();
    PanelStation(const PanelStation&) = delete;
    PanelStation& operator=(const PanelStation&) = delete;

    // Serves the control socket at socketPath and writes pngDir/latest.png (no picture files
    // when pngDir is empty; snaps then go to the socket's directory). A line for each goes to
    // log; false with error set when one cannot start.
    bool Start(const std::string& socketPath, const std::string& pngDir, std::string* log,
               std::string* error);
    void Stop();

    PanelModel& Model() { return model_; }
    PanelPngWriter& Png() { return png_; }

private:
    PanelModel model_;
    PanelPngWriter png_;
    std::unique_ptr<PanelCommands> commands_;
    std::unique_ptr<ControlSocketServer> server_;
    bool pngStarted_ = false;
};

}  // namespace sim
