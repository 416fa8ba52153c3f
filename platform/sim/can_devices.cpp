/*
 * Owns the board's simulated CAN devices across boots and runs the control socket's commands on
 * them. Load and Build turn specs into models kept in devices_. Each boot's Attach hooks the
 * models and a CanLog onto each network, and Detach unhooks them while keeping models and logs. A
 * line reaches Run directly through Execute, or from a host thread through Submit, which queues it
 * for Tick and waits; mutex_ guards only the queue, the pending entries and the clock request.
 */
#include "platform/sim/can_devices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/sim/dcio_board_model.h"
#include "platform/sim/light_sensor_model.h"
#include "platform/sim/responder_model.h"
#include "platform/sim/temperature_sensor_model.h"

namespace sim {

namespace {

// Every reply ends in "ok" or "error: why". The data lines passed to Ok already carry their '='
// and newline.
std::string Ok(const std::string& data = "") {
    return data + "ok\n";
}

std::string Error(const std::string& why) {
    return "error: " + why + "\n";
}

std::string Hex(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(id));
    return text;
}

}  // namespace

CanDevices::CanDevices(std::vector<std::string> networks, std::string listPath, std::string logDir)
    : networkNames_(std::move(networks)),
      listPath_(std::move(listPath)),
      logDir_(std::move(logDir)) {}

CanDevices::~CanDevices() {
    Detach();
}

// Settings are applied in order. The first one the model refuses ends the build, leaves the
// model's reason in error and drops the partial model.
std::unique_ptr<CanDeviceModel> CanDevices::Make(const CanDeviceSpec& spec, std::string* error) {
    std::unique_ptr<CanDeviceModel> model;
    if (spec.kind == LightSensorModel::kKind) {
        model = std::make_unique<LightSensorModel>(spec.id);
    } else if (spec.kind == TemperatureSensorModel::kKind) {
        model = std::make_unique<TemperatureSensorModel>(spec.id);
    } else if (spec.kind == DcioBoardModel::kKind) {
        model = std::make_unique<DcioBoardModel>(spec.id);
    } else if (spec.kind == ResponderModel::kKind) {
        model = std::make_unique<ResponderModel>(spec.id);
    } else {
        *error = "no kind '" + spec.kind + "'";
        return nullptr;
    }
    for (const auto& [key, value] : spec.settings) {
        if (!model->Set(key, value, error)) {
            return nullptr;
        }
    }
    return model;
}

