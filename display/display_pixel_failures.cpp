// CDisplay: the pixel test, the pixel failure tables, the result registry's frames and the
// blanks for pixel errors.

#include <cstring>
#include <memory>
#include <new>

#include "display/diag_index_registrar.h"
#include "display/display.h"
#include "display/frame.h"
#include "display/frame_engine.h"
#include "display/memory_clear.h"
#include "display/module.h"
#include "display/pixel_error_iterator.h"
#include "ntcip/send_trap.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Bit of shortErrorStatus that SetPixelErrorBit sets or clears; the other bits are kept.
constexpr uint32_t kPixelErrorBit = 0x20;
// The pixel error bitmap is written as up to kPages rows of pixelErrorPage, each of kPageBytes
// octets, which is 4400 octets or 35200 pixels in all.
constexpr uint32_t kPageBytes = 400;
constexpr uint32_t kPages = 11;
// The fdotMaxNumPixelFailure value that turns the threshold check off.
constexpr uint32_t kNoLimit = 0xFFFFFFFF;
constexpr uint32_t kSourceOther = 1;
constexpr uint32_t kPixelErrorTrap = 16;
constexpr uint32_t kActivationIdle = 2;
constexpr uint32_t kPagesPerFace = 6;

void SetPixelFailuresNotified(const DbObject& object, uint32_t value, uint32_t row = 0) {
    g_DataBase.Set(object, value, kDbNotify, row);
}

// Null when the face has no configuration; callers then skip that face.
disp::diagnostics* DiagOf(const disp::face& f) {
    return f.Config() != nullptr ? f.Config()->diag : nullptr;
}

void SetPixelErrorBit(bool on) {
    const uint32_t status = g_DataBase.Get(dbo::shortErrorStatus);
    SetPixelFailuresNotified(dbo::shortErrorStatus,
                             on ? status | kPixelErrorBit : status & ~kPixelErrorBit);
}

// Detection d owns the rows from kFailureRows * (d - 1) onward. Example: detection 2 starts at row
// kFailureRows. Locations reset to 1, their lowest 1-based value, and status and colour bits reset
// to 0.
void ClearFailureRows(uint32_t detection) {
    const uint32_t first = CDisplay::kFailureRows * (detection - 1);
    for (uint32_t n = 0; n < CDisplay::kFailureRows; ++n) {
        SetPixelFailuresNotified(dbo::pixelFailureXLocation, 1, first + n);
        SetPixelFailuresNotified(dbo::pixelFailureYLocation, 1, first + n);
        SetPixelFailuresNotified(dbo::pixelFailureStatus, 0, first + n);
        SetPixelFailuresNotified(dbo::pixelFailureColorBits, 0, first + n);
    }
}

}  // namespace

// Writes one failure row. Detections outside 1 to 3 and rows at or past kFailureRows are dropped
// without effect. Coordinates are stored 1-based.
void CDisplay::WritePixelFailureRow(uint32_t detection, uint32_t row, uint32_t capability,
                                    const disp::pixel& p) {
    if (detection < 1 || detection > 3 || row >= kFailureRows) {
        return;
    }
    const uint32_t s = kFailureRows * (detection - 1) + row;
    const bool colour = capability == 2 || capability == 3;
    uint32_t bits = p.value;
    // For capabilities 2 and 3, value bits 0, 1 and 2 are spread to 0x01, 0x04 and 0x10. Example:
    // value 5 gives 0x11. Other capabilities store the value as it is, cut to 16 bits.
    if (colour) {
        bits = ((p.value & 1u) != 0 ? 0x01u : 0u) | ((p.value & 2u) != 0 ? 0x04u : 0u) |
               ((p.value & 4u) != 0 ? 0x10u : 0u);
    }
    SetPixelFailuresNotified(dbo::pixelFailureXLocation, p.x + 1u, s);
    SetPixelFailuresNotified(dbo::pixelFailureYLocation, p.y + 1u, s);
    SetPixelFailuresNotified(dbo::pixelFailureStatus, colour ? 6 : 4, s);
    SetPixelFailuresNotified(dbo::pixelFailureColorBits, bits & 0xFFFF, s);
}

void CDisplay::ClearTestFailureRows() {
    SetPixelFailuresNotified(dbo::dmsPixelFailureTestRows, 0);
    SetPixelFailuresNotified(dbo::brenPixelFailureCountType2, 0);
    g_DataBase.SetText(dbo::moduleErrorBitmap, "", 0, kDbNotify);
    // The shared error bit stays set while the message-detection table still has rows;
    // ClearMessageFailureRows follows the same rule the other way round.
    if (g_DataBase.Get(dbo::dmsPixelFailureMessageRows) == 0) {
        SetPixelErrorBit(false);
    }
    ClearFailureRows(kTestDetection);
    failureSet_.Invalidate();
}

