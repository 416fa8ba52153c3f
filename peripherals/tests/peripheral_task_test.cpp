// The peripheral task on the stepped clock over an object store: start-up, passes, letters,
// the peripheral list and its reloads, the outputs and the attached-device error.
#include "peripherals/peripheral_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peripherals/can_layer.h"
#include "platform/monitor/monitor.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "runtime/random_sequence.h"
#include "runtime/tests/kernel_fixture.h"
#include "runtime/tests/letter_recorder.h"
#include "store/data_base.h"
#include "store/rtos_notify_sink.h"

namespace peripheral_task_test {
namespace {

using testing_support::Captured;
using testing_support::LetterRecorder;

// A peripheral of any class: counts its polls and the letters addressed to it.
class Probe : public CPeripheral {
public:
    // The slot and descriptor come from the list entry. The probe enables itself on construction,
    // so the task polls it from its first pass with no enable letter needed.
    Probe(uint8_t code, const pl_list_entry& entry, uint16_t divider)
        : CPeripheral(code, entry.id), descriptor(entry.descriptor) {
        listSlot = entry.slot;
        pollDivider = divider;
        SetEnabled(1);
    }
    // Tests read polls before and after a Cycle to see whether a pass polled this peripheral.
    void Poll() override { ++polls; }
    void HandleLetter(const letter_s& letter) override { letters.push_back(letter.id); }
    // canId can be set by the test, so StaggerPollPhase can be given matching or differing low
    // digits.
    uint32_t GetCanId() override { return canId; }
    std::string descriptor;
    int polls = 0;
    uint32_t canId = 0;
    std::vector<uint32_t> letters;
};

// Peripheral 70: records what the task asks of the manager and its panel.
class Panel : public CLCD_ManagerBase {
public:
    // Built as class 26 through CLCD_ManagerBase. Each override below appends one text to calls,
    // so a test can compare the exact sequence of requests the task made.
    explicit Panel(const pl_list_entry& entry) : CLCD_ManagerBase(26, entry.id) {
        listSlot = entry.slot;
        pollDivider = 1;
        SetEnabled(1);
    }
    void Poll() override {}
    // The letter is recorded with its id and param2. The auto-detection test looks here for
    // "letter 127 code 1".
    void HandleLetter(const letter_s& letter) override {
        calls.push_back("letter " + std::to_string(letter.id) + " code " +
                        std::to_string(letter.param2));
    }
    void OpenRemotePanel() override { calls.push_back("remote"); }
    void SetPanelIndicator(int indicator, int state) override {
        calls.push_back("indicator " + std::to_string(indicator) + "=" + std::to_string(state));
    }
    void FlagMenusForRefresh() override { calls.push_back("menus"); }
    void SetRefresh() override { calls.push_back("refresh"); }
    void SetBacklightAllowed(uint8_t allowed) override {
        calls.push_back("backlight allowed " + std::to_string(allowed));
    }
    // Answers from the french field, so the terminate test can pick the language of the last
    // screen.
    bool French() const override { return french; }
    void BeginBusy() override { calls.push_back("busy"); }
    void EndBusy() override { calls.push_back("idle"); }
    void ClearScreen() override { calls.push_back("clear"); }
    void BacklightOn() override { calls.push_back("light on"); }
    void BacklightOff() override { calls.push_back("light off"); }
    void LocalModeOff() override { calls.push_back("local off"); }
    void PrintAt(int row, int column, const char* text) override {
        calls.push_back(std::to_string(row) + "," + std::to_string(column) + " " + text);
    }
    bool french = false;
    std::vector<std::string> calls;
};

// Each test gets its own board directory named by process id, a booted monitor, and a store whose
// change notices go through sink_. sink_ holds g_PostOffice and events_.
class PeripheralTaskTest : public testing_support::KernelTest {
protected:
    PeripheralTaskTest() {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("dms_peripheral_" + std::to_string(::getpid()));
        // Cleared before boot so that files left by an earlier run do not reach this monitor.
        std::filesystem::remove_all(dir_);
        monitor::MonitorConfig config;
        config.boardDir = dir_.string();
        config.runMonrc = false;
        board_ = std::make_unique<monitor::Monitor>(config);
        EXPECT_TRUE(board_->Boot());
        // Writes made with kDbNotify go out through sink_. Put below passes no notify flag, so its
        // writes send no notice.
        store_.SetNotifySink(&sink_);
        store_.SetNotificationEnabled(true);
        // Edit flag 2 makes each list edit reload on the next pass. 9600 is a port speed the task
        // keeps as it is.
        Put(dbo::brenPeripheralListEdit, 2);
        Put(dbo::rs232PortInSpeed, 9600);
    }
    // The kernel is shut down before the task is freed, and the task before the monitor, so no
    // kernel thread still runs task code while these objects go away.
    ~PeripheralTaskTest() override {
        Shutdown();
        task_.reset();
        board_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The rows of the test classes: the clock and files, sensors (divider 10), DC I/O boards
    // (divider 1), beacons and the panel manager when asked for.
    PeripheralClassTable Classes(bool panel) {
        // Each probe row captures its class code and divider. made_ records ids in creation order,
        // which the start-up test compares.
        PeripheralClassTable table;
        auto probe = [this](uint8_t code, uint16_t divider) {
            return pl_factory_row{code, [this, code, divider](const pl_list_entry& e) {
                                      auto* p = new Probe(code, e, divider);
                                      made_.push_back(e.id);
                                      return p;
                                  }};
        };
        // The clock and file classes are made with divider 1.
        for (uint8_t code : {4, 14, 15, 16, 17, 18}) {
            table.push_back(probe(code, 1));
        }
        table.push_back(probe(38, 10));
        table.push_back(probe(8, 1));
        table.push_back(probe(20, 1));
        // Without the panel row, class 26 is missing and fixed peripheral 70 cannot be made. The
        // start-up output shows this as "failed to create LCD01[70]".
        if (panel) {
            table.push_back({26, [](const pl_list_entry& e) { return new Panel(e); }});
        }
        return table;
    }

    // Builds and starts the task; its first pass runs at tick 60.
    void Start(bool panel = false) {
        // The store's objects are bound to store_, and three callbacks are replaced by counters
        // that tests compare after a pass.
        PeripheralObjects objects = StoreObjects(store_);
        objects.writeMonrc = [this] { ++monrcWrites_; };
        objects.markConfigDirty = [this] { ++configDirty_; };
        objects.requestBrightnessUpdate = [this] { ++brightnessUpdates_; };
        CanLayerPowerUp();  // the task opens the CAN buses of this boot
        task_ = std::make_unique<CPeripheralTask>(g_PostOffice, std::move(objects), Classes(panel));
        task_->Start();
        // The event group is created inside the kernel's boot callback and handed to the task
        // before Create. sink_ was given the same events_ at construction.
        Boot([this](uint8_t*) {
            ASSERT_EQ(tx_event_flags_create(&events_, "database"), TX_SUCCESS);
            task_->SetDatabaseEvents(&events_);
            ASSERT_TRUE(task_->Create(&stacks_));
        });
        // The first pass runs at tick 60. After that, Cycle moves 50 ticks for each pass.
        Advance(60);
    }

    // Written without notice or validation.
    void Put(const DbObject& object, uint32_t value, uint32_t row = 0) {
        // Writes with kDbSkipValidation and no notice. Where the task must be told of a change,
        // tests call store_.Set with kDbNotify inside InThread.
        store_.Set(object, value, kDbSkipValidation, row);
    }
    // The descriptor length comes from strlen, so the text is stored without its terminator.
    // Listed reads it back with the stored length.
    void List(uint16_t slot, uint16_t id, const char* descriptor = "") {
        Put(dbo::brenPeripheralID, id, slot);
        store_.SetText(dbo::brenPeripheralParameters, descriptor,
                       static_cast<uint32_t>(std::strlen(descriptor)), 0, slot);
    }
    uint32_t Get(const DbObject& object, uint32_t row = 0) const { return store_.Get(object, row); }
    // The used slots of the list's first rows: {id, descriptor} in slot order.
    std::vector<std::pair<uint32_t, std::string>> Listed() const {
        std::vector<std::pair<uint32_t, std::string>> listed;
        for (uint32_t slot = 0; slot < 12; ++slot) {
            if (const uint32_t id = Get(dbo::brenPeripheralID, slot)) {
                uint32_t length = 0;
                const char* text = store_.GetText(dbo::brenPeripheralParameters, &length, slot);
                listed.emplace_back(id, std::string(text != nullptr ? text : "", length));
            }
        }
        return listed;
    }
    // Broadcast through g_PostOffice. The tests check the effects only after the following Cycle.
    void Post(uint32_t id, uint16_t word = 0, uint32_t param1 = 0, uint32_t param2 = 0) {
        letter_s letter(id);
        letter.word = word;
        letter.param1 = param1;
        letter.param2 = param2;
        g_PostOffice.Broadcast(letter);
    }
    void Cycle(int passes = 1) { Advance(50 * ULONG(passes)); }
    // FindPeripheral returns the base type. dynamic_cast gives nullptr when the id is not live or
    // is not a Probe, as with the Panel.
    Probe* ProbeOf(uint16_t id) {
        return dynamic_cast<Probe*>(CPeripheralTask::FindPeripheral(task_.get(), id));
    }
    Panel* PanelOf() {
        return dynamic_cast<Panel*>(CPeripheralTask::FindPeripheral(task_.get(), 70));
    }
    // Class 1 visits every live peripheral whatever its class. The start-up test gets clock,
    // sensor, file and DC I/O ids from it.
    std::vector<uint16_t> Live() {
        std::vector<uint16_t> ids;
        task_->Mediator().ForEachOfClass(1, [&](CPeripheral& p) { ids.push_back(p.peripheralId); });
        return ids;
    }

    std::filesystem::path dir_;
    std::unique_ptr<monitor::Monitor> board_;
    CDataBase store_{256 * 1024};
    TX_EVENT_FLAGS_GROUP events_{};
    RtosNotifySink sink_{&g_PostOffice, &events_};
    std::unique_ptr<CPeripheralTask> task_;
    std::vector<uint16_t> made_;
    int monrcWrites_ = 0;
    int configDirty_ = 0;
    int brightnessUpdates_ = 0;
};

// Fixed peripherals in order, the list after them, the output states and mode; classes this
// build lacks are reported and their entries marked.
TEST_F(PeripheralTaskTest, StartUpInOrder) {
    // Slot 0 holds id 2, which no class builds ("load failure on LGHTFRONT"). Slot 6 holds 999,
    // which is reported under the name UNKNOWN. Slots 2 to 4 are empty.
    List(0, 2, "42005,2");  // a light sensor: no class yet
    List(1, 13, "42105,2");
    List(5, 50, "5B000,8");
    List(6, 999);
    Start();
    // The fixed peripherals are made first, in the task's own fixed order, and the list entries
    // follow in slot order. Peripheral 70 is absent because there is no panel row.
    EXPECT_EQ(made_, (std::vector<uint16_t>{90, 10, 300, 301, 302, 304, 303, 13, 50}));
    EXPECT_EQ(Live(), (std::vector<uint16_t>{90, 10, 300, 301, 302, 304, 303, 13, 50}));
    EXPECT_EQ(ProbeOf(10)->descriptor, "42100");
    EXPECT_EQ(ProbeOf(10)->listSlot, CPeripheral::kFixedSlot);
    EXPECT_EQ(ProbeOf(13)->descriptor, "42105,2");
    EXPECT_EQ(ProbeOf(13)->listSlot, 1);
    // Everything printed before the first "load failure" is the single failed fixed peripheral.
    // The failed list entries are reported after it.
    EXPECT_EQ(Captured().substr(0, Captured().find("load failure")),
              "failed to create LCD01[70]\n");
    EXPECT_NE(Captured().find("load failure on LGHTFRONT\nload failure on UNKNOWN\n"),
              std::string::npos)
        << Captured();
    // Slots 0 and 6 get status 1 because their class is missing, and slot 1 gets 0 because it was
    // built. The count of 2 is the built entries, 13 and 50.
    EXPECT_EQ(Get(dbo::peripheralListStatus, 0), 1u);
    EXPECT_EQ(Get(dbo::peripheralListStatus, 1), 0u);
    EXPECT_EQ(Get(dbo::peripheralListStatus, 6), 1u);
    EXPECT_EQ(Get(dbo::brenPeripheralCount), 2u);
    EXPECT_EQ(std::vector<uint8_t>(task_->outputStates, task_->outputStates + 5),
              (std::vector<uint8_t>{4, 7, 10, 13, 16}));
    EXPECT_EQ(task_->outputWord, 1u << 24);
    EXPECT_EQ(task_->brightnessLimit, 100);
    EXPECT_EQ(task_->detectState, 1);
    EXPECT_EQ(task_->heaterRequestState, 1);
}

// Sensor 10 is destroyed, then made again inside a kernel thread. Each refusal prints "failed to
// create NAME[id]": 70 has no row, the second 10 is already live, and 12345 has class 0, printed
// as UNKNOWN. The successful create prints nothing.
TEST_F(PeripheralTaskTest, FixedPeripheralsThatCannotBeMadeAreReported) {
    Start();
    task_->Mediator().Destroy(10);
    Captured().clear();
    InThread([this] {
        EXPECT_FALSE(task_->CreateFixedPeripheral(70, "")) << "no row";
        EXPECT_TRUE(task_->CreateFixedPeripheral(10, "42100"));
        EXPECT_FALSE(task_->CreateFixedPeripheral(10, "42100")) << "live already";
        EXPECT_FALSE(task_->CreateFixedPeripheral(12345, "")) << "class 0";
    });
    EXPECT_EQ(Captured(),
              "failed to create LCD01[70]\nfailed to create TEMPCONTROLLER[10]\n"
              "failed to create UNKNOWN[12345]\n");
    // After a pass, the sensor made again carries its fixed descriptor "42100".
    Cycle();
    EXPECT_EQ(ProbeOf(10)->descriptor, "42100");
}

// kPeripheralLetters ends at the first 0. The whole subscribed sequence is fixed in this order.
TEST_F(PeripheralTaskTest, SubscribesItsLettersInOrder) {
    std::vector<uint32_t> letters;
    for (const uint32_t* id = kPeripheralLetters; *id != 0; ++id) {
        letters.push_back(*id);
    }
    EXPECT_EQ(letters, (std::vector<uint32_t>{
                           60, 61,  62,  63,  1,   2,   3,   4,   5,   23,  26, 29, 30,  79, 80,
                           81, 83,  76,  78,  84,  85,  86,  87,  89,  90,  35, 36, 92,  93, 94,
                           95, 108, 109, 111, 112, 117, 120, 121, 122, 125, 51, 52, 127, 128}));
}

// dmsSWReset 1 posts 79 and 4 posts 83. Values 0, 2 and 3 post nothing. Each case boots a fresh
// kernel.
TEST_F(PeripheralTaskTest, SoftwareResetPostsItsRequestOnce) {
    struct Case {
        uint32_t value;
        std::vector<uint32_t> posted;
    };
    static const uint32_t kRequests[] = {79, 83, 0};
    for (const Case& c : {Case{0, {}}, Case{2, {}}, Case{3, {}}, Case{1, {79}}, Case{4, {83}}}) {
        SCOPED_TRACE(c.value);
        Put(dbo::dmsSWReset, c.value);
        LetterRecorder requests(kRequests);
        Start();
        Cycle(5);
        EXPECT_EQ(requests.Drain(), c.posted);
        // The value is then switched to the other request. A boot that has not posted yet posts
        // once now; a boot that already posted posts nothing more.
        Put(dbo::dmsSWReset, c.value == 1 ? 4 : 1);
        Cycle(2);
        EXPECT_EQ(requests.Drain().size(), c.posted.empty() ? 1u : 0u) << "one request a boot";
        Shutdown();
        // Shutdown ends the kernel. The task and kernel are then replaced so the next Start boots
        // afresh.
        task_.reset();
        kernel_ = std::make_unique<kernel::Kernel>();
    }
}

// 28800, 115200 and 2400 are kept. 14400, 0 and 1200 are outside the accepted speeds and become
// 9600 on the next pass.
TEST_F(PeripheralTaskTest, PortSpeedOutsideTheListBecomes9600) {
    Start();
    const DbObject speed = dbo::rs232PortInSpeed.At(0);
    for (const auto& [set, kept] : std::vector<std::pair<uint32_t, uint32_t>>{{28800, 28800},
                                                                              {14400, 9600},
                                                                              {115200, 115200},
                                                                              {2400, 2400},
                                                                              {0, 9600},
                                                                              {1200, 9600}}) {
        Put(speed, set);
        Cycle();
        EXPECT_EQ(Get(speed), kept) << set;
    }
}

// Polling by divider, with the list status of each polled peripheral.
TEST_F(PeripheralTaskTest, PollsEachEnabledPeripheralByItsDivider) {
    // Sensor 11 is made with divider 10 and DC I/O board 50 with divider 1.
    List(0, 11, "42106,2");
    List(1, 50, "5B000,8");
    Start();
    Probe* sensor = ProbeOf(11);
    Probe* board = ProbeOf(50);
    ASSERT_NE(sensor, nullptr);
    // The counter is zeroed so that, with divider 10, the sensor's polls land on passes 10 and 20
    // of the loop.
    sensor->pollCounter = 0;
    const int boardPolls = board->polls;
    std::vector<int> polledOn;
    for (int pass = 1; pass <= 20; ++pass) {
        const int before = sensor->polls;
        Cycle();
        if (sensor->polls != before) {
            polledOn.push_back(pass);
        }
    }
    EXPECT_EQ(polledOn, (std::vector<int>{10, 20}));
    EXPECT_EQ(board->polls - boardPolls, 20) << "divider 1: every pass";

    // Disabled with divider 3, the board is not polled for 4 passes and its counter stays at 0.
    board->SetEnabled(0);
    board->pollCounter = 0;
    board->pollDivider = 3;
    Cycle(4);
    EXPECT_EQ(board->pollCounter, 0) << "a disabled counter stays";
    EXPECT_EQ(board->polls - boardPolls, 20);

    // The list status follows the polled peripheral's state.
    board->SetEnabled(1);
    board->pollDivider = 1;
    board->state = CPeripheral::kCommError;
    Cycle();
    EXPECT_EQ(Get(dbo::peripheralListStatus, 1), 2u);
    board->state = CPeripheral::kInitError;
    Cycle();
    EXPECT_EQ(Get(dbo::peripheralListStatus, 1), 1u);
    board->state = CPeripheral::kValid;
    Cycle();
    EXPECT_EQ(Get(dbo::peripheralListStatus, 1), 0u);
}

// shortErrorStatus starts at 0x21. A listed peripheral in kCommError or kUnknown adds 0x08, giving
// 0x29. kInitError does not, and neither do the fixed peripherals 10, 90 and 301.
TEST_F(PeripheralTaskTest, AttachedDeviceErrorBit) {
    List(0, 11, "42106,2");
    List(1, 50, "5B000,8");
    List(2, 700, "5B100,8");
    Start();
    Put(dbo::shortErrorStatus, 0x21);
    struct Case {
        uint16_t id;
        uint8_t state;
        bool set;
    };
    for (const Case& c :
         {Case{10, CPeripheral::kCommError, false}, Case{10, CPeripheral::kUnknown, false},
          Case{11, CPeripheral::kCommError, true}, Case{11, CPeripheral::kUnknown, true},
          Case{11, CPeripheral::kInitError, false}, Case{50, CPeripheral::kCommError, true},
          Case{700, CPeripheral::kUnknown, true}, Case{90, CPeripheral::kCommError, false},
          Case{301, CPeripheral::kCommError, false}}) {
        Probe* p = ProbeOf(c.id);
        ASSERT_NE(p, nullptr) << c.id;
        p->state = c.state;
        // Divider 1 makes every pass poll it, and so read its state.
        p->pollDivider = 1;
        Cycle();
        EXPECT_EQ(Get(dbo::shortErrorStatus), c.set ? 0x29u : 0x21u)
            << "peripheral " << c.id << " state " << int(c.state);
        // Back to kValid: the next pass clears 0x08 and leaves 0x21.
        p->state = CPeripheral::kValid;
        Cycle();
        EXPECT_EQ(Get(dbo::shortErrorStatus), 0x21u);
    }
}

// With the flag at 2 each edit reloads on the next pass; an editor that writes 1 first keeps
// the live peripherals through its edits until it writes 2.
TEST_F(PeripheralTaskTest, ListEditsReloadByTheEditFlag) {
    // The editor writes through the task's object hooks, so its edits reach the store the task
    // reads.
    Start();
    pl_iterator editor(&task_->ObjectHooks());
    // AddEntry formats the descriptor printf-style: 0x42106 and 2 give "42106,2".
    InThread([&] { ASSERT_TRUE(editor.AddEntry(11, "%X,%d", 0x42106, 2)); });
    EXPECT_EQ(ProbeOf(11), nullptr) << "not before the pass";
    Cycle();
    ASSERT_NE(ProbeOf(11), nullptr);
    EXPECT_EQ(ProbeOf(11)->descriptor, "42106,2");
    EXPECT_EQ(Get(dbo::brenPeripheralCount), 1u);

    // With flag 1 written first, the removal and the addition reload nothing for three passes.
    // Flag 2 then reloads: 11 is freed and 12 takes slot 0, which the removal left free.
    InThread([&] {
        store_.Set(dbo::brenPeripheralListEdit, 1, kDbNotify);
        ASSERT_TRUE(editor.RemoveEntry(11));
        ASSERT_TRUE(editor.AddEntry(12, "42107,2"));
    });
    Cycle(3);
    EXPECT_NE(ProbeOf(11), nullptr) << "no reload while editing";
    EXPECT_EQ(ProbeOf(12), nullptr);
    InThread([&] { store_.Set(dbo::brenPeripheralListEdit, 2, kDbNotify); });
    Cycle();
    EXPECT_EQ(ProbeOf(11), nullptr);
    ASSERT_NE(ProbeOf(12), nullptr);
    EXPECT_EQ(ProbeOf(12)->listSlot, 0) << "the freed slot taken again";
    EXPECT_EQ(Get(dbo::brenPeripheralCount), 1u);
}

// Peripheral 11 sits in slot 4. param1 carries the id in its high half and the slot in its low
// half. With word 2, param2 0x0200 writes 2 and 0x0100 writes 1, while word 1 leaves the status as
// it was.
TEST_F(PeripheralTaskTest, ListStatusLetter) {
    List(4, 11, "42106,2");
    Start();
    ProbeOf(11)->SetEnabled(0);  // its polls would write its own status
    struct Case {
        uint16_t word;
        uint32_t param1;
        uint32_t param2;
        uint32_t status4;
    };
    // A slot beyond the status rows (256 lies on brenPeripheralCount) is ignored.
    for (const Case& c : {Case{2, 11u << 16 | 4, 0x0200, 2}, Case{1, 11u << 16 | 4, 0x0100, 2},
                          Case{2, 11u << 16 | 4, 0x0100, 1}, Case{2, 11u << 16 | 256, 0x0200, 1},
                          Case{2, 11u << 16 | 0xFFFF, 0x0200, 1}}) {
        Post(kLetterPeripheralStatus, c.word, c.param1, c.param2);
        Cycle();
        EXPECT_EQ(Get(dbo::peripheralListStatus, 4), c.status4)
            << "word " << c.word << " param1 " << std::hex << c.param1;
        EXPECT_EQ(Get(dbo::brenPeripheralCount), 1u);
    }
}

// The by-name letter with word 2 goes to the id in param1's high half. The class letter goes to
// the class in that half. 0x126 matches no class, though its low byte is 38.
TEST_F(PeripheralTaskTest, LettersAddressedToPeripheralsAndClasses) {
    List(0, 11, "42106,2");
    List(1, 12, "42107,2");
    List(2, 50, "5B000,8");
    Start();
    Post(kLetterPeripheralByName, 2, 12u << 16);
    Post(kLetterPeripheralByName, 1, 11u << 16);     // word 1: not for a peripheral
    Post(kLetterPeripheralByName, 2, 13u << 16);     // not live
    Post(kLetterPeripheralClass, 2, 38u << 16 | 7);  // both sensors
    Post(kLetterPeripheralClass, 2, 0x126u << 16);   // no class code: not 38
    Post(kLetterPeripheralClass, 2, 1u << 16);       // every class
    Cycle();
    // 11 gets the class-38 letter and the class-1 letter. 12 also gets its by-name letter first.
    // 50 and 90 get only the class-1 letter.
    EXPECT_EQ(ProbeOf(11)->letters, (std::vector<uint32_t>{128, 128}));
    EXPECT_EQ(ProbeOf(12)->letters, (std::vector<uint32_t>{127, 128, 128}));
    EXPECT_EQ(ProbeOf(50)->letters, (std::vector<uint32_t>{128}));
    EXPECT_EQ(ProbeOf(90)->letters, (std::vector<uint32_t>{128}));
}

// 51 and 52 leave the panel manager; 111 and 112 leave the fixed peripherals.
TEST_F(PeripheralTaskTest, EnableAndDisableLetters) {
    List(0, 11, "42106,2");
    Start(true);
    auto enabled = [this] {
        std::map<uint16_t, int> on;
        for (uint16_t id : Live()) {
            on[id] = CPeripheralTask::FindPeripheral(task_.get(), id)->enabled;
        }
        return on;
    };
    // The class-1 disable turns off everything but the panel manager 70. Then the class-1 enable
    // and the listed disable leave only listed 11 off.
    Post(kLetterPeripheralClass1Disable);
    Cycle();
    for (const auto& [id, on] : enabled()) {
        EXPECT_EQ(on, id == 70 ? 1 : 0) << id;
    }
    Post(kLetterPeripheralClass1Enable);
    Post(kLetterListedPeripheralsDisable);
    Cycle();
    for (const auto& [id, on] : enabled()) {
        EXPECT_EQ(on, id == 11 ? 0 : 1) << id;
    }
    Post(kLetterListedPeripheralsEnable);
    Cycle();
    EXPECT_EQ(ProbeOf(11)->enabled, 1);
}

// SetGpo and ClearGpo act on outputs 1 to 16, as bit n-1. 16 sets 0x8000 and 1 sets 0x0001. 0, 17,
// 25, 32 and 100 change nothing.
TEST_F(PeripheralTaskTest, GeneralPurposeOutputsOneToSixteen) {
    Start();
    const uint32_t mode = task_->outputWord;
    for (unsigned n : {0u, 17u, 32u, 100u}) {
        task_->SetGpo(n);
    }
    EXPECT_EQ(task_->outputWord, mode) << "the mode and climate bits stay";
    task_->SetGpo(16);
    EXPECT_EQ(task_->outputWord, mode | 0x8000u);
    task_->SetGpo(1);
    // Gpo returns 0x8001 without the mode bit 1 << 24 that outputWord also holds.
    EXPECT_EQ(task_->Gpo(), 0x8001u);
    task_->ClearGpo(16);
    task_->ClearGpo(0);
    task_->ClearGpo(25);
    EXPECT_EQ(task_->outputWord, mode | 0x1u);
}

// The shutdown letter posts 82. It also sets outputWord's top byte to 2 and one of
// kShutdownOutputs, sets resetKind to 'Q' and disables the panel.
TEST_F(PeripheralTaskTest, ShutdownAndResetLetters) {
    Start(true);
    static const uint32_t kAfterShutdown[] = {82, 0};
    LetterRecorder shutdown(kAfterShutdown);
    Post(kLetterShutdown);
    Cycle();
    EXPECT_EQ(shutdown.Drain(), std::vector<uint32_t>{82});
    EXPECT_EQ(task_->outputWord >> 24, 2u);
    EXPECT_NE(task_->outputWord & CPeripheralTask::kShutdownOutputs, 0u);
    EXPECT_EQ(task_->resetKind, 'Q');
    EXPECT_EQ(PanelOf()->enabled, 0);
    for (const auto& [letter, kind] : std::vector<std::pair<uint32_t, char>>{
             {kLetterSystemRestart, 'O'}, {kLetterPowerLoss, 'P'}, {kLetterDefragRestart, 'O'}}) {
        // The panel is enabled again before each letter, so every letter is shown to disable it.
        // The restart and defrag letters give 'O' and power loss gives 'P'.
        PanelOf()->SetEnabled(1);
        Post(letter);
        Cycle();
        EXPECT_EQ(task_->resetKind, kind) << letter;
        EXPECT_EQ(PanelOf()->enabled, 0) << letter;
    }
}

// The terminate letter draws the last screen by reset kind and language, then stops the task.
TEST_F(PeripheralTaskTest, TerminateDrawsTheShutdownScreen) {
    struct Case {
        uint32_t before;
        bool french;
        bool panel;
        const char* text;
    };
    // The screen text depends on the letter posted before terminate and on the language. With no
    // such letter it reads TURNED OFF or ETEINT. Without a panel, only stop letter 66 is checked.
    static const uint32_t kStop[] = {66, 0};
    for (const Case& c :
         {Case{kLetterSystemRestart, false, true, "4,3 SOFTWARE RESET"},
          Case{kLetterPowerLoss, true, true, "4,3 PERTE D'ALIMENTATION"},
          Case{kLetterNone, false, true, "4,3 TURNED OFF"},
          Case{kLetterShutdown, true, true, "4,3 ETEINT"}, Case{kLetterNone, false, false, ""}}) {
        SCOPED_TRACE(c.text);
        Start(c.panel);
        LetterRecorder stop(kStop);
        if (c.panel) {
            PanelOf()->french = c.french;
        }
        if (c.before != kLetterNone) {
            Post(c.before);
        }
        Post(kLetterPeripheralTerminate);
        Cycle();
        EXPECT_EQ(stop.Drain(), std::vector<uint32_t>{66});
        if (c.panel) {
            const std::vector<std::string>& calls = PanelOf()->calls;
            // The last five calls; min keeps the start inside calls when fewer were made.
            const std::vector<std::string> tail(calls.end() - std::min<size_t>(5, calls.size()),
                                                calls.end());
            EXPECT_EQ(tail, (std::vector<std::string>{"busy", "clear", "light off", "local off",
                                                      c.text}));
        }
        // runs stays the same over three more passes, so the terminated task's timer no longer
        // fires.
        const uint32_t runs = task_->runs;
        Cycle(3);
        EXPECT_EQ(task_->runs, runs) << "the timer is off";
        Shutdown();
        task_.reset();
        kernel_ = std::make_unique<kernel::Kernel>();
    }
}

// The communication task's controlled reset waits for the answer, panel or not.
TEST_F(PeripheralTaskTest, ControlledResetIsAnsweredWithOrWithoutAPanel) {
    // SendAndWait allows up to 500 ticks for the reply; 100 ticks of Advance are enough. answered
    // is static, so it is reset on each iteration.
    for (bool panel : {false, true}) {
        SCOPED_TRACE(panel);
        Start(panel);
        static letter_s reply;
        static bool answered = false;
        answered = false;
        InThread([] {
            letter_s request(kLetterEthernetReset);
            answered = g_PostOffice.SendAndWait(request, reply, 500);
        });
        Advance(100);
        EXPECT_TRUE(answered);
        EXPECT_EQ(reply.id, uint32_t(kLetterEthernetResetReply));
        if (panel) {
            // The panel shows the controlled-reset screen with the backlight on and ends disabled.
            EXPECT_EQ(PanelOf()->calls,
                      (std::vector<std::string>{"busy", "clear", "light on", "local off", "clear",
                                                "4,3 CONTROLLED RESET", "5,3 Please wait..."}));
            EXPECT_EQ(PanelOf()->enabled, 0);
        }
        Shutdown();
        task_.reset();
        kernel_ = std::make_unique<kernel::Kernel>();
    }
}

// Each letter gives one panel call, in the order posted. The indicator letters 4, 3 and 1 all set
// indicator 1, to states 4, 3 and 1. The watchdog off and on letters give busy and idle.
TEST_F(PeripheralTaskTest, PanelLetters) {
    Start(true);
    Panel* panel = PanelOf();
    ASSERT_NE(panel, nullptr);
    Post(kLetterNetworkUp);
    Post(kLetterPanelIndicator4);
    Post(kLetterPanelIndicator3);
    Post(kLetterPanelIndicator1);
    Post(kLetterWatchdogOff);
    Post(kLetterWatchdogOn);
    Post(kLetterPanelRefresh);
    Cycle();
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"remote", "indicator 1=4", "indicator 1=3",
                                                      "indicator 1=1", "busy", "idle", "menus"}));
    // Letters 1-4: after the drain, the backlight is allowed while both mode bits are clear.
    panel->calls.clear();
    // Disable, option-1 set and enable are drained in one pass, leaving panelMode 0x02 and
    // "backlight allowed 0". Clearing option 1 leaves both mode bits clear, so the backlight is
    // allowed again.
    Post(kLetterOutputDisable);
    Post(kLetterPeripheralOption1Set);
    Post(kLetterOutputEnable);
    Cycle();
    EXPECT_EQ(task_->panelMode, 0x02);
    Post(kLetterPeripheralOption1Clear);
    Cycle();
    Cycle();
    EXPECT_EQ(panel->calls,
              (std::vector<std::string>{"backlight allowed 0", "backlight allowed 1"}));
    // dmsControlMode changed: the current screen is drawn again.
    panel->calls.clear();
    // The value is first set to 2 without notice, so the notified write of 5 is a change. That
    // change gives one "refresh".
    Put(dbo::dmsControlMode, 2);
    InThread([this] { store_.Set(dbo::dmsControlMode, 5, kDbNotify); });
    Cycle();
    EXPECT_EQ(panel->calls, std::vector<std::string>{"refresh"});
}