void CanDevices::Load(std::vector<std::string>* problems) {
    if (listPath_.empty()) {
        Build(FactoryCanDevices(), problems);
        return;
    }
    std::ifstream in(listPath_);
    // A list file that cannot be opened is treated as absent: the factory list is built and then
    // written out, so the next start reads it from the file.
    if (!in) {
        Build(FactoryCanDevices(), problems);
        std::string error;
        if (!SaveList(&error)) {
            problems->push_back(error);
        }
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    Build(ParseCanDeviceList(text.str(), networkNames_, problems), problems);
}

void CanDevices::Build(const std::vector<CanDeviceSpec>& specs,
                       std::vector<std::string>* problems) {
    for (const CanDeviceSpec& spec : specs) {
        std::string error;
        if (Find(spec.id) != nullptr) {
            problems->push_back("device " + Hex(spec.id) + ": listed twice");
            continue;
        }
        std::unique_ptr<CanDeviceModel> model = Make(spec, &error);
        if (!model) {
            problems->push_back("device " + Hex(spec.id) + ": " + error);
            continue;
        }
        // Only a network attached for the current boot is found here. Otherwise the device stays
        // unattached until Attach brings its network.
        if (CanNetwork* network = NetworkNamed(spec.network)) {
            network->Attach(model.get());
        }
        devices_.push_back({spec, std::move(model)});
    }
}

CanNetwork* CanDevices::NetworkNamed(const std::string& name) const {
    for (CanNetwork* network : networks_) {
        if (network->Name() == name) {
            return network;
        }
    }
    return nullptr;
}

CanLog* CanDevices::Log(const std::string& network) {
    for (auto& log : logs_) {
        if (log->Name() == network) {
            return log.get();
        }
    }
    return nullptr;
}

void CanDevices::Attach(CanNetwork* network, int64_t epoch) {
    // A null network, or a second network with a name already attached, is ignored, so each name
    // maps to at most one network at a time.
    if (network == nullptr || NetworkNamed(network->Name()) != nullptr) {
        return;
    }
    networks_.push_back(network);
    for (Device& device : devices_) {
        if (device.spec.network == network->Name()) {
            network->Attach(device.model.get());
        }
    }
    // Logs outlive boots just as the devices do. A network seen before gets its old log back, with
    // the epoch reset to this boot's.
    CanLog* log = Log(network->Name());
    if (log == nullptr) {
        const std::string path =
            logDir_.empty() ? std::string() : logDir_ + "/" + network->Name() + ".log";
        logs_.push_back(std::make_unique<CanLog>(network->Name(), path));
        log = logs_.back().get();
    }
    log->SetEpoch(epoch);
    network->Attach(log);
}

void CanDevices::Detach() {
    // This is cleared under the lock, so no Submit that starts afterwards can copy the old
    // request.
    SetClockRequest(nullptr);
    for (Device& device : devices_) {
        if (CanNetwork* network = device.model->Network()) {
            network->Detach(device.model.get());
        }
    }
    for (auto& log : logs_) {
        if (CanNetwork* network = log->Network()) {
            network->Detach(log.get());
        }
    }
    // Only the network pointers are forgotten; devices_ and logs_ stay for the next Attach.
    networks_.clear();
}

CanDeviceModel* CanDevices::Find(uint32_t id) {
    for (Device& device : devices_) {
        if (device.spec.id == id) {
            return device.model.get();
        }
    }
    return nullptr;
}

std::string CanDevices::Describe(const Device& device) const {
    const CanDeviceModel& m = *device.model;
    const std::string status = m.Status();
    return "=" + device.spec.network + " " + device.spec.kind + " " + Hex(device.spec.id) + " " +
           m.Settings() + " fault=" + CanFaultText(m.CurrentFault(), m.FaultParameter()) +
           " heard=" + std::to_string(m.HeardCount()) + " answers=" + std::to_string(m.Answers()) +
           (status.empty() ? "" : " " + status) + "\n";
}

// The list is written to listPath_ + ".new" and then renamed over the list file, so a failed write
// leaves the old file untouched.
bool CanDevices::SaveList(std::string* error) const {
    if (listPath_.empty()) {
        return true;
    }
    std::vector<CanDeviceSpec> specs;
    for (const Device& device : devices_) {
        specs.push_back(device.spec);
    }
    const std::string temporary = listPath_ + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << FormatCanDeviceList(specs);
        if (!out.flush()) {
            *error = "cannot write " + temporary;
            return false;
        }
    }
    std::error_code failed;
    std::filesystem::rename(temporary, listPath_, failed);
    if (failed) {
        *error = "cannot replace " + listPath_ + ": " + failed.message();
        return false;
    }
    return true;
}

