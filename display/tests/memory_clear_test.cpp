// Memory clear serves each request once: the cleared stores, the factory reset with its blank
// request, and every reset kind's files, options, dmsSWReset and rest value.

#include "display/memory_clear.h"

#include <vector>

#include "display/tests/bitmap_store_fixture.h"
#include "render/msg_activation_code.h"
#include "runtime/tests/kernel_fixture.h"

namespace memory_clear_test {
namespace {

// Log of the service callbacks. Factory defaults push their mode, volatile defaults push −1 and
// the brightness update pushes −2. The log lives at namespace scope so that the captureless
// callbacks can reach it.
std::vector<int> g_defaultRuns;

class MemoryClearTest : public BitmapBoardTest {
protected:
    void SetUp() override {
        BitmapBoardTest::SetUp();
        g_defaultRuns.clear();
        services_.media = &media_;
        services_.setFactoryDefaults = [](int mode) { g_defaultRuns.push_back(mode); };
        services_.setVolatileDefaults = [] { g_defaultRuns.push_back(-1); };
        services_.updateBrightness = [] { g_defaultRuns.push_back(-2); };
        services_.resetOptions = &resetOptions_;
        clear_ = std::make_unique<CMemoryClear>(*db_, services_);
        // Both request objects start at their rest values: dmsMemoryMgmt 2 and brenResetCommand 1.
        Rest();
    }
    void Rest() {
        ASSERT_EQ(db_->Set(dbo::dmsMemoryMgmt, 2, kDbReplayFlags), kDbOk);
        ASSERT_EQ(db_->Set(dbo::brenResetCommand, 1, kDbReplayFlags), kDbOk);
    }
    // The request is stored with notification and then ClearMemory runs once on this thread, so
    // each call serves exactly one request.
    void Request(const DbObject& object, uint32_t value) {
        ASSERT_EQ(db_->Set(object, value, kDbNotify), kDbOk) << value;
        clear_->ClearMemory();
    }

