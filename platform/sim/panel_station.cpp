/*
 * Ties one PanelModel to its picture writer and control socket. Start optionally starts the writer
 * and hooks it up as the model's change listener, then builds the command handler and the socket
 * server that passes each line to it. Stop takes these down in the reverse order.
 */
#include "platform/sim/panel_station.h"

namespace sim {

// png_ takes model_ by reference, and model_ is declared first, so it is built before png_.
PanelStation::PanelStation() : png_(model_) {}

PanelStation::~PanelStation() {
    Stop();
}

bool PanelStation::Start(const std::string& socketPath, const std::string& pngDir, std::string* log,
                         std::string* error) {
    Stop();
    std::string snapDir = pngDir;
    // Example: "/run/x/panel.sock" sends snaps to "/run/x", and a bare "panel.sock" sends them to
    // ".".
    if (snapDir.empty()) {
        const size_t slash = socketPath.rfind('/');
        snapDir = slash == std::string::npos ? "." : socketPath.substr(0, slash);
    }
    if (!pngDir.empty()) {
        if (!png_.Start(pngDir)) {
            *error = "panel: cannot write " + pngDir;
            return false;
        }
        pngStarted_ = true;
        model_.SetChangeListener([this] { png_.Notify(); });
        *log += "Panel picture in " + png_.LatestPath() + "\n";
    }
    commands_ = std::make_unique<PanelCommands>(model_, snapDir);
    server_ = std::make_unique<ControlSocketServer>(
        [this](const std::string& line, const std::atomic<bool>* stop) {
            return commands_->Execute(line, stop);
        });
    std::string why;
    if (!server_->Start(socketPath, &why)) {
        *error = "panel: " + why;
        return false;
    }
    *log += "Panel control on " + socketPath + "\n";
    return true;
}

void PanelStation::Stop() {
    if (server_) {
        // The server stops first, so no line reaches commands_ after it is reset. The listener is
        // cleared before the writer stops, so the model no longer calls its Notify.
        server_->Stop();
        server_.reset();
    }
    commands_.reset();
    model_.SetChangeListener(nullptr);
    if (pngStarted_) {
        png_.Stop();
        pngStarted_ = false;
    }
}

}  // namespace sim
