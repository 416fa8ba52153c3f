#pragma once
// The board's simulated CAN devices and their tools: the models of the list file
// ("can-devices"), a log node on each network ("can/NETWORK.log") and the commands of the
// control socket (can_command.h). The devices outlive a boot, as devices on a bus outlive a
// restart of the controller: each boot attaches them to its networks and detaches them at its
// end.
//
// Models, logs and networks are touched in one context at a time, the kernel's: Tick (the
// board's CAN clock, before the networks' own tick) runs the commands that host threads queued
// with Submit; Execute runs one at once (tests between steps).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/can_command.h"
#include "platform/sim/can_device_list.h"
#include "platform/sim/can_device_model.h"
#include "platform/sim/can_log.h"
#include "platform/sim/can_network.h"

namespace sim {

class CanDevices {
public:
    // How long Submit waits for a tick to take its command.
    static constexpr int kSubmitTimeoutMs = 3000;

    // networks: the names devices may live on; listPath: the list file (empty: none, the
    // devices only in memory); logDir: where the logs go (empty: no log files).
    CanDevices(std::vector<std::string> networks, std::string listPath, std::string logDir);
    ~CanDevices();
    CanDevices(const CanDevices&) = delete;
    CanDevices& operator=(const CanDevices&) = delete;

    // Builds the devices of the list file; without the file, the factory list, written to it.
    // Lines it cannot take are reported in problems and left out.
    void Load(std::vector<std::string>* problems);
    // Builds the devices of specs (a device it cannot make is reported and left out).
    void Build(const std::vector<CanDeviceSpec>& specs, std::vector<std::string>* problems);

    // A boot's network: the devices on it and its log attach (the log's clock starts at epoch,
    // the board's seconds now). Detach takes everything off every network.
    void Attach(CanNetwork* network, int64_t epoch);
    void Detach();

    void Tick();
    // Commands wait for a tick (the board's CAN clock runs while they do).
    bool Waiting() const;
    // Called (from the submitting host thread, outside the devices' lock) when a command starts
    // to wait: the board starts its CAN clock, which otherwise sleeps while nothing on the
    // networks waits. Detach forgets it (a Submit under way may still call it once).
    void SetClockRequest(std::function<void()> request);
    std::string Execute(const std::string& line);
    // From a host thread: queues the line and waits for its reply (stop ends the wait early).
    std::string Submit(const std::string& line, const std::atomic<bool>* stop = nullptr,
                       int timeoutMs = kSubmitTimeoutMs);

    CanDeviceModel* Find(uint32_t id);
    size_t Count() const { return devices_.size(); }
    CanLog* Log(const std::string& network);

private:
    struct Device {
        CanDeviceSpec spec;  // as listed (the file keeps these)
        std::unique_ptr<CanDeviceModel> model;
    };
    struct Pending {
        std::string line;
        std::string reply;
        bool taken = false;
        bool done = false;
    };

    std::unique_ptr<CanDeviceModel> Make(const CanDeviceSpec& spec, std::string* error);
    CanNetwork* NetworkNamed(const std::string& name) const;
    std::string Run(const CanCommand& command);
    std::string Describe(const Device& device) const;
    bool SaveList(std::string* error) const;

    std::vector<std::string> networkNames_;
    std::string listPath_;
    std::string logDir_;
    std::vector<Device> devices_;
    std::vector<CanNetwork*> networks_;
    std::vector<std::unique_ptr<CanLog>> logs_;

    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Pending>> queue_;
    std::function<void()> clockRequest_;
};

}  // namespace sim
