// The display configuration on the stepped clock: face 0 from the geometry, module type and
// line lengths with the write-backs, the refusal of a layout the sign cannot hold, the EPLD
// programming and its error bits, the reload after a geometry change, the sign description
// (rate, model and serial texts, sign size), brightness control and the reload of the built-in
// fonts.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/factory_defaults.h"
#include "display/display.h"
#include "display/display_driver.h"
#include "display/module_type.h"
#include "display/tests/factory_database.h"
#include "render/font_import.h"
#include "render/font_table.h"
#include "render/render.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/global_database.h"
#include "store/object_ids.h"
#include "store/rtos_notify_sink.h"
#include "store/time_registers.h"

namespace display_configuration_test {
namespace {

using testing_support::Captured;

// Test double for the sign driver: it records each Init, brightness level and frame, and the test
// can set its maximum frame rate and make Init fail.
class FakeDriver : public display_driver {
public:
    // Keeps every level in the order it was sent, so a test can check the last one and also
    // whether a step sent nothing by comparing the size.
    void SetBrightness(uint32_t level) override { levels.push_back(level); }
    // Returns the most recent level sent, or 0 before any level has been sent.
    uint32_t GetBrightness() override { return levels.empty() ? 0 : levels.back(); }
    uint32_t GetMaxFrameRate() override { return maxRate; }
    void SetMode(uint32_t m) override { mode = m; }
    // Records the geometry and module id that the display asks for, and then returns initWorks, so
    // a test can make the EPLD programming fail.
    bool Init(uint32_t height, uint32_t width, uint32_t id) override {
        inits.push_back({height, width, id});
        return initWorks;
    }
    // Only counts calls. Tests compare the count before and after Advance to see whether the
    // display task is still sending frames.
    int32_t WriteFrame(CSurface*, uint32_t, uint32_t) override {
        ++frames;
        return 0;
    }
    // A defaulted operator== lets EXPECT_EQ compare a whole Init call (height, width, id) in one
    // check.
    struct InitCall {
        uint32_t height, width, id;
        bool operator==(const InitCall&) const = default;
    };
    std::vector<InitCall> inits;
    std::vector<uint32_t> levels;
    uint32_t maxRate = 10;
    // Starts at 99, so a case that expects 0 shows that SetMode was really called.
    uint32_t mode = 99;
    bool initWorks = true;
    uint32_t frames = 0;
};

// Global because the overheatPercent hook is a lambda with no capture. At 100 the brightness cases
// expect no reduction.
uint8_t g_overheat = 100;

// Boots a kernel with a display task built for a 16 x 48 sign of module type 116 on FakeDriver.
// Tests then drive it with Build, Write and the clock.
class DisplayConfigurationTest : public testing_support::KernelTest {
protected:
    // The module id and sign size are stored before the display exists. The notify sink is
    // installed before notifications are turned on, so no notified write is lost.
    DisplayConfigurationTest() {
        g_DataBase.Set(dbo::brenModuleID, 116, 0);
        g_DataBase.Set(dbo::vmsSignHeightPixels, 16, 0);
        g_DataBase.Set(dbo::vmsSignWidthPixels, 48, 0);
        g_DataBase.SetNotifySink(&sink_);
        g_DataBase.SetNotificationEnabled(true);
        g_Render.frame_rate = 10;
        g_overheat = 100;
        InstallModuleTypeTable();
        // The overheat hook is set before Start, so the first brightness update already reads
        // g_overheat.
        display_ = std::make_unique<CDisplay>(g_PostOffice, &events_);
        display_->overheatPercent = [] { return g_overheat; };
        display_->Start();
        // Runs inside the kernel thread. The event group must exist before Create, because the
        // sink and the display both use it. The driver is set before the first build, so that
        // build programs FakeDriver and records an Init.
        Boot([this](uint8_t*) {
            ASSERT_EQ(tx_event_flags_create(&events_, "database"), TX_SUCCESS);
            ASSERT_TRUE(display_->Create(&stacks_));
            display_->SetSignDriver(&driver_);
            display_->BuildDisplayConfiguration(16, 48, 15);
        });
        // Lets the display task run its first cycles before each test body starts.
        Advance(150);
    }
    // Shuts the kernel down before freeing the display, so no thread is still using it. It also
    // resets the global frame rate that the rate tests change.
    ~DisplayConfigurationTest() override {
        Shutdown();
        display_.reset();
        g_Render.frame_rate = 10;
    }

    // Runs the build on a kernel thread. The size is narrowed to uint16_t, so the "huge" case
    // passes 65535 x 65535 unchanged.
    void Build(uint32_t height, uint32_t width) {
        InThread(
            [&] { display_->BuildDisplayConfiguration(uint16_t(height), uint16_t(width), 15); });
    }
    // Writes all nine line-length rows, so rows left over from an earlier case are cleared to 0. A
    // stored 0 gives a full-width line in the first test.
    void SetLines(const std::vector<uint32_t>& lines) {
        for (uint32_t i = 0; i < 9; ++i) {
            g_DataBase.Set(dbo::brenLineLength, i < lines.size() ? lines[i] : 0, 0, i);
        }
    }
    // Reads back the nine stored line lengths, to check which ones the build wrote back.
    std::vector<uint32_t> StoredLines() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 9; ++i) {
            out.push_back(g_DataBase.Get(dbo::brenLineLength, i));
        }
        return out;
    }
    const disp::face_config& Face() { return display_->FaceConfig(0); }
    std::vector<uint32_t> FaceLines() {
        return std::vector<uint32_t>(Face().line_lengths, Face().line_lengths + 9);
    }
    // Reads at most 128 bytes and builds the string from the returned count, so text without a
    // terminator still compares exactly.
    std::string Text(const DbObject& column, uint32_t row) {
        char text[128] = {};
        const uint32_t n =
            g_DataBase.ReadText(column, reinterpret_cast<uint8_t*>(text), sizeof text, row);
        return std::string(text, n);
    }
    // True only when both bits are set: bit 0x10 of controllerErrorStatus and bit 0x100 of
    // shortErrorStatus. One of them alone reads as no error.
    bool ErrorBits() {
        return (g_DataBase.Get(dbo::controllerErrorStatus) & 0x10) != 0 &&
               (g_DataBase.Get(dbo::shortErrorStatus) & 0x100) != 0;
    }
    // Writes the object as a central system would: notified, the display reacts next cycle.
    void Write(const DbObject& object, uint32_t value, uint32_t row = 0) {
        // The write is notified from a kernel thread, and the 10 ticks give the display one cycle
        // to react before the caller checks anything.
        InThread([&] { g_DataBase.Set(object, value, kDbNotify, row); });
        Advance(10);
    }

