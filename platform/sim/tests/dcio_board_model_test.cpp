// The simulated DC I/O board: its answers by request, the levels it reports (inputs, read-back
// outputs, wired inputs inverted or late, stuck outputs), its banks, and settings it refuses.
#include "platform/sim/dcio_board_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/can_network.h"
#include "platform/sim/tests/can_frames.h"

namespace dcio_board_model_test {
namespace {

using sim::CanFrame;
using sim::DcioBoardModel;
using testing_support::Data;
using testing_support::Frame;

// Requests go to this id and every reply is expected on kId + 0x80, here 0x42280.
constexpr uint32_t kId = 0x42200;

// The controller and the board share one network, so each helper sends from the controller and
// then ticks the network so the board can answer.
class BoardOnNetwork : public ::testing::Test {
protected:
    BoardOnNetwork() {
        network_.Attach(&controller_);
        network_.Attach(&board_);
    }

    // Only frames heard after the count taken before sending are collected, so earlier replies are
    // never mixed in; four ticks are the default wait for an answer.
    std::vector<std::vector<uint8_t>> Ask(std::vector<uint8_t> data, int ticks = 4) {
        const size_t before = controller_.Heard().size();
        controller_.Send(Frame(kId, std::move(data)));
        Ticks(ticks);
        std::vector<std::vector<uint8_t>> replies;
        for (size_t i = before; i < controller_.Heard().size(); ++i) {
            EXPECT_EQ(controller_.Heard()[i].id, kId + 0x80);
            replies.push_back(Data(controller_.Heard()[i]));
        }
        return replies;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            network_.Tick();
        }
    }
    // A refused setting fails the test and shows the key, the value and the board's error text.
    void Set(const char* key, const char* value) {
        std::string error;
        ASSERT_TRUE(board_.Set(key, value, &error)) << key << "=" << value << ": " << error;
    }
    // Code 0x00 asks for the levels; anything but exactly one reply gives an empty vector.
    std::vector<uint8_t> Levels() {
        const auto replies = Ask({0x00, 1, 1, 0, 0, 0, 0, 0});
        return replies.size() == 1 ? replies[0] : std::vector<uint8_t>{};
    }
    // Code 0x03 carries the four bank modes in bytes 3 to 6, and the board must answer it once.
    void Banks(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
        ASSERT_EQ(Ask({0x03, 1, 1, b0, b1, b2, b3, 0}).size(), 1u);
    }
    // Code 0x01 carries the levels low byte first, so 0x00000200 becomes 00 02 00 00: bit 9, point
    // 33, since bit 0 is point 24.
    void Outputs(uint32_t levels) {
        EXPECT_TRUE(Ask({0x01, 1, 1, uint8_t(levels), uint8_t(levels >> 8), uint8_t(levels >> 16),
                         uint8_t(levels >> 24), 0})
                        .empty())
            << "an output command has no answer";
    }

    sim::CanNetwork network_{"sensor"};
    sim::CanTestNode controller_;
    DcioBoardModel board_{kId};
};

// Each reply code is the request code plus 0x40 (0x02 to 0x42, 0x03 to 0x43, 0x00 to 0x40); the
// version 5 comes back in byte 6, and the inputs 0x00FF00A5 come back low byte first as A5 00 FF
// 00.
TEST_F(BoardOnNetwork, AnswersEachRequestByItsCode) {
    Set("version", "5");
    Set("in", "0x00FF00A5");
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        std::vector<std::vector<uint8_t>> replies;
    };
    const Case cases[] = {
        {"identification", {0x02, 1, 1, 0, 0, 0, 0, 0}, {{0x42, 1, 1, 0, 0, 0, 5, 0}}},
        {"configuration", {0x03, 1, 1, 0, 0, 0, 0, 7}, {{0x43, 1, 1, 0, 0, 0, 0, 0}}},
        {"function set-up", {0x03, 1, 1, 1, 0x80, 0, 0, 1}, {{0x43, 1, 1, 0, 0, 0, 0, 0}}},
        {"data, all banks inputs",
         {0x00, 1, 1, 0, 0, 0, 0, 0},
         {{0x40, 1, 1, 0xA5, 0, 0xFF, 0, 0}}},
        {"synchronisation", {0x07, 1, 1, 0, 0, 0, 0, 0}, {}},
        {"an unknown code", {0x09, 1, 1}, {}},
        {"no data", {}, {}},
    };
    // Each case is sent through its own Ask, so each request's replies are compared on their own.
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(c.request), c.replies) << c.what;
    }
    // Both 0x03 requests count as configurations, and the function set-up is the second.
    ASSERT_EQ(board_.Configurations().size(), 2u) << "each configuration frame recorded";
    EXPECT_EQ(Data(board_.Configurations()[1]),
              (std::vector<uint8_t>{0x03, 1, 1, 1, 0x80, 0, 0, 1}));
    // The synchronisation has no answer but is still counted.
    EXPECT_EQ(board_.Synchronisations(), 1u);
}

