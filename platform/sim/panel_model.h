#pragma once
// The simulated front panel: the far end of the panel link, written from the link's byte
// tables. It decodes the controller's commands (0xFE, a letter, arguments; 0xFF escapes undone
// while neither of its two revisions is 1..6), draws them on its LCD (PanelScreen), keeps its
// backlight, local LED, busy indication and contrast, answers the probes '6', '7' and '9', and
// sends what its user does: keypad keys, the 0xFF reports (switch, local port, reset, restart)
// and PS/2 keyboard blocks. Its CAN side hands each tunnelled frame ('A') to an attachable port
// and sends the port's frames back as 0xFF 0xB8 and the frame.
//
// Thread-safe: bytes come from the UART's side, the user's actions and readers from host
// threads. Listeners are called without the model's lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/panel_can_port.h"
#include "platform/sim/panel_keyboard.h"
#include "platform/sim/panel_screen.h"
#include "platform/sim/panel_trace.h"

namespace sim {

class PanelModel {
public:
    // Bytes waiting for the controller beyond this are dropped (and counted).
    static constexpr size_t kOutputLimit = 65536;

    enum class Switch { kRemote, kLocal };

    struct State {
        bool backlight = false;
        uint8_t backlightLevel = 0;
        bool localLed = false;
        bool busy = false;
        bool localPort = false;  // the local port's state as '9' reports it
        Switch position = Switch::kRemote;
        uint8_t firstRevision = 0;
        uint8_t secondRevision = 7;
        uint8_t contrast = 8;  // 0..15, moved by 'P'
        bool answersProbes = true;
        PanelLayout layout = PanelLayout::kUs;
        uint64_t polls = 0;     // '@'
        uint64_t activity = 0;  // 'Y'
        uint64_t generation = 0;
        uint64_t received = 0;  // bytes fed
        uint64_t outputDropped = 0;
    };

    PanelModel();
    PanelModel(const PanelModel&) = delete;
    PanelModel& operator=(const PanelModel&) = delete;

    // Controller to panel.
    void Feed(uint8_t byte);
    void Feed(const uint8_t* data, size_t length);

    // Panel to controller: up to max queued bytes, oldest first.
    size_t TakeOutput(uint8_t* out, size_t max);
    size_t PendingOutput() const;
    // Output was queued / what the panel shows changed.
    void SetOutputListener(std::function<void()> listener);
    void SetChangeListener(std::function<void()> listener);

    // The user. PressKeypad: keys 0..15. TypeText: Windows-1252 text on the PS/2 keyboard, one
    // block per character; nothing is sent when a character cannot be typed (error says which).
    bool PressKeypad(int key);
    bool TypeText(const std::string& cp1252, std::string* error);
    bool PressKeyboardKey(const std::string& name);
    void SetSwitch(Switch position);
    void ToggleSwitch();
    void SetLocalPort(bool on);
    // The panel resets: screen, lights and decoder cleared, 0xFF 0xB0 sent.
    void Reset();
    // The restart button: 0xFF 0xB5.
    void RequestRestart();
    void SetRevisions(uint8_t first, uint8_t second);
    void SetLayout(PanelLayout layout);
    // False for a panel that only follows another's stream: it then sends keys only (no
    // answers to probes, no reports).
    void SetAnswersProbes(bool on);

    void AttachCanPort(PanelCanPort* port);
    void OfferCanFrame(const PanelCanFrame& frame);

    State GetState() const;
    PanelScreen Screen() const;
    std::string Row(int row) const;
    std::string Icon(int icon) const;
    std::vector<PanelTraceLine> Trace(size_t lines) const;
    void ClearTrace();
    // Real time: true once a text row holds text (UTF-8); false after the timeout or once stop
    // is set.
    bool WaitForText(const std::string& text, std::chrono::milliseconds timeout,
                     const std::atomic<bool>* stop = nullptr);

private:
    enum class Decode { kIdle, kLetter, kArguments, kData };

    // Runs work under the lock, then tells the listeners what it did.
    void Act(const std::function<void()>& work);
    void FeedLocked(uint8_t byte, std::vector<PanelCanFrame>* frames);
    void StartCommand(uint8_t letter, std::vector<PanelCanFrame>* frames);
    void Argument(uint8_t value, std::vector<PanelCanFrame>* frames);
    void Execute(std::vector<PanelCanFrame>* frames);
    void BitmapByte(uint8_t value);
    void TextByte(uint8_t byte);
    bool Escaping() const;
    void Send(std::initializer_list<uint8_t> bytes, const std::string& trace);
    void SendBytes(const std::vector<uint8_t>& bytes);
    void Changed();
    void Notify(bool output, bool changed);
    bool HasTextLocked(const std::string& text) const;

    mutable std::mutex mutex_;
    std::condition_variable changedCv_;
    PanelScreen screen_;
    State state_;
    PanelTrace trace_;
    std::deque<uint8_t> output_;
    std::function<void()> outputListener_;
    std::function<void()> changeListener_;
    PanelCanPort* canPort_ = nullptr;

    // Decoder.
    Decode decode_ = Decode::kIdle;
    uint8_t letter_ = 0;
    bool escaped_ = false;  // 0xFF seen: the next argument byte is XOR 0x20
    uint8_t arguments_[13] = {};
    size_t argumentCount_ = 0;
    size_t argumentsWanted_ = 0;
    size_t dataIndex_ = 0;
    size_t dataWanted_ = 0;
    int cursorColumn_ = 1;
    int cursorRow_ = 1;
    bool drawColour_ = true;

    // Set while a call runs, read when it ends: what to tell the listeners.
    bool outputQueued_ = false;
    bool changed_ = false;
};

}  // namespace sim
