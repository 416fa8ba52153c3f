/*
 * Emulates the panel's display controller as a state machine fed with the bytes the host writes.
 * Plain bytes are text at the cursor. 0xFE starts a command letter followed by a fixed number of
 * argument bytes, and 'd' adds a run of bitmap bytes. Executed commands change the screen and
 * state, append to the trace and may queue reply bytes. User actions (keypad, keyboard, switch,
 * CAN frames) also queue output bytes, mostly prefixed with 0xFF. Every mutation runs inside Act
 * under mutex_; the wait condition, listeners and CAN port are notified only after the lock is
 * released, so they may call back into the model.
 */
#include "platform/sim/panel_model.h"

#include <cstdio>

#include "platform/sim/panel_font.h"
#include "platform/sim/panel_icons.h"

namespace sim {
namespace {

// kEscape and kReport share the value 0xFF but play different roles: escape prefix in incoming
// arguments, report prefix in outgoing bytes.
constexpr uint8_t kCommand = 0xFE;
constexpr uint8_t kEscape = 0xFF;
constexpr uint8_t kReport = 0xFF;
// Argument count of 'A': five header bytes plus up to eight data bytes for a 29-bit frame.
constexpr size_t kCanBody = 13;

// Letters not listed take no arguments and execute as soon as they arrive.
size_t ArgumentsOf(uint8_t letter) {
    switch (letter) {
        case 'G':
        case 'p':
            return 2;
        case 'B':
        case 'P':
        case 'c':
            return 1;
        case 'r':
        case 'x':
            return 5;
        case 'd':
            return 4;
        case 'A':
            return kCanBody;
        default:
            return 0;
    }
}

// Space-separated upper-case pairs, e.g. {0xFF, 0xB8} gives "FF B8"; the buffer fits a space, two
// digits and the terminator.
std::string Hex(const uint8_t* data, size_t length) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
        text += byte;
    }
    return text;
}

// For example an 11-bit frame 0x123 with two bytes reads "id=0x123 std len=2 data=01 02".
std::string FrameText(const PanelCanFrame& frame) {
    char head[64];
    std::snprintf(head, sizeof head, "id=0x%X %s%s len=%u", unsigned(frame.id),
                  frame.extended ? "ext" : "std", frame.remote ? " rtr" : "",
                  unsigned(frame.length));
    std::string text = head;
    if (frame.length > 0) {
        text += " data=" + Hex(frame.data, frame.length);
    }
    return text;
}

// The body of a tunnelled frame as the controller writes it (the 29-bit form, or the 11-bit
// one when byte 1 lacks 0x08); at most 8 data bytes are taken.
PanelCanFrame DecodeBody(const uint8_t* body) {
    // 11-bit example: body 24 60 02 gives id (0x24 << 3) | 3 = 0x123 with length 2. In the 29-bit
    // form, bits 4..2 of byte 1 are not part of the id.
    PanelCanFrame frame;
    size_t data = 0;
    if (body[1] & 0x08) {
        frame.extended = true;
        frame.id = (uint32_t(body[0]) << 21) | (uint32_t((body[1] >> 5) & 7) << 18) |
                   (uint32_t(body[1] & 7) << 15) | (uint32_t(body[2]) << 7) |
                   uint32_t(body[3] >> 1);
        frame.remote = (body[3] & 1) != 0;
        frame.length = body[4] & 0x0F;
        data = 5;
    } else {
        frame.extended = false;
        frame.id = (uint32_t(body[0]) << 3) | uint32_t((body[1] >> 5) & 7);
        frame.remote = (body[1] & 0x10) != 0;
        frame.length = body[2];
        data = 3;
    }
    // A larger length would read past the eight data bytes, so it is clamped before the copy.
    if (frame.length > 8) {
        frame.length = 8;
    }
    for (size_t i = 0; i < frame.length && data + i < kCanBody; ++i) {
        frame.data[i] = body[data + i];
    }
    return frame;
}

