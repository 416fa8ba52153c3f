// The remote panel on the stepped clock: the panel manager with the whole menu tree and the
// simulated panel on its port, its remote-panel server on a wire of its own, and remote clients
// that each draw what they receive on a simulated panel of their own and send keypad keys. Every
// connection that gets the panel's output shows the panel's picture after every pass, whoever
// else connects, resets or stops reading; a new connection gets the whole picture in the pass
// after it came; only the keys of a connection that gets the output act.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/ethernet/remote_panel_server.h"
#include "comm/ethernet/tcp_server_channel.h"
#include "panel/tests/panel_tree_board.h"
#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"
#include "platform/net/tests/wire_client.h"
#include "platform/sim/panel_model.h"
#include "store/object_ids.h"

namespace remote_panel_test {
namespace {

namespace {

using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using Rows = std::vector<std::string>;

constexpr int kController = 0;
constexpr int kMainMenu = 3;
// Keypad key numbers.
constexpr char kEscapeKey = 0;
constexpr char kEnterKey = 8;

alignas(16) uint8_t g_tcpStacks[CTCP_Server::kSlots * CTCP_Server::kStackSize];

// A remote panel: a simulated panel drawing what the connection brings.
struct RemoteClient {
    RemoteClient() { model.SetAnswersProbes(false); }
    sim::PanelModel model;
    net_test::WireClient wire{
        [this](const uint8_t* data, size_t length) { model.Feed(data, length); }, 4000};
};

class RemotePanelTest : public ::testing::Test {
protected:
    RemotePanelTest() {
        panel_ = std::make_unique<PanelTreeBoard>(0, [this](PanelManagerHooks& hooks) {
            hooks.remotePanel = [this] {
                auto channel = std::make_unique<RemotePanelServer>();
                server_ = channel.get();
                return channel;
            };
        });
        PanelManagerBoard::SetObject(dbo::brenFeatureSet, CLCD_Manager::kRemotePanelFeature);
        Board().OnThread([this] {
            net_test::CreateWireInstances();
            CTCP_Server::Initialize(&net_test::g_ips[kController], g_tcpStacks,
                                    &net_test::g_pools[kController]);
            M().OpenRemotePanel();
        });
        Board().Advance(5);
        EXPECT_TRUE(M().RemotePanelOpen());
    }
    ~RemotePanelTest() override {
        panel_.reset();
        CTCP_Server::Reset();
        net::EndOfBoot();
    }

    PanelManagerBoard& Board() { return panel_->Board(); }
    CLCD_Manager& M() { return panel_->M(); }

    // A remote client connects; it is drawn on from its first whole picture.
    RemoteClient& Connect(bool reads = true) {
        clients_.push_back(std::make_unique<RemoteClient>());
        RemoteClient& c = *clients_.back();
        c.wire.reads = reads;
        Board().OnThread([&c] { c.wire.Start(RemotePanelServer::kPort); });
        Board().Advance(20);
        EXPECT_EQ(c.wire.connected, NX_SUCCESS);
        return c;
    }
    void Close(RemoteClient& c) {
        c.wire.close = true;
        Board().Advance(20);
        EXPECT_TRUE(c.wire.closed);
    }
    // A remote client's keypad keys, read in the next pass.
    void RemoteKeys(RemoteClient& c, const std::string& keys) {
        c.wire.send = keys;
        Board().Advance(5);
        Board().Pass();
    }

    static Rows RowsOf(const sim::PanelModel& model) {
        Rows rows;
        for (int row = 1; row <= 8; ++row) {
            rows.push_back(model.Row(row));
        }
        return rows;
    }
    // The remote client shows the panel's picture, text and graphics.
    void ShowsThePanel(const RemoteClient& c, const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(RowsOf(c.model), RowsOf(Board().Model()));
        EXPECT_TRUE(c.model.Screen() == Board().Model().Screen());
    }

