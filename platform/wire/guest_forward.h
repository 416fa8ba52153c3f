#pragma once
// A guest forward on the Ethernet wire: a device on the controller's LAN (a cellular router's
// telnet port, 192.168.13.31:2332) that exists only inside slirp. slirp answers the controller's
// connections to that address and port itself (libslirp's guest forward); each one is carried to
// a TCP listener on the host's loopback, a simulator of the device. Nothing leaves the process
// for the device's address.
//
// The connection's life follows the controller's frames: its connection attempt (SYN) opens the
// host connection first, and when nothing listens there the attempt is dropped, so that the
// controller's connect fails as it would without the device. slirp keeps a guest forward's
// connection open for ever, so its end is made here: when the controller closes (FIN), or the
// host listener closes after what it sent has been handed on, both slirp's connection and the
// controller's are reset, and the host connection is closed.
//
//   GuestForward forward({0xC0A80D1F, 2332, 2332 + offset, log}, slirpLock, wake, toController);
//   forward.Install(slirp);             // under slirpLock
//   if (!forward.Observe(frame, n)) ... // each frame of the controller, before slirp takes it
//
// Locks: the wire's slirpLock is taken before the forward's own, never after it (slirp calls
// Write under the first; the forward's thread calls slirp holding only the first).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Slirp;

namespace net {

class GuestForward {
public:
    struct Config {
        uint32_t guestAddress = 0;  // host order
        uint16_t guestPort = 0;
        uint16_t hostPort = 0;  // on 127.0.0.1
        std::function<void(const std::string&)> log;
    };
    using Frame = std::vector<uint8_t>;
    static constexpr size_t kMaxPending = 65536;  // octets from the host not yet taken by slirp

    // slirpLock: the wire's lock around every call into slirp. wake: the wire's loop is to run
    // (frames slirp emitted wait for it). toController: a frame from the device's side to the
    // controller, queued as slirp's are (called under slirpLock).
    GuestForward(Config config, std::mutex& slirpLock, std::function<void()> wake,
                 std::function<void(const uint8_t*, size_t)> toController);
    ~GuestForward();
    GuestForward(const GuestForward&) = delete;
    GuestForward& operator=(const GuestForward&) = delete;

    // Under slirpLock: registers the forward with slirp and starts the host side's thread.
    bool Install(Slirp* slirp);
    // Before slirp_cleanup: the thread ends and the host connection closes; frames observed
    // after are dropped.
    void Stop();

    // A frame of the controller before slirp takes it (without slirpLock): false when it is to
    // be dropped.
    bool Observe(const uint8_t* frame, size_t length);

    // slirp's write callback (under slirpLock): the controller's octets to the host.
    static ssize_t Write(const void* data, size_t length, void* opaque);

    uint32_t Sessions() const;  // host connections opened
    uint32_t Refused() const;   // connection attempts dropped: nothing listened
    uint32_t Resets() const;    // connections ended by resets both ways

private:
    // The controller's side of the connection, from its frames.
    struct Peer {
        uint8_t controllerMac[6] = {};
        uint8_t deviceMac[6] = {};
        uint32_t controllerAddress = 0;
        uint16_t controllerPort = 0;
        uint32_t nextSequence = 0;  // the controller's next octet
        bool established = false;
        uint32_t deviceSequence = 0;  // slirp's first octet, from the controller's first ACK
        uint32_t handed = 0;          // octets handed to slirp's connection since
    };

    void Run();
    // True when slirp took octets from the host.
    bool Deliver();
    void Reset(const Peer& peer);
    void Poke();

    Config config_;
    std::mutex& slirpLock_;
    std::function<void()> wake_;
    std::function<void(const uint8_t*, size_t)> toController_;
    Slirp* slirp_ = nullptr;
    mutable std::mutex lock_;
    int fd_ = -1;  // the current host connection
    Peer peer_;
    bool live_ = false;         // peer_ is a connection not yet reset
    uint32_t generation_ = 0;   // raised with each new or ended connection
    std::vector<int> closing_;  // host connections the thread closes
    std::vector<Peer> resets_;  // connections the thread resets
    std::vector<uint8_t> pending_;
    bool hostEnded_ = false;  // the host closed: reset once what it sent is handed on
    uint32_t sessions_ = 0;
    uint32_t refused_ = 0;
    uint32_t resetCount_ = 0;
    bool reported_ = false;
    bool stop_ = false;
    int poke_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace net
