/*
 * Runs the communication task. BeforeLetters advances the file transfer guard and consumes the
 * database's event flags. OnLetter dispatches reconfiguration, DHCP, feature and request letters.
 * Work tracks the time of the last SNMP activity, raises or clears the communication loss error,
 * may request a software reset after a long heartbeat gap, steps SNTP, drains the UDP client,
 * watches the Ethernet link and processes traps. The constructor publishes itself in g_running and
 * installs the NTCIP and file transfer hooks. The destructor removes them only if it is still that
 * instance. Hardware and network work goes through CommTaskServices, and settings read as zero
 * when no database is set.
 */
#include "comm/comm_task.h"

#include "comm/links/comm_database.h"
#include "comm/ntcip_transports.h"
#include "ntcip/bren_status.h"
#include "ntcip/event_logging.h"
#include "ntcip/global_objects.h"
#include "ntcip/snmp_set_staging.h"
#include "render/msg_activation_code.h"
#include "render/msg_id_code.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/task_table.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kLocalSlot = 6;
constexpr uint32_t kSecondModeByte = 2;
constexpr uint8_t kCurrentBuffer = 5;
constexpr uint32_t kFileTransferRunning = 6;
constexpr uint32_t kSntpFirstInterval = 30;  // passes: one minute
constexpr uint32_t kPassesPerMinute = 30;
constexpr uint32_t kUdpDatagramSize = 1500;
// Datagrams drained from the UDP client in one pass: a flood must not hold the task.
constexpr uint32_t kUdpDrainLimit = 64;
constexpr uint32_t kLinkIndicator = 5;
constexpr uint32_t kIndicatorOn = 1, kIndicatorOff = 2;
constexpr uint32_t kDhcpMode = 2;
constexpr uint32_t kHttpStopBit = 0x2;
constexpr uint32_t kLocalTimeBase = 0x20, kOpenUserCommunity = 0x40;
constexpr unsigned kSuspendedInterfaces = 8;
const char kOpenUserName[] = "tamsol";

// The instance the hooks and CommPollTimeExceeded forward to. While it is null, the hooks do
// nothing and the poll time reads as not exceeded.
comm_task* g_running = nullptr;

uint32_t Get(const DbObject& object, uint32_t row = 0) {
    CDataBase* db = CommDatabase();
    return db != nullptr ? db->Get(object, row) : 0;
}

void SetNotified(const DbObject& object, uint32_t value, uint32_t row = 0) {
    if (CDataBase* db = CommDatabase()) {
        db->Set(object, value, kDbNotify, row);
    }
}

uint32_t GlobalTime() {
    CDataBase* db = CommDatabase();
    return db != nullptr ? db->GetRegisterTime(dbo::globalTime) : 0;
}

// This is the absolute difference, so the order of the two unsigned times cannot make the result
// wrap to a huge value.
uint32_t Distance(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

void OpenUserCommunity(uint32_t mask) {
    if (CDataBase* db = CommDatabase()) {
        db->SetText(dbo::communityNameUser, kOpenUserName, sizeof kOpenUserName - 1, kDbNotify);
        db->Set(dbo::communityNameAccessMask, mask, kDbNotify);
    }
}

// These plain functions fit the C-style hook setters and forward to the running task, if any.
void SavedGlobalTimeHook(uint32_t seconds) {
    if (g_running != nullptr) {
        g_running->SetSavedGlobalTime(seconds);
    }
}

void FileTransferPollHook() {
    if (g_running != nullptr) {
        g_running->FileTransferPoll();
    }
}

}  // namespace

bool CommPollTimeExceeded() {
    return g_running != nullptr && g_running->PollTimeFlag() != 0;
}

comm_task* RunningCommTask() {
    return g_running;
}

comm_task::comm_task(PostOffice& office, TX_EVENT_FLAGS_GROUP* databaseEvents,
                     CommTaskServices* services)
    : CStandardTask(office, kCommunicationTaskDefinition),
      databaseEvents_(databaseEvents),
      services_(services) {
    // The first pass stamps the start time.
    g_SnmpActivity = 1;
    // A later instance replaces an earlier one here. The earlier one's destructor then leaves the
    // hooks in place.
    g_running = this;
    ntcip_set_saved_global_time_hook(&SavedGlobalTimeHook);
    ntcip_set_logging_disabled_source(&CommPollTimeExceeded);
    BrenSetFileTransferPoll(&FileTransferPollHook);
}