// Banks F0 FF F0 F0: bank 1 (points 32-39) drives what it is sent and reads it back; the input
// banks read their inputs, a wired input its output's level (inverted with '!'), a stuck
// output keeps its level.
TEST_F(BoardOnNetwork, OutputsReadBackAndWiredInputsFollowThem) {
    // Bit 0 is point 24, read in byte 3, and bit 24 is point 48, read in byte 6.
    Set("in", "0x01000001");      // points 24 and 48
    Set("wire", "33>25,34>!26");  // 33 -> 25, 34 inverted -> 26
    // Mode 0xFF makes bank 1 the output bank, bits 8 to 15, which gives 0x0000FF00.
    Banks(0xF0, 0xFF, 0xF0, 0xF0);
    EXPECT_EQ(board_.OutputPoints(), 0x0000FF00u);
    struct Step {
        uint32_t sent;  // levels in the output command
        uint8_t bank0;  // points 24-31 read
        uint8_t bank1;  // points 32-39 read
    };
    // For the first step, 34 is low, so 26 reads high through the inverted wire; with input 24
    // that gives bank 0 = 0x01 | 0x04 = 0x05. The last step sets only bits outside bank 1, so it
    // reads like the first.
    const Step steps[] = {
        {0x00000000, 0x05, 0x00},  // 34 low: 26 high (inverted)
        {0x00000200, 0x07, 0x02},  // 33 high: 25 high
        {0x00000600, 0x03, 0x06},  // 34 high: 26 low
        {0xFFFF00FF, 0x05, 0x00},  // levels for input banks are not driven
    };
    for (const Step& s : steps) {
        Outputs(s.sent);
        const std::vector<uint8_t> levels = Levels();
        ASSERT_EQ(levels.size(), 8u);
        EXPECT_EQ(levels[3], s.bank0) << std::hex << s.sent;
        EXPECT_EQ(levels[4], s.bank1) << std::hex << s.sent;
        EXPECT_EQ(levels[6], 0x01) << "point 48";
    }
    // Bit 8 holds point 32 low even though its output is sent high; "0" releases it, so it reads
    // back high again.
    Set("stuck", "0x00000100");  // point 32
    Outputs(0x00000100);
    EXPECT_EQ(Levels()[4], 0x00) << "stuck low";
    Set("stuck", "0");
    Outputs(0x00000100);
    EXPECT_EQ(Levels()[4], 0x01);
}

// Outputs and Levels each tick the network four times themselves, and that is still too early;
// only after 20 further ticks does point 24 follow 32.
TEST_F(BoardOnNetwork, LateWiresFollowTheirOutputsAfterTheDelay) {
    Set("wire", "32>24");
    Set("wiredelay", "20");
    Banks(0xF0, 0xFF, 0xF0, 0xF0);
    Outputs(0x00000100);
    EXPECT_EQ(Levels()[3], 0x00) << "not yet";
    Ticks(20);
    EXPECT_EQ(Levels()[3], 0x01);
    EXPECT_EQ(Levels()[4], 0x01) << "the output itself reads back at once";
}

// A mini board keeps its fixed modes whatever it is sent, and reports 1 in byte 6 of its
// identification.
TEST_F(BoardOnNetwork, AMiniBoardKeepsItsBanks) {
    Set("version", "mini");
    Banks(0xFF, 0xFF, 0xFF, 0xFF);
    const uint8_t mini[4] = {0xF0, 0xFF, 0xF0, 0xF0};
    EXPECT_TRUE(std::equal(mini, mini + 4, board_.BankModes()));
    EXPECT_EQ(Ask({0x02, 1, 1, 0, 0, 0, 0, 0}),
              (std::vector<std::vector<uint8_t>>{{0x42, 1, 1, 0, 0, 0, 1, 0}}));
    Set("version", "4");
    Banks(0xFF, 0xF0, 0xF0, 0xF0);
    EXPECT_EQ(board_.BankModes()[0], 0xFF) << "a board of version 4 takes them";
}

// Every refused value must leave an error text and leave Settings() unchanged, as checked after
// the loop; for wires, points 23 and 56 are refused, as are a missing '>', a trailing comma and a
// missing target.
TEST(DcioBoardModel, RefusesSettingsOutsideTheirForms) {
    DcioBoardModel board(kId);
    const std::string before = board.Settings();
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, const char*>>{{"version", "0x10000"},
                                                          {"version", "-1"},
                                                          {"version", "seven"},
                                                          {"in", "0x100000000"},
                                                          {"in", "x"},
                                                          {"stuck", "-5"},
                                                          {"wire", "33>56"},
                                                          {"wire", "23>25"},
                                                          {"wire", "33-25"},
                                                          {"wire", "33>25,"},
                                                          {"wire", "33>!"},
                                                          {"wiredelay", "60001"},
                                                          {"temp", "5"}}) {
        std::string error;
        EXPECT_FALSE(board.Set(key, value, &error)) << key << "=" << value;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(board.Settings(), before);
    std::string error;
    ASSERT_TRUE(board.Set("wire", "33>25,40>!41", &error)) << error;
    ASSERT_TRUE(board.Set("stuck", "0x80", &error)) << error;
    // Settings() lists the values as in, wire, stuck and ident, with the masks written as eight
    // hex digits.
    EXPECT_EQ(board.Settings(), "in=0x00000000 wire=33>25,40>!41 stuck=0x00000080 ident=0x0006");
}

}  // namespace
}  // namespace dcio_board_model_test