// Three detectors send nine probes each, a tick apart, in the pass after the letter.
constexpr ULONG kProbeTicks = 3 * 9;

// An answer of a detected device, at its identifier + 0x80.
void Answer(uint32_t id, uint8_t sub = 0, bool panel = false) {
    // Panel answers go through the control panel driver's receive dispatch. The others go to the
    // sensor bus as a packet that carries a sub-address.
    const uint8_t reply[8] = {0x42, 0x01, 0x01, 0, 0, 0x01, 0x00, 0};
    if (panel) {
        g_CanCpDriver.DispatchReceived(id + 0x80, 0, 8, reply);
        return;
    }
    can_packet packet;
    packet.identifier = id + 0x80;
    packet.length = 8;
    std::copy_n(reply, 8, packet.data);
    packet.subAddress = sub;
    g_SensorBus.OnReceive(packet);
}

using Entries = std::vector<std::pair<uint32_t, std::string>>;

// Letter 122 clears the list; three passes later the list holds what answered (the first
// identifier of a row heard, the first detector's bus kind), the panel is told and the reload
// builds the detected peripherals. Letter 122 meanwhile changes nothing.
TEST_F(PeripheralTaskTest, AutoDetectionRebuildsTheListFromTheAnswers) {
    // The list holds 11, 50 and 150 before the clear letter. One pass and the probe ticks later,
    // detection is probing and the cleared rows read 0.
    List(0, 11, "42106,2");
    List(9, 50, "5B000,8");
    List(4, 150, "42040,1");
    Start(true);
    Post(kLetterClearPeripherals);
    Cycle();
    Advance(kProbeTicks);
    EXPECT_EQ(task_->detectState, CPeripheralTask::kDetectProbing);
    EXPECT_EQ(Get(dbo::brenPeripheralID, 0), 0u);
    EXPECT_EQ(Get(dbo::brenPeripheralID, 9), 0u);

    Answer(0x42005);  // the second identifier of row 2, heard first
    Answer(0x42003);
    Answer(0x42105);
    Answer(0x42105);           // repeated
    Answer(0x42105, 0, true);  // on the panel's network too: the sensor network's entry stays
    Answer(0x42106, 0, true);
    Answer(0x42E01);  // sub-address 0: row 555 wants 1
    Answer(0x42901);
    Answer(0x42040);  // in range, in no row
    Answer(0x5B000);  // outside the range
    // An edit made during detection: slot 3 becomes 12 and survives into the detected list.
    List(3, 12, "42107,2");
    Post(kLetterClearPeripherals);
    Cycle();
    // The collect pass reloads the cleared list, so the earlier 11 and 50 are no longer live.
    EXPECT_EQ(task_->detectState, CPeripheralTask::kDetectCollect);
    EXPECT_EQ(Get(dbo::brenPeripheralID, 3), 12u) << "letter 122 during a detection";
    EXPECT_EQ(ProbeOf(11), nullptr) << "the cleared list reloaded";
    EXPECT_EQ(ProbeOf(50), nullptr);

    Captured().clear();
    Cycle();
    EXPECT_EQ(task_->detectState, CPeripheralTask::kDetectIdle);
    EXPECT_NE(Captured().find("auto detect complete\n"), std::string::npos);
    // By slot: the sensor network's detector first, the panel network's last; 150 removed, 12
    // kept from the edit made meanwhile.
    EXPECT_EQ(
        Listed(),
        (Entries{
            {2, "42003,1"}, {13, "42105,1"}, {630, "42901,1"}, {12, "42107,2"}, {14, "42106,4"}}));

    // The next reload makes 13 and 14. The panel is told with letter 127 and param2 1.
    Cycle();
    EXPECT_NE(ProbeOf(13), nullptr) << "the reload builds the detected peripherals";
    EXPECT_NE(ProbeOf(14), nullptr);
    const std::vector<std::string>& calls = PanelOf()->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "letter 127 code 1"), calls.end());

    // Started again, with 0x42E01 at sub-address 1: the answers of the last detection are gone.
    Post(kLetterClearPeripherals);
    Cycle();
    Advance(kProbeTicks);
    Answer(0x42E01, 1);
    Cycle(2);
    EXPECT_EQ(task_->detectState, CPeripheralTask::kDetectIdle);
    EXPECT_EQ(Listed(), (Entries{{555, "42E01,1"}}));
    Cycle();
    // 555 has no class, so the reload builds no list peripheral.
    EXPECT_EQ(task_->Mediator().CountListBuilt(), 0u) << "555 has no class";
}

