/*
 * Validates SNTP answers and uses them to correct the database's global time. Poll is called once
 * per communication pass: it counts down and, when the count reaches 0, SendRequest builds a
 * client packet and keeps it in lastRequest_. ProcessResponse then takes any waiting datagram
 * without blocking. SntpCheckAnswer judges that datagram against lastRequest_ and lastAnswer_.
 * Every server packet that passes the first check becomes the new lastAnswer_, and only an
 * accepted one changes the clock.
 */
#include "comm/services/sntp_client.h"

#include <cstdlib>
#include <cstring>

#include "runtime/debug_print.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Byte offsets in the 48-octet packet; each timestamp is 8 octets, big-endian seconds followed by
// the fraction.
constexpr size_t kStratum = 1;
constexpr size_t kReference = 12;  // a kiss-o'-death's code: four ASCII letters
constexpr size_t kOriginate = 24;
constexpr size_t kReceive = 32;
constexpr size_t kTransmit = 40;
constexpr uint8_t kClientHeader = 0x1B;  // leap 0, version 3, mode 3 (client)
constexpr uint8_t kModeServer = 4;
constexpr uint32_t kFractionBase = 0x1A1367BC;

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// An all-zero timestamp means the field is unset.
bool Zero(const uint8_t* timestamp) {
    static constexpr uint8_t kZero[8] = {};
    return std::memcmp(timestamp, kZero, 8) == 0;
}

}  // namespace

SntpCheck SntpCheckAnswer(const uint8_t* packet, size_t length, const uint8_t* lastRequest,
                          const uint8_t* lastAnswer, uint32_t t4, SntpAnswer* out) {
    // The mode is held in the low three bits of the first octet.
    if (packet == nullptr || length < kNtpPacketSize || (packet[0] & 0x07) != kModeServer) {
        return SntpCheck::kNotServer;
    }
    // A transmit time equal to the last answer's marks a duplicate. An originate time that differs
    // from our last transmit time answers some other request. A zero originate answers no request
    // at all.
    if (std::memcmp(packet + kTransmit, lastAnswer + kTransmit, 8) == 0 ||
        std::memcmp(packet + kOriginate, lastRequest + kTransmit, 8) != 0 ||
        Zero(packet + kOriginate)) {
        return SntpCheck::kRefused;
    }
    // Whatever time a kiss-o'-death carries is not the server's clock.
    if (packet[kStratum] == 0) {
        return SntpCheck::kKissOfDeath;
    }
    // A zero receive time means the server never recorded the request's arrival.
    if (Zero(packet + kReceive)) {
        return SntpCheck::kRefused;
    }
    SntpAnswer a;
    a.t1 = Be32(packet + kOriginate);
    a.t2 = Be32(packet + kReceive);
    a.t3 = Be32(packet + kTransmit);
    a.t4 = t4;
    // Differences of NTP seconds, wrap-safe; the offset rounds toward zero.
    const int64_t sum = int64_t(int32_t(a.t2 - a.t1)) + int64_t(int32_t(a.t3 - a.t4));
    a.offset = int32_t(sum / 2);
    const int64_t delay = int64_t(int32_t(a.t4 - a.t1)) - int64_t(int32_t(a.t3 - a.t2));
    // A server whose clock moved during the exchange can make it negative: no delay then.
    a.delay = delay < 0 ? 0 : (delay > INT32_MAX ? INT32_MAX : int32_t(delay));
    *out = a;
    return SntpCheck::kAccepted;
}

CSNTP_Client::CSNTP_Client() = default;

CDataBase& CSNTP_Client::Db() const {
    return db_ != nullptr ? *db_ : g_DataBase;
}

void CSNTP_Client::Initialize(NX_IP* ip, uint8_t* stack, NX_PACKET_POOL* pool) {
    udp_client_initialize(&udp_, ip, stack, pool);
    initialized_ = true;
}

// The settings are always kept, but they reach the UDP client only when Initialize has already
// run.
void CSNTP_Client::Configure(uint8_t mode, uint32_t serverAddress) {
    mode_ = mode;
    serverAddress_ = serverAddress;
    if (initialized_) {
        udp_client_configure(&udp_, kPort, serverAddress, kPort);
    }
}

