/*
 * Writes a status request into one message's status row with notification, then sleeps and rereads
 * the row until it reaches the wanted value, stops showing the request, or the polls run out.
 */
#include "panel/message_status_request.h"

#include "panel/framework/menu_item.h"
#include "panel/framework/message_edit_record.h"
#include "runtime/os_wrappers.h"
#include "store/object_ids.h"

int RequestMessageStatus(uint32_t index, uint32_t request, uint32_t wanted) {
    if (index >= dbo::dmsMessageStatus.rows) {
        return 0;
    }
    CMenuItem::Store().Set(dbo::dmsMessageStatus, request, kDbNotify, index);
    for (uint32_t k = 1; k <= kStatusRequestPolls; ++k) {
        os_thread_sleep(kStatusRequestStepTicks * k);
        const uint32_t status = CMenuItem::Store().Get(dbo::dmsMessageStatus, index);
        if (status == wanted) {
            return 1;
        }
        // A status still equal to the request means the display task has not served it yet, so the
        // wait goes on.
        if (status == message_status::kError || status != request) {
            return 0;
        }
    }
    return 0;
}
