// The delimiter yields exactly the whole SNMP messages of a byte stream, however it is cut,
// refuses at once what cannot be a message instead of waiting for bytes that never come, and
// tells whether the stream stops in the middle of a message.

#include "ntcip/ber_delimiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ber_delimiter_test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Outcome {
    std::vector<Bytes> messages;
    bool refused = false;  // both users stop there: the datagram is dropped, the connection closed
    bool midway = false;   // the stream ends in the middle of a message
};

// Feeds the stream one octet at a time, as both users do. Each message is copied out as soon as it
// completes, before the next Push. The first refusal ends the run, and Midway is only read once
// every octet has been pushed.
Outcome Delimit(const Bytes& stream, size_t capacity = 64, size_t maxContent = SIZE_MAX) {
    std::vector<uint8_t> buffer(capacity);
    BerDelimiter delimiter(buffer.data(), buffer.size(), maxContent);
    Outcome out;
    for (uint8_t b : stream) {
        switch (delimiter.Push(b)) {
            case BerDelimiter::Step::kMessage:
                out.messages.emplace_back(delimiter.Message(),
                                          delimiter.Message() + delimiter.Length());
                break;
            case BerDelimiter::Step::kRefused:
                out.refused = true;
                return out;
            case BerDelimiter::Step::kMore:
                break;
        }
    }
    out.midway = delimiter.Midway();
    return out;
}

// One SEQUENCE with `content` filler octets and the shortest length form. The whole message is
// content plus 2, 3 or 4 header octets.
Bytes Message(size_t content, uint8_t fill = 0xAB) {
    Bytes m{0x30};
    if (content < 0x80) {
        m.push_back(uint8_t(content));
    } else if (content < 0x100) {
        m.insert(m.end(), {0x81, uint8_t(content)});
    } else {
        m.insert(m.end(), {0x82, uint8_t(content >> 8), uint8_t(content)});
    }
    m.insert(m.end(), content, fill);
    return m;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(BerDelimiter, CutsMessagesOutOfAStream) {
    struct Case {
        const char* what;
        Bytes stream;
        size_t capacity;
        std::vector<Bytes> messages;
        bool refused;
        bool midway;
    };
    // The buffer must hold the whole message, header included. Message(62) is 64 octets and fits a
    // 64-octet buffer, while Message(63) is 65 and is refused. A length that can never fit, five
    // length octets, an indefinite length, or a tag other than 30 is refused as soon as it is
    // seen.
    const Case cases[] = {
        {"one short form", Message(5), 64, {Message(5)}, 0, 0},
        {"three back to back",
         Join({Message(3, 1), Message(0), Message(40, 2)}),
         64,
         {Message(3, 1), Message(0), Message(40, 2)},
         0,
         0},
        {"long form length", Message(200), 300, {Message(200)}, 0, 0},
        {"two-octet length", Message(0x123), 0x200, {Message(0x123)}, 0, 0},
        {"exactly the buffer", Message(62), 64, {Message(62)}, 0, 0},
        {"one more than the buffer", Message(63), 64, {}, 1, 0},
        {"length 2^31", {0x30, 0x84, 0x80, 0x00, 0x00, 0x00}, 64, {}, 1, 0},
        {"five length octets", {0x30, 0x85, 0, 0, 0, 0, 1}, 64, {}, 1, 0},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, 64, {}, 1, 0},
        {"a message, then another tag", Join({Message(2), {0x02, 0x01}}), 64, {Message(2)}, 1, 0},
        {"half a length waits", {0x30, 0x82, 0x00}, 64, {}, 0, 1},
        {"a partial message waits", {0x30, 0x05, 1, 2}, 64, {}, 0, 1},
        {"a message, then the next one's tag", Join({Message(2), {0x30}}), 64, {Message(2)}, 0, 1},
        {"nothing at all", {}, 64, {}, 0, 0},
    };
    for (const Case& c : cases) {
        const Outcome out = Delimit(c.stream, c.capacity);
        EXPECT_EQ(out.messages, c.messages) << c.what;
        EXPECT_EQ(out.refused, c.refused) << c.what;
        EXPECT_EQ(out.midway, c.midway) << c.what;
    }
}

// A datagram may announce at most 2000 content octets, whatever room the buffer has.
TEST(BerDelimiter, AContentLimitRefusesLongerMessages) {
    struct Case {
        size_t content;
        bool taken;
    };
    // The limit counts content octets only. 2000 content octets make a 2003-octet message, which
    // is still taken, while 2001 is refused even though the 3000-octet buffer has room.
    for (const Case& c : {Case{1999, true}, Case{2000, true}, Case{2001, false}}) {
        const Outcome out = Delimit(Message(c.content), 3000, 2000);
        EXPECT_EQ(out.messages.size(), c.taken ? 1u : 0u) << c.content;
        EXPECT_EQ(out.refused, !c.taken) << c.content;
    }
}

TEST(BerDelimiter, ResetDropsAPartialMessage) {
    uint8_t buffer[64];
    BerDelimiter delimiter(buffer, sizeof buffer);
    // 30 84 announces four length octets. After two of them the delimiter still waits.
    for (uint8_t b : Bytes{0x30, 0x84, 0x00, 0x00}) {
        EXPECT_EQ(delimiter.Push(b), BerDelimiter::Step::kMore);
    }
    // Without the reset, the 30 of the next message would be read as the third length octet.
    delimiter.Reset();  // a new datagram
    const Bytes next = Message(3);
    BerDelimiter::Step last = BerDelimiter::Step::kMore;
    for (uint8_t b : next) {
        last = delimiter.Push(b);
    }
    ASSERT_EQ(last, BerDelimiter::Step::kMessage);
    EXPECT_EQ(Bytes(delimiter.Message(), delimiter.Message() + delimiter.Length()), next);
}

}  // namespace
}  // namespace ber_delimiter_test