// The countdown is reset too, so the next request waits a full interval.
void CSNTP_Client::SetInterval(uint32_t cycles) {
    interval_ = cycles;
    countdown_ = cycles;
}

// With interval 2, a request goes out every third pass: send, then 2 to 1, then 1 to 0, then send
// again. The starting countdown of 5 puts the first request on the sixth pass.
bool CSNTP_Client::Poll() {
    if (mode_ != kUnicast) {
        return false;
    }
    if (countdown_ == 0) {
        SendRequest(Db().GetRegisterTime(dbo::globalTime));
        countdown_ = interval_;
    } else {
        --countdown_;
    }
    // Answers are read on every pass, not only on passes that send.
    return ProcessResponse();
}

void CSNTP_Client::SendRequest(uint32_t now) {
    // A zeroed record of kPacketRecord octets; only the first kNtpPacketSize octets are sent.
    uint8_t packet[kPacketRecord] = {};
    packet[0] = kClientHeader;
    // now is in Unix seconds; adding the era offset turns it into NTP seconds.
    Put32(packet + kTransmit, now + kNtpEraOffset);
    // A random fraction makes two requests sent in the same second still differ.
    Put32(packet + kTransmit + 4, uint32_t(std::rand()) + kFractionBase);
    std::memcpy(packet + kOriginate, packet + kTransmit, 8);
    if (initialized_) {
        udp_client_send_data(&udp_, packet, kNtpPacketSize);
    }
    // Kept whether or not it was sent; answers are matched against its transmit time.
    std::memcpy(lastRequest_, packet, sizeof packet);
}

bool CSNTP_Client::ProcessResponse() {
    if (!initialized_) {
        return false;
    }
    CDataBase& db = Db();
    // Arrival time is read before the receive, in NTP seconds like the packet's times.
    const uint32_t t4 = db.GetRegisterTime(dbo::globalTime) + kNtpEraOffset;
    uint8_t packet[kNtpPacketSize] = {};
    const uint32_t length = udp_client_receive_data(&udp_, packet, sizeof packet, TX_NO_WAIT);
    if (length == 0) {
        return false;
    }
    SntpAnswer answer;
    const SntpCheck check = SntpCheckAnswer(packet, length, lastRequest_, lastAnswer_, t4, &answer);
    // Packets that are not from a server are not kept, so they cannot affect the duplicate check.
    if (check == SntpCheck::kNotServer) {
        return false;
    }
    // Kept even when refused, so a resent copy of the same packet is rejected by its transmit
    // time.
    std::memcpy(lastAnswer_, packet, sizeof packet);
    if (check == SntpCheck::kKissOfDeath) {
        ++kissesOfDeath_;
        char code[5] = {};
        // Non-printable code octets are shown as '?'.
        for (size_t i = 0; i < 4; ++i) {
            const uint8_t c = packet[kReference + i];
            code[i] = c >= 0x20 && c < 0x7F ? char(c) : '?';
        }
        DebugPrintLevel1("NTP kiss-o'-death (stratum 0, code %s) dropped: %u so far\n", code,
                         unsigned(kissesOfDeath_));
        return false;
    }
    if (check != SntpCheck::kAccepted) {
        return false;
    }
    DebugPrintLevel1(
        "NTP response_rec: %d sec, response_origin: %d sec, response_transmit: %d sec, dest: %d "
        "sec\n",
        int(answer.t2), int(answer.t1), int(answer.t3), int(answer.t4));
    DebugPrintLevel1("NTP Clock Offset:%d sec,  Trip Delay: %d sec\n", int(answer.offset),
                     int(answer.delay));
    tripDelay_ = answer.delay;
    const uint32_t now = db.GetRegisterTime(dbo::globalTime);
    // The correction is applied to the time read again now.
    db.SetRegisterTime(dbo::globalTime, now + uint32_t(answer.offset + answer.delay / 2),
                       kDbNotify);
    return true;
}