comm_task::~comm_task() {
    if (g_running == this) {
        g_running = nullptr;
        ntcip_set_saved_global_time_hook(nullptr);
        ntcip_set_logging_disabled_source(nullptr);
        BrenSetFileTransferPoll(nullptr);
    }
}

void comm_task::Init() {
    StartNetwork();
}

void comm_task::StartNetwork() {
    savedGlobalTime_ = 0;
    commLossMinutes_ = Get(dbo::dmsTimeCommLoss);
    // The file operation flag starts set, so the first LockFileOperation passes without waiting.
    tx_event_flags_set(&events, kFileOperationFlag, TX_OR);
    DebugPrintLevel1("Initializing Ethernet\n");
    // SNTP steps run only when the network start reported success.
    sntpActive_ = services_->StartNetwork() ? 1 : 0;
}

void comm_task::LockFileOperation() {
    ULONG actual = 0;
    // Waiting and clearing in one call: two threads can never both pass.
    tx_event_flags_get(&events, kFileOperationFlag, TX_AND_CLEAR, &actual, TX_WAIT_FOREVER);
    fileOperationRunning_ = 1;
}

void comm_task::UnlockFileOperation() {
    // The running mark is cleared before the flag is released, so the next holder starts from
    // zero.
    fileOperationRunning_ = 0;
    tx_event_flags_set(&events, kFileOperationFlag, TX_OR);
}

void comm_task::FileTransferPoll() {
    services_->FileTransferStep(false);
}

void comm_task::BeforeLetters() {
    FileTransferGuard();
    DatabaseSignals();
}

void comm_task::FileTransferGuard() {
    if (transferInProgress_ == 0) {
        return;
    }
    // Passes are counted while a transfer is in progress. The first pass past
    // kFileOperationPassLimit zeroes the transfer status once, and the counter then parks at limit
    // + 1 so the status is not zeroed again.
    if (fileOperationPasses_ < kFileOperationPassLimit) {
        ++fileOperationPasses_;
    } else if (fileOperationPasses_ == kFileOperationPassLimit) {
        fileOperationPasses_ = kFileOperationPassLimit + 1;
        SetNotified(dbo::brenFileTransferStatus, 0);
    }
}

void comm_task::DatabaseSignals() {
    if (databaseEvents_ == nullptr) {
        return;
    }
    ULONG actual = 0;
    // TX_OR_CLEAR consumes each signal, so each change is acted on once. TX_NO_WAIT makes an
    // absent flag just skip the step. The transfer step also needs the status to still hold the
    // running value.
    if (tx_event_flags_get(databaseEvents_, kFileTransferStatusChanged, TX_OR_CLEAR, &actual,
                           TX_NO_WAIT) == TX_SUCCESS &&
        Get(dbo::brenFileTransferStatus) == kFileTransferRunning) {
        services_->FileTransferStep(true);
    }
    if (tx_event_flags_get(databaseEvents_, kCommLossTimeChanged, TX_OR_CLEAR, &actual,
                           TX_NO_WAIT) == TX_SUCCESS) {
        // The new comm loss time takes effect from the next check.
        commLossMinutes_ = Get(dbo::dmsTimeCommLoss);
    }
}

void comm_task::OnLetter(letter_s& letter) {
    switch (letter.id) {
        case kLetterCommSetting95833:
            CheckReconfigureState();
            break;
        case kLetterPortSettingsChanged:
            ReconfigurePorts();
            break;
        case kLetterDhcpRenew:
            DhcpRenew();
            break;
        case kLetterFeatureSetChanged:
            FeatureSetChanged();
            break;
        case kLetterCommRequest: {
            // A comm request is answered at once with a kLetterCommReply.
            letter_s reply(kLetterCommReply);
            Office().Reply(letter, reply);
            break;
        }
        case kLetterSpecialFeatureSetChanged:
            SpecialFeatures();
            break;
        default:
            break;
    }
}