    // Declared first, so it is constructed before the other members and destroyed after all of
    // them.
    display_test::FactoryDatabase database_;
    TX_EVENT_FLAGS_GROUP events_{};
    // Posts database notifications through g_PostOffice and events_. events_ is declared just
    // above, so it already exists when the sink is built.
    RtosNotifySink sink_{&g_PostOffice, &events_};
    FakeDriver driver_;
    // Held by pointer so the fixture destructor can free the display after Shutdown, not during
    // member destruction.
    std::unique_ptr<CDisplay> display_;
};

// Each Build rounds the geometry up to whole modules, fills in the line lengths, writes the
// results back to the store, and resizes the render surface, the frame buffer and the driver.
TEST_F(DisplayConfigurationTest, FaceFromGeometryAndLineLengthsWithWriteBacks) {
    struct Case {
        uint32_t id, height, width;
        std::vector<uint32_t> stored;
        uint32_t faceHeight, faceWidth;
        std::vector<uint32_t> lines;  // nine entries
        uint32_t total;
        std::vector<uint32_t> storedAfter;
    };
    // Case 1: module type 116 has 8-pixel modules, so 20 x 96 becomes 24 x 96, which is 3 lines of
    // up to 12 modules. A stored 0 gives 12 and is left as 0, and 5 stays 5, for a total of 29.
    // Case 2: the stored 15 is more than 12, so it is cut to 12 and written back.
    const Case cases[] = {
        {116,
         20,
         96,
         {0, 5, 0},
         24,
         96,
         {12, 5, 12, 0, 0, 0, 0, 0, 0},
         29,
         {0, 5, 0, 0, 0, 0, 0, 0, 0}},
        {116,
         16,
         96,
         {15, 3},
         16,
         96,
         {12, 3, 0, 0, 0, 0, 0, 0, 0},
         15,
         {12, 3, 0, 0, 0, 0, 0, 0, 0}},
        {116, 17, 90, {}, 24, 96, {12, 12, 12, 0, 0, 0, 0, 0, 0}, 36, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {116, 0, 0, {}, 8, 8, {1, 0, 0, 0, 0, 0, 0, 0, 0}, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A type the table lacks: 7 x 5 modules.
        {999, 14, 100, {}, 14, 100, {20, 20, 0, 0, 0, 0, 0, 0, 0}, 40, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        g_DataBase.Set(dbo::brenModuleID, c.id, 0);
        SetLines(c.stored);
        Build(c.height, c.width);
        const std::string what = std::to_string(c.height) + "x" + std::to_string(c.width);
        EXPECT_EQ(display_->FaceCount(), 1u) << what;
        EXPECT_EQ(Face().pixel_height, c.faceHeight) << what;
        EXPECT_EQ(Face().pixel_width, c.faceWidth) << what;
        // Lines are the face height divided by the module height. For example, 24 / 8 gives 3
        // lines for type 116, and 14 / 7 gives 2 lines for the 7 x 5 fallback.
        EXPECT_EQ(Face().module_lines, c.faceHeight / Face().module_height) << what;
        EXPECT_EQ(FaceLines(), c.lines) << what;
        EXPECT_EQ(Face().total_modules, c.total) << what;
        EXPECT_EQ(StoredLines(), c.storedAfter) << what;
        EXPECT_EQ(g_DataBase.Get(dbo::vmsSignHeightPixels), c.faceHeight) << what;
        EXPECT_EQ(g_DataBase.Get(dbo::vmsSignWidthPixels), c.faceWidth) << what;
        EXPECT_EQ(g_Render.Surface().Height(), int32_t(c.faceHeight)) << what;
        EXPECT_EQ(g_Render.Surface().Width(), int32_t(c.faceWidth)) << what;
        // One bit per pixel, rounded up to whole bytes. For example, 24 x 96 = 2304 bits, which is
        // 288 bytes, and 14 x 100 = 1400 bits, which is 175 bytes.
        EXPECT_EQ(display_->FrameBytes(), (c.faceHeight * c.faceWidth + 7) / 8) << what;
        EXPECT_EQ(driver_.inits.back(), (FakeDriver::InitCall{c.faceHeight, c.faceWidth, c.id}))
            << what;
        EXPECT_FALSE(ErrorBits()) << what;
    }
}

TEST_F(DisplayConfigurationTest, LayoutTheSignCannotHoldIsRefusedAndTheFaceKept) {
    struct Case {
        const char* what;
        uint32_t height, width;
        std::vector<uint32_t> stored;
        bool accepted;
    };
    // With 8-pixel modules, a height of 72 gives 9 lines. A width of 512 gives 64 modules per
    // line, so 576 modules, which is accepted. A width of 520 gives 65 per line, so 585, which is
    // refused. The DMA case has only 9 modules but a frame of 72 x 2040 / 8 = 18360 bytes.
    const Case cases[] = {
        {"9 lines of 64 modules: 576", 72, 512, {}, true},
        {"9 lines of 65 modules: 585", 72, 520, {}, false},
        {"10 lines", 80, 48, {}, false},
        {"frame beyond the DMA buffer", 72, 2040, {1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
        {"256 modules in a line", 8, 2048, {}, false},
        {"huge", 65535, 65535, {}, false},
    };
    // Each case starts from a good 16 x 48 build, so the error bits are clear and the Init count
    // is a fresh baseline.
    for (const Case& c : cases) {
        SetLines({});
        Build(16, 48);
        ASSERT_FALSE(ErrorBits());
        const size_t inits = driver_.inits.size();
        SetLines(c.stored);
        Build(c.height, c.width);
        EXPECT_EQ(ErrorBits(), !c.accepted) << c.what;
        // Even after a refusal there is still one face, and the driver stays in use.
        EXPECT_EQ(display_->FaceCount(), 1u) << c.what;
        EXPECT_EQ(display_->CurrentDriver(), &driver_) << c.what;
        if (c.accepted) {
            EXPECT_EQ(Face().pixel_height, c.height) << c.what;
            continue;
        }
        // The previous face, surface and sign stay as they were.
        EXPECT_EQ(Face().pixel_height, 16) << c.what;
        EXPECT_EQ(Face().pixel_width, 48) << c.what;
        EXPECT_EQ(g_Render.Surface().Width(), 48) << c.what;
        // A refused layout never reaches the driver: no new Init call is made.
        EXPECT_EQ(driver_.inits.size(), inits) << c.what;
        // The refusal writes nothing back. The stored lengths are the case's own, padded with
        // zeros to nine rows as SetLines wrote them.
        std::vector<uint32_t> stored = c.stored;
        stored.resize(9);
        EXPECT_EQ(StoredLines(), stored) << c.what;
    }
    // A good layout clears the bits again.
    SetLines({});
    // Without this final good build, the error bits from the last refused case would stay set.
    Build(16, 48);
    EXPECT_FALSE(ErrorBits());
}

TEST_F(DisplayConfigurationTest, EpldProgrammingAndItsErrorBits) {
    // Module type 106 programs the EPLD with height + height / 8 and width + width / 5.
    g_DataBase.Set(dbo::brenModuleID, 106, 0);
    Build(35, 100);
    // For example, 35 + 35 / 8 = 39 and 100 + 100 / 5 = 120. The id passed to Init is still 106.
    EXPECT_EQ(driver_.inits.back(), (FakeDriver::InitCall{39, 120, 106}));

    struct Case {
        bool works;
        uint32_t otherControllerBits;
        bool driverInUse;
        uint32_t controller, shortBit;
    };
    // A failed Init sets 0x10 and 0x100 and takes the driver out of use. A later Init that works
    // clears 0x10, but when another controller bit such as 0x01 is set, 0x100 stays.
    const Case cases[] = {
        {false, 0, false, 0x10, 0x100},
        {true, 0, true, 0, 0},
        {false, 0x01, false, 0x11, 0x100},
        // Another controller error keeps the summary bit.
        {true, 0x01, true, 0x01, 0x100},
    };
    // The cases run on type 116, so Init gets 16 x 48 with no EPLD adjustment.
    g_DataBase.Set(dbo::brenModuleID, 116, 0);
    for (const Case& c : cases) {
        // Keeps the 0x10 bit from the previous case and replaces the other controller bits with
        // the case's own. This checks that a good Init clears 0x10 left by a failed one.
        g_DataBase.Set(dbo::controllerErrorStatus,
                       (g_DataBase.Get(dbo::controllerErrorStatus) & 0x10) | c.otherControllerBits,
                       0);
        driver_.initWorks = c.works;
        Build(16, 48);
        EXPECT_EQ(display_->CurrentDriver() != nullptr, c.driverInUse);
        EXPECT_EQ(g_DataBase.Get(dbo::controllerErrorStatus), c.controller);
        EXPECT_EQ(g_DataBase.Get(dbo::shortErrorStatus) & 0x100, c.shortBit);
    }
    // Without a driver no frame goes out.
    driver_.initWorks = false;
    Build(16, 48);
    const uint32_t frames = driver_.frames;
    Advance(100);
    EXPECT_EQ(driver_.frames, frames);
}

TEST_F(DisplayConfigurationTest, DriverRateAndDiagnosticsMode) {
    struct Case {
        uint32_t maxRate, diagnostics;
        uint32_t rate, period, mode;
    };
    // The frame rate becomes the driver's maximum, and the period is 100 / rate: 5 gives 20. A
    // maximum of 0 leaves the rate at 10. The diagnostics flag is passed to SetMode as the mode.
    const Case cases[] = {{10, 0, 10, 10, 0}, {5, 1, 5, 20, 1}, {0, 0, 10, 10, 0}};
    for (const Case& c : cases) {
        g_Render.frame_rate = 10;
        g_DataBase.Set(dbo::brenDisplayRate, 0, 0);
        g_DataBase.Set(dbo::brenEnableRealTimePixelDiagnostics, c.diagnostics, 0);
        driver_.maxRate = c.maxRate;
        Build(16, 48);
        EXPECT_EQ(g_Render.frame_rate, c.rate) << c.maxRate;
        EXPECT_EQ(display_->period, c.period) << c.maxRate;
        EXPECT_EQ(g_DataBase.Get(dbo::brenDisplayRate), c.rate) << c.maxRate;
        EXPECT_EQ(driver_.mode, c.mode) << c.maxRate;
    }
}

TEST_F(DisplayConfigurationTest, GeometryChangeReloadsOnTheNextCycle) {
    // The panel's screen is drawn again by the panel's own pass: the display only asks.
    struct CountingRedraw final : PanelRedraw {
        int requests = 0;
        void RequestRedraw() override { ++requests; }
    };
    // Static, so it outlives the display, which keeps its address until the fixture is torn down.
    static CountingRedraw redraw;
    redraw.requests = 0;
    display_->panelRedraw = &redraw;
    Captured().clear();
    // The write only notifies. The reload happens on a later cycle, which is why the test advances
    // 200 ticks before checking the log, the redraw, the face, the Init and the surface.
    Write(dbo::vmsSignHeightPixels, 32);
    Advance(200);
    EXPECT_NE(Captured().find("load new display configuration\n"), std::string::npos);
    EXPECT_EQ(redraw.requests, 1);
    EXPECT_EQ(Face().pixel_height, 32);
    EXPECT_EQ(driver_.inits.back(), (FakeDriver::InitCall{32, 48, 116}));
    EXPECT_EQ(g_Render.Surface().Height(), 32);

    // Lines beyond the new count lose their stored lengths.
    for (uint32_t i = 0; i < 9; ++i) {
        // Written without notification, so these lengths only take effect with the next geometry
        // reload.
        g_DataBase.Set(dbo::brenLineLength, 3, 0, i);
    }
    Write(dbo::vmsSignHeightPixels, 16);
    Advance(200);
    // 16 / 8 gives 2 lines. Rows 2 to 8 are outside the new line count, so they are cleared both
    // in the store and on the face.
    EXPECT_EQ(Face().module_lines, 2);
    EXPECT_EQ(StoredLines(), (std::vector<uint32_t>{3, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(FaceLines(), (std::vector<uint32_t>{3, 3, 0, 0, 0, 0, 0, 0, 0}));

    // A refused geometry keeps the sign running on the old face.
    const uint32_t frames = driver_.frames;
    // 800 / 8 = 100 lines, far more than the nine allowed. The build is refused, the error bits
    // are set, and frames keep going out for the 16-pixel face.
    Write(dbo::vmsSignHeightPixels, 800);
    Advance(200);
    EXPECT_TRUE(ErrorBits());
    EXPECT_EQ(Face().pixel_height, 16);
    EXPECT_GT(driver_.frames, frames);
}

TEST_F(DisplayConfigurationTest, SignModelAndSerialTexts) {
    struct Case {
        uint32_t id, type, access, height, width, pitch, cellHeight, cellWidth;
        std::string model;
    };
    // FormatSignModel builds the model text in moduleModel row 6 from the module id, sign type,
    // access, size, pitch and cell sizes. The cases pin the expected text for each family.
    const Case cases[] = {
        {80, 6, 8, 48, 192, 20, 0, 0, "RC-3XXX-48x192-20-RGB"},
        {116, 6, 8, 16, 48, 34, 0, 0, "RD-5XXX-X-18-W"},
        {1, 4, 8, 14, 100, 34, 7, 5, "RA-1000-2-20-34-A"},
        {9, 5, 8, 14, 96, 34, 7, 0, "RA-1000-2-7x96-34-RA"},
        {21, 6, 8, 16, 48, 20, 0, 0, "RA-24X0-16x48-20-A"},
        {21, 6, 8, 16, 48, 34, 0, 0, "RA-23X0-16x48-34-A"},
        {119, 6, 2, 16, 48, 34, 0, 0, "RA-20X0-16x48-34-RGB"},
        {119, 6, 3, 16, 48, 34, 0, 0, "RA-2XX0-16x48-34-RGB"},
        {109, 5, 8, 14, 96, 44, 7, 0, "RB-4100-2-12x7-96-A"},
        {200, 6, 8, 16, 48, 34, 0, 0, "RA-1000-16x48-34- "},
        // No cell sizes on a character sign of family 3: quotients of 0, no fault.
        {120, 4, 8, 14, 100, 18, 0, 0, "RB-4000-0-0-18-A"},
        // Family 1 takes a character height of 7 when none is set.
        {1, 4, 8, 14, 100, 34, 0, 5, "RA-1000-2-20-34-A"},
    };
    for (const Case& c : cases) {
        g_DataBase.Set(dbo::brenModuleID, c.id, 0);
        g_DataBase.Set(dbo::dmsSignType, c.type, 0);
        g_DataBase.Set(dbo::dmsSignAccess, c.access, 0);
        g_DataBase.Set(dbo::vmsSignHeightPixels, c.height, 0);
        g_DataBase.Set(dbo::vmsSignWidthPixels, c.width, 0);
        g_DataBase.Set(dbo::vmsHorizontalPitch, c.pitch, 0);
        g_DataBase.Set(dbo::vmsCharacterHeightPixels, c.cellHeight, 0);
        g_DataBase.Set(dbo::vmsCharacterWidthPixels, c.cellWidth, 0);
        // A static call, run on a kernel thread. It reads only the stored objects set just above.
        InThread([] { CDisplay::FormatSignModel(); });
        EXPECT_EQ(Text(dbo::moduleModel, 6), c.model) << c.id;
    }
    // The last case stores a character height of 0 on family 1. This check shows that
    // FormatSignModel writes the 7 it used back to the store.
    EXPECT_EQ(g_DataBase.Get(dbo::vmsCharacterHeightPixels), 7u);

    struct Serial {
        uint32_t controller, sign;
        std::string controllerText, signText;
    };
    // A serial number of 0 is shown as dashes. Any other value is printed in decimal after "SN: ".
    // The controller serial goes in row 1 and the sign serial in row 6.
    const Serial serials[] = {{0, 0, "SN: ----", "SN: ----"}, {1234, 7, "SN: 1234", "SN: 7"}};
    for (const Serial& s : serials) {
        g_DataBase.Set(dbo::brenControllerSerialNum, s.controller, 0);
        g_DataBase.Set(dbo::brenSignSerialNum, s.sign, 0);
        InThread([] { CDisplay::FormatSignModel(); });
        EXPECT_EQ(Text(dbo::moduleVersion, 1), s.controllerText);
        EXPECT_EQ(Text(dbo::moduleVersion, 6), s.signText);
    }
}

TEST_F(DisplayConfigurationTest, DisplayRateFromTheStoredObject) {
    struct Case {
        uint32_t stored, rate, period;
    };
    // A stored 0 gives the default of 10, and anything above 100 is cut to 100. The period is 100
    // / rate: 5 gives 20, 1 gives 100, and 100 gives 1. The value in force is written back.
    const Case cases[] = {{0, 10, 10}, {5, 5, 20}, {1, 1, 100}, {100, 100, 1}, {250, 100, 1}};
    for (const Case& c : cases) {
        g_DataBase.Set(dbo::brenDisplayRate, c.stored, 0);
        InThread([&] { display_->DescribeSign(); });
        EXPECT_EQ(g_Render.frame_rate, c.rate) << c.stored;
        EXPECT_EQ(display_->period, c.period) << c.stored;
        EXPECT_EQ(Face().frame_rate, c.rate) << c.stored;
        EXPECT_EQ(g_DataBase.Get(dbo::brenDisplayRate), c.rate) << c.stored;
    }
    // The task runs at the new rate.
    g_DataBase.Set(dbo::brenDisplayRate, 5, 0);
    InThread([&] { display_->DescribeSign(); });
    // 150 ticks let the new period of 20 take effect. In the next 200 ticks the task then runs 200
    // / 20 = 10 times.
    Advance(150);
    const uint32_t runs = display_->runs;
    Advance(200);
    EXPECT_EQ(display_->runs - runs, 10u);
}

TEST_F(DisplayConfigurationTest, SignGeometryAndDimensions) {
    struct Geometry {
        uint32_t type, height, width, cellHeight, cellWidth;
        uint32_t storedHeight, storedWidth, characterHeight, characterWidth;
    };
    // For all three types a height of 50 is stored as 56. On types 4 and 5 a width of 101 is
    // stored as 105. Type 6 stores a character size of 0 x 0, and type 5 stores a character width
    // of 0.
    const Geometry geometries[] = {
        {6, 50, 100, 7, 5, 56, 100, 0, 0},
        {4, 50, 101, 7, 5, 56, 105, 7, 5},
        {5, 50, 101, 7, 5, 56, 105, 7, 0},
    };
    for (const Geometry& g : geometries) {
        g_DataBase.Set(dbo::dmsSignType, g.type, 0);
        // The first argument, 80, is stored as brenModuleID, as the last check shows.
        InThread(
            [&] { CDisplay::SetSignGeometry(80, g.height, g.width, g.cellHeight, g.cellWidth); });
        EXPECT_EQ(g_DataBase.Get(dbo::vmsSignHeightPixels), g.storedHeight) << g.type;
        EXPECT_EQ(g_DataBase.Get(dbo::vmsSignWidthPixels), g.storedWidth) << g.type;
        EXPECT_EQ(g_DataBase.Get(dbo::vmsCharacterHeightPixels), g.characterHeight) << g.type;
        EXPECT_EQ(g_DataBase.Get(dbo::vmsCharacterWidthPixels), g.characterWidth) << g.type;
        EXPECT_EQ(g_DataBase.Get(dbo::brenModuleID), 80u);
    }

    struct Dimensions {
        uint32_t type, height, width, cellHeight, cellWidth, pitchH, pitchV;
        uint32_t vertical, horizontal, signWidth, signHeight;
    };
    // The borders and the overall sign size are computed from the pixel counts, cell sizes and
    // pitches. These rows fix the expected results, including a cell width of 0 and a sign
    // narrower than one character.
    const Dimensions dimensions[] = {
        {4, 14, 100, 7, 5, 34, 34, 305, 610, 5912, 1391},
        {5, 14, 100, 7, 0, 34, 44, 229, 610, 4620, 1303},
        {6, 16, 48, 0, 0, 34, 34, 305, 305, 2242, 1154},
        // No cell width: the gap count stays 2.
        {4, 14, 100, 7, 0, 34, 34, 305, 610, 4688, 1391},
        // Narrower than one character.
        {4, 14, 3, 7, 5, 34, 34, 305, 610, 1254, 1391},
    };
    for (const Dimensions& d : dimensions) {
        g_DataBase.Set(dbo::dmsSignType, d.type, 0);
        g_DataBase.Set(dbo::vmsSignHeightPixels, d.height, 0);
        g_DataBase.Set(dbo::vmsSignWidthPixels, d.width, 0);
        g_DataBase.Set(dbo::vmsCharacterHeightPixels, d.cellHeight, 0);
        g_DataBase.Set(dbo::vmsCharacterWidthPixels, d.cellWidth, 0);
        g_DataBase.Set(dbo::vmsHorizontalPitch, d.pitchH, 0);
        g_DataBase.Set(dbo::vmsVerticalPitch, d.pitchV, 0);
        InThread([] { CDisplay::ComputeSignDimensions(); });
        EXPECT_EQ(g_DataBase.Get(dbo::dmsVerticalBorder), d.vertical) << d.type;
        EXPECT_EQ(g_DataBase.Get(dbo::dmsHorizontalBorder), d.horizontal) << d.type;
        EXPECT_EQ(g_DataBase.Get(dbo::dmsSignWidth), d.signWidth) << d.type;
        EXPECT_EQ(g_DataBase.Get(dbo::dmsSignHeight), d.signHeight) << d.type;
    }

    // Id 999, which the module table does not have, gets scheme 3, the same as id 116.
    EXPECT_EQ(CDisplay::GetColourScheme(116), 3);
    EXPECT_EQ(CDisplay::GetColourScheme(21), 4);
    EXPECT_EQ(CDisplay::GetColourScheme(172), 4);
    EXPECT_EQ(CDisplay::GetColourScheme(999), 3);
}

// Levels of 0, 257 and 65535 over overlapping photocell ranges (hysteresis).
const uint8_t kThreeLevels[] = {3,  0x00, 0x00, 0x00, 1,    0x00, 100, 0x01, 0x01, 0x00,
                                90, 0x00, 200,  0xFF, 0xFF, 0x00, 190, 0xFF, 0xFF};

TEST_F(DisplayConfigurationTest, BrightnessByModeWithOverheatAndFloor) {
    InThread([] {
        g_DataBase.SetText(dbo::dmsIllumBrightnessValues, kThreeLevels, sizeof kThreeLevels,
                           kDbNotify);
    });
    Advance(10);
    // An error value of 2 is what the store reports after an accepted table. The tests below
    // expect 2 whenever no fault is found.
    ASSERT_EQ(g_DataBase.Get(dbo::dmsIllumBrightnessValuesError), 2u);
    ASSERT_EQ(display_->BrightnessTable().Count(), 3u);
    struct Case {
        uint32_t mode, manual, overheat;
        uint32_t level, limitStatus, requested, lightOutput;
    };
    // A table brightness is sent as brightness / 257, so 65535 gives 255 and 257 gives 1. A
    // brightness of 0 is sent as 1, while its light output stays 0. With overheat at 50 the level
    // is halved and the limit status becomes 2: 255 gives 128, and light output 65535 gives 32767.
    // Manual level 200 gives 100, which is 25700 = 100 x 257.
    const Case cases[] = {
        {6, 3, 100, 255, 1, 255, 65535},  // table brightness 65535
        {6, 2, 100, 1, 1, 1, 257},        // 257
        {6, 1, 100, 1, 1, 0, 0},          // 0, sent as 1
        {6, 9, 100, 255, 1, 255, 65535},  // past the table: its last level
        {6, 0, 100, 1, 1, 0, 0},
        {6, 3, 50, 128, 2, 255, 32767},
        {4, 200, 50, 100, 2, 200, 25700},
        {5, 200, 100, 200, 1, 200, 51400},
        {4, 0, 100, 1, 1, 0, 257},
        {4, 200, 0, 1, 2, 200, 257},  // shut off by heat: the floor of 1
    };
    for (const Case& c : cases) {
        g_overheat = uint8_t(c.overheat);
        InThread([&] {
            g_DataBase.Set(dbo::dmsIllumControl, c.mode, kDbNotify);
            g_DataBase.Set(dbo::dmsIllumManLevel, c.manual, kDbNotify);
            // The request is made from a kernel thread. The level is applied on the display's next
            // cycle, which the following Advance gives.
            display_->RequestBrightnessUpdate();
        });
        Advance(10);
        const std::string what = std::to_string(c.mode) + "/" + std::to_string(c.manual) + "/" +
                                 std::to_string(c.overheat);
        ASSERT_FALSE(driver_.levels.empty());
        // The level sent to the driver, the reported level, the limit status, the requested level
        // and the light output are checked together for each case.
        EXPECT_EQ(driver_.levels.back(), c.level) << what;
        EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumBrightLevelStatus), c.level) << what;
        EXPECT_EQ(g_DataBase.Get(dbo::illumLimitStatus), c.limitStatus) << what;
        EXPECT_EQ(g_DataBase.Get(dbo::illumRequestedLevel), c.requested) << what;
        EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumLightOutputStatus), c.lightOutput) << what;
    }
    // The timer mode always sends 5.
    Write(dbo::dmsIllumControl, 3);
    EXPECT_EQ(driver_.levels.back(), 5u);
}

TEST_F(DisplayConfigurationTest, PhotocellLevelWithHysteresis) {
    InThread([] {
        g_DataBase.SetText(dbo::dmsIllumBrightnessValues, kThreeLevels, sizeof kThreeLevels,
                           kDbNotify);
        g_DataBase.Set(dbo::dmsIllumControl, 2, kDbNotify);
    });
    Advance(10);
    struct Step {
        uint32_t p, features;
        int level;  // -1: nothing sent
    };
    // A step of -1 expects nothing to be sent, so a reading that leaves the level in force
    // unchanged does not reach the driver. The readings 50 and 150 both send 1, because the table
    // levels 0 and 257 both become 1 on the driver.
    const Step steps[] = {
        {50, 0, 1},     {95, 0, -1},  {150, 0, 1}, {95, 0, -1},   {80, 0, 1},
        {5000, 0, 255}, {195, 0, -1}, {0, 0, 1},   {0, 0x1, 128}, {189, 0, 1},
    };
    for (const Step& s : steps) {
        // Set without notification before the photocell write, so the feature bits are already in
        // place on the cycle that handles the reading.
        g_DataBase.Set(dbo::brenSpecialFeatureSet, s.features, 0);
        const size_t sent = driver_.levels.size();
        // Each reading is a notified write followed by one display cycle. Whether the driver gets
        // a level depends on the reading and on the level chosen before it.
        Write(dbo::dmsIllumPhotocellLevelStatus, s.p);
        if (s.level < 0) {
            EXPECT_EQ(driver_.levels.size(), sent) << s.p;
            continue;
        }
        ASSERT_EQ(driver_.levels.size(), sent + 1) << s.p;
        EXPECT_EQ(driver_.levels.back(), uint32_t(s.level)) << s.p;
        // The level in force is reported in the manual level object.
        EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumManLevel), uint32_t(s.level)) << s.p;
    }
}

TEST_F(DisplayConfigurationTest, InvalidStoredTableIsReplacedByTheDefault) {
    struct Case {
        std::vector<uint8_t> text;
        uint32_t features;
        uint32_t error, storedLength, levels;
    };
    const Case cases[] = {
        // up(0) = 248, down(1) = 250: photocellGap.
        {{2, 0x01, 0x01, 0x00, 1, 0x00, 248, 0x19, 0x64, 0x00, 250, 0x02, 0xC4}, 0, 3, 1489, 248},
        {{0}, 0x8, 6, 49, 253},
        {{3, 1, 2}, 0, 6, 1489, 248},
    };
    for (const Case& c : cases) {
        g_DataBase.Set(dbo::brenSpecialFeatureSet, c.features, 0);
        // Stored past the store's own check, as a restored image may hold it.
        InThread([&] {
            // kDbSkipValidation gets a table past the store's check, and kDbNotify makes the
            // display check it and replace it.
            g_DataBase.SetText(dbo::dmsIllumBrightnessValues, c.text.data(),
                               uint32_t(c.text.size()), kDbNotify | kDbSkipValidation);
        });
        Advance(30);
        EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumBrightnessValuesError), c.error);
        uint8_t stored[2000];
        EXPECT_EQ(g_DataBase.ReadText(dbo::dmsIllumBrightnessValues, stored, sizeof stored),
                  c.storedLength);
        EXPECT_EQ(display_->BrightnessTable().Count(), c.levels);
    }
    // Switching the default table's size writes the other default.
    Write(dbo::brenSpecialFeatureSet, 0x8);
    Advance(20);
    EXPECT_EQ(display_->BrightnessTable().Count(), 253u);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumBrightnessValuesError), 2u);
}

