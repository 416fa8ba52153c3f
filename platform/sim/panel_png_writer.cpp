/*
 * Renders the panel's packed bits as an indexed picture and runs a writer thread that keeps
 * latest.png matching the model. Notify, the model's change listener, either marks a picture
 * pending and wakes an idle writer, or, when the file already shows that screen and backlight,
 * only moves the written generation forward. Loop waits for pending work and holds writes kGapMs
 * apart. It reads the model with mutex_ released, encodes with an encoder kept across pictures,
 * writes the file, then wakes WaitWritten, which waits until the generation it saw is covered. The
 * flags and the written-picture fields are read and set under mutex_.
 */
#include "platform/sim/panel_png_writer.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/sim/panel_picture_encoder.h"
#include "platform/sim/replaced_file.h"

namespace sim {
namespace {

// Background, unlit dot, lit dot; with the backlight on, then off.
using Colour = std::array<uint8_t, 3>;
constexpr std::array<Colour, 3> kOn = {
    {{0x9C, 0xC8, 0x3C}, {0x8E, 0xB8, 0x36}, {0x1E, 0x2A, 0x14}}};
constexpr std::array<Colour, 3> kOff = {
    {{0x4C, 0x5A, 0x2A}, {0x46, 0x54, 0x26}, {0x14, 0x1A, 0x0C}}};
constexpr uint8_t kBackground = 0;
constexpr uint8_t kUnlit = 1;
constexpr uint8_t kLit = 2;

// LCD pixel (x, y) of a screen's packed bits (a row of kRowBytes, leftmost pixel in the high bit).
bool ScreenLit(const std::vector<uint8_t>& packed, int x, int y) {
    const size_t at = size_t(y) * PanelScreen::kRowBytes + size_t(x / 8);
    // Bytes past the vector's end read as unlit, so a short packed gives unlit dots instead of a
    // read past its end.
    return at < packed.size() && (packed[at] & (0x80 >> (x % 8))) != 0;
}

}  // namespace

IndexedImage RenderPanelIndexed(const std::vector<uint8_t>& packed, bool backlight) {
    const auto& colours = backlight ? kOn : kOff;
    IndexedImage image;
    image.width = PanelScreen::kWidth * kPanelDot + 2 * kPanelBorder;
    image.height = PanelScreen::kHeight * kPanelDot + 2 * kPanelBorder;
    image.palette.assign(colours.begin(), colours.end());
    // Everything starts as background. Only the three coloured pixels of each dot are set below,
    // so each dot's gap column and gap line stay background.
    image.index.assign(size_t(image.width) * image.height, kBackground);
    // Each LCD row drawn once and copied down its dot.
    for (int y = 0; y < PanelScreen::kHeight; ++y) {
        uint8_t* first =
            image.index.data() + (kPanelBorder + uint32_t(y) * kPanelDot) * image.width;
        for (int x = 0; x < PanelScreen::kWidth; ++x) {
            std::memset(first + kPanelBorder + uint32_t(x) * kPanelDot,
                        ScreenLit(packed, x, y) ? kLit : kUnlit, kPanelDot - 1);
        }
        for (uint32_t dy = 1; dy + 1 < kPanelDot; ++dy) {
            std::memcpy(first + dy * image.width, first, image.width);
        }
    }
    return image;
}

std::vector<uint8_t> EncodePanelPng(const std::vector<uint8_t>& packed, bool backlight) {
    return PanelPictureEncoder().Encode(packed, backlight);
}

std::vector<std::array<uint8_t, 3>> PanelPalette(bool backlight) {
    const auto& colours = backlight ? kOn : kOff;
    return {colours.begin(), colours.end()};
}

RgbImage RenderPanelPicture(const std::vector<uint8_t>& packed, bool backlight) {
    return ToRgb(RenderPanelIndexed(packed, backlight));
}

bool PanelPictureLit(const RgbImage& image, int x, int y) {
    // Samples the dot's second pixel on its second line, which lies inside the dot and away from
    // the gap.
    const uint32_t px = kPanelBorder + uint32_t(x) * kPanelDot + 1;
    const uint32_t py = kPanelBorder + uint32_t(y) * kPanelDot + 1;
    if (px >= image.width || py >= image.height) {
        return false;
    }
    const uint8_t* p = image.rgb.data() + (size_t(py) * image.width + px) * 3;
    // Only the two lit colours have green below 0x40 (0x2A on, 0x1A off), while unlit and
    // background are 0x54 or above, so the test works with the backlight either way.
    return p[1] < 0x40;
}

PanelPngWriter::PanelPngWriter(PanelModel& model) : model_(model) {}

PanelPngWriter::~PanelPngWriter() {
    Stop();
}

bool PanelPngWriter::Start(const std::string& dir) {
    // Stopping first leaves at most one writer thread. EEXIST lets an existing directory be used
    // again.
    Stop();
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dir_ = dir;
        stop_ = false;
        // Starts pending so the first picture is written at once, before any Notify.
        pending_ = true;
        anyWritten_ = false;
    }
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "panel pictures");
        Loop();
    });
    return true;
}

