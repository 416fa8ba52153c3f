// DC I/O boards and their bridges on the sensor network with a simulated board: claims by bank
// direction, the set-up by version (configuration, beacons, function points), minis, the
// repeated configuration, silence and bus resets, the synchronisation frames, outputs re-sent
// until the board confirms them, replies taken on the task's thread, and bad descriptors.
#include "devices/dcio_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/dcio_beacon.h"
#include "devices/dcio_bridge.h"
#include "devices/tests/dcio_fixture.h"

namespace dcio_board_test {
namespace {

namespace {

using testing_support::Captured;
using Frames = std::vector<std::vector<uint8_t>>;

// The CAN id the simulated board listens on; Sent and SentFrom pick the controller's frames out by
// it.
constexpr uint32_t kCanId = 0x42200;
// Fields after the CAN id are the modes of banks 0 to 3, then the bus kind; only bank 1 is 0xFF,
// so points 32-39 take output claims and the other banks take inputs.
constexpr const char* kBanks = "42200,F0,FF,F0,F0,1";  // bank 1 (points 32-39) outputs

// A peripheral on a board's points: counts its updates, refreshes its outputs each poll.
class Owner : public CPeripheral {
public:
    // Default id and class code for plain owners; Beacon passes its own pair.
    explicit Owner(uint16_t id = 720, uint8_t code = 24) : CPeripheral(code, id) {}
    // Each poll of the owner hands its written output levels to the board through the bridge; the
    // board sends them on a later round of its own.
    void Poll() override { bridge.Refresh(); }
    // Runs on the runner thread after each data reply the board takes, recording what the bridge
    // shows at that moment so a test can read it afterwards.
    void Update() override {
        ++updates;
        kind = bridge.LastReplyKind();
        fresh = bridge.InputsFresh();
    }
    dcio_bridge bridge;
    int updates = 0;
    uint8_t kind = 0;
    bool fresh = false;
};

// An owner that is also a beacon: during set-up the board reads its set-up bytes and
// synchronisation flag, and the five set-up bytes reappear as bytes 3 to 7 of the beacon frame.
class Beacon : public Owner, public dcio_beacon {
public:
    Beacon(std::vector<uint8_t> setUp, uint8_t sync)
        : Owner(700, 20), setUp_(std::move(setUp)), sync_(sync) {}
    // The pointer stays valid for the beacon's lifetime because setUp_ is never resized.
    const uint8_t* BeaconSetUp() const override { return setUp_.data(); }
    // A nonzero value makes the board send synchronisation frames; 0 leaves them out.
    uint8_t BeaconSynchronisation() const override { return sync_; }

private:
    std::vector<uint8_t> setUp_;
    uint8_t sync_;
};

class DcioTest : public testing_support::DcioBoardTest {
protected:
    // Owners are destroyed first, on the runner thread, so their bridges go while the boards still
    // exist; the base TearDown then destroys the boards.
    void TearDown() override {
        RunInThread([this] { owners_.clear(); });
        DcioBoardTest::TearDown();
    }
    // Attaching runs on the runner thread; owners_ keeps the owner so the returned pointer lives
    // until TearDown or an explicit clear.
    Owner* Attach(uint16_t board, std::unique_ptr<Owner> owner = std::make_unique<Owner>()) {
        bool attached = false;
        RunInThread([&] { attached = owner->bridge.Attach(board, owner.get()); });
        EXPECT_TRUE(attached);
        owners_.push_back(std::move(owner));
        return owners_.back().get();
    }
    // Returns the board's claim id, or 0 when the board refuses the claim; shared is not a
    // constructor argument of interface_cfg, so it is set afterwards.
    uint32_t Claim(Owner* owner, uint32_t points, bool outputs, bool shared = false,
                   uint32_t functions = 0, uint8_t kind = 0) {
        interface_cfg record(points, outputs, functions, kind);
        record.shared = shared ? 1 : 0;
        uint32_t id = 0;
        RunInThread([&] { id = owner->bridge.Claim(record); });
        return id;
    }
    // The board's frames from the n-th on.
    Frames SentFrom(size_t first) const {
        Frames all = Sent(kCanId);
        // A first at or past the end gives an empty list instead of an iterator past end().
        return first < all.size() ? Frames(all.begin() + long(first), all.end()) : Frames{};
    }

