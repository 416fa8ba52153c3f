/*
 * Owns one board's simulated NVRAM, clock, flash, file system, console and environment, and
 * registers the built-in commands at construction. Boot brings these up in a fixed order and, only
 * once every step has succeeded, publishes the instance through g_active, which Active() returns.
 * The kernel binding installs function-pointer seams from outside (ticks, thread probe, watchdog
 * timer, host clock, restart hook). The watchdog methods read those seams: switching or kicking
 * records the service and re-arms the timer, PollWatchdog decides on a bite, and Reset records the
 * first cause before calling the hook.
 */
#include "platform/monitor/monitor.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/monitor/epld_image.h"
#include "platform/sim/hw.h"

namespace monitor {
namespace {
// Set by a successful Boot and cleared only by the destructor of that same instance, so destroying
// an older monitor leaves a newer one's registration in place.
std::atomic<Monitor*> g_active{nullptr};

bool HasWildcard(const char* s) {
    return std::strpbrk(s, "*?") != nullptr;
}

// The trailing %c makes sscanf return 7 when text follows the sixth byte, so "00:11:22:33:44:55x"
// is refused. Single-digit fields such as "0:1:2:3:4:5" pass, because %2x reads one or two hex
// digits.
bool ParseMac(const char* text, uint8_t mac[6]) {
    unsigned v[6];
    char tail = 0;
    if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &tail) != 6) {
        return false;
    }
    for (int i = 0; i < 6; ++i)
        mac[i] = uint8_t(v[i]);
    return true;
}
}  // namespace

// The word the boot ROM holds at 0xFFFFFFF4: the monitor's entry.
class Monitor::BootVector : public hw::Device {
public:
    // Every read returns MON_ENTRY_WORD whatever the offset or width, and writes are dropped.
    uint32_t Read(uint32_t, unsigned) override { return MON_ENTRY_WORD; }
    void Write(uint32_t, unsigned, uint32_t) override {}
};

Monitor::Monitor(MonitorConfig config) : config_(std::move(config)) {
    watchdog_.SetPeriod(config_.watchdogPeriod);
    console_.AddBuiltin("tfs", [this](int argc, char* argv[]) { return TfsCommand(argc, argv); });
    // With no arguments it lists every variable. Otherwise the words after the name are joined
    // with single spaces: "set X a b" stores "a b", and "set X" stores an empty value.
    console_.AddBuiltin("set", [this](int argc, char* argv[]) {
        if (argc == 1) {
            for (const auto& [name, value] : env_.All())
                console_.Write(name + " = " + value + "\n");
            return CMD_SUCCESS;
        }
        std::string value;
        for (int i = 2; i < argc; ++i)
            value += (i > 2 ? " " : "") + std::string(argv[i]);
        return env_.Set(argv[1], value.c_str()) ? CMD_SUCCESS : CMD_PARAM_ERROR;
    });
    // With no arguments it prints ETHERADD, or an empty line when unset. "etheraddr set
    // 0:1a:2:3:4:5" is stored normalised as "00:1A:02:03:04:05". A bad form gives CMD_PARAM_ERROR,
    // and a refused store gives CMD_FAILURE.
    console_.AddBuiltin("etheraddr", [this](int argc, char* argv[]) {
        uint8_t mac[6];
        if (argc == 1) {
            const char* v = env_.Get("ETHERADD");
            console_.Write(std::string(v ? v : "") + "\n");
            return CMD_SUCCESS;
        }
        if (argc != 3 || std::strcmp(argv[1], "set") != 0 || !ParseMac(argv[2], mac)) {
            return CMD_PARAM_ERROR;
        }
        // 17 characters plus the terminating NUL.
        char text[18];
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                      mac[3], mac[4], mac[5]);
        return env_.Set("ETHERADD", text) ? CMD_SUCCESS : CMD_FAILURE;
    });
    console_.AddBuiltin("help", [this](int, char*[]) {
        for (const std::string& name : console_.CommandNames())
            console_.Write(name + "\n");
        return CMD_SUCCESS;
    });
}

// The timer is disarmed first so that no pending expiry reaches PollWatchdog through Active()
// while the object is being torn down.
Monitor::~Monitor() {
    if (disarmWatchdog_)
        disarmWatchdog_();
    Monitor* self = this;
    g_active.compare_exchange_strong(self, nullptr);
    if (bootVector_)
        hw::Unregister(bootVector_.get());
    nvram_.Close();
}

Monitor* Monitor::Active() {
    return g_active.load();
}

