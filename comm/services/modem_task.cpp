/*
 * Runs the modem's AT dialogues on a thread of its own. The constructor creates the thread, a
 * periodic timer and the event group, and Run waits on that group for the detect, activate and
 * poll request bits, calling Identify, Configure or PollSignal and answering the first two with a
 * result bit in the same group. Each dialogue connects the line, reads the greeting, sends its
 * rows through RunRow and disconnects. Identify fills the text fields and the carrier that
 * Configure later reads to choose a provisioning dialogue. PollSignal publishes each reading to
 * the aux io row, the database and the mutex-guarded RSSI that GetSignalText reads from other
 * threads.
 */
#include "comm/services/modem_task.h"

#include <cstdio>
#include <cstring>

#include "runtime/debug_print.h"
#include "store/data_base.h"
#include "store/object_ids.h"

// Null outside a boot's life; the static getters accept null and answer as if there were no
// reading.
CModemTask* g_ModemTask = nullptr;

namespace {

constexpr char kNotAvailable[] = "N/A";
// The first rows of every dialogue: the modem's default password and the telnet time-out.
constexpr char kPassword[] = "73920\r";
constexpr char kTelnetTimeout[] = "AT*TELNETTIMEOUT=20\r";
constexpr char kSignal[] = "AT*NETRSSI?\r";
// Indexed by the carrier value, in the same order as the ModemCarrier indexes 0 to 7.
constexpr const char* kCarrierNames[] = {"Unknown", "Verizon", "Sprint", "Alltel",
                                         "Bell",    "Telus",   "ATT",    "Rogers"};
// Configure stops with kModemSignalTooWeak below this: -95 goes on, -96 does not.
constexpr int16_t kWeakest = -95;  // dBm an activation still goes on with
// Size of a provisioning answer buffer, so at most 19 characters of each answer are kept and
// searched for OK.
constexpr uint32_t kProvisionAnswer = 20;
constexpr uint32_t kCommandSize = 160;

// Signal bands, inclusive.
struct Band {
    int16_t low, high;
    const char* english;
    const char* french;
};
// The bands cover every value from -32767 up, with no gaps or overlaps, so any reading finds
// exactly one band; kModemNoReading (-127) would fall in the first, which is why GetSignalText
// filters it out before searching.
constexpr Band kBands[] = {
    {-32767, -101, "UNACCEPTABLE", "TROP FAIBLE"},
    {-100, -87, "WEAK", "FAIBLE"},
    {-86, -81, "MODERATE", "MOYENNE"},
    {-80, 32767, "GOOD", "GRANDE"},
};

constexpr uint8_t kDigitalPort = 3, kOutputDirection = 2, kResolution = 1;
constexpr char kDescription[] = "MODEM SIGNAL STRENGTH";

// snprintf truncates to size - 1 characters and always terminates when size is non-zero.
void SetText(char* text, size_t size, const char* value) {
    std::snprintf(text, size, "%s", value);
}

}  // namespace

