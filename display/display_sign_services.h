#pragma once
// The sign's services the agent calls, carried out on the display task of this boot and the
// controller's memory clear.

#include "sign_services/sign_services.h"

class CDisplaySignServices final : public SignServices {
public:
    bool ActivateRequestedMessage() override;
    void ProcessMessageTable() override;
    void ProcessGraphicTable() override;
    void ClearMemory() override;
};

// The controller's one instance.
SignServices& DisplaySignServices();