void CDisplay::ClearMessageFailureRows() {
    SetPixelFailuresNotified(dbo::dmsPixelFailureMessageRows, 0);
    SetPixelFailuresNotified(dbo::brenPixelFailureCountType3, 0);
    g_DataBase.SetText(dbo::moduleErrorBitmap, "", 0, kDbNotify);
    if (g_DataBase.Get(dbo::dmsPixelFailureTestRows) == 0) {
        SetPixelErrorBit(false);
    }
    ClearFailureRows(kMessageDetection);
    failureSet_.Invalidate();
}

// Counts the pixels of the first two faces only, matching the two-face bitmap built in
// StorePixelErrorPages.
uint32_t CDisplay::TotalPixels() const {
    uint32_t total = 0;
    for (uint32_t i = 0; i < faceCount_ && i < 2; ++i) {
        total += uint32_t(faceConfigs_[i].pixel_height) * faceConfigs_[i].pixel_width;
    }
    return total;
}

void CDisplay::StorePixelErrorPages() {
    // One bit per pixel, rounded up to whole octets. Example: 5000 pixels give 625 octets.
    const uint32_t total = (TotalPixels() + 7) / 8;
    // Only the octets the pages can hold are kept.
    const uint32_t kept = total < kPages * kPageBytes ? total : kPages * kPageBytes;
    // Zero-filled and one octet longer than kept. If the allocation fails, no page is written this
    // time.
    std::unique_ptr<uint8_t[]> bitmap(new (std::nothrow) uint8_t[kept + 1]());
    if (bitmap == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < faceCount_ && i < 2; ++i) {
        const disp::diagnostics* d = DiagOf(faces_[i]);
        if (d == nullptr || d->TestErrorFrame() == nullptr) {
            continue;
        }
        const disp::face_config& c = faceConfigs_[i];
        disp::pixel_error_iterator it(d->TestErrorFrame(), c.x_offset, c.y_offset);
        for (it.First(); it.IsValid(); it.Next()) {
            // The bit index uses this face's configured width and the iterator's current position.
            // Bits whose octet lies at or past kept are dropped.
            const uint32_t bit = it.Current().x + uint32_t(it.Current().y) * c.pixel_width;
            if (bit / 8 < kept) {
                bitmap[bit / 8] = uint8_t(bitmap[bit / 8] | 1u << (bit % 8));
            }
        }
        it.Close();
    }
    // Pages 0 to last are written, where last is total / kPageBytes capped at kPages - 1. Example:
    // 625 octets give last = 1, so page 0 gets 400 octets and page 1 gets 225. When total is a
    // multiple of kPageBytes, the final page is written empty. Pages past last keep what they
    // held.
    const uint32_t last = total / kPageBytes < kPages - 1 ? total / kPageBytes : kPages - 1;
    for (uint32_t k = 0; k <= last; ++k) {
        const uint32_t start = k * kPageBytes;
        const uint32_t length =
            start >= kept ? 0 : (kept - start < kPageBytes ? kept - start : kPageBytes);
        g_DataBase.SetText(dbo::pixelErrorPage, bitmap.get() + (length != 0 ? start : 0), length,
                           kDbNotify, k);
    }
}

// The test-pattern state never counts, so a test pattern cannot set off the blank.
bool CDisplay::PixelFailuresOverThreshold() const {
    const uint32_t limit = g_DataBase.Get(dbo::fdotMaxNumPixelFailure);
    if (limit == kNoLimit || frameState_ == kTestPattern) {
        return false;
    }
    return g_DataBase.Get(dbo::dmsPixelFailureMessageRows) > limit ||
           g_DataBase.Get(dbo::dmsPixelFailureTestRows) > limit;
}