// Each kernel object's creation is recorded in its own flag, so the destructor deletes only what
// exists. A failed stack allocation leaves no thread, while the timer and events are still
// created. The mutex is created later, by the thread itself in Run.
CModemTask::CModemTask(TX_BYTE_POOL* pool, NX_IP* ip, NX_PACKET_POOL* packets,
                       const Environment& environment)
    : environment_(environment),
      telnet_(ip, packets),
      line_(environment.line != nullptr ? environment.line : &telnet_),
      pool_(pool) {
    // The text fields show N/A until an Identify answer replaces them.
    SetText(model, sizeof model, kNotAvailable);
    SetText(esn, sizeof esn, kNotAvailable);
    SetText(phone, sizeof phone, kNotAvailable);
    SetText(operatorAnswer, sizeof operatorAnswer, kNotAvailable);
    // TX_NO_WAIT makes the allocation fail at once instead of blocking the creating thread.
    UINT status = tx_byte_allocate(pool, &stack_, kStackSize, TX_NO_WAIT);
    if (status != TX_SUCCESS) {
        DebugPrint("byte_allocate failed:%d\n", status);
        stack_ = nullptr;
    }
    if (stack_ != nullptr) {
        status = tx_thread_create(&thread_, const_cast<CHAR*>("Modem Task"), &Entry,
                                  reinterpret_cast<ULONG_PTR>(this), stack_, kStackSize, kPriority,
                                  kPriority, TX_NO_TIME_SLICE, TX_AUTO_START);
        if (status != TX_SUCCESS) {
            DebugPrint("tx_thread_create failed:%d\n", status);
        }
        threadCreated_ = status == TX_SUCCESS;
    }
    // The timer is active at once: the first poll request comes after kFirstPoll ticks, then one
    // every kPollPeriod ticks.
    status = tx_timer_create(&timer_, const_cast<CHAR*>("Modem Timer"), &TimerExpired,
                             reinterpret_cast<ULONG_PTR>(this), kFirstPoll, kPollPeriod,
                             TX_AUTO_ACTIVATE);
    if (status != TX_SUCCESS) {
        DebugPrint("tx_timer_create failed:%d\n", status);
    }
    timerCreated_ = status == TX_SUCCESS;
    status = tx_event_flags_create(&events, const_cast<CHAR*>("Modem Events"));
    if (status != TX_SUCCESS) {
        DebugPrint("event_flags_create failed:%d\n", status);
    }
    eventsCreated_ = status == TX_SUCCESS;
    // registered_ records whether a row was taken, so the destructor unregisters only a row that
    // exists.
    if (environment_.auxIo != nullptr) {
        registered_ = environment_.auxIo->RegisterPort(&auxIoRow, kDigitalPort, kOutputDirection,
                                                       kResolution, kDescription);
    }
}

CModemTask::~CModemTask() {
    // After EndOfBoot the kernel and network objects are already gone, so nothing is deleted or
    // released.
    if (!alive_) {
        return;
    }
    if (registered_ && environment_.auxIo != nullptr) {
        environment_.auxIo->UnregisterPort(auxIoRow);
    }
    if (timerCreated_) {
        tx_timer_deactivate(&timer_);
        tx_timer_delete(&timer_);
    }
    if (threadCreated_) {
        tx_thread_terminate(&thread_);
        tx_thread_delete(&thread_);
    }
    if (eventsCreated_) {
        tx_event_flags_delete(&events);
    }
    if (mutexCreated_) {
        tx_mutex_delete(&mutex_);
    }
    if (stack_ != nullptr) {
        tx_byte_release(stack_);
    }
    // telnet_ is always the task's own client; a line supplied through the environment is left
    // untouched.
    telnet_.Disconnect();
    telnet_.Delete();
}

// Only marks the task dead and resets the own telnet client's record, so the delete that follows
// in ModemTaskEndOfBoot makes no kernel call.
void CModemTask::EndOfBoot() {
    alive_ = false;
    telnet_.EndOfBoot();
}

void ModemTaskEndOfBoot() {
    if (g_ModemTask != nullptr) {
        g_ModemTask->EndOfBoot();
        delete g_ModemTask;
        g_ModemTask = nullptr;
    }
}

const char* CModemTask::GetCarrierName(const CModemTask* task) {
    const uint8_t index = task != nullptr ? task->carrier : 0;
    // An index beyond the table falls back to Unknown: index 9 gives "Unknown".
    return kCarrierNames[index < sizeof kCarrierNames / sizeof kCarrierNames[0] ? index : 0];
}

int CModemTask::GetSignalText(CModemTask* task, int french, const char** text) {
    // Returns 0 until Run has created the mutex. The mutex is held only to copy rssi_; the band
    // search runs after it is released.
    if (task == nullptr || !task->mutexCreated_ ||
        tx_mutex_get(&task->mutex_, TX_WAIT_FOREVER) != TX_SUCCESS) {
        return 0;
    }
    const int16_t rssi = task->rssi_;
    tx_mutex_put(&task->mutex_);
    if (rssi == kModemNoReading) {
        return 0;
    }
    for (const Band& band : kBands) {
        if (rssi >= band.low && rssi <= band.high) {
            *text = french ? band.french : band.english;
            return 1;
        }
    }
    return 0;
}

void CModemTask::Entry(ULONG_PTR self) {
    reinterpret_cast<CModemTask*>(self)->Run();
}

void CModemTask::TimerExpired(ULONG_PTR self) {
    // Runs in timer context, so it only sets the poll request bit; the dialogue itself runs in Run
    // on the task thread.
    tx_event_flags_set(&reinterpret_cast<CModemTask*>(self)->events, kModemPoll, TX_OR);
}