// The start flag asks for a detection only while none runs.
TEST_F(PeripheralTaskTest, StartFlagStartsADetectionWhenIdle) {
    // The state is forced to 0 first. AutoDetect(1) then only records the request, and the next
    // pass plus the probe ticks bring it to probing.
    Start();
    task_->detectState = 0;
    InThread([this] { task_->AutoDetect(1); });
    EXPECT_EQ(task_->detectState, CPeripheralTask::kDetectStartRequested);
    Cycle();
    Advance(kProbeTicks);
    EXPECT_EQ(task_->detectState, CPeripheralTask::kDetectProbing);
}

// The steps other parts give run in their place in the pass.
TEST_F(PeripheralTaskTest, PassStepsRunInOrder) {
    // The edit flag written 1 then 2 and the posted letter give this pass work for the climate and
    // shut-off steps. These run before the three collection steps.
    Start();
    std::vector<std::string> steps;
    CPeripheralTask::PassSteps hooks;
    hooks.collectTemperatures = [&] { steps.push_back("temperatures"); };
    hooks.collectLight = [&] { steps.push_back("light"); };
    hooks.checkOptionalPeripherals = [&] { steps.push_back("optional"); };
    hooks.reinitClimate = [&] { steps.push_back("climate"); };
    hooks.shutOffTempChanged = [&] { steps.push_back("shut-off"); };
    task_->SetPassSteps(hooks);
    Post(kLetterShutOffTempChanged);
    InThread([this] {
        store_.Set(dbo::brenPeripheralListEdit, 1, kDbNotify);
        store_.Set(dbo::brenPeripheralListEdit, 2, kDbNotify);
    });
    Cycle();
    EXPECT_EQ(steps, (std::vector<std::string>{"climate", "shut-off", "temperatures", "light",
                                               "optional"}));
}

