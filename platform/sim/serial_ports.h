#pragma once
// The board's two on-chip UARTs with their far ends, as the command line chooses them: a
// pseudo-terminal (default; its slave path is printed and written to "uartN.pty" in the board
// directory), a TCP port on 127.0.0.1 (printed; no file), nothing, or the simulated panel (the
// board connects it: see panel_station.h). The far ends live as long as the object, so that a peer
// keeps its pty or connection across restarts of the board; each boot finds the UARTs in their
// power-up state. Tick moves the lines' characters once per kernel tick when they run at their
// programmed baud, while characters wait.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sim/loopback_listener.h"
#include "platform/sim/uart16550.h"
#include "platform/sim/uart_stream.h"
#include "platform/sim/uic.h"

namespace sim {

struct UartEndSpec {
    enum class Kind { kPty, kTcp, kNone, kPanel };
    Kind kind = Kind::kPty;
    uint16_t tcpPort = 0;
};

// "pty", "none", "panel" or "tcp:PORT"; false for anything else.
bool ParseUartEndSpec(const std::string& text, UartEndSpec* spec);

class SerialPorts {
public:
    static constexpr int kPorts = 2;

    SerialPorts();
    ~SerialPorts();
    SerialPorts(const SerialPorts&) = delete;
    SerialPorts& operator=(const SerialPorts&) = delete;

    // Opens the far ends, once (TCP ports get the offset added). Lines describing each far end
    // go to `log`. A TCP port that is refused is tried again every 2 s; the line that says it
    // was taken goes to `lateLog`, from the far end's thread. False with `error` set when one
    // cannot open.
    bool Open(const std::string& boardDir, const UartEndSpec specs[kPorts], int portOffset,
              bool paced, std::string* log, std::string* error,
              LoopbackListener::Log lateLog = nullptr);
    // A boot: both UARTs reset and on the bus, their lines to `uic`; clockRequest is called
    // (from any thread, outside the models' locks) when characters start to wait for Tick;
    // transmitScheduler, when given, runs the unpaced transmitters' drains
    // (Uart16550::SetTransmitScheduler).
    void Boot(Uic* uic, std::function<void()> clockRequest,
              Uart16550::Scheduler transmitScheduler = nullptr);
    // The end of a boot: the UARTs off the bus and their interrupt controller; the far ends stay.
    void Halt();
    // One tick of the line clock; false once no character waits (the clock may stop).
    bool Tick();
    bool Busy() const;
    Uart16550& Uart(int port) { return *uarts_[port]; }

private:
    std::unique_ptr<Uart16550> uarts_[kPorts];
    std::unique_ptr<UartStream> ends_[kPorts];
};

}  // namespace sim
