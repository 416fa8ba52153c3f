#pragma once
// The sign the agent serves (set by the wiring). Without one an activation is not refused and
// the table passes and memory clear do nothing.

#include "sign_services/sign_services.h"

void AgentSetSign(SignServices* sign);
SignServices* AgentSign();
