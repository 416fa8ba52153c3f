/*
 * Routes each SignServices call straight to the matching display_ function, and hands out one
 * function-local static CDisplaySignServices, built on first call, as the controller's instance.
 */
#include "display/display_sign_services.h"

#include "display/display.h"
#include "display/memory_clear.h"

bool CDisplaySignServices::ActivateRequestedMessage() {
    return display_activate_requested_message();
}

void CDisplaySignServices::ProcessMessageTable() {
    display_process_message_table();
}

void CDisplaySignServices::ProcessGraphicTable() {
    display_process_graphic_table();
}

void CDisplaySignServices::ClearMemory() {
    display_clear_memory();
}

SignServices& DisplaySignServices() {
    static CDisplaySignServices services;
    return services;
}