// An update is asked for only when the value changes. The first 100 matches the start value and
// the second 50 repeats, so 100, 50, 50, 0 make 2 requests.
TEST_F(PeripheralTaskTest, BrightnessLimitAsksTheDisplayOnChange) {
    Start();
    task_->SetBrightnessLimit(100);
    EXPECT_EQ(brightnessUpdates_, 0);
    task_->SetBrightnessLimit(50);
    task_->SetBrightnessLimit(50);
    task_->SetBrightnessLimit(0);
    EXPECT_EQ(brightnessUpdates_, 2);
    EXPECT_EQ(task_->brightnessLimit, 0);
}

// Sensors of one kind sharing the low digit of their CAN id, divider and counter get their
// counter drawn again from the task's sequence, the same in every run.
TEST_F(PeripheralTaskTest, StaggerPollPhaseSpreadsSensorsReproducibly) {
    // fresh shares the low digit 1 with sensor 11's id 0x42101, and also its divider 10 and
    // counter 3. So its counter is drawn again below 10 from the sequence seeded with 1990, and
    // the same seed gives the same draw.
    List(0, 11, "42101,2");
    List(1, 12, "42111,2");
    Start();
    auto draw = [this] {
        RandomSequenceSeed(1990);
        Probe* first = ProbeOf(11);
        first->canId = 0x42101;
        first->pollCounter = 3;
        Probe fresh(38, {5, 13, 38, ""}, 10);
        fresh.canId = 0x42121;
        fresh.pollCounter = 3;
        task_->StaggerPollPhase(&fresh);
        return fresh.pollCounter;
    };
    const uint16_t counter = draw();
    EXPECT_NE(counter, 3);
    EXPECT_LT(counter, 10);
    EXPECT_EQ(draw(), counter) << "reproducible";

    // Low digit 2 matches no sensor, so the counter stays 3. With divider 0 the counter is left at
    // 0.
    Probe other(38, {6, 14, 38, ""}, 10);
    other.canId = 0x42122;  // another low digit
    other.pollCounter = 3;
    task_->StaggerPollPhase(&other);
    EXPECT_EQ(other.pollCounter, 3);
    Probe noDivider(38, {7, 15, 38, ""}, 0);
    noDivider.canId = 0x42101;
    task_->StaggerPollPhase(&noDivider);
    EXPECT_EQ(noDivider.pollCounter, 0);
}