    std::unique_ptr<PanelTreeBoard> panel_;
    RemotePanelServer* server_ = nullptr;
    std::vector<std::unique_ptr<RemoteClient>> clients_;
};

// A technician's remote panel, logged in, while another client connects and resets at once and
// a third connects and stays: both remote panels show every change the panel makes, a new one
// from the pass after it came, and the keys of each act on the screen it shows.
TEST_F(RemotePanelTest, EveryRemotePanelFollowsThePanelWhileOthersComeAndGo) {
    RemoteClient& a = Connect();
    Board().Pass();
    ShowsThePanel(a, "a new remote panel gets the whole picture in one pass");
    panel_->Local();
    RemoteKeys(a, std::string(1, kEnterKey));
    ASSERT_NE(M().LoginLevel(), -1) << "the remote panel's Enter logs in";
    ASSERT_EQ(panel_->Current(), kMainMenu);
    ShowsThePanel(a, "logged in from the remote panel");

    RemoteClient& b = Connect();
    Close(b);
    Board().Pass();
    ShowsThePanel(a, "a client came and went");
    RemoteClient& b2 = Connect();
    Board().Pass();
    ShowsThePanel(a, "a second remote panel came");
    ShowsThePanel(b2, "the second remote panel's first pass");

    // The panel's user moves through the menus; both remote panels follow every step.
    const std::vector<std::string> steps = {"4", "esc", "2", "esc", "4"};
    for (const std::string& step : steps) {
        panel_->Press({step});
        ShowsThePanel(a, "the panel pressed " + step);
        ShowsThePanel(b2, "the panel pressed " + step);
    }
    const int before = panel_->Current();
    ASSERT_NE(before, kMainMenu);
    // The technician's Escape acts on the screen he sees.
    RemoteKeys(a, std::string(1, kEscapeKey));
    EXPECT_EQ(panel_->Current(), kMainMenu);
    ShowsThePanel(a, "the technician's Escape");
    ShowsThePanel(b2, "the technician's Escape");
}

// A remote client that stops reading holds nobody up: once its connection cannot take the
// panel's output it is no longer served and its keys do nothing, while the other remote panel
// follows every pass. When it has read all it was sent it gets a whole picture in the next pass
// and its keys act again.
TEST_F(RemotePanelTest, ARemotePanelThatStopsReadingActsAgainOnlyOnceItFollows) {
    RemoteClient& a = Connect();
    RemoteClient& stalled = Connect(false);
    Board().Pass();
    ASSERT_EQ(server_->Server().Served(), 2u);
    panel_->Local();
    panel_->LogIn(1);
    ASSERT_EQ(panel_->Current(), kMainMenu);
    // Full pictures until its connection has no room for one.
    for (int pass = 0; pass < 400 && server_->Server().Served() == 2; ++pass) {
        Board().OnThread([this] { M().RequestRedraw(CMenuItem::kRedrawFull); });
        Board().Pass();
    }
    ASSERT_EQ(server_->Server().Served(), 1u);
    ShowsThePanel(a, "beside a remote panel that reads nothing");
    RemoteKeys(stalled, std::string(1, kEscapeKey));
    EXPECT_EQ(panel_->Current(), kMainMenu) << "the keys of a remote panel left behind act";
    EXPECT_NE(M().LoginLevel(), -1);
    panel_->Press({"2"});
    ShowsThePanel(a, "the panel pressed 2");
    // It reads again: all it was sent, then a whole picture.
    stalled.wire.reads = true;
    Board().Advance(200);
    Board().Pass();
    ShowsThePanel(stalled, "a remote panel that caught up");
    ShowsThePanel(a, "beside a remote panel that caught up");
    RemoteKeys(stalled, std::string(1, kEscapeKey));
    EXPECT_EQ(panel_->Current(), kMainMenu);
    ShowsThePanel(stalled, "its Escape");
    ShowsThePanel(a, "the other's Escape");
}

// Each remote connection has its own decoder state, and a connection that takes the place of one
// that ended starts afresh: a report one connection began neither swallows another's key nor the
// key of the connection after it.
TEST_F(RemotePanelTest, EachRemoteConnectionDecodesItsOwnBytes) {
    RemoteClient& a = Connect();
    RemoteClient& b = Connect();
    Board().Pass();
    panel_->Local();
    RemoteKeys(a, "\xFF");  // the first byte of a report
    RemoteKeys(b, std::string(1, kEnterKey));
    ASSERT_NE(M().LoginLevel(), -1) << "the other connection's Enter logs in";
    ASSERT_EQ(panel_->Current(), kMainMenu);
    Close(a);
    RemoteClient& c = Connect();
    Board().Pass();
    ShowsThePanel(c, "the connection after it");
    RemoteKeys(c, std::string(1, kEscapeKey));
    EXPECT_EQ(M().LoginLevel(), -1) << "its Escape on the main menu logs out";
    ShowsThePanel(b, "logged out");
    ShowsThePanel(c, "logged out");
}

}  // namespace

}  // namespace
}  // namespace remote_panel_test