void comm_task::Work() {
    CheckReconfigureState();
    const uint32_t now = GlobalTime();
    if (g_SnmpActivity == 1) {
        // Any SNMP activity since the last pass moves the last-communication time to now.
        lastCommTimestamp_ = now;
        g_SnmpActivity = 0;
    }
    // A clock set back must not look like a long silence.
    if (now < lastCommTimestamp_) {
        lastCommTimestamp_ = now;
    }
    if (Get(dbo::fdotDmsMaxPollTimeEnable) == 0) {
        pollTimeFlag_ = 0;
    } else {
        // For example, a maximum poll time of 10 gives 600 s, so with the last activity at 1000
        // and now at 1600 the flag becomes 1. The subtraction cannot wrap, because the time was
        // just pulled up to at least lastCommTimestamp_.
        pollTimeFlag_ = now - lastCommTimestamp_ >= Get(dbo::fdotDmsMaxPollTime) * 60u ? 1 : 0;
    }
    CommLossCheck(now);
    CommLossReset(now);
    SntpStep();
    DrainUdpClient();
    LinkCheck();
    services_->ProcessTraps();
}

void comm_task::CommLossCheck(uint32_t now) {
    // A comm loss time of zero turns the check off and leaves the error bit as it is.
    if (commLossMinutes_ == 0) {
        return;
    }
    if (Get(dbo::dmsControlMode) == kLocalControl) {
        // Under local control the silence keeps restarting, so no loss is declared.
        lastCommTimestamp_ = now;
        return;
    }
    const uint32_t status = Get(dbo::shortErrorStatus);
    // For example, 5 minutes gives 300 s. Below that, a set error bit is cleared. At or above it,
    // the loss message is activated and the bit set. Because a set bit skips this branch, the
    // activation happens once per loss.
    if (now - lastCommTimestamp_ < commLossMinutes_ * 60u) {
        if ((status & kCommErrorBit) != 0) {
            SetNotified(dbo::shortErrorStatus, status & ~uint32_t(kCommErrorBit));
        }
    } else if ((status & kCommErrorBit) == 0) {
        ActivateCommLossMessage();
        SetNotified(dbo::shortErrorStatus, Get(dbo::shortErrorStatus) | kCommErrorBit);
    }
}

void comm_task::ActivateCommLossMessage() {
    CDataBase* db = CommDatabase();
    if (db == nullptr || Get(dbo::dmsTimeCommLoss) == 0 ||
        Get(dbo::dmsControlMode) == kLocalControl) {
        return;
    }
    // The buffer is one byte longer than a message id code, so a stored text of any other length
    // reads back a count other than kSize and is rejected.
    uint8_t raw[CMsgIDCode::kSize + 1] = {};
    if (db->ReadText(dbo::dmsCommunicationsLossMessage, raw, sizeof raw) != CMsgIDCode::kSize) {
        return;
    }
    CMsgIDCode id;
    id.Unpack(raw);
    CMsgActivationCode code;
    // A message in the current buffer keeps its remaining time; any other is given a duration of
    // 0xFFFF.
    code.duration = id.memoryType == kCurrentBuffer ? uint16_t(Get(dbo::dmsMessageTimeRemaining))
                                                    : uint16_t(0xFFFF);
    code.priority = 255;
    code.memoryType = id.memoryType;
    code.messageNumber = id.messageNumber;
    code.crc = id.crc;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    for (unsigned i = 0; i < 4; ++i) {
        code.sourceAddress[i] = loopback[i];
    }
    code.Pack();
    // The request goes to the local slot, and its source mode and origin are written before the
    // code.
    db->Set(dbo::requestSourceMode, kCommLossSourceMode, kDbNotify, kLocalSlot);
    db->Set(dbo::requestOrigin, kSecondModeByte, kDbNotify, kLocalSlot);
    db->SetText(dbo::requestCode, code.raw, CMsgActivationCode::kSize, kDbNotify, kLocalSlot);
}