// Blanks the sign once per episode for the given origin and returns whether it did. latched is the
// caller's flag. It is cleared when the end-duration slot no longer holds a request with
// kSourceOther and this origin, so a later crossing can blank again. Nothing happens while
// latched, or while the active message already came from this origin with that source.
bool CDisplay::BlankForPixelErrors(uint32_t origin, bool& latched) {
    if (latched && (g_DataBase.Get(dbo::requestSourceMode, kEndDurationSlot) != kSourceOther ||
                    g_DataBase.Get(dbo::requestOrigin, kEndDurationSlot) != origin)) {
        latched = false;  // slot 6 was given another request since
    }
    const bool blanked = g_DataBase.Get(dbo::dmsMsgSourceMode) == kSourceOther &&
                         g_DataBase.Get(dbo::activationOrigin) == origin;
    if (latched || blanked) {
        return false;
    }
    uint32_t length = 0;
    const char* source = g_DataBase.GetText(dbo::dmsMsgTableSource, &length);
    // The source text of the message being replaced is kept in pixelErrorBlankedMessage. An empty
    // or missing source leaves the previous text, which StepNewMessage clears when a new message
    // starts.
    if (source != nullptr && length != 0) {
        g_DataBase.SetText(dbo::pixelErrorBlankedMessage, source, length, kDbNotify);
    }
    RequestBlank(kSourceOther, origin);
    SendPixelErrorTrap();
    latched = true;
    return true;
}

// Below the threshold the latch is reset, so the next crossing blanks again.
void CDisplay::CheckPixelFailureThreshold() {
    if (!PixelFailuresOverThreshold()) {
        failureBlankLatched_ = false;
        return;
    }
    BlankForPixelErrors(kOriginPixelFailures, failureBlankLatched_);
}

void CDisplay::CheckLegibilityThreshold() {
    const uint32_t threshold = g_DataBase.Get(dbo::brenLegibilityRatioThreshold);
    // A threshold of 0 turns this check off. The ratio is the percentage computed in
    // UpdateFacesWithDiagnostics.
    if (threshold == 0 || frameState_ == kTestPattern ||
        g_DataBase.Get(dbo::brenLegibilityRatio) >= threshold) {
        legibilityBlankLatched_ = false;
        return;
    }
    BlankForPixelErrors(kOriginLegibility, legibilityBlankLatched_);
}

void CDisplay::SendPixelErrorTrap() {
    ntcip_send_location_trap(kPixelErrorTrap);
}

void CDisplay::RequestBlank(uint32_t sourceMode, uint32_t origin) {
    WriteBlankRequest(g_DataBase, sourceMode, origin);
}

void CDisplay::StartFaceDiagnostics() {
    for (uint32_t i = 0; i < faceCount_; ++i) {
        faces_[i].BeginTest();
    }
}

// Acts on the value held in pixelTestActivation. Value 3 starts a test: it clears both error
// frames and both tables, posts the peripherals-disable letter, and sets pixelTestCountdown_ to 2
// so the start happens on the second RunPixelTestStart call. Value 4 clears the same way but runs
// no test and returns to idle. Value 2 ends the test on every face and restarts the message, and
// value 1 is rewritten as idle.
void CDisplay::OnPixelTestActivation() {
    switch (g_DataBase.Get(dbo::pixelTestActivation)) {
        case 1:
            SetPixelFailuresNotified(dbo::pixelTestActivation, kActivationIdle);
            break;
        case 2:
            for (uint32_t i = 0; i < faceCount_; ++i) {
                faces_[i].EndTest(0);
            }
            frameState_ = kNewMessage;
            break;
        case 3:
            for (uint32_t i = 0; i < faceCount_; ++i) {
                faces_[i].ClearMessageErrorFrame();
                faces_[i].ClearTestErrorFrame();
            }
            ClearTestFailureRows();
            ClearMessageFailureRows();
            pixelTestRunning_ = 1;
            Post(kLetterListedPeripheralsDisable);
            pixelTestCountdown_ = 2;
            break;
        case 4:
            for (uint32_t i = 0; i < faceCount_; ++i) {
                faces_[i].ClearMessageErrorFrame();
                faces_[i].ClearTestErrorFrame();
            }
            ClearTestFailureRows();
            ClearMessageFailureRows();
            SetPixelFailuresNotified(dbo::pixelTestActivation, kActivationIdle);
            break;
        default:
            break;
    }
}

// Counted down in every frame state: a test asked for again while the last one holds the
// sign (state 2) starts all the same.
void CDisplay::RunPixelTestStart() {
    // Example: after activation sets 2, the first call leaves 1 and returns, and the second
    // reaches 0 and starts the faces.
    if (pixelTestCountdown_ == 0) {
        return;
    }
    if (--pixelTestCountdown_ != 0) {
        return;
    }
    ClearTestFailureRows();
    StartFaceDiagnostics();
    for (uint32_t i = 0; i < faceCount_; ++i) {
        disp::diagnostics* d = DiagOf(faces_[i]);
        // One face whose diagnostics do not skip the wait is enough to enter kPixelTestWait.
        // StepFrameSequence leaves that state once pixelTestRunning_ is cleared.
        if (d != nullptr && d->SkipTestWait() == 0) {
            frameState_ = kPixelTestWait;
            break;
        }
    }
}