// 0xFF 0xB8 and the body of a frame for the controller, 0xFE escaped.
std::vector<uint8_t> EncodeFrame(const PanelCanFrame& frame) {
    // Lays out the id as DecodeBody reads it back. 0x18 sets the 0x08 marker of the 29-bit form,
    // and the id is masked to its 29 or 11 bits.
    std::vector<uint8_t> body;
    const uint8_t length = frame.length > 8 ? 8 : frame.length;
    if (frame.extended) {
        const uint32_t id = frame.id & 0x1FFFFFFF;
        body = {uint8_t(id >> 21), uint8_t(((id >> 18) & 7) << 5 | 0x18 | ((id >> 15) & 7)),
                uint8_t(id >> 7), uint8_t((id & 0x7F) << 1 | (frame.remote ? 1 : 0)), length};
    } else {
        const uint32_t id = frame.id & 0x7FF;
        body = {uint8_t(id >> 3), uint8_t((id & 7) << 5 | (frame.remote ? 0x10 : 0)), length};
    }
    body.insert(body.end(), frame.data, frame.data + length);
    std::vector<uint8_t> out = {kReport, 0xB8};
    // Only the body is escaped, never the FF B8 head: 0xFE becomes FE DE.
    for (uint8_t b : body) {
        if (b == 0xFE) {
            out.push_back(0xFE);
            out.push_back(uint8_t(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

// Revisions 1 to 6 turn escaping off; 0 and 7 to 15 leave it on.
bool RevisionEscapeOff(uint8_t revision) {
    return revision >= 1 && revision <= 6;
}

}  // namespace

PanelModel::PanelModel() = default;

// Both revisions must allow escaping: revisions 7 and 0 escape, but 3 and 9 do not.
bool PanelModel::Escaping() const {
    return !RevisionEscapeOff(state_.firstRevision) && !RevisionEscapeOff(state_.secondRevision);
}

void PanelModel::Feed(uint8_t byte) {
    Feed(&byte, 1);
}

// The flags are read and cleared under the lock, and Notify then runs outside it. A listener can
// therefore take the lock itself without deadlocking.
void PanelModel::Act(const std::function<void()>& work) {
    bool output = false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work();
        output = outputQueued_;
        changed = changed_;
        outputQueued_ = changed_ = false;
    }
    Notify(output, changed);
}

// Frames from 'A' commands are collected under the lock and the port pointer copied there. Deliver
// then runs unlocked, in the order the frames were decoded.
void PanelModel::Feed(const uint8_t* data, size_t length) {
    std::vector<PanelCanFrame> frames;
    PanelCanPort* port = nullptr;
    Act([&] {
        for (size_t i = 0; i < length; ++i) {
            FeedLocked(data[i], &frames);
        }
        port = canPort_;
    });
    if (port != nullptr) {
        for (const PanelCanFrame& frame : frames) {
            port->Deliver(frame);
        }
    }
}

void PanelModel::FeedLocked(uint8_t byte, std::vector<PanelCanFrame>* frames) {
    // Every byte is counted, including 0xFE and escape bytes.
    ++state_.received;
    switch (decode_) {
        case Decode::kIdle:
            if (byte == kCommand) {
                // Closes the current run of text in the trace before the command's entry.
                trace_.EndText();
                decode_ = Decode::kLetter;
            } else {
                TextByte(byte);
            }
            return;
        case Decode::kLetter:
            // A repeated 0xFE is ignored, so FE FE X is still the single command X.
            if (byte != kCommand) {
                StartCommand(byte, frames);
            }
            return;
        case Decode::kArguments:
        case Decode::kData:
            // With escaping off, 0xFE and 0xFF inside arguments or bitmap data are taken as plain
            // values.
            if (Escaping()) {
                if (byte == kCommand) {
                    // A command inside another: the first was cut short.
                    trace_.Add(std::string("cut ") + char(letter_));
                    escaped_ = false;
                    decode_ = Decode::kLetter;
                    return;
                }
                // FF DE thus yields the data byte 0xFE.
                if (escaped_) {
                    escaped_ = false;
                    byte ^= 0x20;
                } else if (byte == kEscape) {
                    escaped_ = true;
                    return;
                }
            }
            if (decode_ == Decode::kData) {
                BitmapByte(byte);
            } else {
                Argument(byte, frames);
            }
            return;
    }
}

// decode_ is set before Execute because Execute sets it again, to kIdle or, for 'd', to kData.
void PanelModel::StartCommand(uint8_t letter, std::vector<PanelCanFrame>* frames) {
    letter_ = letter;
    escaped_ = false;
    argumentCount_ = 0;
    argumentsWanted_ = ArgumentsOf(letter);
    decode_ = Decode::kArguments;
    if (argumentsWanted_ == 0) {
        Execute(frames);
    }
}

void PanelModel::Argument(uint8_t value, std::vector<PanelCanFrame>* frames) {
    arguments_[argumentCount_++] = value;
    if (argumentCount_ == argumentsWanted_) {
        Execute(frames);
    }
}

// Cleared first so that only 'd' can leave the decoder expecting data.
void PanelModel::Execute(std::vector<PanelCanFrame>* frames) {
    decode_ = Decode::kIdle;
    const uint8_t* a = arguments_;
    char line[96];
    const auto text = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        trace_.Add(line);
    };
    switch (letter_) {
        case 'X':
            screen_.Clear();
            cursorColumn_ = cursorRow_ = 1;
            trace_.Add("X");
            Changed();
            return;
        case 'G':
            // Only the cursor moves, so no change is signalled.
            cursorColumn_ = a[0];
            cursorRow_ = a[1];
            text("G %u %u", a[0], a[1]);
            return;
        case 'B':
            state_.backlight = true;
            state_.backlightLevel = a[0];
            text("B %u", a[0]);
            Changed();
            return;
        case 'F':
            state_.backlight = false;
            trace_.Add("F");
            Changed();
            return;
        case 'V':
        case 'W':
            state_.localLed = letter_ == 'V';
            trace_.Add(std::string(1, char(letter_)));
            Changed();
            return;
        case 'Y':
            ++state_.activity;
            trace_.Add("Y");
            Changed();
            return;
        case '@':
            ++state_.polls;
            trace_.Add("@");
            return;
        case '<':
        case ';':
            state_.busy = letter_ == '<';
            trace_.Add(std::string(1, char(letter_)));
            Changed();
            return;
        case '6':
        case '7':
        case '9':
            trace_.Add(std::string(1, char(letter_)));
            // Probe letters are traced but answered only when answersProbes is set. Revision 5
            // answers FF A5, and '9' answers the port state.
            if (state_.answersProbes) {
                if (letter_ == '9') {
                    const uint8_t report = state_.localPort ? 0xB2 : 0xB1;
                    Send({kReport, report}, state_.localPort ? "port on" : "port off");
                } else {
                    const uint8_t revision =
                        letter_ == '6' ? state_.firstRevision : state_.secondRevision;
                    Send({kReport, uint8_t(0xA0 | (revision & 0x0F))},
                         "revision " + std::to_string(revision & 0x0F));
                }
            }
            return;
        case 'P':
            // Contrast steps by one within 0..15; 0 lowers, 1 raises, and any other value changes
            // nothing but is still traced.
            if (a[0] == 0 && state_.contrast > 0) {
                --state_.contrast;
            } else if (a[0] == 1 && state_.contrast < 15) {
                ++state_.contrast;
            }
            text("P %u", a[0]);
            Changed();
            return;
        case 'c':
            // Colour for later 'p' pixels only; 'r' and 'x' carry their own colour in a[0].
            drawColour_ = a[0] != 0;
            text("c %u", a[0]);
            return;
        case 'p':
            screen_.SetPixel(a[0], a[1], drawColour_);
            text("p %u %u", a[0], a[1]);
            Changed();
            return;
        case 'r':
        case 'x':
            if (letter_ == 'r') {
                screen_.DrawRectangle(a[1], a[2], a[3], a[4], a[0] != 0);
            } else {
                screen_.FillRectangle(a[1], a[2], a[3], a[4], a[0] != 0);
            }
            text("%c %u %u %u %u %u", letter_, a[0], a[1], a[2], a[3], a[4]);
            Changed();
            return;
        case 'd': {
            // Edges are inclusive and the difference wraps within a byte, e.g. x from 10 to 29
            // gives width 20. Each row then takes (20 + 7) / 8 = 3 bytes, so 8 rows expect 24 data
            // bytes. Width and height are at least 1, so dataWanted_ is never zero and the kData
            // phase always ends.
            const size_t width = size_t((a[2] - a[0]) & 0xFF) + 1;
            const size_t height = size_t((a[3] - a[1]) & 0xFF) + 1;
            dataWanted_ = (width + 7) / 8 * height;
            dataIndex_ = 0;
            text("d %u %u %u %u (%zu bytes)", a[0], a[1], a[2], a[3], dataWanted_);
            decode_ = Decode::kData;
            return;
        }
        case 'A': {
            const PanelCanFrame frame = DecodeBody(a);
            trace_.Add("A " + FrameText(frame));
            // Delivered by Feed once the lock is released.
            frames->push_back(frame);
            return;
        }
        default:
            text("? 0x%02X", letter_);
            return;
    }
}

// The most significant bit is the leftmost pixel. With width 20 (3 bytes per row), data byte 5
// lands on row 1 from pixel 16, and only its top four bits are used.
void PanelModel::BitmapByte(uint8_t value) {
    const uint8_t* a = arguments_;
    const int width = ((a[2] - a[0]) & 0xFF) + 1;
    const size_t rowBytes = size_t(width + 7) / 8;
    const int row = int(dataIndex_ / rowBytes);
    const int first = int(dataIndex_ % rowBytes) * 8;
    for (int bit = 0; bit < 8 && first + bit < width; ++bit) {
        screen_.SetPixel(a[0] + first + bit, a[1] + row, (value & (0x80 >> bit)) != 0);
    }
    Changed();
    if (++dataIndex_ == dataWanted_) {
        decode_ = Decode::kIdle;
    }
}

void PanelModel::TextByte(uint8_t byte) {
    // Control bytes, DEL and 0xFF draw nothing and leave the cursor where it is.
    if (byte < 0x20 || byte == 0x7F || byte == kEscape) {
        return;
    }
    // A glyph written over the same glyph changes no picture.
    const bool changed = screen_.PutGlyph(cursorColumn_, cursorRow_, byte);
    trace_.AddText(PanelGlyphText(byte));
    // The cursor stops one past the last column instead of wrapping to the next row.
    if (cursorColumn_ <= PanelScreen::kColumns) {
        ++cursorColumn_;
    }
    if (changed) {
        Changed();
    }
}

// generation grows on every visible change, so a reader can compare two GetState snapshots to see
// whether anything was drawn.
void PanelModel::Changed() {
    ++state_.generation;
    changed_ = true;
}

void PanelModel::Send(std::initializer_list<uint8_t> bytes, const std::string& trace) {
    SendBytes(std::vector<uint8_t>(bytes));
    trace_.Add("out " + trace);
}

// Bytes past kOutputLimit are dropped and counted one by one. The queued flag is set even if every
// byte was dropped.
void PanelModel::SendBytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        if (output_.size() >= kOutputLimit) {
            ++state_.outputDropped;
            continue;
        }
        output_.push_back(b);
    }
    outputQueued_ = true;
}