void comm_task::CommLossReset(uint32_t now) {
    const uint32_t threshold = Get(dbo::brenHeartBeatThreshold);
    if (threshold == 0) {
        return;
    }
    // The distance between the last activity and the saved global time is what the hook-driven
    // saved time is compared by.
    uint32_t elapsed = Distance(lastCommTimestamp_, savedGlobalTime_);
    if (now % 10 == 0) {
        DebugPrintLevel1(
            "savedGlobalTime = %d, last_comm_timestamp = %d, time_now = %d, last_comm_timestamp "
            "- savedGlobalTime = %d, _GetNV(brenHeartBeatThreshold) = %d\n ",
            int(savedGlobalTime_), int(lastCommTimestamp_), int(now), int(elapsed), int(threshold));
    }
    if ((Get(dbo::shortErrorStatus) & kCommErrorBit) != 0) {
        DebugPrint("Comm Loss, don't reset\n");
        // During comm loss an armed saved time is moved to now. Any distance at or over the
        // threshold is cut to half of it, so no reset follows while the error bit is set. For
        // example, a threshold of 600 turns 900 into 300.
        if (savedGlobalTime_ != 0) {  // a clock never set stays unarmed
            savedGlobalTime_ = now;
        }
        elapsed = Distance(lastCommTimestamp_, savedGlobalTime_);
        if (elapsed >= threshold) {
            elapsed = threshold / 2;
        }
    } else {
        elapsed = Distance(lastCommTimestamp_, savedGlobalTime_);
    }
    // Zero means unarmed. A reset request disarms the saved time, so the request is made once
    // until the hook sets the time again.
    if (elapsed >= threshold && savedGlobalTime_ != 0) {
        DebugPrint(
            "Reset controller ->time_now = %d, savedGlobalTime = %d, last_comm_timestamp = %d, "
            "(last_comm_timestamp - savedGlobalTime) = %d,brenHeartBeatThreshold = %d \n",
            int(now), int(savedGlobalTime_), int(lastCommTimestamp_), int(elapsed), int(threshold));
        savedGlobalTime_ = 0;
        SetNotified(dbo::activationOrigin, 0);
        SetNotified(dbo::dmsMsgSourceMode, 1);
        SetNotified(dbo::dmsSWReset, 1);
    }
}

void comm_task::SntpStep() {
    if (sntpActive_ == 0) {
        return;
    }
    if (sntpPasses_ == 0) {
        // The first active pass uses a one-minute interval.
        services_->SntpSetInterval(kSntpFirstInterval);
        sntpPasses_ = 1;
    }
    if (services_->SntpPoll()) {
        // After a successful poll the interval becomes the configured minutes times 30 passes, so
        // 60 minutes gives 1800.
        services_->SntpSetInterval(Get(dbo::brenNTPPollTime) * kPassesPerMinute);
        if (sntpPasses_ == 1) {
            sntpPasses_ = 2;
        }
    }
}

void comm_task::DrainUdpClient() {
    uint8_t buffer[kUdpDatagramSize];
    // Received datagrams are discarded. At most 64 are taken per pass, and the rest wait for later
    // passes.
    for (uint32_t i = 0; i < kUdpDrainLimit; ++i) {
        if (services_->UdpClientReceive(buffer, sizeof buffer) == 0) {
            return;
        }
    }
}

void comm_task::LinkCheck() {
    const uint8_t before = services_->EthernetLinkState();
    services_->EthernetLinkCheck();
    const uint8_t after = services_->EthernetLinkState();
    // Only a change from down to up counts. The first one after start is the initial link and does
    // not renew. Later ones in DHCP mode post kLetterDhcpRenew, which OnLetter turns into
    // DhcpRenew.
    if (before == 0 && after == 1) {
        if (firstLinkUp_ == 0) {
            firstLinkUp_ = 1;
        } else if (Get(dbo::brenEthernetMode) == kDhcpMode) {
            Post(kLetterDhcpRenew);
        }
    }
    // A failed PHY is reported only once tx_time_get passes kPhyReportDelay. The reset runs only
    // when the reply letter confirms it, and the pass blocks until that reply arrives.
    if (services_->PhyFailed() && tx_time_get() > kPhyReportDelay) {
        letter_s request(kLetterEthernetReset);
        letter_s reply;
        if (Office().SendAndWait(request, reply) && reply.id == kLetterEthernetResetReply) {
            services_->EthernetReset();
        }
    }
    ActivityWatch();
    if (services_->PanelManagerPresent()) {
        // The indicator follows the link state seen after this pass's check.
        services_->SetPanelIndicator(kLinkIndicator, after == 1 ? kIndicatorOn : kIndicatorOff);
    }
}

