// The serial ports' far ends as a technician finds them: a pty named in the board directory, a
// TCP port said on the console.
#include "platform/sim/serial_ports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sim/loopback_listener.h"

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

// A TCP far end whose port another program holds: the ports open all the same, the reason is
// said, and no file names the port (a TCP end never has one).
TEST_F(SerialPortsBoardTest, AHeldTcpPortIsSaidAndTheOtherPortOpens) {
    sim::LoopbackListener other("other", 0, 1, nullptr);
    std::string ignored;
    ASSERT_TRUE(other.Listen(&ignored));
    const fs::path board = root_ / "board";
    sim::UartEndSpec specs[sim::SerialPorts::kPorts];
    specs[0].kind = sim::UartEndSpec::Kind::kTcp;
    specs[0].tcpPort = uint16_t(other.Port() - 1);  // the offset makes it the held one
    sim::SerialPorts ports;
    std::string log;
    std::string error;
    ASSERT_TRUE(ports.Open(board.string(), specs, 1, true, &log, &error)) << error;

    const std::string address = "127.0.0.1:" + std::to_string(other.Port());
    EXPECT_NE(log.find("UART 0: cannot listen on " + address +
                       ": Address already in use (tried "
                       "again every 2 s)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("UART 0 on"), std::string::npos) << log;
    EXPECT_NE(log.find("UART 1 on /dev/pts/"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(board / "uart0.pty"));
    EXPECT_TRUE(fs::exists(board / "uart1.pty"));
}

}  // namespace
}  // namespace serial_ports_test