void PanelModel::Notify(bool output, bool changed) {
    if (!output && !changed) {
        return;
    }
    // Wakes WaitForText, which waits on changedCv_ with mutex_.
    if (changed) {
        changedCv_.notify_all();
    }
    std::function<void()> outputListener;
    std::function<void()> changeListener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (output) {
            outputListener = outputListener_;
        }
        if (changed) {
            changeListener = changeListener_;
        }
    }
    if (outputListener) {
        outputListener();
    }
    if (changeListener) {
        changeListener();
    }
}

// Drains up to max bytes in the order they were queued, returning 0 when nothing is pending.
size_t PanelModel::TakeOutput(uint8_t* out, size_t max) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    while (n < max && !output_.empty()) {
        out[n++] = output_.front();
        output_.pop_front();
    }
    return n;
}

size_t PanelModel::PendingOutput() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
}

void PanelModel::SetOutputListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    outputListener_ = std::move(listener);
}

void PanelModel::SetChangeListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    changeListener_ = std::move(listener);
}

// A keypad key is one raw byte, 0..15, without the 0xFF report prefix.
bool PanelModel::PressKeypad(int key) {
    if (key < 0 || key > 15) {
        return false;
    }
    Act([&] { Send({uint8_t(key)}, "key " + std::to_string(key)); });
    return true;
}