TEST_F(DisplayConfigurationTest, ARefusedTableKeepsItsErrorThroughTheRecheck) {
    // Levels (0, 100) then (101, 200): valid, stored; the display's check of it runs later.
    const std::vector<uint8_t> valid = {2,    0x00, 0x10, 0x00, 0,    0x00, 100,
                                        0x00, 0x20, 0x00, 101,  0x00, 200};
    struct Case {
        std::vector<uint8_t> refused;
        uint32_t error;
        uint32_t levels;  // in force and stored afterwards
    };
    const Case cases[] = {
        // 12 octets: the stored table stays.
        {{2, 0x00, 0x10, 0x00, 0, 0x00, 100, 0x00, 0x20, 0x00, 101, 0x00}, 6, 2},
        // A gap: the default table (248 levels) is written in its place.
        {{2, 0x00, 0x10, 0x00, 0, 0x00, 100, 0x00, 0x20, 0x00, 102, 0x00, 200}, 3, 248},
    };
    for (const Case& c : cases) {
        // Both results start at the opposite of the expected values, so the asserts show that both
        // calls really ran and returned.
        DbResult stored = kDbGenError;
        DbResult refused = kDbOk;
        InThread([&] {
            stored = g_DataBase.SetText(dbo::dmsIllumBrightnessValues, valid.data(),
                                        uint32_t(valid.size()), kDbNotify);
            refused = g_DataBase.SetText(dbo::dmsIllumBrightnessValues, c.refused.data(),
                                         uint32_t(c.refused.size()), kDbNotify);
        });
        ASSERT_EQ(stored, kDbOk);
        // The store refuses the second table itself, so the valid table stays stored and the
        // refusal's error code is set at once.
        ASSERT_EQ(refused, kDbGenError);
        EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumBrightnessValuesError), c.error);
        Advance(30);
        EXPECT_EQ(display_->BrightnessTable().Count(), c.levels) << "the table in force";
        // The display's later check of the stored table must not overwrite the refusal's error
        // with its own result.
        EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumBrightnessValuesError), c.error)
            << "the recheck of the stored table hid the refusal";
        uint8_t text[2000];
        // The stored text is the table in force: 6 x 2 + 1 = 13 octets, or 6 x 248 + 1 = 1489 for
        // the default.
        EXPECT_EQ(g_DataBase.ReadText(dbo::dmsIllumBrightnessValues, text, sizeof text),
                  6 * c.levels + 1);
    }
    // The next accepted write reports none again.
    const std::vector<uint8_t> other = {1, 0x00, 0x10, 0x00, 0, 0x00, 100};
    InThread([&] {
        g_DataBase.SetText(dbo::dmsIllumBrightnessValues, other.data(), uint32_t(other.size()),
                           kDbNotify);
    });
    Advance(30);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumBrightnessValuesError), 2u);
    EXPECT_EQ(display_->BrightnessTable().Count(), 1u);
}