// The network letter writes monrc once, prints the message and sets dmsSWReset to 1. The following
// pass then posts 79, as a value of 1 does at start-up.
TEST_F(PeripheralTaskTest, NetworkSettingsChangedRequestsARestart) {
    Start();
    static const uint32_t kRestart[] = {79, 0};
    LetterRecorder restart(kRestart);
    Captured().clear();
    Post(kLetterNetworkSettingsChanged);
    Cycle();
    EXPECT_EQ(monrcWrites_, 1);
    EXPECT_EQ(Captured(), "ethernet config changed... rebooting\n");
    EXPECT_EQ(Get(dbo::dmsSWReset), 1u);
    Cycle();
    EXPECT_EQ(restart.Drain(), std::vector<uint32_t>{79});
}

// The six bytes become ETHERADD as colon-separated upper-case hex. A two-byte address leaves the
// earlier value in place.
TEST_F(PeripheralTaskTest, MacAddressChangedSetsTheMonitorsEthernetAddress) {
    Start();
    Captured().clear();
    const uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    store_.SetText(dbo::ifPhysAddress, mac, sizeof mac, 0);
    Post(kLetterMacAddressChanged);
    Cycle();
    EXPECT_EQ(monrcWrites_, 1);
    EXPECT_EQ(Captured(), "ethernet mac changed... rebooting\n");
    EXPECT_STREQ(board_->Env().Get("ETHERADD"), "00:1A:2B:3C:4D:5E");

    store_.SetText(dbo::ifPhysAddress, mac, 2, 0);  // too short: no command
    Post(kLetterMacAddressChanged);
    Cycle();
    EXPECT_STREQ(board_->Env().Get("ETHERADD"), "00:1A:2B:3C:4D:5E");
}