bool PanelModel::TypeText(const std::string& cp1252, std::string* error) {
    bool ok = true;
    // Every character becomes FF BD 00, its scan codes, ED; for 'a' in the US layout that is FF BD
    // 00 1C F0 1C ED. The bytes are gathered first, so an untypeable character stops the call
    // before anything is sent.
    Act([&] {
        std::vector<uint8_t> bytes;
        for (char c : cp1252) {
            std::vector<uint8_t> codes;
            const uint8_t character = uint8_t(c);
            if (!EncodePanelChar(state_.layout, character, &codes)) {
                if (error != nullptr) {
                    *error = std::string("the ") + PanelLayoutName(state_.layout) +
                             " layout has no key for 0x" + Hex(&character, 1);
                }
                ok = false;
                return;
            }
            bytes.insert(bytes.end(), {kReport, 0xBD, 0x00});
            bytes.insert(bytes.end(), codes.begin(), codes.end());
            bytes.push_back(0xED);
        }
        SendBytes(bytes);
        trace_.Add("out keyboard " + Hex(bytes.data(), bytes.size()));
    });
    return ok;
}

bool PanelModel::PressKeyboardKey(const std::string& name) {
    // Encoded before locking because the key name needs no model state; an unknown name queues
    // nothing.
    std::vector<uint8_t> codes;
    if (!EncodePanelKey(name, &codes)) {
        return false;
    }
    Act([&] {
        std::vector<uint8_t> bytes = {kReport, 0xBD, 0x00};
        bytes.insert(bytes.end(), codes.begin(), codes.end());
        bytes.push_back(0xED);
        SendBytes(bytes);
        trace_.Add("out keyboard " + Hex(bytes.data(), bytes.size()));
    });
    return true;
}