// True once the start has happened and every face with an error frame reports IsTestFinished() ==
// 1. Faces without diagnostics or frames do not hold it back. UpdateFacesWithDiagnostics polls it
// each cycle.
bool CDisplay::PixelTestComplete() {
    if (pixelTestCountdown_ != 0 || pixelTestRunning_ == 0) {
        return false;
    }
    DebugPrint(".");
    for (uint32_t i = 0; i < faceCount_; ++i) {
        disp::diagnostics* d = DiagOf(faces_[i]);
        if (d != nullptr && (d->TestErrorFrame() != nullptr || d->MessageErrorFrame() != nullptr) &&
            d->IsTestFinished() != 1) {
            return false;
        }
    }
    return true;
}

void CDisplay::StorePixelTestResults(uint32_t rows) {
    uint32_t failed = 0;
    for (uint32_t i = 0; i < faceCount_; ++i) {
        const disp::diagnostics* d = DiagOf(faces_[i]);
        if (d != nullptr && d->TestErrorFrame() != nullptr) {
            // The failure count is the number of lit pixels in each face's test error frame,
            // clamped to 0xFFFF when stored.
            failed += d->TestErrorFrame()->LitCount();
        }
    }
    SetPixelFailuresNotified(dbo::brenPixelFailureCountType2, failed > 0xFFFF ? 0xFFFF : failed);
    SetPixelFailuresNotified(dbo::dmsPixelFailureTestRows, rows);
    SetPixelErrorBit(rows > 0);
    for (uint32_t i = 0; i < faceCount_; ++i) {
        const disp::diagnostics* d = DiagOf(faces_[i]);
        if (d != nullptr && d->TestErrorFrame() != nullptr) {
            // Uses the slot that RegisterPixelTestResults recorded for this face.
            g_DiagIndexRegistrar.StoreFrame(resultSlot_[i], d->TestErrorFrame(), 0, 0, frameState_);
        }
    }
    StorePixelErrorPages();
    // Idle is written without notification. The enable letter pairs with the disable letter posted
    // when the test started.
    g_DataBase.Set(dbo::pixelTestActivation, kActivationIdle, 0);
    Post(kLetterListedPeripheralsEnable);
    pixelTestRunning_ = 0;
    frameState_ = kNewMessage;
}

// Runs once per display cycle. It takes the frames, records their lit counts and switches the
// known failures off in them. The legibility ratio, frame registration and face updates follow.
// When the pixel test has just completed, its failure rows and results are written first.
void CDisplay::UpdateFacesWithDiagnostics() {
    // Evaluated before the frames are taken, so completion and the failure rows belong to the same
    // cycle.
    const bool complete = PixelTestComplete();
    disp::frame* frames[2] = {};
    uint32_t litBefore[2] = {};
    for (uint32_t i = 0; i < faceCount_; ++i) {
        if (faceConfigs_[i].engine != nullptr && faces_[i].IsOpen()) {
            frames[i] = faceConfigs_[i].engine->GetFrame();
        }
        if (frames[i] != nullptr) {
            // Counted before SwitchOff, so the legibility ratio compares the frame with its failed
            // pixels off against the frame as rendered.
            litBefore[i] = frames[i]->LitCount();
        }
    }
    // The failures: scanned once per new failure set, switched off in every cycle's frames.
    const bool realTime = g_DataBase.Get(dbo::brenEnableRealTimePixelDiagnostics) != 0;
    // The failure set is sized from face 0's frame; with no frame it gets 0 by 0.
    const uint16_t height = frames[0] != nullptr ? frames[0]->Height() : 0;
    const uint16_t width = frames[0] != nullptr ? frames[0]->Width() : 0;
    const bool rescanned = failureSet_.Update(faces_, faceCount_, realTime, height, width);
    failureSet_.SwitchOff(frames, faceCount_);
    if (complete) {
        uint32_t rows = 0;
        for (const disp::pixel_failure_set::entry& e : failureSet_.Entries()) {
            // Only entries with a nonzero test value become rows, at most kFailureRows of them,
            // and every row uses face 0's colour planes.
            if (e.test_value == 0) {
                continue;
            }
            if (rows == kFailureRows) {
                break;
            }
            WritePixelFailureRow(kTestDetection, rows++, faceConfigs_[0].colour_planes,
                                 disp::pixel(e.x, e.y, e.test_value));
        }
        StorePixelTestResults(rows);
    }
    if (rescanned || complete) {
        // The module bitmap is rewritten only when the failure set was rescanned or a test just
        // completed.
        g_DataBase.SetText(dbo::moduleErrorBitmap, failureSet_.ModuleBitmap(),
                           failureSet_.ModuleBitmapBytes(), kDbNotify);
    }
    for (uint32_t i = 0; i < faceCount_; ++i) {
        disp::frame* f = frames[i];
        if (f != nullptr) {
            const uint32_t first = g_DataBase.Get(dbo::pixelTestFaceFirstSlot, i);
            const uint32_t page = f->attributes.page_number;
            // Pages beyond the six slots of a face would land on its pixel-test results.
            if (first != 0 && page < kPagesPerFace) {
                // Example: a first slot of 10 and page 3 store to slot 13. A first slot of 0 turns
                // storing off for that face.
                g_DiagIndexRegistrar.StoreFrame(first + page, f, 1, first - 1, frameState_);
            }
            const uint32_t lit = f->LitCount();
            SetPixelFailuresNotified(
                dbo::brenLegibilityRatio,
                litBefore[i] == 0 ? 100 : uint32_t(uint64_t(lit) * 100 / litBefore[i]));
            CheckLegibilityThreshold();
        }
        // MirrorToPanel is called for the face named "primary" whether or not a frame was taken.
        if (std::strcmp(faceConfigs_[i].face_name, "primary") == 0) {
            MirrorToPanel(f);
        }
        faces_[i].Update(0);
    }
}

