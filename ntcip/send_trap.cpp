/*
 * Routes every trap through one installed TrapSender pointer. ntcip_set_trap_sender sets that
 * pointer directly, while ntcip_set_send_trap points it at an adapter that wraps a plain function;
 * the last call of either setter wins. While no sender is installed, sending returns 0.
 * ntcip_send_location_trap builds the sysLocation and globalTime variables, appends the caller's
 * extras and sends through the same path.
 */
#include "ntcip/send_trap.h"

#include <algorithm>
#include <iterator>

#include "ntcip/snmp_pdu.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Adapter that lets a plain function serve as the TrapSender; it is installed only while fn is
// non-null.
class FunctionTrapSender final : public TrapSender {
public:
    int SendTrap(uint32_t generic, uint32_t specific, uint32_t count,
                 const trap_varbind* varbinds) override {
        return fn(generic, specific, count, varbinds);
    }
    NtcipSendTrapFn fn = nullptr;
};

TrapSender* g_sender = nullptr;
FunctionTrapSender g_functionSender;

}  // namespace

int ntcip_send_trap(uint32_t generic, uint32_t specific, uint32_t count,
                    const trap_varbind* varbinds) {
    return g_sender != nullptr ? g_sender->SendTrap(generic, specific, count, varbinds) : 0;
}

void ntcip_set_trap_sender(TrapSender* sender) {
    g_sender = sender;
}

void ntcip_set_send_trap(NtcipSendTrapFn fn) {
    g_functionSender.fn = fn;
    // A null fn uninstalls any sender, including one set through ntcip_set_trap_sender.
    g_sender = fn != nullptr ? &g_functionSender : nullptr;
}

int ntcip_send_location_trap(uint32_t specific, const trap_varbind* extra, uint32_t extraCount) {
    static const uint32_t kSysLocation[] = {1, 3, 6, 1, 2, 1, 1, 6, 0};
    static const uint32_t kGlobalTime[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 3, 1, 0};
    constexpr uint32_t kEnterpriseSpecific = 6;
    uint32_t length = 0;
    const char* location = g_DataBase.GetText(dbo::sysLocation, &length);
    const uint32_t now = g_DataBase.GetRegisterTime(dbo::globalTime);
    trap_varbind varbinds[kTrapMaxVarbinds] = {};
    std::copy(std::begin(kSysLocation), std::end(kSysLocation), varbinds[0].name);
    varbinds[0].name_length = std::size(kSysLocation);
    varbinds[0].syntax = kSnmpOctetString;
    varbinds[0].value_length = location != nullptr ? length : 0;
    varbinds[0].value = location;
    std::copy(std::begin(kGlobalTime), std::end(kGlobalTime), varbinds[1].name);
    varbinds[1].name_length = std::size(kGlobalTime);
    varbinds[1].syntax = kSnmpCounter;
    varbinds[1].value_length = 4;
    // Points at the local now, so the value is valid only until this function returns.
    varbinds[1].value = &now;
    uint32_t count = 2;
    // Extras beyond kTrapMaxVarbinds - 2 are dropped without error.
    for (uint32_t i = 0; extra != nullptr && i < extraCount && count < kTrapMaxVarbinds; ++i) {
        varbinds[count++] = extra[i];
    }
    return ntcip_send_trap(kEnterpriseSpecific, specific, count, varbinds);
}
