#pragma once
// Host far ends of a UART: a pseudo-terminal (raw, no echo; a slave descriptor is held so that
// peers may come and go) or a TCP port on 127.0.0.1 (one peer at a time: a peer that has ended
// what it sends, by closing or by end of file, has left once the next one connects, and keeps
// getting what the UART sends until then). A helper thread moves bytes: what the peer sends is
// queued in the UART as its input room allows, what the UART sends waits in a bounded buffer
// until the peer takes it. Nothing queued is lost when a peer leaves.
//
// The line has no flow control: what the UART sends while the buffer is full and the peer takes
// nothing (none is connected, or its socket or terminal is full) is lost, as on a line whose peer
// does not read, and the UART sends on. While the buffer is full a TCP peer is not read either:
// a client that does not read its answers is held back by its own window. A TCP port that is
// refused is tried again every 2 s by the helper thread (LoopbackListener).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sim/loopback_listener.h"
#include "platform/sim/uart16550.h"

namespace sim {

class UartStream : public UartFarEnd {
public:
    static constexpr size_t kOutLimit = 64 << 10;

    // A pseudo-terminal; its slave path is Path(). Null on failure.
    static std::unique_ptr<UartStream> OpenPty(Uart16550& uart);
    // A listening TCP socket on 127.0.0.1:port (0: a free port; Path() names the one taken),
    // served from the helper thread. When the port is refused for now, `refusal` says why (it
    // is left empty otherwise) and `log` gets the line once a later try takes it. `name` opens
    // those lines ("UART 0").
    static std::unique_ptr<UartStream> ListenTcp(Uart16550& uart, uint16_t port,
                                                 const std::string& name, std::string* refusal,
                                                 LoopbackListener::Log log = nullptr);

    ~UartStream() override;
    UartStream(const UartStream&) = delete;
    UartStream& operator=(const UartStream&) = delete;

    const std::string& Path() const { return path_; }
    bool Take(uint8_t byte) override;
    size_t TakeSome(const uint8_t* data, size_t length) override;
    void InputRoomFreed() override;
    // Bytes the UART sent that no peer took.
    uint64_t Dropped() const;

private:
    UartStream(Uart16550& uart, int ioFd, std::unique_ptr<LoopbackListener> listener, int slaveFd,
               std::string path);
    void Run();
    void Wake();
    bool Flush(int fd);
    void Feed(int fd, bool* closed);
    // Whether the peer takes nothing now; a change lets a UART that waits send on.
    void SetStalled(bool stalled);

    Uart16550& uart_;
    int ioFd_;                                    // pty master or the connected peer (-1: none)
    std::unique_ptr<LoopbackListener> listener_;  // TCP only
    int slaveFd_;                                 // pty only
    int wakeFd_;
    std::string path_;
    mutable std::mutex mutex_;
    std::deque<uint8_t> out_;
    // No peer, or the last write found its socket or terminal full.
    bool stalled_ = false;
    uint64_t dropped_ = 0;
    bool stop_ = false;
    bool inputEnded_ = false;
    std::thread thread_;
};

}  // namespace sim
