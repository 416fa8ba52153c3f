// The operator's sign-faults file: the lines it takes, those it ignores with a message, and the
// dead LEDs it lays on the module bus, replaced at each change of the file and gone with it.
#include "platform/sim/sign_faults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/module_bus.h"

namespace sign_faults_test {
namespace {

using sim::DeadLed;

std::string Leds(const std::vector<DeadLed>& leds) {
    std::string text;
    for (const DeadLed& led : leds) {
        text += std::to_string(led.column) + "," + std::to_string(led.row) + ":" +
                std::to_string(led.colour) + " ";
    }
    return text;
}

TEST(SignFaultsParse, LinesTakenAndIgnored) {
    struct Case {
        const char* text;
        const char* leds;
        size_t problems;
    };
    const Case cases[] = {
        {"dead 5 3 red\n", "5,3:0 ", 0},
        {"dead 5 3 green", "5,3:1 ", 0},
        {"  dead\t1 1 blue \r\n", "1,1:2 ", 0},
        {"dead 2 4\n", "2,4:0 2,4:1 2,4:2 ", 0},
        {"dead 2 4 all\n", "2,4:0 2,4:1 2,4:2 ", 0},
        {"# a comment\n\n   \ndead 65535 1 red\n", "65535,1:0 ", 0},
        // Positions count from 1; no sign is wider than 65535.
        {"dead 0 3 red\n", "", 1},
        {"dead 65536 3 red\n", "", 1},
        {"dead 99999999999999999999 3\n", "", 1},
        {"dead -1 3\n", "", 1},
        {"dead 5\n", "", 1},
        {"dead 5 x\n", "", 1},
        {"dead 5 3 purple\n", "", 1},
        {"dead 5 3 red extra\n", "", 1},
        {"alive 5 3\n", "", 1},
        {"DEAD 5 3\n", "", 1},
        // One bad line leaves the others standing.
        {"dead 1 1 red\nbroken\ndead 2 2 blue", "1,1:0 2,2:2 ", 1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const sim::SignFaults faults = sim::ParseSignFaults(text.data(), text.size());
        EXPECT_EQ(Leds(faults.dead), c.leds) << text;
        EXPECT_EQ(faults.problems.size(), c.problems) << text;
    }
    const std::string bad = "dead 1 1\n\nnonsense\n";
    const sim::SignFaults faults = sim::ParseSignFaults(bad.data(), bad.size());
    ASSERT_EQ(faults.problems.size(), 1u);
    EXPECT_EQ(faults.problems[0].rfind("sign-faults:3: ", 0), 0u) << faults.problems[0];
}

class SignFaultsFileTest : public ::testing::Test {
protected:
    SignFaultsFileTest() {
        bus_.Configure(sim::ModuleKind::k8x8, {3, 3});
        file_.WatchFile(path_.string());
    }
    ~SignFaultsFileTest() override { std::filesystem::remove(path_); }

    void Write(const char* text) {
        // A new file each time, so that its stamp changes whatever the clock's resolution.
        std::filesystem::remove(path_);
        std::FILE* f = std::fopen((path_.string() + ".new").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
        std::filesystem::rename(path_.string() + ".new", path_);
    }
    // Failed red LEDs of module 1 of line 0 (columns 1-8, rows 1-8), as its bitmap reads.
    uint16_t RedWord(unsigned word) {
        bus_.SelectChannel(0, 1, 0);
        return bus_.ResultWord(word);
    }
    bool AnyFailure() {
        for (unsigned line = 0; line < 2; ++line) {
            for (unsigned channel : {0u, 2u, 4u}) {
                bus_.SelectChannel(line, 3, channel);
                for (unsigned w = 0; w < 12; ++w) {
                    if (bus_.ResultWord(w) != 0) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    const std::filesystem::path path_ =
        std::filesystem::path(::testing::TempDir()) / ("sign-faults_" + std::to_string(::getpid()));
    sim::ModuleBus bus_;
    sim::SignFaultsFile file_;
    std::vector<std::string> report_;
};

TEST_F(SignFaultsFileTest, DeadLedsFollowTheFile) {
    file_.Apply(bus_, &report_);
    EXPECT_FALSE(AnyFailure()) << "no file, no fault";
    // Column 8 row 8 is module 1's bottom-right LED: bit 0 of its red bitmap.
    Write("dead 8 8 red\n");
    file_.Apply(bus_, &report_);
    EXPECT_EQ(RedWord(0), 1);
    EXPECT_TRUE(report_.empty());
    // The new reading replaces the last: the first LED recovers.
    Write("dead 1 16 green\ndead 30 1 red\n");
    file_.Apply(bus_, &report_);
    EXPECT_EQ(RedWord(0), 0);
    EXPECT_TRUE(AnyFailure());
    ASSERT_EQ(report_.size(), 1u) << "column 30 lies beyond the 24 columns";
    EXPECT_NE(report_[0].find("column 30 row 1"), std::string::npos) << report_[0];
    // An unchanged file is not read again: nothing more reported.
    file_.Apply(bus_, &report_);
    EXPECT_EQ(report_.size(), 1u);
    // Without the file every LED works again.
    std::filesystem::remove(path_);
    file_.Apply(bus_, &report_);
    EXPECT_FALSE(AnyFailure());
}

}  // namespace
}  // namespace sign_faults_test
