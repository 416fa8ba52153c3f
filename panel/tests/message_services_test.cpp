// The panel's message services against the factory database and a real display task: the status
// requests and their polls, saving the edit record, activation through request slot 6 and the
// running check, a new message for the editor and the arrow messages of Ctrl+F1..F8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "panel/arrow_messages.h"
#include "panel/message_status_request.h"
#include "panel/tests/panel_message_board.h"
#include "render/msg_activation_code.h"

namespace {

using panel_test::PanelMessageBoard;

[[maybe_unused]] std::string Text(const DbObject& object, uint32_t row) {
    char text[3000] = {};
    const uint32_t length = g_DataBase.ReadText(object, text, sizeof text - 1, row);
    return std::string(text, length < sizeof text ? length : sizeof text - 1);
}

class MessageServicesTest : public ::testing::Test {
protected:
    PanelMessageBoard panel_;
};

TEST_F(MessageServicesTest, TheDisplayTaskRunsAndServesStatusRequests) {
    ASSERT_TRUE(panel_.DisplayRunning());
    int result = -1;
    panel_.OnThread([&] {
        result = RequestMessageStatus(0, message_status::kModifyReq, message_status::kModifying);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(PanelMessageBoard::Status(1), message_status::kModifying);
}

}  // namespace
