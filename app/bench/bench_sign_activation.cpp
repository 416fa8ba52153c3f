// A central system's set of dmsActivateMessage, in process: the datagram through the agent (both
// passes), the sign-control handler, the display's activation checks and the trial render of a
// three-page message on a 48 x 192 RGB sign, and the response. Budget: 20 ms a set.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/factory_defaults.h"
#include "display/display.h"
#include "display/display_sign_services.h"
#include "display/q2_display_driver.h"
#include "display/tests/sign_fixture.h"
#include "ntcip/agent_sign.h"
#include "ntcip/mib_engine.h"
#include "ntcip/snmp_agent.h"
#include "ntcip/snmp_process.h"
#include "platform/kernel/kernel.h"
#include "render/msg_activation_code.h"
#include "render/render_sign_store.h"
#include "runtime/gp_buffer.h"
#include "runtime/post_office.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Rows and columns of the sign, given in this order to BuildDisplayConfiguration and in the other
// order (width first) to the render store's geometry.
constexpr uint32_t kHeight = 48;
constexpr uint32_t kWidth = 192;
const char kAdmin[] = "quartermaster";

// The agent that the measured loop feeds. Measure fills in its name, buffers, process and driver
// before the first set, because MibInit and the display have to exist first.
snmp_agent g_agent;
uint8_t g_transmit[kSnmpMessageBufferSize];
uint8_t g_receive[kSnmpMessageBufferSize];
// g_sent counts the driver's send operations across one repetition. g_measured tells the tick loop
// in BM_SignActivationSet that Measure has returned, including when it returns early.
uint32_t g_sent = 0;
bool g_measured = false;

// The agent's net driver. It counts only send operations, which become the "answered" counter,
// moves no data, and returns 0 for every operation.
int CountingDriver(snmp_agent*, uint32_t, uint32_t operation, uint8_t*, uint32_t*) {
    g_sent += operation == kSnmpNetSend ? 1 : 0;
    return 0;
}