    MemoryClearServices services_;
    std::unique_ptr<CMemoryClear> clear_;
    uint8_t resetOptions_ = 0;
};

TEST_F(MemoryClearTest, ClearOfAStoreLeavesTheOtherStoresAndTheSign) {
    for (uint32_t k : {0u, 250u, 499u, 500u, 599u}) {
        Message(k, "[ms47,g,1,1,A.bmp]TEXT", 4);
    }
    for (uint32_t k = 0; k < 4; ++k) {
        Message(k, "VOLATILE", 4, false);
    }
    // The message on the sign (current buffer) is not a store entry: it stays.
    ASSERT_EQ(db_->SetText(dbo::currentBufferMultiString, "ON SIGN", 7, kDbReplayFlags), kDbOk);
    AddFile("Bitmaps/A.bmp");
    ASSERT_EQ(db_->Set(dbo::dmsMessageCRC, 0x1234, kDbReplayFlags, 3), kDbOk);

    // Value 3 clears entries 0 to 499: empty text, status 1, priority 1 and CRC 0. Entries 500 and
    // 599 and the volatile store stay as they were.
    Request(dbo::dmsMemoryMgmt, 3);
    for (uint32_t k : {0u, 250u, 499u}) {
        EXPECT_EQ(Text(dbo::dmsMessageMultiString, k), "") << k;
        EXPECT_EQ(db_->Get(dbo::dmsMessageStatus, k), 1u) << k;
        EXPECT_EQ(db_->Get(dbo::dmsMessageRunTimePriority, k), 1u) << k;
    }
    EXPECT_EQ(db_->Get(dbo::dmsMessageCRC, 3), 0u);
    for (uint32_t k : {500u, 599u}) {
        EXPECT_EQ(Text(dbo::dmsMessageMultiString, k), "[ms47,g,1,1,A.bmp]TEXT") << k;
        EXPECT_EQ(db_->Get(dbo::dmsMessageStatus, k), 4u) << k;
    }
    EXPECT_EQ(Text(dbo::dmsMessageMultiStringVolatile, 2), "VOLATILE");
    EXPECT_EQ(db_->Get(dbo::dmsMemoryMgmt), 2u);
    // A.bmp is removed although entries 500 and 599 still name it.
    EXPECT_EQ(Files().count("Bitmaps/A.bmp"), 0u) << "two permanent messages: every bitmap goes";
    uint32_t length = 0;
    EXPECT_EQ(std::string(db_->GetText(dbo::currentBufferMultiString, &length)), "ON SIGN");

    // Value 4 clears only the four volatile entries. Neither clear runs any default service.
    Request(dbo::dmsMemoryMgmt, 4);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(Text(dbo::dmsMessageMultiStringVolatile, k), "") << k;
        EXPECT_EQ(db_->Get(dbo::dmsMessageStatusVolatile, k), 1u) << k;
    }
    EXPECT_EQ(Text(dbo::dmsMessageMultiString, 500), "[ms47,g,1,1,A.bmp]TEXT");
    EXPECT_EQ(db_->Get(dbo::dmsMemoryMgmt), 2u);
    EXPECT_TRUE(g_defaultRuns.empty());
}

TEST_F(MemoryClearTest, FactoryResetRunsTheDefaultsAndBlanksTheSign) {
    AddFile("Bitmaps/A.bmp");
    Request(dbo::dmsMemoryMgmt, 1);
    // Value 1 runs factory defaults with mode 1, then volatile defaults, then the brightness
    // update, in that order.
    EXPECT_EQ(g_defaultRuns, (std::vector<int>{1, -1, -2}));
    // The blank request lands in kBlankSlot with source mode 2 and origin 2. Its code holds memory
    // type 7, message 1, CRC 0, duration 65535 and priority 255.
    EXPECT_EQ(db_->Get(dbo::requestSourceMode, CMemoryClear::kBlankSlot), 2u);
    EXPECT_EQ(db_->Get(dbo::requestOrigin, CMemoryClear::kBlankSlot), 2u);
    uint32_t length = 0;
    const char* raw = db_->GetText(dbo::requestCode, &length, CMemoryClear::kBlankSlot);
    ASSERT_EQ(length, CMsgActivationCode::kSize);
    CMsgActivationCode code;
    code.Unpack(reinterpret_cast<const uint8_t*>(raw));
    EXPECT_EQ(code.memoryType, 7);
    EXPECT_EQ(code.messageNumber, 1);
    EXPECT_EQ(code.crc, 0);
    EXPECT_EQ(code.duration, 65535);
    EXPECT_EQ(code.priority, 255);
    EXPECT_EQ(db_->Get(dbo::dmsMemoryMgmt), 2u);
    EXPECT_EQ(Files().count("Bitmaps/A.bmp"), 0u);
}

TEST_F(MemoryClearTest, OtherRequestValuesOnlyGoBackToRest) {
    Message(0, "KEEP", 4);
    AddFile("Bitmaps/A.bmp");
    // These values are stored with kDbReplayFlags, not kDbNotify. ClearMemory only returns
    // dmsMemoryMgmt to 2; it touches no message or file and runs no service.
    for (uint32_t value : {0u, 2u, 5u, 200u}) {
        ASSERT_EQ(db_->Set(dbo::dmsMemoryMgmt, value, kDbReplayFlags), kDbOk);
        clear_->ClearMemory();
        EXPECT_EQ(db_->Get(dbo::dmsMemoryMgmt), 2u) << value;
    }
    EXPECT_EQ(Text(dbo::dmsMessageMultiString, 0), "KEEP");
    EXPECT_EQ(Files().count("Bitmaps/A.bmp"), 1u);
    EXPECT_TRUE(g_defaultRuns.empty());
}

// In the table, kinds 2 and 5 remove only the nv files and kinds 3 and 6 remove every file. Kind 4
// clears bits 0 and 1 of the options, and kind 7 also sets scriptFileTrigger. Kinds 2 to 6 keep
// their own value afterwards, while 7, 8, 9 and 0 fall back to 1.
TEST_F(MemoryClearTest, ResetKindsDiscardTheirFilesAndAskForTheirRestart) {
    struct Case {
        uint32_t kind;
        std::set<std::string> left;
        uint8_t options;  // g_ResetOptions after, from 0x07
        uint32_t swReset;
        uint32_t scriptTrigger;
        uint32_t after;  // brenResetCommand
    } cases[] = {
        {1, {"nv1.dat", "nv2.dat", "CONFIG.XML", "Bitmaps/A.bmp", "Top.bmp"}, 0x07, 0, 0, 1},
        {2, {"CONFIG.XML", "Bitmaps/A.bmp", "Top.bmp"}, 0x07, 1, 0, 2},
        {3, {}, 0x00, 1, 0, 3},
        {4, {"nv1.dat", "nv2.dat", "CONFIG.XML", "Bitmaps/A.bmp", "Top.bmp"}, 0x04, 1, 0, 4},
        {5, {"CONFIG.XML", "Bitmaps/A.bmp", "Top.bmp"}, 0x00, 1, 0, 5},
        {6, {}, 0x00, 1, 0, 6},
        {7, {"nv1.dat", "nv2.dat", "CONFIG.XML", "Bitmaps/A.bmp", "Top.bmp"}, 0x07, 1, 1, 1},
        {8, {"nv1.dat", "nv2.dat", "CONFIG.XML", "Bitmaps/A.bmp", "Top.bmp"}, 0x07, 4, 0, 1},
        {9, {"nv1.dat", "nv2.dat", "CONFIG.XML", "Bitmaps/A.bmp", "Top.bmp"}, 0x07, 0, 0, 1},
        {0, {"nv1.dat", "nv2.dat", "CONFIG.XML", "Bitmaps/A.bmp", "Top.bmp"}, 0x07, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Files removed by an earlier kind are recreated, so each case starts from all five files.
        for (const char* name : {"nv1.dat", "nv2.dat", "CONFIG.XML", "Bitmaps/A.bmp", "Top.bmp"}) {
            if (Files().count(name) == 0) {
                AddFile(name);
            }
        }
        // Options, dmsSWReset and scriptFileTrigger are reset for every case so that each row is
        // checked on its own.
        resetOptions_ = 0x07;
        ASSERT_EQ(db_->Set(dbo::dmsSWReset, 0, kDbReplayFlags), kDbOk);
        ASSERT_EQ(db_->Set(dbo::scriptFileTrigger, 0, kDbReplayFlags), kDbOk);
        ASSERT_EQ(db_->Set(dbo::brenResetCommand, c.kind, kDbReplayFlags), kDbOk);
        clear_->ClearMemory();
        EXPECT_EQ(Files(), c.left) << "kind " << c.kind;
        EXPECT_EQ(resetOptions_, c.options) << "kind " << c.kind;
        EXPECT_EQ(db_->Get(dbo::dmsSWReset), c.swReset) << "kind " << c.kind;
        EXPECT_EQ(db_->Get(dbo::scriptFileTrigger), c.scriptTrigger) << "kind " << c.kind;
        EXPECT_EQ(db_->Get(dbo::brenResetCommand), c.after) << "kind " << c.kind;
    }
}

// Two requests at once (agent thread and display thread): the second run waits for the first.
class MemoryClearThreads : public testing_support::KernelTest {
protected:
    // This thread blocks on wake_ flag 1, then makes the same factory-reset request that the test
    // thread made.
    static void SecondEntry(ULONG_PTR input) {
        auto* self = reinterpret_cast<MemoryClearThreads*>(input);
        ULONG actual = 0;
        tx_event_flags_get(&self->wake_, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
        self->db_.Set(dbo::dmsMemoryMgmt, 1, kDbNotify);
        self->clear_->ClearMemory();
    }
    // Each run pushes 1 at its start and 0 at its end. During the first run it wakes the second
    // thread between the two pushes. If the runs overlapped, the log would read {1, 1, 0, 0}
    // instead of {1, 0, 1, 0}.
    static void Defaults(int) {
        g_defaultRuns.push_back(1);
        if (g_self != nullptr && g_defaultRuns.size() == 1) {
            tx_event_flags_set(&g_self->wake_, 1, TX_OR);  // the second thread runs now
        }
        g_defaultRuns.push_back(0);
    }

    // Static so that the static callbacks Defaults and SecondEntry can reach the fixture.
    static MemoryClearThreads* g_self;
    // A database of its own, 64 × 1024 bytes, separate from any board fixture.
    CDataBase db_{64 * 1024};
    std::unique_ptr<CMemoryClear> clear_;
    TX_EVENT_FLAGS_GROUP wake_{};
    TX_THREAD second_{};
    alignas(16) uint8_t stack_[16384];
};
MemoryClearThreads* MemoryClearThreads::g_self = nullptr;

TEST_F(MemoryClearThreads, OverlappingRequestsRunOneAfterTheOther) {
    g_defaultRuns.clear();
    g_self = this;
    MemoryClearServices services;
    services.setFactoryDefaults = &Defaults;
    clear_ = std::make_unique<CMemoryClear>(db_, services);
    Boot([this](uint8_t*) {
        ASSERT_TRUE(clear_->Create());
        ASSERT_EQ(tx_event_flags_create(&wake_, "second"), TX_SUCCESS);
        // Created with priority 1 and auto-start. By the time wake_ is set, the thread is already
        // waiting on flag 1.
        ASSERT_EQ(
            tx_thread_create(&second_, "second", &SecondEntry, reinterpret_cast<ULONG_PTR>(this),
                             stack_, sizeof stack_, 1, 1, 0, TX_AUTO_START),
            TX_SUCCESS);
    });
    // One step lets the second thread reach its wait before the first request is made.
    Advance(1);
    InThread([this] {
        db_.Set(dbo::dmsMemoryMgmt, 1, kDbNotify);
        clear_->ClearMemory();
    });
    Advance(1);
    EXPECT_EQ(g_defaultRuns, (std::vector<int>{1, 0, 1, 0})) << "begin and end of each run";
    EXPECT_EQ(db_.Get(dbo::dmsMemoryMgmt), 2u);
    // The kernel stops before g_self is cleared, so no thread can still reach it.
    Shutdown();
    g_self = nullptr;
}

}  // namespace
}  // namespace memory_clear_test
