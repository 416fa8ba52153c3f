// Beacons on a simulated DC I/O board: their set-up octets from the points (and the frames the
// board sends with them), synchronisation frames by version and flag, the lamps and the status
// text following the beacon-on flag, the aux io value following the read-back, and the
// descriptors that build no beacon.
#include "devices/beacon_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/tests/dcio_fixture.h"

namespace beacon_io_test {
namespace {

constexpr uint32_t kCanId = 0x42200;
// Banks 0-1 inputs, 2-3 outputs.
constexpr const char* kBoard = "42200,F0,F0,FF,FF,1";
constexpr uint32_t P48 = 1u << 24, P49 = 1u << 25;

uint8_t g_Flag = 0;

class BeaconTest : public testing_support::DcioBoardTest {
protected:
    BeaconTest() {
        CBeaconIO::SetFlagSource([] { return g_Flag; });
    }
    ~BeaconTest() override {
        CBeaconIO::SetFlagSource(nullptr);
        g_Flag = 0;
    }
    void Start(const std::string& version) {
        model_ = &BoardModel(kCanId, {"version=" + version});
        board_ = Board(50, kBoard);
        Round(board_, 3);
    }
    CBeaconIO* Beacon(const char* descriptor, uint16_t id = 700, uint16_t slot = 1) {
        CPeripheral* made = nullptr;
        RunInThread([&] { made = CBeaconIO::Create({slot, id, 20, descriptor}, tables_); });
        if (made != nullptr) {
            made_.emplace_back(made);
            Live()[id] = made;
        }
        return static_cast<CBeaconIO*>(made);
    }
    // Rounds of the board, the beacon polled after each.
    void Rounds(CBeaconIO* beacon, int n) {
        for (int i = 0; i < n; ++i) {
            Round(board_);
            Poll(beacon);
        }
    }
    // The beacon set-up frames the board received (03 01 01 and five octets).
    std::vector<std::vector<uint8_t>> SetUpFrames() const {
        std::vector<std::vector<uint8_t>> frames;
        for (const sim::CanFrame& f : model_->Configurations()) {
            const std::vector<uint8_t> data(f.data, f.data + f.Length());
            if (data.size() == 8 && !(data[3] >= 0xF0 && data[4] >= 0xF0 && data[6] >= 0xF0) &&
                data[7] != 0x07) {
                frames.push_back(data);
            }
        }
        return frames;
    }

    sim::DcioBoardModel* model_ = nullptr;
    DCIO* board_ = nullptr;
};

TEST_F(BeaconTest, SetUpOctetsComeFromTheBankOfThePoints) {
    Start("5");
    struct Case {
        const char* descriptor;
        std::vector<uint8_t> octets;
    };
    const Case cases[] = {
        {"32,3000000,A,B,C,0", {3, 0x03, 0x0A, 0x0B, 0x0C}},  // points 48 and 49
        {"32,10000,1,2,3,0", {2, 0x01, 1, 2, 3}},             // point 40
        {"32,1030000,0,0,0,0", {3, 0x01, 0, 0, 0}},           // 40, 41 and 48: bank 3 first
    };
    for (const Case& c : cases) {
        CBeaconIO* beacon = Beacon(c.descriptor);
        ASSERT_NE(beacon, nullptr) << c.descriptor;
        EXPECT_EQ(std::vector<uint8_t>(beacon->BeaconSetUp(), beacon->BeaconSetUp() + 5), c.octets)
            << c.descriptor;
        Rounds(beacon, 20);
        ASSERT_FALSE(SetUpFrames().empty()) << c.descriptor;
        std::vector<uint8_t> sent = SetUpFrames().back();
        EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 3, sent.end()), c.octets) << c.descriptor;
        Remove(beacon);
    }
}

// Version 6 or more with the beacon's flag: a synchronisation frame every tenth poll.
TEST_F(BeaconTest, SynchronisationFramesByVersionAndFlag) {
    struct Case {
        const char* version;
        const char* descriptor;
        uint32_t frames;
    };
    const Case cases[] = {{"6", "32,3000000,0,0,0,1", 3},
                          {"6", "32,3000000,0,0,0,0", 0},
                          {"5", "32,3000000,0,0,0,1", 0}};
    for (const Case& c : cases) {
        Start(c.version);
        CBeaconIO* beacon = Beacon(c.descriptor);
        ASSERT_NE(beacon, nullptr);
        Rounds(beacon, 20);  // identification, configuration and its wait, banks, the beacon
        const uint32_t before = model_->Synchronisations();
        Rounds(beacon, 30);
        EXPECT_EQ(model_->Synchronisations() - before, c.frames)
            << "version " << c.version << ", " << c.descriptor;
        Remove(beacon);
        Remove(board_);
        Network().Detach(model_);
    }
}