void PanelPngWriter::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop_ stays set until the next Start. Loop still writes a picture that was already
        // pending before it returns.
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PanelPngWriter::Notify() {
    // The panel changes with every byte it is sent, and a screen drawn again mostly draws what
    // it showed: the writer is woken only for a picture that differs from the file.
    const PanelModel::State state = model_.GetState();
    const PanelScreen screen = model_.Screen();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_ && !pending_ && anyWritten_ && screen == writtenScreen_ &&
            state.backlight == writtenBacklight_) {
            // The file already matches, so this generation counts as written without waking the
            // writer.
            writtenGeneration_ = std::max(writtenGeneration_, state.generation);
        } else {
            // Waking is needed only when the writer sits in its first wait. A writer in its gap or
            // writing finds pending_ when it comes round.
            wake = idle_ && !pending_;
            pending_ = true;
        }
    }
    if (wake) {
        cv_.notify_all();
    } else {
        // Lets WaitWritten callers recheck their condition after the generation may have moved.
        writtenCv_.notify_all();
    }
}

bool PanelPngWriter::WaitWritten(unsigned timeoutMs) {
    // The generation is taken first, so the wait ends once a file covers the model as it was at
    // the call. The result is false on timeout, which is also what happens when no writer runs.
    const uint64_t generation = model_.GetState().generation;
    Notify();
    std::unique_lock<std::mutex> lock(mutex_);
    return writtenCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return anyWritten_ && writtenGeneration_ >= generation; });
}

std::string PanelPngWriter::LatestPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dir_ + "/latest.png";
}

uint64_t PanelPngWriter::Written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

void PanelPngWriter::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Starting at time zero means the first picture's gap is already over.
    auto lastWrite = std::chrono::steady_clock::time_point{};
    ReplacedFile latest(dir_ + "/latest.png");
    PanelPictureEncoder encoder;
    for (;;) {
        idle_ = true;
        cv_.wait(lock, [this] { return stop_ || pending_; });
        idle_ = false;
        // Woken by stop_ with nothing pending, the writer ends. When both are set, the pending
        // picture is still written.
        if (!pending_) {
            return;
        }
        // At most one file every kGapMs: changes within the gap come together. A gap already
        // over costs no wait (a wait with a deadline passed is still a system call).
        const auto gapEnd = lastWrite + std::chrono::milliseconds(kGapMs);
        if (std::chrono::steady_clock::now() < gapEnd) {
            // A Stop ends the gap early.
            cv_.wait_until(lock, gapEnd, [this] { return stop_; });
        }
        // Cleared before the model is read, so a change during the read or the write sets it again
        // and causes another round.
        pending_ = false;
        lock.unlock();
        const PanelModel::State state = model_.GetState();
        const PanelScreen screen = model_.Screen();
        lock.lock();
        const bool same =
            anyWritten_ && screen == writtenScreen_ && state.backlight == writtenBacklight_;
        lock.unlock();
        // Encoding and writing run without mutex_, so Notify and WaitWritten are not held up
        // meanwhile. An unchanged picture counts as written without touching the file.
        const bool ok = same || latest.Write(encoder.Encode(screen.Packed(), state.backlight));
        lock.lock();
        if (ok && !same) {
            ++written_;
            writtenScreen_ = screen;
            writtenBacklight_ = state.backlight;
            // The gap is measured only from the last real write.
            lastWrite = std::chrono::steady_clock::now();
        }
        // After a failed write nothing is recorded and the generation stays put, so only a later
        // Notify causes another try.
        if (ok) {
            writtenGeneration_ = std::max(writtenGeneration_, state.generation);
            anyWritten_ = true;
        }
        writtenCv_.notify_all();
    }
}

}  // namespace sim