bool g_litPixelPeripheral = false;

TEST_F(DisplayConfigurationTest, LitPixelLimit) {
    display_->litPixelPeripheralFlag = [] { return g_litPixelPeripheral; };
    struct Case {
        const char* what;
        uint32_t features, powerSource;
        bool peripheral;
        uint32_t rows;
        std::vector<uint32_t> thresholds, percents;
        uint32_t lit;  // of 768 pixels
        uint32_t cap;
    };
    // The face has 16 x 48 = 768 pixels. With one threshold, the cap is 255 x threshold / lit
    // percent, up to 255. For example, all lit gives 255 x 40 / 100 = 102, half lit gives 204, and
    // dark gives 255. With the table, the battery and peripheral cases give 127 = 255 x 50 / 100.
    // Mains power gives 255, and the lowest cap is 2.
    const Case cases[] = {
        {"all lit, threshold 40", 0, 1, false, 1, {40}, {0}, 768, 102},
        {"half lit", 0, 1, false, 1, {40}, {0}, 384, 204},
        {"dark", 0, 1, false, 1, {40}, {0}, 0, 255},
        {"threshold 0", 0, 1, false, 1, {0}, {0}, 768, 2},
        {"table off mains", 0x200, 1, false, 3, {90, 60, 30}, {20, 50, 80}, 384, 255},
        {"table on battery", 0x200, 7, false, 3, {90, 60, 30}, {20, 50, 80}, 384, 127},
        {"table, peripheral flag", 0x200, 1, true, 3, {90, 60, 30}, {20, 50, 80}, 384, 127},
        {"no row above the lit share", 0x200, 7, false, 3, {90, 60, 30}, {20, 50, 80}, 768, 2},
        {"row count past the table",
         0x200,
         7,
         false,
         9,
         {90, 60, 30, 0, 0},
         {20, 50, 80, 0, 0},
         384,
         127},
    };
    for (const Case& c : cases) {
        g_DataBase.Set(dbo::brenSpecialFeatureSet, c.features, 0);
        // Stored past validation, so the test can use power source and row count values that the
        // store's check might refuse.
        g_DataBase.Set(dbo::powerSource, c.powerSource, kDbSkipValidation);
        g_DataBase.Set(dbo::litPixelRowCount, c.rows, kDbSkipValidation);
        for (uint32_t i = 0; i < c.thresholds.size(); ++i) {
            g_DataBase.Set(dbo::litPixelThreshold, c.thresholds[i], kDbSkipValidation, i);
            g_DataBase.Set(dbo::litPixelBrightness, c.percents[i], kDbSkipValidation, i);
        }
        g_litPixelPeripheral = c.peripheral;
        uint32_t cap = 0;
        // Lights the first c.lit pixels row by row across the 48 columns. The cap is then computed
        // on the same kernel thread, over the surface just drawn.
        InThread([&] {
            CSurface& surface = g_Render.Surface();
            surface.Fill(0);
            for (uint32_t i = 0; i < c.lit; ++i) {
                surface.SetPixel(int32_t(i % 48), int32_t(i / 48), 0xFFFFFFFFu);
            }
            cap = display_->ComputePixelPowerLimit(0);
        });
        EXPECT_EQ(cap, c.cap) << c.what;
    }
    // Reset so the lit-pixel hook does not carry this test's last case into later tests.
    g_litPixelPeripheral = false;
}

