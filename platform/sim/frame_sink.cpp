/*
 * Holds the newest delivered frame under one mutex and passes it to a writer thread through two
 * counters. Deliver bumps generation_ only when the picture differs; the writer waits on changed_
 * until written_ falls behind, then copies the frame, renders and writes it without the lock, and
 * records the generation it wrote. Frames that arrive during a write are not queued: the writer
 * next renders whatever is newest then. WaitWritten and Stop wait or signal on the same condition
 * variable, and PngOf reuses encodings of the last few pictures.
 */
#include "platform/sim/frame_sink.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/sim/png_file.h"
#include "platform/sim/replaced_file.h"

namespace sim {

FrameSink::~FrameSink() {
    Stop();
}

bool FrameSink::StartPng(const std::string& boardDir, unsigned ring) {
    // Joins any earlier writer before dir_ and ring_ change under it.
    Stop();
    const std::string dir = boardDir + "/frames";
    // An existing directory is accepted; any other mkdir failure returns false with no writer
    // started.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dir_ = dir;
        ring_ = ring;
        stop_ = false;
        // generation_ is not reset, so a frame delivered before this call makes the new writer
        // write it at once.
        written_ = 0;
    }
    writer_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "sign pictures");
        WriterLoop();
    });
    return true;
}

void FrameSink::Stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
}

void FrameSink::Deliver(uint16_t width, uint16_t height, const uint8_t* pixels, size_t size,
                        uint16_t brightness) {
    const size_t need = size_t(width) * height * 3;
    std::lock_guard<std::mutex> guard(mutex_);
    // Counts every delivery, including the repeats that are skipped below.
    frames_++;
    // The first delivery always counts as new (generation_ is 0), and so does one shorter than
    // width x height x 3 bytes.
    const bool same = generation_ != 0 && latest_.width == width && latest_.height == height &&
                      latest_.brightness == brightness && latest_.pixels.size() == need &&
                      size >= need && std::memcmp(latest_.pixels.data(), pixels, need) == 0;
    if (same) {
        return;
    }
    latest_.width = width;
    latest_.height = height;
    latest_.brightness = brightness;
    // Zero-filled first, so the bytes a short delivery lacks stay dark.
    latest_.pixels.assign(need, 0);
    std::memcpy(latest_.pixels.data(), pixels, size < need ? size : need);
    generation_++;
    changed_.notify_all();
}

SinkFrame FrameSink::Latest() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return latest_;
}

uint64_t FrameSink::Frames() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
}

uint64_t FrameSink::PngsWritten() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return pngs_;
}

std::string FrameSink::LatestPath() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return dir_ + "/latest.png";
}

bool FrameSink::WaitWritten(unsigned timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Stop also ends the wait, but the result is true only if the newest generation was written.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return written_ == generation_ || stop_;
    }) && written_ == generation_;
}

void FrameSink::WriterLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ReplacedFile latest(dir_ + "/latest.png");
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || written_ != generation_; });
        // A picture that came before the stop is still written.
        if (written_ == generation_) {
            break;
        }
        // Copied under the lock; Deliver may bump generation_ during the write, and written_ then
        // records the older value, so the loop runs again.
        const SinkFrame frame = latest_;
        const uint64_t generation = generation_;
        // Ring names advance only on successful writes, e.g. ring 100 and sequence 102 give
        // "/0002.png".
        const uint64_t sequence = pngs_;
        lock.unlock();
        // The picture is rendered and written without the lock: Deliver never waits for it.
        const std::vector<uint8_t>& png = PngOf(frame);
        bool ok = latest.Write(png);
        // The ring file is written only after latest.png succeeded.
        if (ok && ring_ != 0) {
            char name[32];
            std::snprintf(name, sizeof name, "/%04u.png", unsigned(sequence % ring_));
            ok = WriteFileWhole(dir_ + name, png);
        }
        lock.lock();
        written_ = generation;
        if (ok) {
            pngs_++;
        }
        changed_.notify_all();
    }
}

const std::vector<uint8_t>& FrameSink::PngOf(const SinkFrame& frame) {
    auto same = [&](const Drawn& d) {
        return d.frame.width == frame.width && d.frame.height == frame.height &&
               d.frame.brightness == frame.brightness && d.frame.pixels == frame.pixels;
    };
    // Linear search over at most kDrawnKept entries, comparing every pixel byte.
    auto it = std::find_if(drawn_.begin(), drawn_.end(), same);
    if (it == drawn_.end()) {
        Drawn d{frame, {}};
        // A frame of zero width or height gets an empty PNG and is not rendered.
        if (frame.width != 0 && frame.height != 0) {
            d.png = EncodePng(
                RenderLeds(frame.width, frame.height, frame.pixels.data(), frame.brightness));
        }
        // The least recently used entry sits at the back and is evicted.
        if (drawn_.size() == kDrawnKept) {
            drawn_.pop_back();
        }
        it = drawn_.insert(drawn_.begin(), std::move(d));
    } else if (it != drawn_.begin()) {
        // Moves the hit to the front and shifts the entries before it back by one; e.g. a hit at
        // index 3 becomes index 0 and indices 0 to 2 become 1 to 3.
        std::rotate(drawn_.begin(), it, it + 1);
        it = drawn_.begin();
    }
    return it->png;
}

}  // namespace sim
