// The panel manager's service pass with the remote panel open: the simulated panel on the
// front-panel port (unpaced) and a remote-panel client on a wire of its own, reading all it gets.
// Before each pass the remote transmit ring is full (4000 bytes waiting for the client) and, in
// the second case, the receive ring too (4000 bytes of the client's: local-port reports, which
// the manager decodes without drawing). The goal is a pass under 1 ms of wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "comm/ethernet/remote_panel_server.h"
#include "comm/ethernet/tcp_server_channel.h"
#include "comm/port_table.h"
#include "panel/lcd_manager.h"
#include "panel/tests/panel_link_board.h"
#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

using testing_support::PanelBoard;

// Indexes into net_test's per-instance arrays (g_ips, g_pools, kAddress): instance 0 hosts the
// controller's TCP server, instance 1 the remote-panel client.
constexpr int kController = 0;
constexpr int kClient = 1;
constexpr uint32_t kRing = RemotePanelServer::kRing;

// Thread stacks handed to CTCP_Server::Initialize, one kStackSize block per server slot.
alignas(16) uint8_t g_tcpStacks[CTCP_Server::kSlots * CTCP_Server::kStackSize];
alignas(16) uint8_t g_clientStack[16384];

// State shared by the client thread and the benchmark: Client sets connected and counts received,
// FillReceiveRing raises send, and ~Bench resets it all for the next benchmark.
struct Remote {
    TX_THREAD thread;
    NX_TCP_SOCKET socket;
    UINT connected = NX_NOT_CONNECTED;
    bool send = false;  // the client sends a full ring of reports
    uint64_t received = 0;
};
Remote g_remote;

// Connects once, waiting up to 100 ticks, and keeps the result for Ready; it then loops forever,
// sending a ring of reports on request and receiving with a 1-tick wait so the send flag is
// checked again soon.
void Client(ULONG_PTR) {
    NX_TCP_SOCKET* s = &g_remote.socket;
    nx_tcp_socket_create(&net_test::g_ips[kClient], s, "remote panel", 0, 0, 128, 65535, nullptr,
                         nullptr);
    nx_tcp_client_socket_bind(s, NX_ANY_PORT, TX_NO_WAIT);
    g_remote.connected = nx_tcp_client_socket_connect(s, net_test::kAddress[kController],
                                                      RemotePanelServer::kPort, 100);
    // Pairs of 0xFF and a code that alternates 0xB1, 0xB2, so i = 0 gives FF B1 and i = 2 gives FF
    // B2.
    static uint8_t reports[kRing];
    for (uint32_t i = 0; i < kRing; i += 2) {
        reports[i] = 0xFF;
        reports[i + 1] = (i / 2) % 2 != 0 ? 0xB2 : 0xB1;
    }
    // The flag is lowered before sending, so one request sends one ring.
    for (;;) {
        if (g_remote.send) {
            g_remote.send = false;
            // Sends in 1000-byte packets; a packet NetX refuses stays with the caller and is
            // released here.
            for (uint32_t at = 0; at < kRing; at += 1000) {
                NX_PACKET* p = nullptr;
                nx_packet_allocate(&net_test::g_pools[kClient], &p, NX_TCP_PACKET, TX_WAIT_FOREVER);
                nx_packet_data_append(p, reports + at, 1000, nullptr, TX_NO_WAIT);
                if (nx_tcp_socket_send(s, p, 100) != NX_SUCCESS) {
                    nx_packet_release(p);
                }
            }
        }
        NX_PACKET* p = nullptr;
        if (nx_tcp_socket_receive(s, &p, 1) == NX_SUCCESS) {
            g_remote.received += p->nx_packet_length;
            nx_packet_release(p);
        }
    }
}