// Encodes a BER tag and length. Lengths below 0x80 take one octet; longer ones take 0x81 and one
// octet. For example, a 12-octet value gives tag, 0x0C; a 130-octet value gives tag, 0x81, 0x82.
std::vector<uint8_t> Tlv(uint8_t tag, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> out{tag};
    if (value.size() >= 0x80) {
        out.push_back(0x81);
    }
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// A version 1 set of dmsActivateMessage.0 to the code.
std::vector<uint8_t> ActivationSet(const CMsgActivationCode& code) {
    const std::vector<uint8_t> name = {0x2B, 6, 1, 4, 1, 0x89, 0x36, 4, 2, 3, 6, 3, 0};
    std::vector<uint8_t> varbind = Tlv(0x06, name);
    // The value is the 12 packed octets that Code's Pack left in raw, as an OCTET STRING.
    const std::vector<uint8_t> value = Tlv(0x04, std::vector<uint8_t>(code.raw, code.raw + 12));
    varbind.insert(varbind.end(), value.begin(), value.end());
    // The request-id is 7, and error-status and error-index are both 0. The varbind list goes
    // after them.
    std::vector<uint8_t> pdu = {0x02, 1, 7, 0x02, 1, 0, 0x02, 1, 0};
    const std::vector<uint8_t> list = Tlv(0x30, Tlv(0x30, varbind));
    pdu.insert(pdu.end(), list.begin(), list.end());
    // The version field is 0, followed by the community kAdmin and the 0xA3 PDU.
    std::vector<uint8_t> message = {0x02, 1, 0};
    const std::vector<uint8_t> community =
        Tlv(0x04, std::vector<uint8_t>(kAdmin, kAdmin + sizeof kAdmin - 1));
    message.insert(message.end(), community.begin(), community.end());
    const std::vector<uint8_t> body = Tlv(0xA3, pdu);
    message.insert(message.end(), body.begin(), body.end());
    return Tlv(0x30, message);
}

// The crc stored here must be the one in the activation code that names this entry. Each pair in
// Measure uses the same value on both sides, 0x1111 or 0x2222.
void StoreMessage(uint32_t slot, const std::string& text, uint16_t crc) {
    g_DataBase.SetText(dbo::dmsMessageMultiString, text.data(), uint32_t(text.size()),
                       kDbSkipValidation, slot);
    g_DataBase.Set(dbo::dmsMessageCRC, crc, kDbSkipValidation, slot);
    g_DataBase.Set(dbo::dmsMessageStatus, 4, kDbSkipValidation, slot);
    g_DataBase.Set(dbo::dmsMessageRunTimePriority, 1, kDbSkipValidation, slot);
}

// Message number 1 goes with slot 0 and crc 0x1111, and number 2 goes with slot 1 and crc 0x2222,
// as Measure pairs them.
CMsgActivationCode Code(uint16_t number, uint16_t crc) {
    CMsgActivationCode code;
    code.duration = 65535;
    code.priority = 255;
    code.memoryType = 3;
    code.messageNumber = number;
    code.crc = crc;
    const uint8_t address[4] = {127, 0, 0, 1};
    std::memcpy(code.sourceAddress, address, 4);
    code.Pack();
    return code;
}

// The measured loop, on a kernel thread: the activation waits for its "Activate Msg" lock, which
// start-up context may not do.
void Measure(benchmark::State& state) {
    CQ2DisplayDriver driver;
    CDisplay display(g_PostOffice, nullptr);
    display.SetSignDriver(&driver);
    g_DataBase.Set(dbo::brenModuleID, 116, 0);
    display.BuildDisplayConfiguration(kHeight, kWidth, 15);
    // Setting g_measured here lets the tick loop end at once instead of running its 100000 ticks.
    if (display.CurrentDriver() == nullptr || display.FaceCount() != 1) {
        state.SkipWithError("no sign");
        g_measured = true;
        return;
    }
    g_Display = &display;
    AgentSetSign(&DisplaySignServices());
    MibInit(nullptr);
    std::strcpy(g_agent.name, "ethernet");
    g_agent.transmit_buffer = g_transmit;
    g_agent.receive_buffer = g_receive;
    g_agent.process = snmp_process;
    g_agent.second = snmp_agent_null_callback;
    g_agent.net_driver = CountingDriver;
    // Two three-page messages, activated in turn, so that each set changes the message.
    StoreMessage(0,
                 "[pt20o3][flt4o2]FLASH[/fl] ONE[nl]SECOND LINE[np][pt20o3]PAGE "
                 "[flt2o2]TWO[/fl][np][pt20o3][jl3][flt3o3]THREE[/fl]",
                 0x1111);
    StoreMessage(1, "FIRST PAGE[nl]OF TWO LINES[np]SECOND[np][jl4]THIRD PAGE", 0x2222);
    const std::vector<uint8_t> sets[2] = {ActivationSet(Code(1, 0x1111)),
                                          ActivationSet(Code(2, 0x2222))};
    std::vector<uint8_t> message;
    uint32_t n = 0;
    uint32_t refused = 0;
    uint32_t changed = 0;  // sets after which the sign's message is the one just activated
    // The sets alternate by n: indexes 0, 1, 0, and so on. After the first set, n is 1, so ((1 -
    // 1) & 1) + 1 = 1 is the message number expected in source[2]. After the second set, the
    // expected number is 2.
    for (auto _ : state) {
        message = sets[n++ & 1u];
        SnmpMessageReceive(&g_agent, message.data(), static_cast<uint32_t>(message.size()));
        // A set counts as refused when dmsActivateMsgError holds anything other than kErrorNone
        // afterwards.
        refused += g_DataBase.Get(dbo::dmsActivateMsgError) != CDisplay::kErrorNone ? 1 : 0;
        uint8_t source[5] = {};
        g_DataBase.ReadText(dbo::dmsMsgTableSource, source, sizeof source);
        changed += source[2] == ((n - 1u) & 1u) + 1u ? 1 : 0;
    }
    state.counters["shown"] = changed;
    state.counters["refused"] = refused;
    state.counters["answered"] = g_sent;
    snmp_process_set_services(nullptr);
    g_Display = nullptr;
    g_measured = true;
}

void BM_SignActivationSet(benchmark::State& state) {
    // Every repetition measures afresh.
    g_measured = false;
    g_sent = 0;
    sign_test::SignFixture board;
    CRenderSignStore fonts(RenderSignGeometry{int32_t(kWidth), int32_t(kHeight)});
    // Defaults are loaded with notifications and validation off. Validation is on again before the
    // community name is written.
    g_DataBase.SetNotificationEnabled(false);
    g_DataBase.SetValidationEnabled(false);
    dms_factory_defaults(g_DataBase, kDefaultsFirstStart);
    private_factory_defaults(g_DataBase, kDefaultsFirstStart);
    global_factory_defaults(g_DataBase, kDefaultsFirstStart);
    dms_volatile_defaults(g_DataBase);
    private_volatile_defaults(g_DataBase);
    g_DataBase.SetValidationEnabled(true);
    // The admin community becomes kAdmin, the same text ActivationSet puts in every message.
    g_DataBase.SetText(dbo::communityNameAdmin, kAdmin, sizeof kAdmin - 1, kDbReplayFlags);
    DebugSetSink([](const char*) {});
    {
        kernel::Kernel k;
        TX_THREAD thread{};
        std::vector<uint8_t> stack(0x8000);
        benchmark::State* measured = &state;
        k.Start([&](void* memory) {
            // g_GpBuffer is rebuilt in place and given 0x101000 octets at the start of the
            // kernel's free memory.
            std::destroy_at(&g_GpBuffer);
            std::construct_at(&g_GpBuffer);
            uint8_t* next = static_cast<uint8_t*>(memory);
            g_GpBuffer.Create(&next, 0x101000);
            // The entry point takes a single integer, so the state pointer travels as ULONG_PTR
            // through a captureless lambda. The thread uses priority and preemption threshold 10,
            // no time slice, and starts at once on a 0x8000-octet stack.
            tx_thread_create(
                &thread, "bench",
                [](ULONG_PTR input) { Measure(*reinterpret_cast<benchmark::State*>(input)); },
                reinterpret_cast<ULONG_PTR>(measured), stack.data(),
                static_cast<ULONG>(stack.size()), 10, 10, 0, TX_AUTO_START);
        });
        // The sign driver's start waits on the clock: step it until the loop is done.
        for (int tick = 0; tick < 100000 && !g_measured; ++tick) {
            // Each Advance moves the kernel clock one tick. The loop gives up after 100000 ticks
            // even if Measure never signals.
            k.Advance(1);
        }
    }
    // The buffer's memory came from the kernel, which is gone by now, so g_GpBuffer is rebuilt
    // empty.
    std::destroy_at(&g_GpBuffer);
    std::construct_at(&g_GpBuffer);
    DebugSetSink(nullptr);
}
BENCHMARK(BM_SignActivationSet)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
