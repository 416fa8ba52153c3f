// The serial ports' far ends as a technician finds them: a pty named in the board directory.
#include "platform/sim/serial_ports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace serial_ports_test {
namespace {

namespace fs = std::filesystem;

class SerialPortsBoardTest : public ::testing::Test {
protected:
    SerialPortsBoardTest()
        : root_(fs::temp_directory_path() / ("serial_ports_" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
    }
    ~SerialPortsBoardTest() override { fs::remove_all(root_); }

    fs::path root_;
};

// A first start on a board directory that does not exist yet still names the pty.
TEST_F(SerialPortsBoardTest, ANewBoardDirectoryGetsThePtyName) {
    const fs::path board = root_ / "new" / "board";
    sim::UartEndSpec specs[sim::SerialPorts::kPorts];
    specs[1].kind = sim::UartEndSpec::Kind::kNone;
    sim::SerialPorts ports;
    std::string log;
    std::string error;
    ASSERT_TRUE(ports.Open(board.string(), specs, 0, true, &log, &error)) << error;

    std::ifstream named(board / "uart0.pty");
    std::string path;
    ASSERT_TRUE(std::getline(named, path)) << log;
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_NE(log.find("UART 0 on " + path), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(board / "uart1.pty"));
}

}  // namespace
}  // namespace serial_ports_test
