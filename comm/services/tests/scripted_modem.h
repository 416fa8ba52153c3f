#pragma once
// A cellular modem's AT interface in place of the modem task's telnet line, for the tests:
// answers by command (silence for a command it does not know; "\x1E" separates answers sent one
// after the other), a greeting on connection; it may be unreachable or close after some
// commands. Silence takes its time on the stepped clock.

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "comm/services/telnet_client.h"

namespace modem_test {

using Answers = std::map<std::string, std::string>;

class ScriptedModem : public CTelnetClient {
public:
    ScriptedModem() : CTelnetClient(nullptr, nullptr) {}

    // A fresh modem with these answers.
    void Reset(const Answers& script) {
        reachable = true;
        greeting = "\r\nPassword: ";
        answers = script;
        closeAfter = ~size_t(0);
        commands.clear();
        connected_ = false;
        pending_.clear();
    }

    bool reachable = true;
    std::string greeting = "\r\nPassword: ";
    Answers answers;
    size_t closeAfter = ~size_t(0);  // commands taken before it closes the connection
    std::vector<std::string> commands;
    int connects = 0;
    ULONG address = 0;
    UINT port = 0;

    bool Connect(ULONG serverAddress, UINT serverPort) override {
        address = serverAddress;
        port = serverPort;
        if (!reachable) {
            tx_thread_sleep(kWaitTicks);
            return false;
        }
        connected_ = true;
        ++connects;
        pending_.clear();
        if (!greeting.empty()) {
            pending_.push_back(greeting);
        }
        return true;
    }
    bool Send(const void* buffer, ULONG length) override {
        if (!connected_ || commands.size() >= closeAfter) {
            return false;
        }
        commands.emplace_back(static_cast<const char*>(buffer), length);
        const auto found = answers.find(commands.back());
        if (found != answers.end()) {
            size_t start = 0;
            for (size_t end; (end = found->second.find('\x1E', start)) != std::string::npos;
                 start = end + 1) {
                pending_.push_back(found->second.substr(start, end - start));
            }
            pending_.push_back(found->second.substr(start));
        }
        return true;
    }
    bool Receive(void* buffer, ULONG maximum, ULONG* length, ULONG wait) override {
        if (!connected_) {
            return false;
        }
        if (pending_.empty()) {
            tx_thread_sleep(wait);
            return false;
        }
        const std::string answer = pending_.front();
        pending_.pop_front();
        *length = std::min<ULONG>(maximum, ULONG(answer.size()));
        std::memcpy(buffer, answer.data(), *length);
        return true;
    }
    bool Disconnect() override {
        connected_ = false;
        return true;
    }
    bool Connected() const { return connected_; }

private:
    bool connected_ = false;
    std::deque<std::string> pending_;
};

inline std::string Ok(const std::string& text = "") {
    return text.empty() ? "\r\nOK\r\n" : "\r\n" + text + "\r\n\r\nOK\r\n";
}

// A Raven's answers with the given operator and signal.
inline Answers Raven(const std::string& op = "Verizon Wireless", const std::string& rssi = "-72") {
    return {
        {"73920\r", Ok()},
        {"ATE0\r", "ATE0\r\nOK\r\n"},
        {"AT*TELNETTIMEOUT=20\r", Ok()},
        {"ATI3\r", Ok("0x60250A1C")},
        {"ATI0\r", Ok("Raven-E EV-DO")},
        {"AT*NETOP?\r", Ok(op)},
        {"AT*NETPHONE?\r", Ok("5145550123")},
        {"AT*NETRSSI?\r", Ok(rssi)},
        {"AT*DPORT=3001\r", Ok()},
        {"AT*HOSTPRIVMODE=0\r", Ok()},
        {"AT*MODEMNAME=#NETPHONE\r", Ok()},
        {"AT*DOMAIN=eairlink.com\r", Ok()},
        {"AT*IPMANAGER1=edns2.eairlink.com\r", Ok()},
        {"AT*IPMGRUPDATE1=255\r", Ok()},
        {"AT*IPMANAGER2=eairlink.com\r", Ok()},
        {"AT*IPMGRUPDATE2=255\r", Ok()},
        {"AT&W\r", Ok()},
        {"AT*NETAPN=isp.example\r", Ok()},
        {"AT*NETUID=sign\r", Ok()},
        {"AT*NETPW=secret\r", Ok()},
        {"AT*PROVISION2=417093,5145550123,5145550199\r", Ok()},
    };
}

}  // namespace modem_test