uint32_t g_stationAddress = 0;

// Records the address that the display passes to SetPmppAddressAll in the global below, so the
// test can read it after the write.
struct StationAddressRecorder final : LinkAddressing {
    void SetPmppAddressAll(uint32_t address) override { g_stationAddress = address; }
};

TEST_F(DisplayConfigurationTest, SpecialFeatureAndStationAddressHandlers) {
    static StationAddressRecorder recorder;
    display_->linkAddressing = &recorder;
    struct Case {
        uint32_t features;
        uint32_t permanentPriority;
        std::string community;
        uint32_t mask;
    };
    // Cases run in order and each one builds on the one before. After 0x22, clearing all bits sets
    // the permanent priority back to 255 and the mask to 0, but leaves the community name "tamsol"
    // stored.
    const Case cases[] = {
        {0x2, 50, "", 0},
        {0x20, 255, "tamsol", 0xFFFFFFFFu},
        {0x22, 50, "tamsol", 0xFFFFFFFFu},
        {0x0, 255, "tamsol", 0},
    };
    // Clears the community name and mask first, so the first case starts from an empty name and a
    // mask of 0.
    g_DataBase.SetText(dbo::communityNameUser, "", 0, kDbSkipValidation, 0);
    g_DataBase.Set(dbo::communityNameAccessMask, 0, kDbSkipValidation, 0);
    for (const Case& c : cases) {
        Write(dbo::brenSpecialFeatureSet, c.features);
        EXPECT_EQ(g_DataBase.Get(dbo::dmsMessageRunTimePriorityPermanent), c.permanentPriority)
            << c.features;
        EXPECT_EQ(Text(dbo::communityNameUser, 0), c.community) << c.features;
        EXPECT_EQ(g_DataBase.Get(dbo::communityNameAccessMask, 0), c.mask) << c.features;
    }

    Write(dbo::brenhdlcAddress, 0x1234);
    // Only the low byte of the HDLC address reaches the link: 0x1234 gives 0x34.
    EXPECT_EQ(g_stationAddress, 0x34u);
}