// Repeating the call after a success does nothing. Any failing step returns false with booted_
// unset and no active instance, so a later call starts again from the top.
bool Monitor::Boot() {
    if (booted_)
        return true;
    // Each prefix of boardDir is created in turn: "var/board" makes "var", then the full path. The
    // search starts at 1 so a leading '/' gives no empty prefix. mkdir errors are ignored;
    // Nvram.Open reports a missing directory.
    for (size_t slash = config_.boardDir.find('/', 1); slash != std::string::npos;
         slash = config_.boardDir.find('/', slash + 1)) {
        ::mkdir(config_.boardDir.substr(0, slash).c_str(), 0755);
    }
    ::mkdir(config_.boardDir.c_str(), 0755);
    if (!nvram_.Open(config_.boardDir, config_.boardId))
        return false;
    nvram_.Attach();
    rtc_ = std::make_unique<sim::Rtc>(&nvram_);
    // BindKernel may set the tick source before Boot. Until rtc_ exists, that call only stores it,
    // so it is applied here.
    if (ticks_ && clockOnTicks_)
        rtc_->SetTickSource(ticks_);
    nvram_.MarkBatteryGood();
    if (!flash_.Open(config_.boardDir + "/flash.bin", config_.flashSize))
        return false;
    if (config_.faultPlan)
        flash_.SetFaultPlan(*config_.faultPlan);
    // Bit 0 asks the mount to pack first. It is cleared only after the mount succeeds, so a failed
    // or cut-off mount leaves the request for the next boot. For example, flag 0x03 mounts with
    // packing and then stores 0x02.
    uint8_t flag = nvram_.BootFlag();
    if (!tfs_.Mount((flag & 1) != 0))
        return false;
    if (flag & 1)
        nvram_.SetBootFlag(flag & ~1);
    if (!env_.Load(config_.boardDir))
        return false;
    // Runs after Load, so monrc's set lines override the stored values.
    if (config_.runMonrc)
        RunMonrc();
    // Registration comes last so a boot that fails part-way leaves neither a boot vector nor an
    // active instance.
    bootVector_ = std::make_unique<BootVector>();
    hw::Register(0xFFFFFFF4, 4, bootVector_.get());
    g_active.store(this);
    booted_ = true;
    console_.Write(RestartLine());
    return true;
}

std::string Monitor::RestartLine() const {
    // A commanded restart is told by the firmware before it goes; a bite leaves no chance.
    return config_.previousCause == RestartCause::Watchdog ? "System Restart by Watchdog\n" : "";
}

// The text is read straight from the file's data in flash, filsize bytes after the header. A last
// line without '\n' is still handled, because end falls back to the text size.
void Monitor::RunMonrc() {
    const TFILE* h = tfs_.Stat("monrc");
    if (h == nullptr)
        return;
    std::string text(reinterpret_cast<const char*>(h) + h->hdrsize, h->filsize);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Only "set" lines: monrc cannot run arbitrary commands at boot.
        if (line.rfind("set ", 0) == 0)
            console_.Execute(line.c_str());
        pos = end + 1;
    }
}

// The clock gets the source only when clockOnTicks is set; otherwise it gets null. The watchdog is
// then given the new source's count with its on state unchanged; Ticks() gives 0 for a null
// source.
void Monitor::SetTickSource(uint32_t (*ticks)(), bool clockOnTicks) {
    ticks_ = ticks;
    clockOnTicks_ = clockOnTicks;
    if (rtc_)
        rtc_->SetTickSource(clockOnTicks ? ticks : nullptr);
    watchdog_.Control(watchdog_.On(), Ticks());
}

// Locks only when a lock hook exists and either no probe is set or the probe reports thread
// context. Timer and start-up callers therefore never wait, and locked_ makes the destructor
// release only what was taken.
Monitor::Guard::Guard(Monitor* m) : m_(m) {
    if (m_ != nullptr && m_->lock_ != nullptr && (m_->inThread_ == nullptr || m_->inThread_())) {
        m_->lock_();
        locked_ = true;
    }
}

Monitor::Guard::~Guard() {
    if (locked_ && m_->unlock_ != nullptr)
        m_->unlock_();
}

// The first cause wins: a later bite after a requested restart keeps Requested and its value, yet
// the hook still runs each time. With the kernel binding's hook, a call from thread context never
// returns.
void Monitor::Reset(RestartCause cause, int value) {
    if (cause_ == RestartCause::None) {
        cause_ = cause;
        restartValue_ = value;
    }
    if (restartHook_)
        restartHook_(cause, value);
}

// A tick-based expiry is deferred while the host clock shows less than a period since the last
// service. For example, a period of 300 ticks means 3000 ms; with only 1200 ms gone, it looks
// again 30 ticks later. A period below 10 rounds up to 1 tick. On a real bite the watchdog is
// switched off and disarmed before Reset, so it cannot fire again during the reset.
void Monitor::PollWatchdog() {
    const bool expired = watchdog_.Expired(Ticks());
    const uint64_t periodMs = uint64_t(watchdog_.Period()) * 10;  // 100 ticks a second
    if (expired && hostMs_ != nullptr && hostMs_() - lastServiceMs_ < periodMs) {
        if (armWatchdog_)
            armWatchdog_(std::max<uint32_t>(watchdog_.Period() / 10, 1));
        return;
    }
    if (expired) {
        watchdog_.Control(false, Ticks());
        if (disarmWatchdog_)
            disarmWatchdog_();
        Reset(RestartCause::Watchdog, 0);
    } else if (watchdog_.On() && armWatchdog_) {
        armWatchdog_(watchdog_.Period());  // early: look again a full period on
    }
}

