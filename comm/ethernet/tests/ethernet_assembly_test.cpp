// The Ethernet link's message assembly: which byte streams give which messages.

#include "comm/ethernet/ethernet_assembly.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ethernet_assembly_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The messages the stream gives, handled as the link's receive thread does.
std::vector<Bytes> Messages(EthernetAssembly& assembly, const Bytes& stream) {
    // Each byte goes to Push in turn. A completed message is copied out before Clear resets the
    // assembly, because Message() and Length() describe the assembly's current buffer.
    std::vector<Bytes> messages;
    for (const uint8_t byte : stream) {
        const EthernetAssembly::Result result = assembly.Push(byte);
        if (result == EthernetAssembly::kComplete) {
            messages.emplace_back(assembly.Message(), assembly.Message() + assembly.Length());
        }
        // Both a completed and an abandoned message are cleared, so the next byte starts a new
        // search for 0x30. A pending result keeps the state, even across calls, which the
        // partial-message test relies on.
        if (result != EthernetAssembly::kPending) {
            assembly.Clear();
        }
    }
    return messages;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Builds a SEQUENCE with content octets of fill. Below 0x80 it uses a one-octet short-form length;
// otherwise it uses 0x82 and two length octets. For example, Message(256) gives 30 82 01 00 plus
// 256 octets, 260 in all.
Bytes Message(size_t content, uint8_t fill = 0x04) {
    const size_t header = content < 0x80 ? 2 : 4;
    Bytes m(header + content, fill);
    m[0] = 0x30;
    if (header == 2) {
        m[1] = uint8_t(content);
    } else {
        m[1] = 0x82;
        m[2] = uint8_t(content >> 8);
        m[3] = uint8_t(content);
    }
    return m;
}

TEST(EthernetAssembly, StreamsAndTheirMessages) {
    const Bytes small = {0x30, 0x03, 0x02, 0x01, 0x00};
    const Bytes long256 = Message(256);
    // 30 82 07 D0 plus 2000 octets: content exactly at the 2000-octet cap, so it must still be
    // taken.
    const Bytes largest = Message(2000);
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<Bytes> messages;
    };
    const Case cases[] = {
        {"one short-form message", small, {small}},
        {"two back to back", Cat({small, small}), {small, small}},
        {"long-form length of 256: 260 octets", long256, {long256}},
        {"2000 content octets are taken", largest, {largest}},
        {"bytes before the first 0x30 are skipped", Cat({{0x00, 0xFF, 0x02}, small}), {small}},
        {"2001 announced (30 82 07 D1): abandoned, the rest skipped up to a new 0x30",
         Cat({{0x30, 0x82, 0x07, 0xD1, 0x02, 0x01, 0x00, 0x04}, small}),
         {small}},
        {"short form above 2000 cannot be: 0x7F is taken", Message(0x7F), {Message(0x7F)}},
        {"an empty SEQUENCE is whole at once and takes nothing of the next",
         Cat({{0x30, 0x00}, small}),
         {{0x30, 0x00}, small}},
        {"the indefinite form is abandoned", Cat({{0x30, 0x80, 0x02, 0x01}, small}), {small}},
        {"leading zero length octets",
         Cat({{0x30, 0x84, 0, 0, 0, 3, 2, 1, 0}}),
         {{0x30, 0x84, 0, 0, 0, 3, 2, 1, 0}}},
        {"a length that overflows 32 bits is abandoned, not wrapped",
         Cat({{0x30, 0x85, 0x01, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x00}, small}),
         {small}},
    };
    // A fresh assembly is used for each case, so no case inherits a partial message from another.
    for (const Case& c : cases) {
        EthernetAssembly assembly;
        EXPECT_EQ(Messages(assembly, c.stream), c.messages) << c.what;
        // Phase 0 after each stream shows that every case ends with nothing left half assembled.
        EXPECT_EQ(assembly.Phase(), 0) << c.what;
    }
}

TEST(EthernetAssembly, LengthOctetsThatWouldOverrunTheBufferAbandonTheMessage) {
    // 0x30, 0xFF and 127 length octets announcing 1922: 129 + 1922 octets, one more than the
    // buffer holds, though the announced length passes the cap.
    Bytes header = {0x30, 0xFF};
    header.insert(header.end(), 125, 0x00);
    header.insert(header.end(), {0x07, 0x82});
    const Bytes small = {0x30, 0x03, 0x02, 0x01, 0x00};
    EthernetAssembly assembly;
    // 0xFF is the long form with 127 length octets, making a 129-octet header. Adding 1921 content
    // octets gives 2050 octets: still pending, with the buffer as full as the next check expects.
    EXPECT_EQ(Messages(assembly, Cat({header, Bytes(1921, 0x04)})), std::vector<Bytes>{});
    EXPECT_EQ(assembly.Length(), EthernetAssembly::kBufferSize);
    // The octet that does not fit abandons the message; the next message is taken.
    EXPECT_EQ(Messages(assembly, Cat({{0x04}, small})), std::vector<Bytes>{small});
}

TEST(EthernetAssembly, TheOctetThatAbandonsAMessageSaysSo) {
    struct Case {
        const char* what;
        Bytes stream;
        size_t at;  // index of the octet told kAbandoned
    };
    const Case cases[] = {
        {"2001 announced", {0x30, 0x82, 0x07, 0xD1, 0x02}, 3},
        {"the indefinite form", {0x30, 0x80, 0x02}, 1},
        {"short form within the cap", {0x30, 0x7F, 0x02}, SIZE_MAX},
    };
    for (const Case& c : cases) {
        EthernetAssembly assembly;
        // at keeps the last index told kAbandoned, with no Clear between pushes. So each expected
        // index also shows that no later octet is told kAbandoned, and SIZE_MAX means no octet is.
        size_t at = SIZE_MAX;
        for (size_t i = 0; i < c.stream.size(); ++i) {
            if (assembly.Push(c.stream[i]) == EthernetAssembly::kAbandoned) {
                at = i;
            }
        }
        EXPECT_EQ(at, c.at) << c.what;
    }
}

TEST(EthernetAssembly, AMessageLeftPartialWaitsForItsContent) {
    EthernetAssembly assembly;
    // 30 03 02 is a header announcing 3 content octets plus one of them. Length counts header and
    // content so far, 3, and the last two octets complete the message in a later call.
    EXPECT_TRUE(Messages(assembly, {0x30, 0x03, 0x02}).empty());
    EXPECT_EQ(assembly.Phase(), 3);
    EXPECT_EQ(assembly.Length(), 3u);
    EXPECT_EQ(Messages(assembly, {0x01, 0x00}),
              (std::vector<Bytes>{{0x30, 0x03, 0x02, 0x01, 0x00}}));
}

}  // namespace
}  // namespace ethernet_assembly_test