// What the font import saw: the supervision letters posted before it, then kFontsLoaded.
constexpr uint32_t kFontsLoaded = 0;
// Set and cleared by Hooked in the font test, and read by the default-font hook, which has no
// other way to reach the watchdog subscriber.
subscriber* g_supervision = nullptr;
std::vector<uint32_t> g_steps;

// Drains every letter waiting for the watchdog, recording their ids in order.
void TakeSupervisionLetters() {
    letter_s* letter = nullptr;
    while (g_supervision->Receive(&letter)) {
        g_steps.push_back(letter->id);
        g_supervision->Release(letter);
    }
}

// Drains first, so that the stop letter posted before the import is recorded ahead of kFontsLoaded
// and the start letter posted after it comes later.
void LoadFontsAndRecord(CDataBase& db) {
    TakeSupervisionLetters();
    g_steps.push_back(kFontsLoaded);
    db_load_default_fonts(db);
}

// A changed sign type, a restored configuration file and a flipped compatibility bit load the
// built-in fonts into slots 0 and 1 again, with the watchdog's supervision of the display paused
// around the import; another feature bit leaves the font table alone.
TEST_F(DisplayConfigurationTest, LettersThatReloadTheBuiltInFonts) {
    using font_table::CharacterRow;
    // Plays the watchdog's part: it subscribes only to the two supervision letters in the
    // zero-terminated list below.
    subscriber watchdog(&g_PostOffice, nullptr, 0, nullptr);
    static const uint32_t kSupervision[] = {kLetterDisplaySupervisionStop,
                                            kLetterDisplaySupervisionStart, 0};
    ASSERT_TRUE(watchdog.Start(kSupervision));
    // Installs the recording font loader for the test body and restores the default hooks when the
    // test ends, even if an assert fails.
    struct Hooked {
        explicit Hooked(subscriber* s) {
            g_supervision = s;
            DefaultHooks hooks = db_default_hooks();
            hooks.defaultFonts = &LoadFontsAndRecord;
            db_set_default_hooks(hooks);
        }
        ~Hooked() {
            db_set_default_hooks({});
            g_supervision = nullptr;
        }
    } hooked(&watchdog);

    // Returns the bitmap of one character in one font slot, read as bytes with their exact length.
    auto bitmap = [](uint32_t slot, uint32_t code) {
        uint32_t n = 0;
        const char* text = g_DataBase.GetText(dbo::characterBitmap, &n, CharacterRow(slot, code));
        return std::string(text, n);
    };
    // The fonts' own 'a' in both slots, and the replacement glyphs of compatibility mode.
    InThread([] { db_load_default_fonts(g_DataBase); });
    const std::string own[] = {bitmap(0, 'a'), bitmap(1, 'a')};
    const std::string glyph[] = {std::string("\x01\x05\xF1\x10\x00", 5),
                                 std::string("\x00\x41\xBF\xFC\x61\x00", 6)};
    // Without this difference the glyph and plain reloads could not be told apart.
    ASSERT_NE(own[0], glyph[0]);
    ASSERT_NE(own[1], glyph[1]);
    const char* names[] = {"14X10_FHWA_TYPE_E.FNT", "14X10_NARROW.FNT"};

    enum class Trigger { kSignType, kConfigRestored, kFeatures };
    enum class Fonts { kUntouched, kBuiltIn, kBuiltInWithGlyphs };
    struct Case {
        const char* what;
        Trigger trigger;
        uint32_t value;  // the sign type or the feature set
        Fonts fonts;
    };
    // The order matters: compatibility mode carries over between cases, which is why a sign-type
    // change or a restore after the bit is set gives the glyph fonts.
    const Case cases[] = {
        {"sign type 6 -> 4", Trigger::kSignType, 4, Fonts::kBuiltIn},
        {"compatibility bit set", Trigger::kFeatures, 0x20, Fonts::kBuiltInWithGlyphs},
        {"another bit, compatibility unchanged", Trigger::kFeatures, 0x22, Fonts::kUntouched},
        {"configuration restored in compatibility mode", Trigger::kConfigRestored, 0,
         Fonts::kBuiltInWithGlyphs},
        {"sign type 4 -> 6 in compatibility mode", Trigger::kSignType, 6,
         Fonts::kBuiltInWithGlyphs},
        {"compatibility bit cleared", Trigger::kFeatures, 0x2, Fonts::kBuiltIn},
        {"configuration restored", Trigger::kConfigRestored, 0, Fonts::kBuiltIn},
        {"bit 0x2 cleared, compatibility unchanged", Trigger::kFeatures, 0, Fonts::kUntouched},
    };
    // Sign type 6 first, so the first case is a real change to type 4.
    g_DataBase.Set(dbo::dmsSignType, 6, 0);
    for (const Case& c : cases) {
        // A font 1 and 2 of the user's: 7 high, named, with an 'a' of its own.
        for (uint32_t slot : {0u, 1u}) {
            g_DataBase.Set(dbo::fontHeight, 7, kDbSkipValidation, slot);
            g_DataBase.SetText(dbo::fontName, "MINE", 4, kDbSkipValidation, slot);
            g_DataBase.SetText(dbo::characterBitmap, "\xFF", 1, kDbSkipValidation,
                               CharacterRow(slot, 'a'));
        }
        g_steps.clear();
        switch (c.trigger) {
            case Trigger::kSignType:
                Write(dbo::dmsSignType, c.value);
                break;
            case Trigger::kFeatures:
                Write(dbo::brenSpecialFeatureSet, c.value);
                break;
            case Trigger::kConfigRestored:
                InThread([] { g_PostOffice.PostLetter(kLetterFontsChanged); });
                Advance(10);
                break;
        }
        // Collects the start letter posted after the import, completing the recorded order.
        TakeSupervisionLetters();
        for (uint32_t slot : {0u, 1u}) {
            const std::string where = std::string(c.what) + ", slot " + std::to_string(slot);
            if (c.fonts == Fonts::kUntouched) {
                EXPECT_EQ(g_DataBase.Get(dbo::fontHeight, slot), 7u) << where;
                EXPECT_EQ(bitmap(slot, 'a'), "\xFF") << where;
                continue;
            }
            char name[32] = {};
            const uint32_t n = g_DataBase.ReadText(dbo::fontName, reinterpret_cast<uint8_t*>(name),
                                                   sizeof name, slot);
            EXPECT_EQ(std::string(name, n), names[slot]) << where;
            EXPECT_EQ(g_DataBase.Get(dbo::fontHeight, slot), 14u) << where;
            EXPECT_EQ(bitmap(slot, 'a'),
                      c.fonts == Fonts::kBuiltInWithGlyphs ? glyph[slot] : own[slot])
                << where;
        }
        // Every reload must be wrapped as stop, import, start. When the table is untouched, no
        // supervision letter may be posted at all.
        const std::vector<uint32_t> paused = {kLetterDisplaySupervisionStop, kFontsLoaded,
                                              kLetterDisplaySupervisionStart};
        EXPECT_EQ(g_steps, c.fonts == Fonts::kUntouched ? std::vector<uint32_t>{} : paused)
            << c.what;
    }
}