void PanelModel::SetSwitch(Switch position) {
    Act([&] {
        state_.position = position;
        Changed();
        if (state_.answersProbes) {
            const bool local = position == Switch::kLocal;
            // Reports the new position: 0xB3 for local, 0xB4 for remote.
            Send({kReport, uint8_t(local ? 0xB3 : 0xB4)}, local ? "local" : "remote");
        }
    });
}

void PanelModel::ToggleSwitch() {
    Act([&] {
        state_.position = state_.position == Switch::kLocal ? Switch::kRemote : Switch::kLocal;
        Changed();
        if (state_.answersProbes) {
            // The toggle report carries no position, unlike SetSwitch's.
            Send({kReport, 0xB9}, "toggle");
        }
    });
}

void PanelModel::SetLocalPort(bool on) {
    Act([&] {
        state_.localPort = on;
        Changed();
        if (state_.answersProbes) {
            Send({kReport, uint8_t(on ? 0xB2 : 0xB1)}, on ? "port on" : "port off");
        }
    });
}

// Contrast, revisions, switch, layout, counters and the output queue are left as they are.
void PanelModel::Reset() {
    Act([&] {
        screen_.Clear();
        state_.backlight = false;
        state_.localLed = false;
        state_.busy = false;
        decode_ = Decode::kIdle;
        escaped_ = false;
        cursorColumn_ = cursorRow_ = 1;
        drawColour_ = true;
        Changed();
        if (state_.answersProbes) {
            Send({kReport, 0xB0}, "reset");
        }
    });
}

void PanelModel::RequestRestart() {
    Act([&] {
        if (state_.answersProbes) {
            Send({kReport, 0xB5}, "restart");
        }
    });
}

// Only the low four bits are kept. The new revisions decide escaping for the next bytes fed, and
// the change is not signalled to listeners.
void PanelModel::SetRevisions(uint8_t first, uint8_t second) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.firstRevision = first & 0x0F;
    state_.secondRevision = second & 0x0F;
}

void PanelModel::SetLayout(PanelLayout layout) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.layout = layout;
}

void PanelModel::SetAnswersProbes(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.answersProbes = on;
}

void PanelModel::AttachCanPort(PanelCanPort* port) {
    std::lock_guard<std::mutex> lock(mutex_);
    canPort_ = port;
}

void PanelModel::OfferCanFrame(const PanelCanFrame& frame) {
    Act([&] {
        SendBytes(EncodeFrame(frame));
        trace_.Add("out FF B8 " + FrameText(frame));
    });
}

// Returns a copy taken under the lock, so it stays consistent while feeding continues.
PanelModel::State PanelModel::GetState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

PanelScreen PanelModel::Screen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return screen_;
}

std::string PanelModel::Row(int row) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return screen_.RowText(row);
}

std::string PanelModel::Icon(int icon) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return PanelIconAt(screen_, icon);
}

std::vector<PanelTraceLine> PanelModel::Trace(size_t lines) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_.Last(lines);
}

void PanelModel::ClearTrace() {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.Clear();
}

// Caller must hold mutex_; the text must lie within one row to be found.
bool PanelModel::HasTextLocked(const std::string& text) const {
    for (int row = 1; row <= PanelScreen::kRows; ++row) {
        if (screen_.RowText(row).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool PanelModel::WaitForText(const std::string& text, std::chrono::milliseconds timeout,
                             const std::atomic<bool>* stop) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    // The text is checked before any wait, so text already shown returns at once.
    for (;;) {
        if (HasTextLocked(text)) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (stop != nullptr && stop->load())) {
            return false;
        }
        // Waits of at most 100 ms let a set stop flag end the wait even when nothing is drawn.
        // Early wake-ups just loop back to the check.
        const auto slice = std::chrono::milliseconds(100);
        changedCv_.wait_for(lock,
                            std::min<std::chrono::steady_clock::duration>(deadline - now, slice));
    }
}

}  // namespace sim
