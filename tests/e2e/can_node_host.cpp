// A small board for the CAN end-to-end test: the CAN layer over the MCP2510 model and the
// sensor network, served on 127.0.0.1 in socketcand's protocol, on the real-time kernel. A
// firmware thread opens the buses, runs a detector over probes 0x42000 and 0x42100, then asks
// device 0x42100 for data once a second; it prints what answered:
//   "can node host: PORT"           once serving
//   "detected ID SUB"                each detector result
//   "reply ID B0 B1 ..."             each reply the device queued
//
//   can_node_host --port PORT

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peripherals/can_detect.h"
#include "peripherals/can_device.h"
#include "peripherals/can_layer.h"
#include "platform/kernel/kernel.h"
#include "platform/sim/board_can.h"
#include "platform/sim/socketcand_server.h"
#include "platform/sim/uic.h"
#include "runtime/epld_ready.h"
#include "runtime/interrupts.h"

namespace {

TX_THREAD g_thread;
TX_TIMER g_canClock;
alignas(16) uint8_t g_stack[16384];

class Device : public can_device {
public:
    Device() {
        deviceName = "e2e device";
        busName = kSensorBusName;
        ownId = 0x42100;
    }
};

void CanTick(ULONG_PTR can) {
    reinterpret_cast<sim::BoardCan*>(can)->Tick();
}

void Entry(ULONG_PTR) {
    RegisterCanBuses();
    {
        can_detect detector(&g_CanCore);
        const uint32_t probes[] = {0x42000, 0x42100};
        detector.Start(1, CanBusName(1), 0x42000, 0x5AFFF, probes, 2);
        tx_thread_sleep(100);
        detector.Stop();
        uint32_t id = 0;
        uint8_t sub = 0;
        for (bool more = detector.FirstResult(&id, &sub); more;
             more = detector.NextResult(&id, &sub)) {
            std::printf("detected %X %u\n", unsigned(id), unsigned(sub));
        }
        std::fflush(stdout);
    }
    Device device;
    g_CanCore.RegisterDevice(&device);
    for (;;) {
        can_packet request;
        request.identifier = device.ownId;
        request.length = 1;
        request.data[0] = 0x00;
        device.Send(request);
        tx_thread_sleep(100);
        can_packet reply;
        while (device.PopReceived(&reply)) {
            std::printf("reply %X", unsigned(reply.identifier));
            for (uint8_t i = 0; i < reply.length; ++i) {
                std::printf(" %02X", reply.data[i]);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--port") != 0) {
        std::fprintf(stderr, "usage: %s --port PORT\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[2]);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::Uic uic;
    uic.Attach();
    uic.SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
    sim::BoardCan can(&uic, nullptr);
    can.SensorNetwork().SetScheduler([](std::function<void()> fn) { kernel::Post(fn); });
    sim::SocketcandServer server;
    server.AddNetwork(&can.SensorNetwork());
    std::string refusal;
    if (!server.Start(uint16_t(port), &refusal)) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }
    g_EpldReady = 1;
    kernel::Options options;
    options.clock = kernel::ClockMode::kRealTime;
    {
        kernel::Kernel k(options);
        k.Start([&](void*) {
            InstallExternalInterruptVector();
            tx_timer_create(&g_canClock, "can network clock", &CanTick,
                            reinterpret_cast<ULONG_PTR>(&can), 1, 1, TX_AUTO_ACTIVATE);
            tx_thread_create(&g_thread, "can e2e", &Entry, 0, g_stack, sizeof g_stack, 5, 5,
                             TX_NO_TIME_SLICE, TX_AUTO_START);
        });
        std::printf("can node host: %u\n", unsigned(server.Port()));
        std::fflush(stdout);
        while (!k.StopRequested()) {
            const timespec wait{0, 200'000'000};
            const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
            if (signal == SIGINT || signal == SIGTERM) {
                k.Stop();
            }
        }
    }
    server.Stop();
    uic.SetAssertHook(nullptr);
    ResetInterruptState();
    return 0;
}
