#pragma once
// The cellular modem task: talks to the AT command interface of a cellular router on the
// Ethernet network (192.168.13.31, telnet port 2332) from its own thread. On request it detects
// the modem (model, ESN, phone number, carrier), activates it with the carrier's account data,
// and every 25 s (the first time a minute after start) reads the signal strength into the aux io
// row "MODEM SIGNAL STRENGTH" and the modem RSSI object. Requests and results are bits of its
// event group "Modem Events".
//
//   g_ModemTask = new CModemTask(&g_ThreadStackPool, nullptr, nullptr, environment);
//   tx_event_flags_set(&g_ModemTask->events, kModemDetect, TX_OR);   // the panel
//   ... tx_event_flags_get(&g_ModemTask->events, kModemDetected | ..., TX_OR_CLEAR, ...)

#include <cstdint>

#include "comm/services/modem_answer.h"
#include "comm/services/modem_aux_io.h"
#include "comm/services/telnet_client.h"
#include "platform/kernel/tx_api.h"
#include "platform/net/nx_api.h"

class CDataBase;

// Requests (0x1, 0x8, 0x80) and results of "Modem Events".
enum ModemEvents : ULONG {
    kModemDetect = 0x1,
    kModemNoModem = 0x2,
    kModemDetected = 0x4,
    kModemActivate = 0x8,
    kModemWeakSignal = 0x10,
    kModemActivated = 0x20,
    kModemTimedOut = 0x40,
    kModemPoll = 0x80,
    kModemNotSupported = 0x100,
    kModemRefused = 0x200,
};

// Dialogue results.
enum ModemResult : int {
    kModemOk = 0,
    kModemSendFailed = 1,
    kModemNoConnection = 2,
    kModemCarrierNotSupported = 3,
    kModemCommandRefused = 4,
    kModemSignalTooWeak = 5,
    kModemBusy = 6,
};

class CModemTask {
public:
    static constexpr ULONG kModemAddress = 0xC0A80D1F;  // 192.168.13.31
    static constexpr UINT kModemPort = 2332;
    static constexpr ULONG kStackSize = 2048;
    static constexpr UINT kPriority = 2;
    static constexpr ULONG kFirstPoll = 6000;  // ticks
    static constexpr ULONG kPollPeriod = 2500;
    static constexpr ULONG kAnswerWait = 500;
    static constexpr ULONG kProvisionWait = 12000;
    static constexpr uint32_t kAnswerSize = 200;

    struct Environment {
        CDataBase* db = nullptr;      // the account texts in, the RSSI object out
        ModemAuxIo* auxIo = nullptr;  // null: no aux io row
        // The line to the modem; null: the task's own telnet client.
        CTelnetClient* line = nullptr;
        ULONG address = kModemAddress;
        UINT port = kModemPort;
    };

    // From a thread: the thread "Modem Task" (its stack from pool), the timer "Modem Timer" and
    // the event group "Modem Events", started at once; the aux io row registered. ip and packets
    // null: the Ethernet instance and its pool, looked up when the first dialogue connects.
    CModemTask(TX_BYTE_POOL* pool, NX_IP* ip, NX_PACKET_POOL* packets,
               const Environment& environment);
    virtual ~CModemTask();
    CModemTask(const CModemTask&) = delete;
    CModemTask& operator=(const CModemTask&) = delete;

    // "Unknown", "Verizon", ... "Rogers" by the carrier index.
    static const char* GetCarrierName(const CModemTask* task);
    // The band of the last reading in English or French: 1 and *text, or 0 without a reading.
    static int GetSignalText(CModemTask* task, int french, const char** text);
    static uint8_t ClassifyCarrier(const char* operatorAnswer) {
        return ModemClassifyCarrier(operatorAnswer);
    }

    // The dialogues (the task's thread; public for the tests).
    int Identify();
    int Configure();
    int ProvisionGsm();
    int ProvisionCdma();
    int PollSignal();

    int16_t Rssi() const { return rssi_; }
    // The boot's kernel and network have gone: the destructor touches neither.
    void EndOfBoot();

    TX_EVENT_FLAGS_GROUP events{};
    char model[35];
    char esn[36];
    uint8_t carrier = kCarrierUnknown;
    char phone[30];
    char operatorAnswer[50];
    uint32_t auxIoRow = 0;

private:
    struct Row {
        const char* command;
        char* buffer;  // null: the answer is not kept
        uint32_t size;
    };
    static void Entry(ULONG_PTR self);
    static void TimerExpired(ULONG_PTR self);
    void Run();
    bool Connect();
    void Disconnect();
    void ReadGreeting();
    // A command and its answer: false when the command could not be sent (the connection is
    // closed then).
    bool RunRow(const Row& row, bool* answered = nullptr);
    // One answer within wait ticks into buffer (printable, CR, LF), traced.
    bool Answer(char* buffer, uint32_t size, ULONG wait);
    void Publish(int16_t dbm);
    void SetRssi(int16_t dbm);
    void AccountText(const void* object, char* text, uint32_t size);

    Environment environment_;
    CTelnetClient telnet_;
    CTelnetClient* line_;
    int16_t rssi_ = kModemNoReading;
    TX_MUTEX mutex_{};
    bool mutexCreated_ = false;
    TX_THREAD thread_{};
    TX_TIMER timer_{};
    TX_BYTE_POOL* pool_;
    void* stack_ = nullptr;
    bool threadCreated_ = false;
    bool timerCreated_ = false;
    bool eventsCreated_ = false;
    bool registered_ = false;
    bool alive_ = true;
};

// The modem task of this boot (created by the network start-up), or null.
extern CModemTask* g_ModemTask;
// Forgets the boot's modem task after its kernel has gone.
void ModemTaskEndOfBoot();