void CModemTask::Run() {
    // Created here, on the task thread, so until that thread has run GetSignalText answers 0 and
    // PollSignal answers kModemBusy.
    if (tx_mutex_create(&mutex_, const_cast<CHAR*>("modemtask"), TX_NO_INHERIT) != TX_SUCCESS) {
        DebugPrint("failed to create modemtask mutex\n");
    } else {
        mutexCreated_ = true;
    }
    for (;;) {
        ULONG actual = 0;
        // TX_OR_CLEAR takes and clears only the three request bits; the result bits stay set for
        // the requester to collect. Requests that arrive together are served in one pass, in the
        // order detect, activate, poll.
        if (tx_event_flags_get(&events, kModemDetect | kModemActivate | kModemPoll, TX_OR_CLEAR,
                               &actual, TX_WAIT_FOREVER) != TX_SUCCESS) {
            // A failed wait sleeps one tick so that an error does not spin the thread.
            tx_thread_sleep(1);
            continue;
        }
        if (actual & kModemDetect) {
            const int result = Identify();
            // kModemSendFailed, and any other result, maps to kModemTimedOut.
            const ULONG bit = result == kModemOk               ? kModemDetected
                              : result == kModemNoConnection   ? kModemNoModem
                              : result == kModemCommandRefused ? kModemRefused
                                                               : kModemTimedOut;
            tx_event_flags_set(&events, bit, TX_OR);
        }
        if (actual & kModemActivate) {
            const int result = Configure();
            ULONG bit = kModemTimedOut;
            switch (result) {
                case kModemOk:
                    bit = kModemActivated;
                    break;
                case kModemNoConnection:
                    bit = kModemNoModem;
                    break;
                case kModemCarrierNotSupported:
                    bit = kModemNotSupported;
                    break;
                case kModemCommandRefused:
                    bit = kModemRefused;
                    break;
                case kModemSignalTooWeak:
                    bit = kModemWeakSignal;
                    break;
                default:
                    break;
            }
            tx_event_flags_set(&events, bit, TX_OR);
        }
        if (actual & kModemPoll) {
            PollSignal();
        }
    }
}

bool CModemTask::Connect() {
    return line_->Connect(environment_.address, environment_.port);
}

void CModemTask::Disconnect() {
    line_->Disconnect();
}

bool CModemTask::Answer(char* buffer, uint32_t size, ULONG wait) {
    uint8_t answer[kAnswerSize];
    ULONG length = 0;
    // A timeout or a closed line returns false and leaves buffer unchanged, so a field keeps its
    // earlier text. At most kAnswerSize octets of one packet are taken.
    if (!line_->Receive(answer, sizeof answer, &length, wait)) {
        return false;
    }
    if (buffer != nullptr) {
        ModemCopyAnswer(answer, length, buffer, size);
        for (const char* p = buffer; *p != 0; ++p) {
            DebugPrintLevel1("%c", *p);
        }
    }
    return true;
}

void CModemTask::ReadGreeting() {
    char greeting[kAnswerSize + 1];
    // The greeting is read and discarded so it cannot be mistaken for the first row's answer; a
    // missing greeting just costs kAnswerWait ticks.
    Answer(greeting, sizeof greeting, kAnswerWait);
}

bool CModemTask::RunRow(const Row& row, bool* answered) {
    DebugPrint("%s\n", row.command);
    // A send failure closes the line, so callers simply return. A missing answer is reported only
    // through answered, and the dialogue goes on.
    if (!line_->Send(row.command, ULONG(std::strlen(row.command)))) {
        Disconnect();
        return false;
    }
    char scratch[kAnswerSize + 1];
    // Rows without a buffer read into scratch so their answer is still consumed before the next
    // command is sent.
    const bool got = row.buffer != nullptr ? Answer(row.buffer, row.size, kAnswerWait)
                                           : Answer(scratch, sizeof scratch, kAnswerWait);
    if (answered != nullptr) {
        *answered = got;
    }
    return true;
}