// lastServiceMs_ is written as 0 when there is no host clock; it is read only when one is set.
void Monitor::WatchdogControl(bool on) {
    watchdog_.Control(on, Ticks());
    lastServiceMs_ = hostMs_ ? hostMs_() : 0;
    if (on && armWatchdog_)
        armWatchdog_(watchdog_.Period());
    if (!on && disarmWatchdog_)
        disarmWatchdog_();
}

// A kick while the watchdog is off still updates the service times but arms nothing.
void Monitor::WatchdogKick() {
    watchdog_.Kick(Ticks());
    lastServiceMs_ = hostMs_ ? hostMs_() : 0;
    if (watchdog_.On() && armWatchdog_)
        armWatchdog_(watchdog_.Period());
}

// Returns 1 on success. It returns 0 for a null name, a missing file, a failed image check, or a
// hook that refuses. Without a hook, a valid image counts as loaded.
int Monitor::LoadEpld(const char* filename) {
    const TFILE* h = filename ? tfs_.Stat(filename) : nullptr;
    if (h == nullptr)
        return 0;
    const uint8_t* payload = nullptr;
    size_t length = 0;
    if (!CheckEpldImage(reinterpret_cast<const uint8_t*>(h) + h->hdrsize, h->filsize, &payload,
                        &length)) {
        return 0;
    }
    if (epldHook_ && !epldHook_(payload, length))
        return 0;
    return 1;
}

uint32_t Monitor::ServiceCalls(int number) const {
    switch (number) {
        case MON_SERVICE_SYNC:
            return service32_;
        case MON_SERVICE_DMA_SYNC:
            return service33_;
        case MON_SERVICE_BUILD_DATE:
            return service49_;
        default:
            return 0;
    }
}

// The arguments are ignored. The build-date pointer refers to config_'s string, so it lives only
// as long as this Monitor. Unknown numbers give -1.
long Monitor::Service(int number, long, long) {
    switch (number) {
        case MON_SERVICE_SYNC:
            service32_++;
            return 0;
        case MON_SERVICE_DMA_SYNC:
            service33_++;
            return 0;
        case MON_SERVICE_BUILD_DATE:
            service49_++;
            return reinterpret_cast<long>(config_.buildDate.c_str());
        default:
            return -1;
    }
}

// Output lines are cut at 400 bytes by snprintf. FormatTime's trailing newline is dropped so each
// file stays on one line.
int Monitor::TfsCommand(int argc, char* argv[]) {
    if (argc < 2)
        return CMD_PARAM_ERROR;
    std::string op = argv[1];
    char line[400];
    if (op == "ls") {
        const char* pattern = argc > 2 ? argv[2] : "*";
        size_t count = 0, bytes = 0;
        for (const TFILE* h = tfs_.Next(nullptr); h != nullptr; h = tfs_.Next(h)) {
            if (!WildcardMatch(pattern, h->name))
                continue;
            std::string when = tfs_.FormatTime(h);
            if (!when.empty() && when.back() == '\n')
                when.pop_back();
            std::snprintf(line, sizeof line, " %-32s %8u  %-6s %-16s %s\n", h->name, h->filsize,
                          Tfs::FlagText(h->flags).c_str(), h->info, when.c_str());
            console_.Write(line);
            count++;
            bytes += h->filsize;
        }
        std::snprintf(line, sizeof line, "Total: %zu file(s), %zu bytes\n", count, bytes);
        console_.Write(line);
        return CMD_SUCCESS;
    }
    // A failed plain name sets CMD_FAILURE, but the remaining names are still tried. Wildcard
    // matches are copied before any unlink, so the Next walk ends before the file system changes.
    // Failures on matches, or no match at all, do not change the result.
    if (op == "rm") {
        if (argc < 3)
            return CMD_PARAM_ERROR;
        int result = CMD_SUCCESS;
        for (int i = 2; i < argc; ++i) {
            if (!HasWildcard(argv[i])) {
                if (tfs_.Unlink(argv[i]) != TFS_OKAY)
                    result = CMD_FAILURE;
                continue;
            }
            std::vector<std::string> names;
            for (const TFILE* h = tfs_.Next(nullptr); h != nullptr; h = tfs_.Next(h)) {
                if (WildcardMatch(argv[i], h->name))
                    names.emplace_back(h->name);
            }
            for (const std::string& n : names)
                tfs_.Unlink(n.c_str());
        }
        return result;
    }
    if (op == "cat" && argc == 3) {
        const TFILE* h = tfs_.Stat(argv[2]);
        if (h == nullptr)
            return CMD_FAILURE;
        console_.Write(std::string(reinterpret_cast<const char*>(h) + h->hdrsize, h->filsize));
        return CMD_SUCCESS;
    }
    if (op == "stat") {
        std::snprintf(line, sizeof line, "Files: %zu, available: %ld, dead: %ld in %ld record(s)\n",
                      tfs_.FileCount(), tfs_.Available(), tfs_.DeadSpace(), tfs_.DeadRecords());
        console_.Write(line);
        return CMD_SUCCESS;
    }
    // Reached for an unknown operation and for cat without exactly one name.
    return CMD_PARAM_ERROR;
}

}  // namespace monitor