std::string CanDevices::Run(const CanCommand& command) {
    using Verb = CanCommand::Verb;
    std::string error;
    switch (command.verb) {
        case Verb::kHelp: {
            std::string text;
            std::istringstream lines(CanCommandHelp());
            for (std::string line; std::getline(lines, line);) {
                text += "=" + line + "\n";
            }
            return Ok(text);
        }
        case Verb::kDevices: {
            std::string text;
            for (const Device& device : devices_) {
                text += Describe(device);
            }
            return Ok(text);
        }
        case Verb::kSend: {
            CanLog* log = Log(command.network);
            // A frame is sent through the network's log, which is attached only while its network
            // runs. A name that was never attached has no log at all.
            if (log == nullptr || log->Network() == nullptr) {
                return Error("the network " + command.network + " is not running");
            }
            return log->Inject(command.frame) ? Ok() : Error("the network refused the frame");
        }
        case Verb::kAdd: {
            if (Find(command.device.id) != nullptr) {
                return Error("a device with id " + Hex(command.device.id) + " exists");
            }
            if (devices_.size() >= kMaxCanDevices) {
                return Error("at most " + std::to_string(kMaxCanDevices) + " devices");
            }
            std::unique_ptr<CanDeviceModel> model = Make(command.device, &error);
            if (!model) {
                return Error(error);
            }
            if (CanNetwork* network = NetworkNamed(command.device.network)) {
                network->Attach(model.get());
            }
            devices_.push_back({command.device, std::move(model)});
            return SaveList(&error) ? Ok() : Error(error);
        }
        default:
            break;
    }
    // set, fault and remove all need an existing device, found by the command's id.
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const Device& d) { return d.spec.id == command.id; });
    if (it == devices_.end()) {
        return Error("no device " + Hex(command.id));
    }
    CanDeviceModel& model = *it->model;
    switch (command.verb) {
        case Verb::kSet: {
            // All or nothing: the settings are tried on a device of the same kind first.
            CanDeviceSpec trial = it->spec;
            // The trial builds a fresh model of the same kind and id with only the command's
            // settings. Because it took them all, the loop below ignores errors. The stored spec
            // keeps its listed settings, so a set shows in Describe but not in the list file.
            trial.settings = command.settings;
            if (!Make(trial, &error)) {
                return Error(error);
            }
            for (const auto& [key, value] : command.settings) {
                model.Set(key, value, &error);
            }
            return Ok();
        }
        case Verb::kFault:
            model.SetFault(command.fault, command.faultParameter);
            return Ok();
        case Verb::kRemove:
            // The model is detached first because erase destroys the model the network was given.
            if (CanNetwork* network = model.Network()) {
                network->Detach(&model);
            }
            devices_.erase(it);
            return SaveList(&error) ? Ok() : Error(error);
        default:
            return Error("unknown command");
    }
}

// Parses and runs the line at once in the caller's context, which is the kernel itself or a test
// between steps.
std::string CanDevices::Execute(const std::string& line) {
    CanCommand command;
    std::string error;
    if (!ParseCanCommand(line, networkNames_, &command, &error)) {
        return Error(error);
    }
    return Run(command);
}

void CanDevices::Tick() {
    std::deque<std::shared_ptr<Pending>> work;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The whole queue is swapped out under the lock and marked taken, so a waiting Submit
        // stops watching its deadline. The commands then run without the lock, and lines queued
        // meanwhile go to the next Tick.
        work.swap(queue_);
        for (auto& pending : work) {
            pending->taken = true;
        }
    }
    if (work.empty()) {
        return;
    }
    for (auto& pending : work) {
        // Each reply is stored under the lock. A waiter sees done when it next wakes, either at
        // the notify after the loop or at its 100 ms timeout.
        std::string reply = Execute(pending->line);
        std::lock_guard<std::mutex> lock(mutex_);
        pending->reply = std::move(reply);
        pending->done = true;
    }
    done_.notify_all();
}

void CanDevices::SetClockRequest(std::function<void()> request) {
    std::lock_guard<std::mutex> lock(mutex_);
    clockRequest_ = std::move(request);
}

bool CanDevices::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !queue_.empty();
}

std::string CanDevices::Submit(const std::string& line, const std::atomic<bool>* stop,
                               int timeoutMs) {
    CanCommand command;
    std::string error;
    // The line is also parsed here, so a malformed line gets its answer at once without waiting
    // for a tick; Tick parses it again.
    if (!ParseCanCommand(line, networkNames_, &command, &error)) {
        return Error(error);
    }
    // The entry is shared between the queue and this thread, so it outlives Tick's removal of it
    // from the queue.
    auto pending = std::make_shared<Pending>();
    pending->line = line;
    std::function<void()> request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(pending);
        request = clockRequest_;
    }
    // The request reaches the kernel: not under the lock the CAN clock's tick takes.
    if (request) {
        request();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pending->done) {
        const bool stopping = stop != nullptr && stop->load();
        // Only a command no tick has taken gives up on stop or deadline; once taken, it waits for
        // its reply however long that takes. With 3000 ms and no tick, the loop wakes about every
        // 100 ms, gives up after about 3 s and removes the entry so no later tick runs it.
        if (!pending->taken && (stopping || std::chrono::steady_clock::now() >= deadline)) {
            std::erase(queue_, pending);
            return Error("the board is not running (no CAN tick took the command)");
        }
        done_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return pending->reply;
}

}  // namespace sim