int CModemTask::Identify() {
    // The texts are reset first so that a failed dialogue leaves N/A, never data from an earlier
    // dialogue.
    SetText(model, sizeof model, kNotAvailable);
    SetText(esn, sizeof esn, kNotAvailable);
    SetText(phone, sizeof phone, kNotAvailable);
    SetText(operatorAnswer, sizeof operatorAnswer, kNotAvailable);
    if (!Connect()) {
        return kModemNoConnection;
    }
    ReadGreeting();
    // The order matters: the password row comes first, and ATE0 follows it. Answers read before
    // echo is off may still carry the echoed command, which ModemDropEcho removes.
    const Row rows[] = {
        {kPassword, nullptr, 0},
        {"ATE0\r", nullptr, 0},
        {kTelnetTimeout, nullptr, 0},
        {"ATI3\r", esn, sizeof esn},
        {"ATI0\r", model, sizeof model},
        {"AT*NETOP?\r", operatorAnswer, sizeof operatorAnswer},
        {"AT*NETPHONE?\r", phone, sizeof phone},
    };
    for (const Row& row : rows) {
        bool answered = false;
        if (!RunRow(row, &answered)) {
            return kModemSendFailed;
        }
        // Only answered rows are trimmed; an unanswered row keeps N/A.
        if (answered && row.buffer != nullptr) {
            ModemDropEcho(row.buffer, row.command);
            ModemCutAtOk(row.buffer);
        }
    }
    // The carrier is set even when the operator answer stayed N/A, which contains no known name
    // and so classifies as unknown.
    carrier = ClassifyCarrier(operatorAnswer);
    Disconnect();
    return kModemOk;
}

int CModemTask::Configure() {
    if (!Connect()) {
        return kModemNoConnection;
    }
    ReadGreeting();
    // Zeroed so that, if the signal row gets no answer, ModemReadSignal finds no '-' and the
    // result is kModemSignalTooWeak.
    char signal[30] = {};
    // The settings are saved (AT&W) before the signal check, so they stay written even when
    // activation then stops for a weak signal or an unsupported carrier.
    const Row rows[] = {
        {kPassword, nullptr, 0},
        {kTelnetTimeout, nullptr, 0},
        {"AT*DPORT=3001\r", nullptr, 0},
        {"AT*HOSTPRIVMODE=0\r", nullptr, 0},
        {"AT*MODEMNAME=#NETPHONE\r", nullptr, 0},
        {"AT*DOMAIN=eairlink.com\r", nullptr, 0},
        {"AT*IPMANAGER1=edns2.eairlink.com\r", nullptr, 0},
        {"AT*IPMGRUPDATE1=255\r", nullptr, 0},
        {"AT*IPMANAGER2=eairlink.com\r", nullptr, 0},
        {"AT*IPMGRUPDATE2=255\r", nullptr, 0},
        {"AT&W\r", nullptr, 0},
        {kSignal, signal, sizeof signal},
    };
    for (const Row& row : rows) {
        if (!RunRow(row)) {
            return kModemSendFailed;
        }
    }
    int16_t dbm = kModemNoReading;
    // The carrier from the last Identify chooses the dialogue: indexes 1 and 2 take the CDMA one,
    // index 6 the GSM one, and any other index, unknown included, stays kModemCarrierNotSupported.
    int result = kModemCarrierNotSupported;
    if (!ModemReadSignal(signal, &dbm) || dbm < kWeakest) {
        result = kModemSignalTooWeak;
    } else if (carrier == kCarrierVerizon || carrier == kCarrierSprint) {
        result = ProvisionCdma();
    } else if (carrier == kCarrierAtt) {
        result = ProvisionGsm();
    }
    Disconnect();
    return result;
}

void CModemTask::AccountText(const void* object, char* text, uint32_t size) {
    std::memset(text, 0, size);
    if (environment_.db != nullptr) {
        // Reads at most size - 1 characters into the zeroed buffer, so the text stays terminated;
        // without a database it stays empty.
        environment_.db->ReadText(*static_cast<const DbObject*>(object), text, size - 1);
    }
}