// Registers seven display views and one pixel-test result view for face faceIndex + 1, for faces 0
// and 1 only. The seven view slots are not kept. resultSlot_ takes the slot of the last
// registration, and only when it reports success.
void CDisplay::RegisterPixelTestResults(uint32_t faceIndex) {
    if (faceIndex >= 2) {
        return;
    }
    const disp::face_config& c = faceConfigs_[faceIndex];
    static const char* const kNames[7] = {
        "Current Display with Errors",  "Page 1 - Display with Errors",
        "Page 2 - Display with Errors", "Page 3 - Display with Errors",
        "Page 4 - Display with Errors", "Page 5 - Display with Errors",
        "Page 6 - Display with Errors"};
    static const uint32_t kKinds[7] = {8, 2, 3, 4, 5, 6, 7};
    // Views are 1 bit deep for 1-bit faces and 2 bits otherwise.
    const uint32_t depth = c.bits_per_pixel == 1 ? 1 : 2;
    uint32_t slot = 0;
    for (uint32_t k = 0; k < 7; ++k) {
        g_DiagIndexRegistrar.Register(faceIndex + 1, kNames[k], c.pixel_height, c.pixel_width,
                                      depth, kKinds[k], &slot);
    }
    uint32_t testDepth = 0;
    // The test view depth follows the colour planes. Example: 2 planes give depth 3. Unlisted
    // plane counts register with depth 0.
    switch (c.colour_planes) {
        case 1:
            testDepth = 1;
            break;
        case 2:
            testDepth = 3;
            break;
        case 3:
            testDepth = 4;
            break;
        case 15:
            testDepth = 2;
            break;
        default:
            break;
    }
    if (g_DiagIndexRegistrar.Register(faceIndex + 1, "Pixel Test Errors", c.pixel_height,
                                      c.pixel_width, testDepth, 9, &slot)) {
        resultSlot_[faceIndex] = slot;
    }
}

// Visits every module record of a face, reading its position and sleeping 10 ticks per module.
// When the watchdog callbacks are set, they bracket the walk, whose length grows with the module
// count.
void CDisplay::WalkModules(uint32_t faceIndex) {
    if (faceIndex >= faceCount_) {
        return;
    }
    disp::diagnostics* d = DiagOf(faces_[faceIndex]);
    if (d == nullptr) {
        return;
    }
    if (watchdogDisable_ != nullptr) {
        watchdogDisable_();
    }
    uint32_t position = 0;
    disp::module* record = nullptr;
    for (bool more = d->FirstModule(&position, &record); more;
         more = d->NextModule(&position, &record)) {
        uint32_t column = 0;
        uint32_t row = 0;
        record->GetPosition(&column, &row);
        tx_thread_sleep(10);
    }
    if (watchdogEnable_ != nullptr) {
        watchdogEnable_();
    }
}