// Other tasks only ask: the level and the table change on the display task's next cycle.
TEST_F(DisplayConfigurationTest, RequestsFromOtherTasksAreServedByTheDisplayTask) {
    // Stored without notification. The notified write below then brings the manual level of 200
    // into force on the next cycle.
    g_DataBase.Set(dbo::dmsIllumControl, 4, 0);
    g_DataBase.Set(dbo::dmsIllumManLevel, 200, 0);
    Write(dbo::dmsIllumManLevel, 200);
    ASSERT_EQ(driver_.levels.back(), 200u);
    const size_t sent = driver_.levels.size();
    g_overheat = 50;
    // Asked from another thread, the update is only queued: the driver and the status objects keep
    // their old values until the display task runs.
    InThread([this] { display_->RequestBrightnessUpdate(); });
    EXPECT_EQ(driver_.levels.size(), sent);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumBrightLevelStatus), 200u);
    Advance(10);
    // 200 at 50 percent overheat gives 100, and the limit status shows 2.
    EXPECT_EQ(driver_.levels.back(), 100u);
    EXPECT_EQ(g_DataBase.Get(dbo::illumLimitStatus), 2u);

    // A table replaced behind the display's back (as the factory defaults do) is checked again.
    const uint8_t invalid[] = {0x30};
    InThread([&] {
        // The single octet is stored past validation, and the reload is only requested. The table
        // in force is still the earlier 248-level one.
        g_DataBase.SetText(dbo::dmsIllumBrightnessValues, invalid, 1, kDbSkipValidation);
        display_->RequestBrightnessTableReload();
    });
    EXPECT_EQ(display_->BrightnessTable().Count(), 248u);
    Advance(10);
    // On its next cycle the display finds the table malformed, reports 6, and stores the 248-level
    // default of 6 x 248 + 1 = 1489 octets.
    EXPECT_EQ(g_DataBase.Get(dbo::dmsIllumBrightnessValuesError), 6u);
    uint8_t stored[2000];
    EXPECT_EQ(g_DataBase.ReadText(dbo::dmsIllumBrightnessValues, stored, sizeof stored), 1489u);
}

}  // namespace
}  // namespace display_configuration_test
