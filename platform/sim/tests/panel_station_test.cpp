// The simulated panel as people and tests reach it: the control socket's commands and refusals,
// the PNG of its picture, and the model as the far end of a 16550.
#include "platform/sim/panel_station.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/hw.h"
#include "platform/sim/panel_uart_end.h"
#include "platform/sim/png_file.h"
#include "platform/sim/uic.h"

namespace panel_station_test {
namespace {

namespace {

using Bytes = std::vector<uint8_t>;

// Makes a fresh directory under /tmp for one fixture and deletes it with everything inside when
// destroyed; mkdtemp fills in the XXXXXX of the local array in place, so the pattern must be
// writable.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/dms-panel-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A client of the control socket that reads each reply up to its "ok" or "error" line.
class Client {
public:
    // Connects a stream socket to the Unix-domain path; the zeroed address plus copying at most
    // sizeof sun_path - 1 bytes keeps sun_path terminated. Tests check Connected before asking
    // anything.
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    bool Connected() const { return connected_; }

    // Sends one command line and gathers reply lines up to and including the closing one: "ok",
    // any line starting "error", or the empty string ReadLine gives at end of stream. Values come
    // first as "=" lines, so "row 2" yields {"=<row text>", "ok"} and a refusal yields just its
    // error line.
    std::vector<std::string> Ask(const std::string& line) {
        Send(line + "\n");
        std::vector<std::string> reply;
        for (;;) {
            const std::string got = ReadLine();
            reply.push_back(got);
            if (got.empty() || got == "ok" || got.rfind("error", 0) == 0) {
                return reply;
            }
        }
    }
    // MSG_NOSIGNAL makes a write to a socket the station has closed fail as a short count instead
    // of raising SIGPIPE and ending the test run.
    void Send(const std::string& text) {
        ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // Empty at the end of the stream.
    std::string ReadLine() {
        // Hands out lines already buffered before reading more; bytes past the first newline stay
        // in buffer_ for the next call, so replies split or joined across recv calls come out line
        // by line.
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return "";
            }
            buffer_.append(chunk, size_t(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// Drains what the model has queued for the host, at most 4096 bytes, trimmed to the count
// TakeOutput reports.
Bytes Output(sim::PanelModel& model) {
    Bytes out(4096);
    out.resize(model.TakeOutput(out.data(), out.size()));
    return out;
}

// Each test gets a started station listening on panel.sock in its own scratch directory and
// writing pictures under panel; Start must also log the socket path.
class PanelStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log;
        std::string error;
        ASSERT_TRUE(station_.Start(Socket(), dir_.Path() + "/panel", &log, &error)) << error;
        EXPECT_NE(log.find(Socket()), std::string::npos) << log;
    }
    std::string Socket() const { return dir_.Path() + "/panel.sock"; }
    void Draw(const Bytes& bytes) { station_.Model().Feed(bytes.data(), bytes.size()); }

    // Declared before station_ so the directory is made before the station starts and removed only
    // after the station is destroyed.
    ScratchDir dir_;
    sim::PanelStation station_;
};

TEST_F(PanelStationTest, CommandsActOnTheModelAndReadItBack) {
    Client client(Socket());
    ASSERT_TRUE(client.Connected());
    // Bytes as a host would send them, fed straight to the model rather than through the socket.
    // The later pixel checks fit the first bitmap byte 0x7E (01111110) drawn from x 8: x 8 dark, x
    // 9 lit.
    Draw({0xFE, 'G', 3, 2,  'H', 'E',  'L',  'L',  'O',  0xFE, 'B',  10,   0xFE,
          'd',  8,   0, 15, 7,   0x7E, 0xC3, 0xC3, 0x3C, 0x7E, 0x66, 0x7E, 0x00});
    const std::vector<std::string> screen = client.Ask("screen");
    // Eight text rows of 40 characters each, every one after "=", then "ok".
    ASSERT_EQ(screen.size(), 9u);
    EXPECT_EQ(screen[1], "=  HELLO" + std::string(33, ' '));
    EXPECT_EQ(screen[8], "ok");
    EXPECT_EQ(client.Ask("row 2"), (std::vector<std::string>{screen[1], "ok"}));
    EXPECT_EQ(client.Ask("icons"),
              (std::vector<std::string>{"=1:padlock 2:- 3:- 4:- 5:- 6:-", "ok"}));
    EXPECT_EQ(client.Ask("pixel 9 0"), (std::vector<std::string>{"=1", "ok"}));
    EXPECT_EQ(client.Ask("pixel 8 0"), (std::vector<std::string>{"=0", "ok"}));
    const std::vector<std::string> state = client.Ask("state");
    EXPECT_EQ(state[0].rfind("=backlight=on level=10 led=off busy=off port=off switch=remote "
                             "revisions=0,7",
                             0),
              0u)
        << state[0];
    const std::vector<std::string> picture = client.Ask("picture");
    ASSERT_EQ(picture.size(), 2u);
    // The text after the first space has two characters for each of the 30 bytes (240 dots / 8) of
    // each of the 64 rows.
    EXPECT_EQ(picture[0].size() - picture[0].find(' ') - 1, 64u * 30 * 2);

    // A "#N" key gives byte N as it stands, as #12 shows, and several keys in one command arrive
    // in order.
    EXPECT_EQ(client.Ask("press 7 1 esc enter #12"), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(Output(station_.Model()), (Bytes{1, 3, 0, 8, 12}));
    EXPECT_EQ(client.Ask("switch local"), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(client.Ask("port on"), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(client.Ask("restart"), (std::vector<std::string>{"ok"}));
    // Switch, port and restart leave three two-byte messages, each opening with 0xFF, in the order
    // the commands were given.
    EXPECT_EQ(Output(station_.Model()), (Bytes{0xFF, 0xB3, 0xFF, 0xB2, 0xFF, 0xB5}));
    EXPECT_EQ(client.Ask("layout fr"), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(client.Ask("type é"), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(client.Ask("key ctrl+F2"), (std::vector<std::string>{"ok"}));
    // Each typed character or key chord reaches the host framed by 0xFF 0xBD 0 at the start and
    // 0xED at the end.
    EXPECT_EQ(Output(station_.Model()), (Bytes{0xFF, 0xBD, 0, 0x4A, 0xF0, 0x4A, 0xED, 0xFF, 0xBD, 0,
                                               0x14, 0x06, 0xF0, 0x06, 0xF0, 0x14, 0xED}));
    EXPECT_EQ(client.Ask("revision 3 9"), (std::vector<std::string>{"ok"}));
    Draw({0xFE, '6'});
    // With revisions 3 and 9 the host's 0xFE '6' is answered 0xA3; the UART test's default 0,7
    // gives 0xA7 for '7', so each query answers 0xA0 plus one of the two numbers.
    EXPECT_EQ(Output(station_.Model()), (Bytes{0xFF, 0xA3}));

    // Numbered lines, the newest last.
    const std::vector<std::string> trace = client.Ask("trace 2");
    ASSERT_EQ(trace.size(), 3u);
    // Trace lines are a sequence number, a space and the text; the incoming command and the answer
    // it caused get consecutive numbers.
    const auto text = [](const std::string& line) { return line.substr(line.find(' ') + 1); };
    EXPECT_EQ(text(trace[0]), "6");
    EXPECT_EQ(text(trace[1]), "out revision 3");
    EXPECT_EQ(std::stoul(trace[1].substr(1)), std::stoul(trace[0].substr(1)) + 1);
}

TEST_F(PanelStationTest, RefusalsAreLinesAndTheModelGoesOn) {
    Client client(Socket());
    ASSERT_TRUE(client.Connected());
    // A refusal is a single error line with no "ok". The order matters: "layout de" is refused, so
    // the layout stays us and "type é" fails; control bytes are echoed back as '?'.
    const struct {
        const char* command;
        const char* reply;
    } cases[] = {
        {"frobnicate", "error: unknown command 'frobnicate' (try help)"},
        {"press", "error: press what?"},
        {"press 7 x", "error: no keypad key 'x'"},
        {"press #16", "error: no keypad key '#16'"},
        {"switch", "error: usage: switch local|remote|toggle"},
        {"switch sideways", "error: switch local, remote or toggle"},
        {"port maybe", "error: usage: port on|off"},
        {"row 9", "error: row 1..8"},
        {"pixel 240 0", "error: pixel X Y (0..239, 0..63)"},
        {"revision 16 0", "error: revision needs two numbers 0..15"},
        {"layout de", "error: layout us or fr"},
        {"type é", "error: the us layout has no key for 0xE9"},
        {"type \xC3", "error: cannot type '\xC3'"},
        {"key hyper+F2", "error: no key 'hyper+F2'"},
        {"trace many", "error: trace [N|clear]"},
        {"wait -t 50 NOT THERE", "error: timeout waiting for 'NOT THERE'"},
        {"", "error: empty command (try help)"},
        {"\x01\x02\x03", "error: unknown command '\x3F\x3F\x3F' (try help)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client.Ask(c.command), (std::vector<std::string>{c.reply})) << c.command;
    }
    EXPECT_TRUE(Output(station_.Model()).empty()) << "no refused command sent anything";
    // A line beyond the limit is refused once it ends; the connection stays usable.
    client.Send(std::string(sim::ControlSocketServer::kMaxLine + 10, 'x'));
    EXPECT_EQ(client.Ask(""), (std::vector<std::string>{"error: line too long"}));
    Draw({'O', 'K'});
    // The text is already on the screen, so the wait succeeds at once instead of running out its
    // timeout.
    EXPECT_EQ(client.Ask("wait -t 1000 OK"), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(client.Ask("help").back(), "ok");
    client.Send("quit\n");
    EXPECT_EQ(client.ReadLine(), "") << "quit closes the connection";
    // The first client's connection is gone, and a second one still finds the station answering;
    // "OK" sits at the start of row 1 because nothing moved the cursor in this fixture's fresh
    // model.
    Client another(Socket());
    EXPECT_EQ(another.Ask("row 1")[0], "=OK" + std::string(38, ' '));
}

TEST_F(PanelStationTest, AWaitEndsWhenTheTextArrives) {
    Client client(Socket());
    ASSERT_TRUE(client.Connected());
    // Sent without Ask so the draw can happen while the wait is pending; the "ok" must arrive only
    // after READY is on the screen.
    client.Send("wait READY\n");
    Draw({0xFE, 'G', 10, 5, 'R', 'E', 'A', 'D', 'Y'});
    EXPECT_EQ(client.ReadLine(), "ok");
}

TEST_F(PanelStationTest, PictureFilesFollowTheModel) {
    // Backlight level 5, a filled block from (100,20) to (139,43), and a W in column 1 of row 8;
    // the probe points below sit on the block's corners, just outside them, and inside W's cell,
    // which spans y 56..63.
    Draw({0xFE, 'B', 5, 0xFE, 'x', 1, 100, 20, 139, 43, 0xFE, 'G', 1, 8, 'W'});
    ASSERT_TRUE(station_.Png().WaitWritten(5000));
    sim::RgbImage image;
    ASSERT_TRUE(sim::ReadPng(dir_.Path() + "/panel/latest.png", &image));
    // 240 dots each kPanelDot wide, plus a border on each side.
    EXPECT_EQ(image.width, 240 * sim::kPanelDot + 2 * sim::kPanelBorder);
    const sim::PanelScreen screen = station_.Model().Screen();
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {100, 20}, {139, 43}, {99, 20}, {140, 43}, {0, 56}, {4, 56}, {5, 56}, {0, 0}}) {
        EXPECT_EQ(sim::PanelPictureLit(image, x, y), screen.Pixel(x, y)) << x << "," << y;
    }
    // The file, made straight from the screen's bits, is the picture pixel for pixel.
    EXPECT_TRUE(
        image.rgb ==
        sim::RenderPanelPicture(screen.Packed(), station_.Model().GetState().backlight).rgb);
    // Top-left byte of the picture, kept to show that turning the backlight off changes its
    // colour.
    const uint8_t litOn = image.rgb[0];
    // The same text drawn again (a screen's periodic redraw) writes no new file.
    const uint64_t written = station_.Png().Written();
    Draw({0xFE, 'G', 1, 8, 'W'});
    ASSERT_TRUE(station_.Png().WaitWritten(5000));
    // WaitWritten returns once the writer is idle, and the count staying the same means the
    // unchanged screen produced no file.
    EXPECT_EQ(station_.Png().Written(), written);
    // The backlight changes the picture; a snap goes where it is asked to.
    Draw({0xFE, 'F'});
    ASSERT_TRUE(station_.Png().WaitWritten(5000));
    ASSERT_TRUE(sim::ReadPng(dir_.Path() + "/panel/latest.png", &image));
    EXPECT_NE(image.rgb[0], litOn);
    EXPECT_TRUE(image.rgb == sim::RenderPanelPicture(station_.Model().Screen().Packed(),
                                                     station_.Model().GetState().backlight)
                                 .rgb);
    // The backlight change made exactly one new file.
    EXPECT_EQ(station_.Png().Written(), written + 1);
    Client client(Socket());
    const std::string snap = dir_.Path() + "/snap-here.png";
    EXPECT_EQ(client.Ask("snap " + snap), (std::vector<std::string>{"=" + snap, "ok"}));
    EXPECT_TRUE(sim::ReadPng(snap, &image));
    // An unwritable target gives an error line rather than a picture.
    EXPECT_EQ(client.Ask("snap " + dir_.Path() + "/no/such/dir.png").back().rfind("error", 0), 0u);
}

// The model behind a 16550: what the UART sends is decoded at once; what the panel answers
// reaches the receiver on the next line tick.
TEST(PanelUartEndTest, BytesBothWaysThroughTheUart) {
    constexpr uint32_t kBase = sim::Uart16550::kPort1Base;
    sim::Uic uic;
    uic.Attach();
    sim::Uart16550 uart(kBase, sim::Uart16550::kPort1Source, &uic);
    ASSERT_TRUE(uart.Attach());
    sim::PanelModel model;
    {
        // The far end lives only in this block; once it is destroyed the UART is left with nothing
        // attached.
        sim::PanelUartEnd end(uart, model);
        // Setting bit 7 of the line control register exposes the divisor latch; 115200 / 6 gives
        // 19200, and writing 0x03 selects 8 data bits, no parity, one stop bit and hides the latch
        // again.
        hw::Write8(kBase + 3, 0x80);
        hw::Write8(kBase + 0, 6);  // 19200
        hw::Write8(kBase + 1, 0);
        hw::Write8(kBase + 3, 0x03);
        EXPECT_EQ(uart.Baud(), 19200u);
        EXPECT_EQ(hw::Read8(kBase + 6) & 0xB0, 0xB0) << "CTS, DSR and DCD on";
        for (uint8_t b : Bytes{0xFE, 'G', 2, 1, 'h', 'i', 0xFE, '7'}) {
            hw::Write8(kBase, b);
        }
        EXPECT_EQ(model.Row(1).substr(0, 3), " hi");
        // Bit 0 of the line status register is data ready; the answer waits for the tick.
        EXPECT_EQ(hw::Read8(kBase + 5) & 0x01, 0) << "nothing received before the tick";
        uart.Tick();
        EXPECT_EQ(hw::Read8(kBase + 0), 0xFF);
        EXPECT_EQ(hw::Read8(kBase + 0), 0xA7);
        // Both answer bytes were read, so data ready is clear again.
        EXPECT_EQ(hw::Read8(kBase + 5) & 0x01, 0);
    }
    // Without a far end the line carries bytes to nobody: the transmitter empties.
    for (int i = 0; i < 40; ++i) {
        hw::Write8(kBase, 'x');
    }
    // Forty bytes would overfill a 16550's 16-byte FIFO, yet bit 6, transmitter empty, is set.
    EXPECT_EQ(hw::Read8(kBase + 5) & 0x40, 0x40);
    // Detached in the reverse of the order they were attached.
    uart.Detach();
    uic.Detach();
}

}  // namespace

}  // namespace
}  // namespace panel_station_test