class Bench {
public:
    // Everything runs on a fresh database. The server, manager and client are built on the
    // firmware thread, then 50 ticks let the client connect before 12 passes get past the panel's
    // start.
    Bench() {
        std::destroy_at(&g_DataBase);
        std::construct_at(&g_DataBase);
        g_DataBase.Set(dbo::brenFeatureSet, CLCD_Manager::kRemotePanelFeature, kDbSkipValidation);
        g_DataBase.Set(dbo::powerSource, 4, kDbSkipValidation);
        SetPortTable(nullptr, &board_->Port(), nullptr, nullptr, nullptr);
        const pl_list_entry entry{CPeripheral::kFixedSlot, CLCD_Manager::kFirstId,
                                  CLCD_Manager::kClassCode, ""};
        board_->Run([&] {
            net_test::CreateWireInstances();
            CTCP_Server::Initialize(&net_test::g_ips[kController], g_tcpStacks,
                                    &net_test::g_pools[kController]);
            PanelManagerHooks hooks;
            // The raw pointer is kept before ownership passes to the manager, so remote_ lives as
            // long as manager_.
            hooks.remotePanel = [this] {
                auto channel = std::make_unique<RemotePanelServer>();
                remote_ = channel.get();
                return channel;
            };
            manager_.reset(CLCD_Manager::Create(entry, hooks));
            manager_->OpenRemotePanel();
            tx_thread_create(&g_remote.thread, const_cast<CHAR*>("client"), Client, 0,
                             g_clientStack, sizeof g_clientStack, 4, 4, TX_NO_TIME_SLICE,
                             TX_AUTO_START);
        });
        board_->Advance(50);
        // Past the panel's start.
        for (int i = 0; i < 12; ++i) {
            Pass();
        }
    }
    // The manager goes before the board, then the port table, TCP server, net stack and g_remote
    // are reset, so the second benchmark's Bench starts from nothing.
    ~Bench() {
        manager_.reset();
        board_.reset();
        SetPortTable(nullptr, nullptr, nullptr, nullptr, nullptr);
        CTCP_Server::Reset();
        net::EndOfBoot();
        g_remote = Remote{};
    }
    bool Ready() const {
        return manager_ != nullptr && manager_->RemotePanelOpen() &&
               g_remote.connected == NX_SUCCESS;
    }
    // Steps the clock one tick at a time until Service returns, so a timed pass includes the
    // simulation of those ticks.
    void Pass() {
        board_->Start([this] { manager_->Service(); });
        while (!board_->Done()) {
            board_->Advance(1);
        }
    }
    void FillTransmitRing() {
        board_->Run([this] {
            for (uint32_t i = 0; i < kRing; ++i) {
                remote_->Server().PutChar(uint8_t(i));
            }
        });
    }
    // Waits up to 200 ticks for the client's bytes; false means the ring never reached kRing.
    bool FillReceiveRing() {
        g_remote.send = true;
        for (int t = 0; t < 200 && remote_->Server().RxQueued() < kRing; ++t) {
            board_->Advance(1);
        }
        return remote_->Server().RxQueued() == kRing;
    }

private:
    // Constructed with false, so the front-panel link runs unpaced.
    std::unique_ptr<PanelBoard> board_ = std::make_unique<PanelBoard>(false);
    std::unique_ptr<CLCD_Manager> manager_;
    RemotePanelServer* remote_ = nullptr;
};

void Run(benchmark::State& state, bool fullReceiveRing) {
    Bench bench;
    if (!bench.Ready()) {
        state.SkipWithError("the remote panel did not open");
        return;
    }
    const uint64_t before = g_remote.received;
    // Only Pass is timed; filling the rings is set-up outside the measured span.
    for (auto _ : state) {
        bench.FillTransmitRing();
        if (fullReceiveRing && !bench.FillReceiveRing()) {
            state.SkipWithError("the receive ring did not fill");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        bench.Pass();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Counts all the client received since the start, including ticks spent filling rings,
    // averaged over the iterations.
    state.counters["sent_per_pass"] =
        double(g_remote.received - before) / double(state.iterations());
}

void BM_ServicePassFullTransmitRing(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_ServicePassFullTransmitRing)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ServicePassFullRings(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_ServicePassFullRings)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
