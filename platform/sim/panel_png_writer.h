#pragma once
// The simulated panel's picture as a PNG file: "latest.png" in a directory, rewritten whole
// (ReplacedFile: a reader never sees half a picture) from a writer thread of its own whenever the
// panel's picture or backlight changed, at most every kGapMs (a screen drawn again unchanged is
// not written). The writer touches nothing but the model's readers.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/panel_model.h"
#include "platform/sim/png_file.h"

namespace sim {

// Each LCD pixel a kPanelDot x kPanelDot square (a one-pixel gap included) inside a border of
// kPanelBorder: dark on yellow-green with the backlight on, dimmer with it off.
inline constexpr uint32_t kPanelDot = 4;
inline constexpr uint32_t kPanelBorder = 8;
IndexedImage RenderPanelIndexed(const std::vector<uint8_t>& packed, bool backlight);
RgbImage RenderPanelPicture(const std::vector<uint8_t>& packed, bool backlight);
// The PNG file of that picture (PanelPictureEncoder, which the writer keeps between pictures).
std::vector<uint8_t> EncodePanelPng(const std::vector<uint8_t>& packed, bool backlight);
// Background, unlit dot, lit dot.
std::vector<std::array<uint8_t, 3>> PanelPalette(bool backlight);
// True when the picture shows LCD pixel (x, y) lit.
bool PanelPictureLit(const RgbImage& image, int x, int y);

class PanelPngWriter {
public:
    static constexpr unsigned kGapMs = 50;

    explicit PanelPngWriter(PanelModel& model);
    ~PanelPngWriter();
    PanelPngWriter(const PanelPngWriter&) = delete;
    PanelPngWriter& operator=(const PanelPngWriter&) = delete;

    // Creates the directory and starts the writer (the first picture at once).
    bool Start(const std::string& dir);
    // Writes what is pending, then ends the writer.
    void Stop();
    // The model changed (its change listener).
    void Notify();
    // Real time: true once the file shows the model as it is now.
    bool WaitWritten(unsigned timeoutMs);
    std::string LatestPath() const;
    uint64_t Written() const;

private:
    void Loop();

    PanelModel& model_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;         // the writer waits for work
    std::condition_variable writtenCv_;  // WaitWritten waits for the file
    std::string dir_;
    bool pending_ = false;
    bool stop_ = false;
    bool idle_ = false;  // the writer waits for a change (not in its gap, not writing)
    uint64_t writtenGeneration_ = 0;
    PanelScreen writtenScreen_;  // what the file shows
    bool writtenBacklight_ = false;
    bool anyWritten_ = false;
    uint64_t written_ = 0;
    std::thread thread_;
};

}  // namespace sim