// Poll period 100 lets 301's counter grow. The change letter brings the counter back to at most 1
// and marks the configuration dirty once.
TEST_F(PeripheralTaskTest, ConfigurationFileLetters) {
    Start();
    CPeripheral* config = CPeripheralTask::FindPeripheral(task_.get(), 301);
    ASSERT_NE(config, nullptr);
    task_->Mediator().SetPollPeriod(301, 100, nullptr);
    Cycle(2);
    ASSERT_GT(config->pollCounter, 0);
    const int dirty = configDirty_;
    Post(kLetterConfigObjectChanged);
    Cycle();
    EXPECT_LE(config->pollCounter, 1) << "restarted";
    EXPECT_EQ(configDirty_, dirty + 1);
    Post(kLetterConfigFileDisable);
    Cycle();
    EXPECT_EQ(config->enabled, 0);
    Post(kLetterConfigFileEnable);
    Cycle();
    EXPECT_EQ(config->enabled, 1);
}

// lampTestActivation 3 becomes 2 after the letter. The other ids posted in the same pass are in
// kPeripheralLetters and must leave that result, and the global task, unchanged.
TEST_F(PeripheralTaskTest, LampTestAndDroppedLetters) {
    Start();
    Put(dbo::lampTestActivation, 3);
    Post(kLetterLampTestActivation);
    for (uint32_t id : {5, 26, 29, 30, 76, 78, 121}) {
        Post(id);
    }
    Cycle();
    EXPECT_EQ(Get(dbo::lampTestActivation), 2u);
    EXPECT_TRUE(PeripheralTask() == task_.get());
}

