#pragma once
// Runs a simulated panel on a byte stream of its own: the controller's pseudo-terminal or TCP
// far end of UART 1, or the remote-panel server. A helper thread feeds the model what arrives
// and writes what the model sends; when the stream ends it opens it again every half second.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sim/panel_model.h"

class PanelLinkPump {
public:
    explicit PanelLinkPump(sim::PanelModel& model);
    ~PanelLinkPump();
    PanelLinkPump(const PanelLinkPump&) = delete;
    PanelLinkPump& operator=(const PanelLinkPump&) = delete;

    // A pseudo-terminal path, or TCP host:port.
    void StartPty(const std::string& path);
    void StartTcp(const std::string& host, uint16_t port);
    void Stop();
    // What the link is doing, for the status line.
    std::string Status() const;

private:
    void Start();
    void Loop();
    int Open();
    void SetStatus(const std::string& status);

    sim::PanelModel& model_;
    std::string path_;
    std::string host_;
    uint16_t port_ = 0;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string status_;
    std::thread thread_;
};
