/*
 * Parses the command-line choice of each UART's far end and carries the two Uart16550 models
 * through a board's life. They are built at construction, Open gives them far ends, Boot and Halt
 * bracket each run, and Tick drives the line clock. Open removes each port's uartN.pty in the
 * board directory and rewrites it only for a pty, giving the slave path. The destructor releases
 * each far end before detaching its UART.
 */
#include "platform/sim/serial_ports.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sim {

bool ParseUartEndSpec(const std::string& text, UartEndSpec* spec) {
    // Only these three words set the kind without a port; tcpPort keeps whatever it held.
    if (text == "pty" || text == "none" || text == "panel") {
        spec->kind = text == "pty"    ? UartEndSpec::Kind::kPty
                     : text == "none" ? UartEndSpec::Kind::kNone
                                      : UartEndSpec::Kind::kPanel;
        return true;
    }
    // Allows "tcp:" plus one to five characters. strtol must then consume all of them and land in
    // 1..65535, so "tcp:", "tcp:0" and "tcp:8x" fail.
    if (text.rfind("tcp:", 0) != 0 || text.size() == 4 || text.size() > 9) {
        return false;
    }
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + 4, &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) {
        return false;
    }
    spec->kind = UartEndSpec::Kind::kTcp;
    spec->tcpPort = uint16_t(port);
    return true;
}

SerialPorts::SerialPorts() {
    // The UARTs exist from construction on, so Uart() can be used before Open or Boot.
    uarts_[0] =
        std::make_unique<Uart16550>(Uart16550::kPort0Base, Uart16550::kPort0Source, nullptr);
    uarts_[1] =
        std::make_unique<Uart16550>(Uart16550::kPort1Base, Uart16550::kPort1Source, nullptr);
}

SerialPorts::~SerialPorts() {
    for (int i = 0; i < kPorts; ++i) {
        ends_[i].reset();
        uarts_[i]->Detach();
    }
}

bool SerialPorts::Open(const std::string& boardDir, const UartEndSpec specs[kPorts], int portOffset,
                       bool paced, std::string* log, std::string* error,
                       LoopbackListener::Log lateLog) {
    // The ports open before the monitor boots, which makes a new board directory only then.
    std::error_code ignored;
    std::filesystem::create_directories(boardDir, ignored);
    for (int i = 0; i < kPorts; ++i) {
        Uart16550& uart = *uarts_[i];
        uart.SetPaced(paced);
        const std::string name = "UART " + std::to_string(i);
        const std::string file = boardDir + "/uart" + std::to_string(i) + ".pty";
        // Removed for every port, whatever its kind, so the file never names a pty this run does
        // not have.
        std::remove(file.c_str());
        // kNone and kPanel open nothing here; their ends_ slots are left as they are.
        if (specs[i].kind == UartEndSpec::Kind::kPty) {
            ends_[i] = UartStream::OpenPty(uart);
            if (!ends_[i]) {
                *error = name + ": no pseudo-terminal";
                return false;
            }
            std::ofstream named(file);
            named << ends_[i]->Path() << "\n";
            *log += name + " on " + ends_[i]->Path() + "\n";
            // A file that cannot be written only adds a log line; the pty itself still serves.
            if (!named.flush()) {
                *log += name + ": cannot write " + file + "\n";
            }
        } else if (specs[i].kind == UartEndSpec::Kind::kTcp) {
            // The offset can push a port out of range: tcp:65000 with offset 1000 gives 66000,
            // which fails Open.
            const int port = specs[i].tcpPort + portOffset;
            if (port > 65535) {
                *error = name + ": cannot listen on 127.0.0.1:" + std::to_string(port) +
                         ": no such port";
                return false;
            }
            std::string refusal;
            // A refused listen does not fail Open: the refusal text takes the place of the usual
            // log line.
            ends_[i] = UartStream::ListenTcp(uart, uint16_t(port), name, &refusal, lateLog);
            *log += (refusal.empty() ? name + " on " + ends_[i]->Path() : refusal) + "\n";
        }
    }
    return true;
}

void SerialPorts::Boot(Uic* uic, std::function<void()> clockRequest,
                       Uart16550::Scheduler transmitScheduler) {
    for (auto& uart : uarts_) {
        // Reset before attaching, so each boot sees the UART in its power-up state whatever the
        // last run left.
        uart->Reset();
        uart->SetUic(uic);
        uart->SetClockRequest(clockRequest);
        uart->SetTransmitScheduler(transmitScheduler);
        uart->Attach();
    }
}

void SerialPorts::Halt() {
    for (auto& uart : uarts_) {
        // Taken off the bus before its callbacks and interrupt controller are cleared.
        uart->Detach();
        uart->SetClockRequest(nullptr);
        uart->SetTransmitScheduler(nullptr);
        uart->SetUic(nullptr);
    }
}

bool SerialPorts::Tick() {
    bool busy = false;
    for (auto& uart : uarts_) {
        // Tick() is called before the ||, so both UARTs tick even after the first reports busy.
        busy = uart->Tick() || busy;
    }
    return busy;
}

bool SerialPorts::Busy() const {
    return uarts_[0]->Busy() || uarts_[1]->Busy();
}

}  // namespace sim