// Three buses are registered in this order and all are open. The Q2 driver has two listeners, and
// CanBusName maps 2, 4 and 8 to their names.
TEST_F(PeripheralTaskTest, OpensAndRegistersTheCanBusesInOrder) {
    Start();
    std::vector<std::string> names;
    for (const can_bus* bus : g_CanCore.Buses()) {
        names.emplace_back(bus->name);
        EXPECT_TRUE(bus->IsOpen()) << bus->name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CAN Q2 Driver", "CAN Control Panel Driver",
                                               "Q2 CONTROLLER BUS"}));
    EXPECT_EQ(g_CanQ2Driver.Listeners().size(), 2u);
    EXPECT_EQ(std::string(CanBusName(4)), "CAN Control Panel Driver");
    EXPECT_EQ(std::string(CanBusName(8)), "Q2 CONTROLLER BUS");
    EXPECT_EQ(std::string(CanBusName(2)), "CAN Q2 Driver");
    // The control panel's driver is a stand-in: it refuses every frame.
    can_packet packet;
    packet.identifier = 0x42100;
    packet.length = 1;
    bool sent = true;
    // The control panel bus refuses the frame, and its driver counts one error.
    InThread([&] { sent = g_ControlPanelBus.Send(&packet, nullptr); });
    EXPECT_FALSE(sent);
    EXPECT_EQ(g_CanCpDriver.errors, 1u);
}

}  // namespace
}  // namespace peripheral_task_test
