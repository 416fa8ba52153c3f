// Heaters and fans on a simulated DC I/O board, one second a round (globalTime follows): the
// output word followed, a fan pair alternating, climate tests of 180 s judged by the sense
// input once the control has settled, a fan test through the climate step with a working fan
// and a dead one, a row that is not monitored, the module type's inverted outputs, and a board
// going silent in the middle of a test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/climate_control.h"
#include "devices/fan_io.h"
#include "devices/heater_io.h"
#include "devices/tests/dcio_fixture.h"
#include "display/module_type.h"
#include "runtime/post_office.h"

namespace climate_io_test {
namespace {

namespace {

using testing_support::SentTraps;

constexpr uint32_t kCanId = 0x42200;
constexpr uint32_t kStart = 2000000;
// Points as the model and the create functions take them: point 24 + n in bit n.
constexpr uint32_t P24 = 1u << 0, P25 = 1u << 1, P26 = 1u << 2, P27 = 1u << 3;
constexpr uint32_t P32 = 1u << 8, P33 = 1u << 9, P34 = 1u << 10, P35 = 1u << 11, P36 = 1u << 12,
                   P37 = 1u << 13;
// The sense inputs at rest read 1 (nothing running).
constexpr uint32_t kRest = P24 | P25 | P26 | P27;

class ClimateIoTest : public testing_support::DcioBoardTest {
protected:
    ClimateIoTest() {
        store_.SetTimeRegisters(&clock_);
        store_.SetRegisterTime(dbo::globalTime, kStart, 0);
        model_ = &BoardModel(kCanId, {"version=4", "in=" + std::to_string(kRest)});
        board_ = Board(50, "42200,F0,FF,F0,F0,1");
        Round(board_, 3);
    }
    void TearDown() override {
        RunInThread([this] {
            climate_.reset();
            task_.reset();
        });
        DcioBoardTest::TearDown();
    }

    template <typename Device>
    Device* Make(uint16_t id, uint32_t points, bool outputs) {
        Device* made = nullptr;
        RunInThread([&] {
            made = Device::Create(id, 50, points, outputs, {tables_, &OutputWord()});
        });
        if (made != nullptr) {
            made_.emplace_back(made);
            Live()[id] = made;
            devices_.push_back(made);
        }
        return made;
    }
    uint32_t& OutputWord() { return task_ != nullptr ? task_->outputWord : word_; }
    void Set(const std::string& key, const std::string& value) {
        std::string error;
        ASSERT_TRUE(model_->Set(key, value, &error)) << error;
    }
    // One second: the climate step (when there is one), the board's round, then every
    // heater and fan's poll in the order they were made.
    void Seconds(int n) {
        for (int i = 0; i < n; ++i) {
            if (climate_ != nullptr) {
                RunInThread([this] { climate_->Step(0); });
            }
            Round(board_);
            for (CClimateIO* d : devices_) {
                Poll(d);
            }
            store_.SetRegisterTime(dbo::globalTime, store_.GetRegisterTime(dbo::globalTime) + 1, 0);
        }
    }
    // The climate step over a peripheral task's output word, warmed up.
    void ClimateStep() {
        RunInThread([this] {
            task_ = std::make_unique<CPeripheralTask>(office_, StoreObjects(store_));
            climate_ = std::make_unique<CClimateControl>(store_, *task_);
            climate_->Step(1);
            for (unsigned i = 1; i < CClimateControl::kWarmUpCalls; ++i) {
                climate_->Step(0);
            }
        });
    }
    uint32_t Column(const DbObject& column, const CClimateIO* d) {
        return store_.Get(column, d->ClimateRow());
    }
    std::string Status(const CClimateIO* d) {
        return s_.Text(dbo::dmsClimateCtrlMfrStatus, d->ClimateRow());
    }
    void Test(const CClimateIO* d) {
        store_.Set(dbo::dmsClimateCtrlTestActivation, 3, 0, d->ClimateRow());
    }
    uint32_t Outputs() const { return model_->Outputs(); }

