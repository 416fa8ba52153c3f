// The socketcand protocol of one client: handshake, raw-mode frames in and out, bad input.
#include "platform/sim/socketcand_session.h"

#include <gtest/gtest.h>

#include <string>

namespace socketcand_session_test {
namespace {

using sim::CanFrame;
using sim::SocketcandSession;

// Clears only out->text, so the returned string holds the replies to this call alone.
std::string Feed(SocketcandSession& session, const std::string& text,
                 SocketcandSession::Output* out) {
    out->text.clear();
    session.Feed(text.data(), text.size(), out);
    return out->text;
}

TEST(SocketcandSession, HandshakeThenFramesBothWays) {
    SocketcandSession session({"sensor"});
    SocketcandSession::Output out;
    // Before a bus is open, rawmode is answered as an unknown command.
    EXPECT_EQ(Feed(session, "< rawmode >", &out), "< error unknown command >") << "not open";
    EXPECT_EQ(Feed(session, "< open can1 >", &out), "< error could not open bus >");
    EXPECT_EQ(Feed(session, "< open can0 >", &out), "< ok >");
    // Two messages in one call give two replies, joined with nothing in between.
    EXPECT_EQ(Feed(session, "< open sensor >< rawmode >", &out), "< ok >< ok >");
    EXPECT_TRUE(session.Raw());
    EXPECT_EQ(Feed(session, "< echo >", &out), "< echo >");
    // python-can's send: hexadecimal without padding, split anywhere.
    Feed(session, "< send 42180 3 40 1 ", &out);
    // A send split across calls yields no frame until its closing ">" arrives.
    EXPECT_TRUE(out.frames.empty());
    Feed(session, "ff >", &out);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].id, 0x42180u);
    // A five-digit id is read as an extended id.
    EXPECT_TRUE(out.frames[0].extended);
    EXPECT_EQ(out.frames[0].dlc, 3);
    EXPECT_EQ(out.frames[0].data[2], 0xFF);

    CanFrame frame;
    frame.id = 0x42100;
    frame.dlc = 2;
    frame.data[0] = 0x00;
    frame.data[1] = 0xAB;
    // The timestamp argument is in hundredths of a second: 1234 prints as 12.340000 and 5 as
    // 0.050000. Each frame starts with a space.
    EXPECT_EQ(SocketcandSession::FormatFrame(frame, 1234), " < frame 00042100 12.340000 00AB >");
    frame.dlc = 12;  // a long DLC carries 8 bytes
    EXPECT_EQ(SocketcandSession::FormatFrame(frame, 5).size(),
              std::string(" < frame 00042100 0.050000 00AB000000000000 >").size());
    frame.id = 0x123;
    frame.extended = false;
    frame.dlc = 0;
    // A standard id prints without padding, and no data leaves two spaces before ">".
    EXPECT_EQ(SocketcandSession::FormatFrame(frame, 0), " < frame 123 0.000000  >");
}

TEST(SocketcandSession, MalformedSendsAreRefused) {
    struct Case {
        const char* body;
        bool ok;
        bool extended;
    };
    // Each rejected body breaks one rule. 20000000 is above 0x1FFFFFFF, 9 is above the length
    // limit of 8, the byte count differs from the length in both directions, 100 does not fit a
    // byte, and the id or the fields are missing. A four-digit id is extended even when its value
    // is small.
    const Case cases[] = {
        {"send 123 0", true, false},
        {"send 0123 0", true, true},  // four digits: extended
        {"send 1FFFFFFF 8 1 2 3 4 5 6 7 8", true, true},
        {"send 20000000 0", false, false},  // past 29 bits
        {"send 42100 9 1 2 3 4 5 6 7 8 9", false, false},
        {"send 42100 2 1", false, false},  // fewer bytes than the length
        {"send 42100 1 1 2", false, false},
        {"send 42100 1 100", false, false},
        {"send x 0", false, false},
        {"send", false, false},
    };
    for (const Case& c : cases) {
        CanFrame frame;
        EXPECT_EQ(SocketcandSession::ParseSend(c.body, &frame), c.ok) << c.body;
        if (c.ok) {
            EXPECT_EQ(frame.extended, c.extended) << c.body;
        }
    }
    SocketcandSession session({"sensor"});
    SocketcandSession::Output out;
    Feed(session, "< open sensor >", &out);
    // The text before "<" draws no reply of its own. Only the malformed send is answered.
    EXPECT_EQ(Feed(session, "garbage < send 42100 2 1 >", &out), "< error malformed send >");
    const std::string longMessage = "< " + std::string(400, 'x') + " >";
    // A 400-character message draws the too-long error instead of being taken.
    EXPECT_NE(Feed(session, longMessage, &out).find("< error message too long"), std::string::npos);
    EXPECT_EQ(Feed(session, "< echo >", &out), "< echo >") << "the session goes on";
}

}  // namespace
}  // namespace socketcand_session_test