void comm_task::ActivityWatch() {
    if (!services_->EthernetInterruptSeen()) {
        return;
    }
    const uint32_t count = services_->EthernetInterruptCount();
    // Any new interrupt clears both the quiet count and the reset count.
    if (count != lastInterruptCount_) {
        lastInterruptCount_ = count;
        quietPasses_ = 0;
        softResets_ = 0;
        return;
    }
    // Every kQuietPassLimit silent passes count one round. The EMAC is reconfigured in each round
    // until softResets_ reaches kSoftResetLimit, so at most kSoftResetLimit - 1 soft resets happen
    // per silence.
    if (++quietPasses_ < kQuietPassLimit) {
        return;
    }
    quietPasses_ = 0;
    if (softResets_ < kSoftResetLimit) {
        ++softResets_;  // held at the limit: a long silence never re-arms the resets
    }
    if (softResets_ < kSoftResetLimit) {
        DebugPrint("Ethernet soft reset\n");
        services_->EmacConfigure();
    }
}

void comm_task::DhcpRenew() {
    DebugPrint("calling nx_dhcp_force_renew\n");
    const uint32_t status = services_->DhcpForceRenew();
    // A nonzero status means the renew failed, and DHCP is then stopped and started again.
    if (status != 0) {
        DebugPrint("nx_dhcp_force_renew failed:%X, try to restart DHCP\n", unsigned(status));
        services_->DhcpStop();
        services_->DhcpStart();
    }
}

void comm_task::FeatureSetChanged() {
    CDataBase* db = CommDatabase();
    const uint32_t features = Get(dbo::brenFeatureSet);
    if (db != nullptr && (features & kHttpStopBit) != 0) {
        // The stop bit is cleared without kDbNotify before the server is stopped, so each set of
        // the bit acts as one stop request.
        db->Set(dbo::brenFeatureSet, features & ~kHttpStopBit, 0);
        services_->HttpServerStop();
    }
}

void comm_task::SpecialFeatures() {
    const uint32_t features = Get(dbo::brenSpecialFeatureSet);
    // Only edges against the last seen set act. For example, last 0x40 and now 0x20 give set 0x20
    // and cleared 0x40. The local time block opens the community and the later block closes it, so
    // the second block's change wins.
    const uint32_t set = features & ~specialFeatures_;
    const uint32_t cleared = ~features & specialFeatures_;
    if ((set & kLocalTimeBase) != 0) {
        if (CDataBase* db = CommDatabase()) {
            db->SetRegisterTime(dbo::globalTime, Get(dbo::controllerLocalTime), kDbNotify);
        }
        SetNotified(dbo::controllerStandardTimeZone, 0);
        OpenUserCommunity(0xFFFFFFFF);
    } else if ((cleared & kLocalTimeBase) != 0) {
        OpenUserCommunity(0);
    }
    if ((set & kOpenUserCommunity) != 0) {
        OpenUserCommunity(0xFFFFFFFF);
    } else if ((cleared & kOpenUserCommunity) != 0) {
        OpenUserCommunity(0);
    }
    // The new set is remembered so that the next letter sees only its own edges.
    specialFeatures_ = features;
}

void comm_task::OnTerminate() {
    // A thread never created is refused by the kernel and so skipped.
    for (unsigned i = 0; i < kSuspendedInterfaces; ++i) {
        CNTCIP& interface = NtcipInterface(i);
        tx_thread_suspend(&interface.agent.udp_dispatch);
        tx_thread_suspend(&interface.agent.tcp_dispatch);
        // Even interfaces suspend their PMPP link threads and odd ones their PPP threads. Both
        // dispatch threads are suspended for every interface.
        TX_THREAD* const* link = i % 2 == 0 ? interface.pmpp.threads : interface.ppp.threads;
        tx_thread_suspend(link[0]);
        tx_thread_suspend(link[1]);
    }
}
