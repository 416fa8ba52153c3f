#pragma once
// A telnet client over TCP client sockets of an IP instance: the modem task talks AT commands
// to a modem's telnet port through it. A state byte orders the calls: one made in the wrong
// state does nothing, and each result tells whether the wanted state was reached.

#include <cstdint>

#include "platform/net/nx_api.h"

class CTelnetClient {
public:
    enum State : uint8_t {
        kNew = 0,
        kDeleted = 1,
        kCreated = 2,
        kDisconnected = 3,
        kConnected = 4
    };
    // The status of a disconnect whose peer has already gone.
    static constexpr UINT kNotConnected = 0xF3;
    static constexpr ULONG kWindowSize = 1000;
    static constexpr ULONG kWaitTicks = 100;

    // ip and packetPool null: the controller's Ethernet instance and its pool, looked up by
    // Create (the network comes up after the client is built).
    CTelnetClient(NX_IP* ip, NX_PACKET_POOL* packetPool);
    // Disconnect, then Delete.
    virtual ~CTelnetClient();
    CTelnetClient(const CTelnetClient&) = delete;
    CTelnetClient& operator=(const CTelnetClient&) = delete;

    // The exchange is virtual: a test puts a scripted peer in its place.
    bool Create();                                         // 0 or 1 -> 2
    virtual bool Connect(ULONG serverAddress, UINT port);  // below 4 -> 4 (created when needed)
    // Only when connected: 1 when the bytes were sent.
    virtual bool Send(const void* buffer, ULONG length);
    // Only when connected: one packet within wait ticks, at most maximum bytes of it.
    virtual bool Receive(void* buffer, ULONG maximum, ULONG* length, ULONG wait);
    virtual bool Disconnect();  // 4 -> 3, also when the peer has gone
    bool Delete();              // 2 and up -> 1

    uint8_t GetState() const { return state_; }
    // Forgets the socket after the boot's kernel has gone (it went with the boot): state 0.
    void EndOfBoot();

private:
    UINT DisconnectSocket();

    uint8_t state_ = kNew;
    NX_TCP_SOCKET socket_{};
    NX_IP* givenIp_;
    NX_PACKET_POOL* givenPool_;
    NX_IP* ip_ = nullptr;
    NX_PACKET_POOL* pool_ = nullptr;
    bool bound_ = false;
};
