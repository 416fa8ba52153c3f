#pragma once
// The SNTP client: unicast requests (RFC 4330 packets, UDP port 123) to one server every
// interval of the communication task's passes, and the global time corrected by the offset of
// each answer that matches the last request. Whole seconds only.

#include <cstddef>
#include <cstdint>

#include "comm/ethernet/udp_client.h"

class CDataBase;

inline constexpr uint32_t kNtpEraOffset = 2208988800u;  // 1900-01-01 to 1970-01-01
inline constexpr size_t kNtpPacketSize = 48;

// What an answer says once it is accepted: offset and round-trip delay in seconds (a negative
// delay counts as 0), and the four times (NTP seconds).
struct SntpAnswer {
    int32_t offset = 0;
    int32_t delay = 0;
    uint32_t t1 = 0, t2 = 0, t3 = 0, t4 = 0;
};

enum class SntpCheck {
    kNotServer,    // too short, or not a server's packet: ignored
    kRefused,      // a server's packet that does not answer the last request (kept as last answer)
    kKissOfDeath,  // the answer to the last request, but stratum 0: the server's "go away" (kept
                   // as last answer, its time not taken)
    kAccepted,
};

// Checks a received packet against the last request and the last answer; t4 is the local time
// of arrival (NTP seconds).
SntpCheck SntpCheckAnswer(const uint8_t* packet, size_t length, const uint8_t* lastRequest,
                          const uint8_t* lastAnswer, uint32_t t4, SntpAnswer* out);

class CSNTP_Client {
public:
    static constexpr uint8_t kUnicast = 2;
    static constexpr uint16_t kPort = 123;
    static constexpr size_t kPacketRecord = 68;  // header and timestamps, key id, digest

    CSNTP_Client();
    virtual ~CSNTP_Client() = default;
    CSNTP_Client(const CSNTP_Client&) = delete;
    CSNTP_Client& operator=(const CSNTP_Client&) = delete;

    // The time the client reads and corrects; null: the global database.
    void UseDatabase(CDataBase* db) { db_ = db; }
    void Initialize(NX_IP* ip, uint8_t* stack, NX_PACKET_POOL* pool);
    void Configure(uint8_t mode, uint32_t serverAddress);
    void SetInterval(uint32_t cycles);
    // One pass: counts down, sends a request when due, then takes an answer. True when it set
    // the clock.
    bool Poll();

    uint32_t Interval() const { return interval_; }
    uint32_t Countdown() const { return countdown_; }
    int32_t TripDelay() const { return tripDelay_; }
    // Answers to our requests dropped for their stratum 0 (kiss-o'-death).
    uint32_t KissesOfDeath() const { return kissesOfDeath_; }
    uint32_t ServerAddress() const { return serverAddress_; }

private:
    void SendRequest(uint32_t now);
    bool ProcessResponse();
    CDataBase& Db() const;

    uint32_t serverAddress_ = 0;
    uint8_t mode_ = 0;
    uint32_t countdown_ = 5;
    uint32_t interval_ = 2048;
    int32_t tripDelay_ = 0;
    uint32_t kissesOfDeath_ = 0;
    uint8_t lastRequest_[kPacketRecord] = {};
    uint8_t lastAnswer_[kPacketRecord] = {};
    UdpClient udp_{};
    bool initialized_ = false;
    CDataBase* db_ = nullptr;
};