    // Cleared in TearDown on the runner thread before the base fixture removes the boards.
    std::vector<std::unique_ptr<Owner>> owners_;
};

TEST_F(DcioTest, ClaimsFollowTheBankDirections) {
    DCIO* board = Board(50, kBanks);
    ASSERT_NE(board, nullptr);
    // Bank 1 reads back the descriptor's 0xFF; bank 4 lies past the four given banks and reads 0.
    EXPECT_EQ(board->GetBankMode(1), 0xFF);
    EXPECT_EQ(board->GetBankMode(4), 0);
    Owner* a = Attach(50);
    Owner* b = Attach(50);
    uint32_t p33 = 0;
    // With true the mask becomes the point's bit alone, at point minus 24: 33 gives bit 9 and 25
    // gives bit 1.
    interface_cfg::PointMask(33, &p33, true);
    uint32_t p25 = 0;
    interface_cfg::PointMask(25, &p25, true);
    struct Case {
        const char* what;
        Owner* owner;
        uint32_t points;
        bool outputs;
        bool shared;
        uint32_t functions;
        uint8_t kind;
        bool taken;
    };
    // The rows run in order on one board, so later rows see earlier claims: b's output claim on 33
    // fails because a holds it, and a shared input claim on 25 succeeds where a plain one does
    // not. 1u << 24 is point 48 in input bank 3, and function points must lie in an input bank
    // with a kind of at most 5.
    const Case cases[] = {
        {"input claim of 33 in the output bank", a, p33, false, false, 0, 0, false},
        {"output claim of 33", a, p33, true, false, 0, 0, true},
        {"a second output claim of 33", b, p33, true, false, 0, 0, false},
        {"input claim of 25", a, p25, false, false, 0, 0, true},
        {"a shared input claim of 25 taken already", b, p25, false, true, 0, 0, true},
        {"another input claim of 25", b, p25, false, false, 0, 0, false},
        {"a shared output claim", b, 1u << 10, true, true, 0, 0, false},
        {"an output claim on an input bank", b, 1u << 24, true, false, 0, 0, false},
        {"a function point in the output bank", b, 1u << 1, false, false, 1u << 11, 3, false},
        {"a function kind beyond 5", b, 1u << 2, false, false, 1u << 2, 6, false},
        {"a function point of kind 3", b, 1u << 3, false, false, 1u << 3, 3, true},
    };
    for (const Case& c : cases) {
        const uint32_t id = Claim(c.owner, c.points, c.outputs, c.shared, c.functions, c.kind);
        EXPECT_EQ(id != 0, c.taken) << c.what;
    }
    // Starting from all ones shows that setting replaces the whole mask: point 40 leaves bit 16
    // only.
    uint32_t mask = 0xFFFFFFFF;
    dcio_bridge::PointMask(40, &mask, true);
    EXPECT_EQ(mask, 1u << 16);
    // Points below 24 or above 55 have no bit, so clearing them leaves the mask unchanged.
    for (unsigned outside : {0u, 23u, 56u, 63u, 200u}) {
        dcio_bridge::PointMask(outside, &mask, false);
        EXPECT_EQ(mask, 1u << 16) << outside;
    }
}

TEST_F(DcioTest, AReleasedPointCanBeClaimedAgainAndAGoneBoardIsForgotten) {
    DCIO* board = Board(50, kBanks);
    Owner* a = Attach(50);
    Owner* b = Attach(50);
    // Bit 9, point 33 in the output bank.
    const uint32_t first = Claim(a, 1u << 9, true);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(Claim(b, 1u << 9, true), 0u);
    // Releasing runs on the runner thread, the same thread as claiming.
    RunInThread([&] { a->bridge.Release(first); });
    const uint32_t again = Claim(b, 1u << 9, true);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, first) << "ids are unique";
    // Removing the board takes it out of the finder's map, so the bridge reports no board.
    Remove(board);
    EXPECT_EQ(b->bridge.Board(), nullptr);
    // With no board, writes, refreshes and releases have nothing to act on, and reads give 0.
    RunInThread([&] {
        b->bridge.WriteOutputs(again, 1);
        b->bridge.Refresh();
        EXPECT_EQ(b->bridge.ReadInputs(again), 0u);
        b->bridge.Release(again);
    });
    // Claim still hands out an id, but it records nothing that Find can return.
    const uint32_t unattached = Claim(b, 1u << 9, true);
    EXPECT_NE(unattached, 0u) << "without a board the id comes back";
    EXPECT_EQ(b->bridge.Find(unattached), nullptr) << "and nothing is claimed";
}

// The frames a board sends from its first poll until it runs, by version and kind.
TEST_F(DcioTest, SetUpByVersion) {
    // The first byte tells the kinds apart: 0x02 identification, 0x03 for every set-up frame, 0x00
    // data request.
    const std::vector<uint8_t> ident = {0x02, 1, 1, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> config = {0x03, 1, 1, 0, 0, 0, 0, 7};
    const std::vector<uint8_t> banks = {0x03, 1, 1, 0xF0, 0xFF, 0xF0, 0xF0, 0};
    // Bytes 3 to 7 are the Beacon's set-up bytes {1, 0x0C, 2, 3, 4}.
    const std::vector<uint8_t> beacon = {0x03, 1, 1, 1, 0x0C, 2, 3, 4};
    // Byte 3 is the bank and byte 4 its function mask: bit 7 of bank 0 is point 31, and bit 0 of
    // bank 3 is point 48, from the switch's claim below.
    const std::vector<uint8_t> bank0Functions = {0x03, 1, 1, 0, 0x80, 0, 0, 1};
    const std::vector<uint8_t> bank3Functions = {0x03, 1, 1, 3, 0x01, 0, 0, 1};
    const std::vector<uint8_t> data = {0x00, 1, 1, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        uint16_t id;
        const char* descriptor;
        const char* version;
        bool owners;  // a beacon and a switch with function points in banks 0, 2 and 3
        Frames frames;
    };
    const Case cases[] = {
        {"version 4: banks, then data after one acknowledge",
         50,
         kBanks,
         "4",
         true,
         {ident, banks, data, data}},
        {"version 5: configuration, banks, beacon, functions (bank 2 never)",
         50,
         kBanks,
         "5",
         true,
         {ident, config, banks, beacon, bank0Functions, bank3Functions, data}},
        {"version 5 without owners", 51, kBanks, "5", false, {ident, config, banks, data}},
        {"SCB 01 takes no configuration frame",
         55,
         kBanks,
         "5",
         true,
         {ident, banks, beacon, bank0Functions, bank3Functions, data}},
        {"a mini board runs after identification",
         590,
         "42200,1",
         "mini",
         true,
         {ident, data, data}},
    };
    // Each case makes and removes its own model and board, so the next case starts from a fresh
    // model at the same CAN id.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::DcioBoardModel& model = BoardModel(kCanId, {std::string("version=") + c.version});
        DCIO* board = Board(c.id, c.descriptor);
        ASSERT_NE(board, nullptr);
        if (c.owners) {
            Attach(c.id, std::make_unique<Beacon>(std::vector<uint8_t>{1, 0x0C, 2, 3, 4}, 0));
            // Bits 7, 16 and 24 are points 31, 40 and 48, one in each of banks 0, 2 and 3.
            Owner* sw = Attach(c.id);
            // Points 31, 40 and 48 with function kind 3 (the mini's banks: 31 and 40 only).
            Claim(sw, 1u << 7 | 1u << 16 | 1u << 24, false, false, 1u << 7 | 1u << 16 | 1u << 24,
                  3);
        }
        // Frames already sent in earlier cases are skipped.
        const size_t before = Sent(kCanId).size();
        // One round per expected frame; the board must be running after the last.
        Round(board, int(c.frames.size()));
        EXPECT_EQ(SentFrom(before), c.frames);
        EXPECT_TRUE(board->IsRunning());
        // One more round takes the pending reply and leaves the board valid.
        Round(board);
        EXPECT_EQ(board->state, CPeripheral::kValid);
        // Owners go before the board, so no bridge is left holding a removed board.
        RunInThread([&] { owners_.clear(); });
        Remove(board);
        Network().Detach(&model);
    }
}

// Unanswered, the configuration frame goes again 10 polls later.
TEST_F(DcioTest, ConfigurationRepeatedAfterTenPolls) {
    sim::DcioBoardModel& model = BoardModel(kCanId, {"version=5"});
    DCIO* board = Board(50, kBanks);
    // From here the model answers identification only, so the configuration frame is never
    // acknowledged.
    model.SetFault(sim::CanTestNode::Fault::kIdentificationOnly);
    // This first round sends identification and gets its answer.
    Round(board);
    const size_t before = Sent(kCanId).size();
    // Over 21 rounds the configuration frame goes out on the 1st, 11th and 21st, and no other
    // frame goes to this id.
    Round(board, 21);
    const Frames frames = SentFrom(before);
    ASSERT_EQ(frames.size(), 3u) << "the 1st, 11th and 21st poll";
    for (const auto& f : frames) {
        EXPECT_EQ(f, (std::vector<uint8_t>{0x03, 1, 1, 0, 0, 0, 0, 7}));
    }
    // Without an acknowledge the board keeps waiting instead of moving on to the banks.
    EXPECT_EQ(board->NextStep(), DCIO::kStepWait);
}

// 80 polls without a reply: COMM ERROR, one warning; on a bus kind with bit 0x2 the CAN
// controller is initialised again after 20, 40, 60 and 80 of them; a reply brings it back.
TEST_F(DcioTest, SilenceIsACommunicationErrorAfterEightyPolls) {
    DebugSetTraceLevel(1);
    sim::DcioBoardModel& model = BoardModel(kCanId, {"version=4"});
    // The last field is bus kind 2, which has bit 0x2 set, so silence also reinitialises the CAN
    // controller.
    DCIO* board = Board(50, "42200,F0,FF,F0,F0,2");
    // Version 4: identification, banks and two data rounds bring the board to running.
    Round(board, 4);
    ASSERT_TRUE(board->IsRunning());
    model.SetFault(sim::CanTestNode::Fault::kSilent);
    // The answer on its way is the last: the poll that takes it counts as the first without.
    Round(board);
    ASSERT_EQ(board->SilenceCounter(), 1);
    Captured().clear();
    // That makes 79 silent polls: resets came at 20, 40 and 60, and 80 is not yet reached.
    Round(board, 78);
    EXPECT_NE(board->state, CPeripheral::kCommError);
    EXPECT_EQ(board->BusResets(), 3);
    // The 80th silent poll brings the fourth reset and COMM ERROR.
    Round(board);
    EXPECT_EQ(board->state, CPeripheral::kCommError);
    EXPECT_EQ(board->BusResets(), 4);
    const std::string warning = "Warning: Comm Timeout 50\n";
    // find equal to rfind, together with a hit, means the warning was printed exactly once.
    EXPECT_EQ(Captured().find(warning), Captured().rfind(warning));
    EXPECT_NE(Captured().find(warning), std::string::npos);
    model.SetFault(sim::CanTestNode::Fault::kNone);
    // Once the model answers again, two rounds restore the valid state, clear the reset count and
    // restart the silence counter at 1.
    Round(board, 2);
    EXPECT_EQ(board->state, CPeripheral::kValid);
    EXPECT_EQ(board->SilenceCounter(), 1);
    EXPECT_EQ(board->BusResets(), 0);
}

TEST_F(DcioTest, SynchronisationEveryTenthPollWithASynchronisedBeacon) {
    sim::DcioBoardModel& model = BoardModel(kCanId, {"version=6"});
    DCIO* board = Board(50, kBanks);
    // A synchronisation flag of 1 makes this a synchronised beacon.
    Attach(50, std::make_unique<Beacon>(std::vector<uint8_t>{1, 0x0C, 2, 3, 4}, 1));
    Round(board, 5);  // ident, config, banks, beacon, running
    ASSERT_TRUE(board->IsRunning());
    // Two synchronisations in 20 polls, one on every tenth.
    Round(board, 20);
    EXPECT_EQ(model.Synchronisations(), 2u);
    int data = 0;
    // Counts every data request sent since the board was made, the set-up rounds included.
    for (const auto& f : Sent(kCanId)) {
        data += f[0] == 0x00 ? 1 : 0;
    }
    EXPECT_EQ(data, 19) << "a data request every other poll";
}

// Outputs the board does not confirm go again after 10 mismatching rounds.
TEST_F(DcioTest, UnconfirmedOutputsAreSentAgain) {
    sim::DcioBoardModel& model = BoardModel(kCanId, {"version=4"});
    DCIO* board = Board(50, kBanks);
    Owner* lamp = Attach(50);
    // Bits 8 and 9, the first two points of output bank 1.
    const uint32_t claim = Claim(lamp, 1u << 8 | 1u << 9, true);  // points 32 and 33
    Round(board, 4);
    ASSERT_TRUE(board->IsRunning());
    auto outputCommands = [&] {
        int n = 0;
        for (const auto& f : Sent(kCanId)) {
            n += f[0] == 0x01 ? 1 : 0;
        }
        return n;
    };
    // Levels are relative to the claim: bit 1 is its second point, 33.
    RunInThread([&] { lamp->bridge.WriteOutputs(claim, 0x2); });
    // The owner's poll hands the levels to the board, and the board's next round sends them.
    Poll(lamp);
    Round(board);
    EXPECT_EQ(outputCommands(), 1);
    // Bytes 3 to 6 hold banks 0 to 3, as in the banks frame; 0x02 in bank 1 is point 33.
    EXPECT_EQ(Sent(kCanId).back(), (std::vector<uint8_t>{0x01, 1, 1, 0, 0x02, 0, 0, 0}));
    Round(board, 2);  // a data request, its reply taken
    // Bit 9 of the model's outputs is point 33 (33 minus 24).
    EXPECT_EQ(model.Outputs() & 0xFF00, 0x0200u);
    // Ten polls with matching levels count no mismatch, so nothing is sent again.
    Poll(lamp, 10);
    Round(board);
    EXPECT_EQ(outputCommands(), 1) << "confirmed: nothing again";
    std::string error;
    // The model keeps point 33 high whatever it is told.
    ASSERT_TRUE(model.Set("stuck", "0x00000200", &error)) << error;  // point 33 stays high
    RunInThread([&] { lamp->bridge.WriteOutputs(claim, 0x0); });
    Poll(lamp);  // the first mismatch; the new levels go out
    Round(board);
    EXPECT_EQ(outputCommands(), 2);
    // Polls two to nine: each mismatch counts, but the count stays below ten, so no frame goes
    // out.
    for (int i = 0; i < 8; ++i) {
        Poll(lamp);
        Round(board);
    }
    EXPECT_EQ(outputCommands(), 2) << "nine mismatches";
    Poll(lamp);
    Round(board);
    EXPECT_EQ(outputCommands(), 3) << "the tenth";
}

// A reply waits in the board's queue until its poll; the owners' Update runs there, on the
// task's thread, after each data reply.
TEST_F(DcioTest, RepliesAreTakenOnThePollNotInTheInterrupt) {
    // The model reports input levels 0x5, which puts points 24 and 26 high.
    BoardModel(kCanId, {"version=4", "in=0x5"});
    DCIO* board = Board(50, kBanks);
    Owner* owner = Attach(50);
    // Points 24, 25 and 26 as inputs.
    const uint32_t claim = Claim(owner, 0x7, false);
    Round(board, 3);  // ident, banks, the first data request
    ASSERT_TRUE(board->IsRunning());
    EXPECT_EQ(owner->updates, 0);
    // Time passes and the model's reply arrives, but it only goes into the board's queue.
    Advance(kBoardPeriod);
    EXPECT_EQ(owner->updates, 0) << "the data reply is queued only";
    // A poll without advancing time takes the queued reply before anything else, and Update runs
    // there.
    RunInThread([board] { board->Poll(); });
    EXPECT_EQ(owner->updates, 1);
    // The reply kind of the data reply that triggered the update.
    EXPECT_EQ(owner->kind, 0x40);
    EXPECT_TRUE(owner->fresh);
    uint32_t inputs = 0;
    RunInThread([&] { inputs = owner->bridge.ReadInputs(claim); });
    // Read relative to the claim, so bits 0 and 2 come back as 0x5.
    EXPECT_EQ(inputs, 0x5u);
    // One point for each set bit of 0x7.
    EXPECT_EQ(owner->bridge.PointCount(claim), 3);
}

// Replies of every kind in every protocol state change only what their state takes.
TEST_F(DcioTest, RepliesOutOfTheirStateAreIgnored) {
    struct Case {
        uint8_t reply;
        uint8_t length;
        uint8_t protocolState;  // after the reply, from state 1
    };
    // Only a 0x42 reply of length 7 moves the board to bank set-up; a 0x42 of length 6 or 0 and
    // the other reply kinds leave it identifying.
    const Case cases[] = {
        {0x40, 8, DCIO::kIdentify},  {0x43, 8, DCIO::kIdentify}, {0x42, 6, DCIO::kIdentify},
        {0x42, 7, DCIO::kBankSetUp}, {0x42, 0, DCIO::kIdentify}, {0xC3, 8, DCIO::kIdentify},
    };
    // A fresh board for each case, starting in protocol state 1, so each reply is judged on its
    // own.
    for (const Case& c : cases) {
        DCIO* board = Board(53, "42400,F0,F0,F0,F0,1");
        can_packet reply;
        // Only byte 0 and the length change from case to case.
        reply.identifier = 0x42480;
        reply.length = c.length;
        reply.data[0] = c.reply;
        reply.data[6] = 4;
        // Push and ProcessReplies run on the runner thread, the thread the board's poll uses.
        RunInThread([&] {
            board->queue.Push(reply);
            board->ProcessReplies();
        });
        EXPECT_EQ(board->ProtocolStateValue(), c.protocolState) << std::hex << int(c.reply);
        // No reply in the table changes the peripheral state.
        EXPECT_EQ(board->state, CPeripheral::kReadingAgain);
        Remove(board);
    }
}

TEST_F(DcioTest, BadDescriptorsMakeNoBoard) {
    // Each descriptor has one bad part: bank 3 of 00, a three-digit bank, no banks at all, a bus
    // kind of 100, and a last field eight digits long.
    for (const char* descriptor : {"42200,F0,FF,F0,00,1", "42200,1F0,FF,F0,F0,1", "42200",
                                   "42200,F0,FF,F0,F0,100", "42200,FF,FF,FF,FFFFFFFF"}) {
        EXPECT_EQ(Board(50, descriptor), nullptr) << descriptor;
    }
    // Id 56 makes nothing even with a valid descriptor.
    EXPECT_EQ(Board(56, kBanks), nullptr) << "named only";
    // Without a bus field the bus kind is 2.
    DCIO* sensorBus = Board(54, "42200,F0,FF,F0,F0");
    ASSERT_NE(sensorBus, nullptr);
    EXPECT_EQ(sensorBus->busKind, 2);
    // A mini is given only its CAN id, yet it gets bus kind 4, an output mode on bank 1 and a
    // divider of 2.
    DCIO* mini = Board(590, "42300");
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->busKind, 4);
    EXPECT_EQ(mini->GetBankMode(1), 0xFF);
    EXPECT_EQ(mini->pollDivider, 2);
}

}  // namespace

}  // namespace
}  // namespace dcio_board_test