int CModemTask::ProvisionGsm() {
    char apn[kCommandSize / 2], user[kCommandSize / 2], password[kCommandSize / 2];
    AccountText(&dbo::modemApn, apn, sizeof apn);
    AccountText(&dbo::modemUserId, user, sizeof user);
    AccountText(&dbo::modemPassword, password, sizeof password);
    char commands[4][kCommandSize];
    std::snprintf(commands[0], kCommandSize, "AT*NETAPN=%s", apn);
    std::snprintf(commands[1], kCommandSize, "AT*NETUID=%s", user);
    std::snprintf(commands[2], kCommandSize, "AT*NETPW=%s", password);
    std::snprintf(commands[3], kCommandSize, "AT&W\r");
    // Each command must be sent and then answered with OK within kAnswerWait ticks. A missing
    // answer counts as a send failure, and an answer without OK counts as a refusal.
    for (const char* command : commands) {
        DebugPrint("%s\n", command);
        if (!line_->Send(command, ULONG(std::strlen(command)))) {
            return kModemSendFailed;
        }
        char answer[kProvisionAnswer];
        if (!Answer(answer, sizeof answer, kAnswerWait)) {
            return kModemSendFailed;
        }
        if (std::strstr(answer, "OK") == nullptr) {
            return kModemCommandRefused;
        }
    }
    return kModemOk;
}

int CModemTask::ProvisionCdma() {
    char msl[kCommandSize / 4], mdn[kCommandSize / 4], msid[kCommandSize / 4];
    AccountText(&dbo::modemMsl, msl, sizeof msl);
    AccountText(&dbo::modemMdn, mdn, sizeof mdn);
    AccountText(&dbo::modemMsid, msid, sizeof msid);
    char command[kCommandSize];
    std::snprintf(command, sizeof command, "AT*PROVISION2=%s,%s,%s\r", msl, mdn, msid);
    DebugPrint("%s\n", command);
    if (!line_->Send(command, ULONG(std::strlen(command)))) {
        return kModemSendFailed;
    }
    // Answers without OK are skipped. The loop ends on the first OK, or on a wait of
    // kProvisionWait ticks with no answer, which counts as a refusal.
    for (;;) {
        char answer[kProvisionAnswer];
        if (!Answer(answer, sizeof answer, kProvisionWait)) {
            return kModemCommandRefused;
        }
        if (std::strstr(answer, "OK") != nullptr) {
            return kModemOk;
        }
    }
}

void CModemTask::SetRssi(int16_t dbm) {
    // The mutex is held only for the single store, so a reader in GetSignalText waits at most that
    // long.
    if (mutexCreated_ && tx_mutex_get(&mutex_, TX_WAIT_FOREVER) == TX_SUCCESS) {
        rssi_ = dbm;
        tx_mutex_put(&mutex_);
    } else {
        rssi_ = dbm;
    }
}

void CModemTask::Publish(int16_t dbm) {
    if (environment_.auxIo != nullptr) {
        // The aux io row and the database take the 16-bit two's-complement pattern: -85 dBm is
        // stored as 65451.
        environment_.auxIo->SetValue(auxIoRow, uint32_t(uint16_t(dbm)));
    }
    if (environment_.db != nullptr) {
        environment_.db->Set(dbo::modemSignalLevel, uint16_t(dbm), kDbNotify);
    }
    SetRssi(dbm);
}

// The mutex guards the RSSI alone: a screen asking for the signal's text never waits for a
// dialogue with a modem that may take seconds to time out.
int CModemTask::PollSignal() {
    if (!mutexCreated_) {
        return kModemBusy;
    }
    // Cleared before the dialogue, so screens show no band while it runs or after it fails.
    SetRssi(kModemNoReading);
    if (!Connect()) {
        Disconnect();
        Publish(kModemNoReading);
        return kModemNoConnection;
    }
    ReadGreeting();
    char signal[30] = {};
    const Row rows[] = {
        {kPassword, nullptr, 0},
        {kTelnetTimeout, nullptr, 0},
        {kSignal, signal, sizeof signal},
    };
    for (const Row& row : rows) {
        // RunRow has already disconnected when it returns false.
        if (!RunRow(row)) {
            Publish(kModemNoReading);
            return kModemSendFailed;
        }
    }
    // Cut at OK so that only text before OK can supply the '-'; "-75" then reads as -75 dBm.
    ModemCutAtOk(signal);
    int16_t dbm = kModemNoReading;
    // Without a '-' followed by digits, kModemNoReading is published instead.
    if (!ModemReadSignal(signal, &dbm)) {
        Disconnect();
        Publish(kModemNoReading);
        return kModemSendFailed;
    }
    Publish(dbm);
    Disconnect();
    return kModemOk;
}
