/*
 * Stores the sign the agent serves; AgentSign returns null until AgentSetSign runs.
 */
#include "ntcip/agent_sign.h"

namespace {
SignServices* g_sign = nullptr;
}  // namespace

void AgentSetSign(SignServices* sign) {
    g_sign = sign;
}

SignServices* AgentSign() {
    return g_sign;
}