    MemoryTimeRegisters clock_;
    sim::DcioBoardModel* model_ = nullptr;
    DCIO* board_ = nullptr;
    uint32_t word_ = 0;
    std::vector<CClimateIO*> devices_;
    PostOffice office_;
    std::unique_ptr<CPeripheralTask> task_;
    std::unique_ptr<CClimateControl> climate_;
};

// With bit 0x10 of brenSpecialFeatureSet each switch-on drives the other point; a test both.
TEST_F(ClimateIoTest, AFanPairAlternatesAndATestDrivesBoth) {
    store_.Set(dbo::brenSpecialFeatureSet, CFanIO::kAlternate, 0);
    Make<CFanIO>(514, P24, false);
    auto* fan = Make<CFanIO>(510, P32 | P33, true);
    ASSERT_NE(fan, nullptr);
    Seconds(16);  // the sense finds its control's row at its second try
    ASSERT_NE(fan->ClimateRow(), CClimateIO::kNone);
    EXPECT_EQ(Column(dbo::dmsClimateCtrlType, fan), 2u);
    EXPECT_EQ(Column(dbo::dmsClimateCtrlErrorStatus, fan), 2u) << "its sense is live";
    struct Case {
        uint32_t word;
        uint32_t outputs;
        uint32_t mode;  // nvdotOutputState1
        uint16_t cycle;
    };
    const uint32_t on = CPeripheralTask::ClimateOutputBit(0);
    const uint32_t burnIn = CPeripheralTask::kBurnInOverride;
    // Each case: four seconds, the cycle counting down one a poll from the switch-on.
    const Case cases[] = {
        {on, P32, 1, CFanIO::kCyclePolls - 4},
        {0, 0, 2, 0},
        {on, P33, 1, CFanIO::kCyclePolls - 4},
        {0, 0, 2, 0},
        {on | burnIn, P32, 1, CFanIO::kBurnInCyclePolls - 4},
    };
    for (const Case& c : cases) {
        word_ = c.word;
        Seconds(4);
        EXPECT_EQ(Outputs() & (P32 | P33), c.outputs) << "word " << std::hex << c.word;
        EXPECT_EQ(store_.Get(dbo::nvdotOutputState1), c.mode);
        EXPECT_EQ(fan->CycleCountdown(), c.cycle);
    }
    // 120 polls after the switch-on (one a second) the pair alternates by itself.
    Seconds(CFanIO::kBurnInCyclePolls - 4);
    EXPECT_EQ(Outputs() & (P32 | P33), P32);
    Seconds(3);
    EXPECT_EQ(Outputs() & (P32 | P33), P33);

    word_ = 0;
    Test(fan);
    Seconds(3);
    EXPECT_EQ(Outputs() & (P32 | P33), P32 | P33) << "a test drives both, whatever the word";
    EXPECT_EQ(fan->TestStateValue(), CClimateIO::kTesting);
    Seconds(178);
    EXPECT_EQ(fan->TestStateValue(), CClimateIO::kTesting) << "180 s of globalTime";
    Seconds(3);
    EXPECT_EQ(Outputs() & (P32 | P33), 0u) << "the test over";
    EXPECT_EQ(Column(dbo::dmsClimateCtrlTestActivation, fan), 2u);
    EXPECT_EQ(fan->TestStateValue(), CClimateIO::kTestIdle);
    EXPECT_GT(fan->SettleCountdown(), CClimateIO::kSettleAfterOutput);
}

TEST_F(ClimateIoTest, ATestOfAFanThatIsNotMonitoredIsRefused) {
    auto* fan = Make<CFanIO>(508, P36, true);
    Seconds(6);
    EXPECT_EQ(Column(dbo::dmsClimateCtrlErrorStatus, fan), 4u);
    EXPECT_EQ(Status(fan), "FANS NOT MONITORED");
    Test(fan);
    Seconds(1);
    EXPECT_EQ(Column(dbo::dmsClimateCtrlTestActivation, fan), 2u);
    EXPECT_EQ(s_.Text(dbo::dmsClimateCtrlAbortReason, fan->ClimateRow()),
              "CLIMATE CONTROL IS NOT MONITORED");
    EXPECT_EQ(fan->TestStateValue(), CClimateIO::kTestIdle);
    EXPECT_EQ(Outputs() & P36, 0u);
}

// fanTestActivation 3: the climate step puts both fan rows under test and runs outputs 0-2;
// fan 518's sense follows it, fan 526 never turns (its sense stays at rest).
TEST_F(ClimateIoTest, AFanTestFailsADeadFanAfter180Seconds) {
    ClimateStep();
    Set("wire", "34>!25");
    auto* good = Make<CFanIO>(518, P34, true);
    auto* goodSense = Make<CFanIO>(522, P25, false);
    auto* dead = Make<CFanIO>(526, P37, true);
    auto* deadSense = Make<CFanIO>(530, P27, false);
    ASSERT_TRUE(good && goodSense && dead && deadSense);
    Seconds(6);
    ASSERT_EQ(deadSense->ClimateRow(), dead->ClimateRow());
    SentTraps().clear();
    store_.Set(dbo::fanTestActivation, 3, 0);
    Seconds(3);
    EXPECT_EQ(Outputs() & (P34 | P37), P34 | P37);
    EXPECT_EQ(dead->TestStateValue(), CClimateIO::kTesting);
    EXPECT_EQ(deadSense->TestStateValue(), CClimateIO::kTesting);
    // Judged only once the control has settled (10 polls after its switch-on).
    Seconds(6);
    EXPECT_EQ(deadSense->SenseResult(), 1) << "not judged yet";
    Seconds(4);
    EXPECT_EQ(deadSense->SenseResult(), 0);
    EXPECT_EQ(goodSense->SenseResult(), 1);
    EXPECT_EQ(Status(dead), "FANS PASSED") << "nothing said until the test ends";
    Seconds(168);  // 181 s since the test began
    EXPECT_EQ(dead->TestStateValue(), CClimateIO::kTesting);
    EXPECT_TRUE(SentTraps().empty());
    Seconds(1);
    EXPECT_EQ(Status(dead), "FANS FAILED");
    EXPECT_EQ(Column(dbo::dmsClimateCtrlErrorStatus, dead), 3u);
    EXPECT_EQ(Status(good), "FANS PASSED");
    EXPECT_EQ(Column(dbo::dmsClimateCtrlErrorStatus, good), 2u);
    const std::vector<uint8_t> failures = s_.Octets(dbo::fanFailures);
    ASSERT_FALSE(failures.empty());
    const uint32_t bit = deadSense->FanBit();
    EXPECT_EQ(failures[bit / 8], 1u << (bit % 8)) << "the dead fan's sense bit alone";
    EXPECT_NE(s_.ErrorBits() & CPeripheralTables::kClimateError, 0u);
    Seconds(20);
    EXPECT_EQ(SentTraps(), std::vector<uint32_t>{15}) << "trap 15 once";
    EXPECT_EQ(store_.Get(dbo::fanTestActivation), 2u) << "every fan row's test ended";
    EXPECT_EQ(Outputs() & (P34 | P37), 0u);
}

// The module type's flag bit 0 inverts what the heater writes and what its aux io row shows.
TEST_F(ClimateIoTest, AHeaterFollowsItsBitWithTheModuleTypesPolarity) {
    static const ModuleTypeDescriptor inverted[] = {
        {77, 8, 8, 1, 1, "INVERTED", 0, nullptr, "", 0, 0, {0, 0, 0}, 0x01, {0, 0}}};
    auto* heater = Make<CHeaterIO>(534, P35, true);
    Make<CHeaterIO>(538, P26, false);
    Seconds(6);
    EXPECT_EQ(Column(dbo::dmsClimateCtrlType, heater), 7u);
    const uint32_t bit = CPeripheralTask::ClimateOutputBit(3);
    struct Case {
        bool invert;
        uint32_t word;
        uint32_t level;
        uint32_t aux;
    };
    const Case cases[] = {
        {false, bit, P35, 1}, {false, 0, 0, 0}, {true, bit, 0, 1}, {true, 0, P35, 0}};
    const ModuleTypeDescriptor* table = g_ModuleTypeTable;
    const uint32_t count = g_ModuleTypeCount;
    for (const Case& c : cases) {
        g_ModuleTypeTable = c.invert ? inverted : table;
        g_ModuleTypeCount = c.invert ? 1 : count;
        store_.Set(dbo::brenModuleID, c.invert ? 77 : 0, kDbSkipValidation);
        word_ = c.word;
        Seconds(4);
        EXPECT_EQ(Outputs() & P35, c.level) << c.invert << " " << c.word;
        EXPECT_EQ(store_.Get(dbo::auxIOPortValue, heater->AuxRow()), c.aux)
            << c.invert << " " << c.word;
        EXPECT_EQ(heater->IsCommandedOn(), c.word != 0 ? 1 : 0);
    }
    g_ModuleTypeTable = table;
    g_ModuleTypeCount = count;
}

// The board stops answering during a heater test: the row says COMM ERROR until it answers
// again; the test still ends on time and the sense judges it.
TEST_F(ClimateIoTest, ABoardGoingSilentInTheMiddleOfATest) {
    Set("wire", "35>!26");
    auto* heater = Make<CHeaterIO>(534, P35, true);
    auto* sense = Make<CHeaterIO>(538, P26, false);
    Seconds(6);
    Test(heater);
    Seconds(20);
    EXPECT_EQ(sense->SenseResult(), 1);
    Network().Detach(model_);
    Seconds(DCIO::kSilenceLimit + 1);
    EXPECT_EQ(board_->state, CPeripheral::kCommError);
    EXPECT_EQ(heater->state, CPeripheral::kCommError);
    EXPECT_EQ(Status(heater), "COMM ERROR");
    EXPECT_EQ(Column(dbo::dmsClimateCtrlErrorStatus, heater), 3u);
    EXPECT_NE(s_.ErrorBits() & CPeripheralTables::kClimateError, 0u);
    Network().Attach(model_);
    Seconds(6);
    EXPECT_EQ(heater->state, CPeripheral::kValid);
    EXPECT_EQ(Status(heater), "HEATER PASSED");
    Seconds(80);  // past the test's 180 s
    EXPECT_EQ(Column(dbo::dmsClimateCtrlTestActivation, heater), 2u);
    EXPECT_EQ(heater->TestStateValue(), CClimateIO::kTestIdle);
    EXPECT_EQ(Status(heater), "HEATER PASSED");
    EXPECT_EQ(s_.ErrorBits() & CPeripheralTables::kClimateError, 0u);
}

TEST_F(ClimateIoTest, CreateRefusesWhatItCannotDrive) {
    struct Case {
        const char* what;
        uint16_t id;
        uint32_t points;
        bool outputs;
    };
    const Case cases[] = {
        {"an id of no heater or fan", 600, P32, true},
        {"no points", 534, 0, true},
        {"outputs on an input bank", 542, P24, true},
        {"inputs on an output bank", 546, P33, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Make<CHeaterIO>(c.id, c.points, c.outputs), nullptr) << c.what;
    }
    EXPECT_EQ(Make<CFanIO>(534, P32, true), nullptr) << "a heater's id";
    CFanIO* made = nullptr;
    RunInThread([&] { made = CFanIO::Create(518, 51, P32, true, {tables_, &word_}); });
    EXPECT_EQ(made, nullptr) << "a board that is not live";
}

}  // namespace

}  // namespace
}  // namespace climate_io_test