// The lamps follow the flag every poll; the aux io row shows what the board reads back: a lamp
// stuck off reads 0 while commanded on.
TEST_F(BeaconTest, LampsFollowTheFlagAndTheAuxValueTheReadBack) {
    Start("5");
    CBeaconIO* beacon = Beacon("32,3000000,0,0,0,0");
    ASSERT_NE(beacon, nullptr);
    EXPECT_STREQ(beacon->name, "     OFF");
    EXPECT_EQ(s_.Text(dbo::auxIOPortDescription, beacon->AuxRow()), "GEN2 BEACON1");
    Rounds(beacon, 20);
    EXPECT_EQ(beacon->state, CPeripheral::kValid);
    struct Case {
        uint8_t flag;
        const char* stuck;
        const char* name;
        uint32_t outputs;
        uint32_t aux;
    };
    const Case cases[] = {
        {1, "0", "      ON", P48 | P49, 1},   {0, "0", "     OFF", 0, 0},
        {1, "0x3000000", "      ON", 0, 0},  // both lamps stuck off
        {1, "0x2000000", "      ON", P48, 1}, {0, "0x1000000", "     OFF", P48, 1},  // stuck on
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(model_->Set("stuck", c.stuck, &error)) << error;
        g_Flag = c.flag;
        Rounds(beacon, 12);  // outputs the board has not taken go again after 10 rounds
        EXPECT_STREQ(beacon->name, c.name);
        EXPECT_EQ(model_->Outputs() & (P48 | P49), c.outputs) << int(c.flag) << " " << c.stuck;
        EXPECT_EQ(store_.Get(dbo::auxIOPortValue, beacon->AuxRow()), c.aux)
            << int(c.flag) << " " << c.stuck;
    }
    // The board goes silent: the beacon takes its state.
    Network().Detach(model_);
    Rounds(beacon, DCIO::kSilenceLimit);
    EXPECT_EQ(beacon->state, CPeripheral::kCommError);
}

TEST_F(BeaconTest, DescriptorsThatBuildNoBeacon) {
    Start("5");
    struct Case {
        const char* what;
        uint16_t id;
        const char* descriptor;
    };
    const Case cases[] = {
        {"points in an input bank", 700, "32,1,0,0,0,0"},
        {"no points", 700, "32,0,0,0,0,0"},
        {"a board that is not live", 701, "33,3000000,0,0,0,0"},
        {"a board id past the ids", 700, "10032,3000000,0,0,0,0"},
        {"a set-up octet past an octet", 700, "32,3000000,100,0,0,0"},
        {"a flag past an octet", 700, "32,3000000,0,0,0,FFFFFFFF"},
        {"an id of no beacon", 702, "32,3000000,0,0,0,0"},
        {"an empty descriptor", 700, ""},
        {"no descriptor", 701, "x,y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Beacon(c.descriptor, c.id), nullptr) << c.what;
    }
    EXPECT_EQ(board_->OwnerCount(), 0u) << "the refused left the board";
    CBeaconIO* second = Beacon("32,20000,0,0,0,0", 701);
    ASSERT_NE(second, nullptr) << "point 41 is free";
    EXPECT_EQ(std::vector<uint8_t>(second->BeaconSetUp(), second->BeaconSetUp() + 2),
              (std::vector<uint8_t>{2, 0x02}));
    EXPECT_EQ(CBeaconIO::BeaconId("GEN2 BEACON2"), 701);
    EXPECT_EQ(CBeaconIO::BeaconId("GEN2 BEACON3"), 0);
    EXPECT_STREQ(CBeaconIO::BeaconName(700), "GEN2 BEACON1");
    EXPECT_EQ(CBeaconIO::BeaconName(702), nullptr);
}

// Points only in banks 0-1 leave the first two set-up octets 0.
TEST_F(BeaconTest, PointsInTheLowBanksLeaveTheFirstOctetsZero) {
    model_ = &BoardModel(kCanId, {"version=5"});
    board_ = Board(50, "42200,FF,F0,F0,F0,1");
    Round(board_, 3);
    CBeaconIO* beacon = Beacon("32,3,5,6,7,0");
    ASSERT_NE(beacon, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(beacon->BeaconSetUp(), beacon->BeaconSetUp() + 5),
              (std::vector<uint8_t>{0, 0, 5, 6, 7}));
    g_Flag = 1;
    Rounds(beacon, 20);
    EXPECT_EQ(model_->Outputs() & 3u, 3u) << "points 24 and 25 lit";
}

}  // namespace
}  // namespace beacon_io_test
