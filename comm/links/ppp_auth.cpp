// Authentication on the PPP link: CHAP with MD5 in both directions, and the answer to PAP.
#include <md5.h>

#include <cstring>

#include "comm/links/ppp_link.h"
#include "runtime/debug_print.h"
#include "runtime/mutex_wait.h"

namespace {

constexpr uint8_t kChallenge = 1, kResponse = 2, kSuccess = 3, kFailure = 4;
constexpr uint8_t kPapAck = 2, kPapNak = 3;
constexpr uint32_t kDigestSize = 16;

// The CHAP or PAP packet being handled, from its code on (the dispatch has read the code).
struct Packet {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// The packet's length checked against the frame: none when it runs past it or is too short.
Packet Current(const PppLink* link, uint32_t minimum) {
    // The dispatch has already read the code, so the packet starts one octet before the read
    // index.
    const uint32_t start = link->frameIndex - 1u;
    const uint32_t available = link->frameLength - start;
    if (available < 4) {
        return {};
    }
    const uint8_t* p = link->frame + start;
    // The big-endian length counts the whole packet from the code; it must reach the caller's
    // minimum and fit in what the frame holds. Example: read index 5 and frame length 30 give
    // start 4 and 26 octets available, so a length of 21 passes and 27 is refused.
    const uint32_t length = uint32_t(p[2] << 8 | p[3]);
    if (length < minimum || length > available) {
        DebugPrintLevel1("ppp: malformed authentication packet dropped\n");
        return {};
    }
    return {p, length};
}

void SendChap(PppLink* link, uint8_t code, uint8_t id, const uint8_t* value, uint32_t valueSize,
              const char* name) {
    // The name is cut to kChapNameSize - 1 characters.
    const uint32_t nameLength = name != nullptr ? uint32_t(strnlen(name, kChapNameSize - 1)) : 0;
    const bool withValue = code == kChallenge || code == kResponse;
    // Only Challenge and Response carry a value-size octet, the value and the name; Success and
    // Failure are the bare four-octet header. Example: a 16-octet digest with a five-character
    // name gives 4 + 1 + 16 + 5 = 26.
    const uint32_t length = 4 + (withValue ? 1 + valueSize + nameLength : 0);
    ppp_frame_put_protocol(link, kPppChap);
    ppp_frame_put_byte(link, code);
    ppp_frame_put_byte(link, id);
    ppp_frame_put_byte(link, uint8_t(length >> 8));
    ppp_frame_put_byte(link, uint8_t(length));
    if (withValue) {
        ppp_frame_put_byte(link, uint8_t(valueSize));
        for (uint32_t i = 0; i < valueSize; ++i) {
            ppp_frame_put_byte(link, value[i]);
        }
        for (uint32_t i = 0; i < nameLength; ++i) {
            ppp_frame_put_byte(link, uint8_t(name[i]));
        }
    }
    ppp_frame_send(link);
}

void SendChallenge(PppLink* link) {
    // Without a challenge callback no Challenge is sent and chapState stays as it was.
    if (link->chapChallengeCallback == nullptr) {
        return;
    }
    uint32_t length = 0;
    uint8_t id = 0;
    // The name is zeroed before the callback and terminated after it, so SendChap's strnlen stays
    // inside the buffer.
    std::memset(link->chapName, 0, sizeof link->chapName);
    link->chapChallengeCallback(link->chapChallenge, &length, &id, link->chapName);
    link->chapName[kChapNameSize - 1] = 0;
    // Exactly the octets the callback produced.
    link->chapChallengeLength = uint8_t(length > kChapChallengeSize ? kChapChallengeSize : length);
    // CheckResponse later checks the peer's answer against the stored challenge, its length and
    // this identifier.
    link->chapIdentifier = id;
    SendChap(link, kChallenge, id, link->chapChallenge, link->chapChallengeLength, link->chapName);
    link->chapState = kChapChallengeSent;
}

void AnswerChallenge(PppLink* link) {
    const Packet p = Current(link, 5);
    // The value-size octet at offset 4 and the value it announces must lie within the packet.
    if (p.data == nullptr || link->chapResponderSecret == nullptr || 5u + p.data[4] > p.length) {
        return;
    }
    char name[kChapNameSize] = {};
    char secret[kChapSecretSize] = {};
    // The callback fills this station's name and secret; the digest uses the peer's identifier and
    // challenge value, and the Response repeats that identifier.
    link->chapResponderSecret(nullptr, name, secret);
    name[kChapNameSize - 1] = 0;
    secret[kChapSecretSize - 1] = 0;
    uint8_t digest[kDigestSize];
    ChapResponse(digest, p.data[1], secret, p.data + 5, p.data[4]);
    SendChap(link, kResponse, p.data[1], digest, kDigestSize, name);
    link->chapState = kChapResponseSent;
}

void CheckResponse(PppLink* link) {
    const Packet p = Current(link, 5);
    if (p.data == nullptr || 5u + p.data[4] > p.length) {
        return;
    }
    const uint8_t id = p.data[1];
    bool good = false;
    // Only the answer to our last Challenge counts: its identifier is that Challenge's.
    if (p.data[4] == kDigestSize && link->chapVerifierSecret != nullptr &&
        link->chapChallengeLength != 0 && id == link->chapIdentifier) {
        // The verifier gets the name sent in our Challenge, and the expected digest is rebuilt
        // from our stored challenge.
        char name[kChapNameSize] = {};
        char secret[kChapSecretSize] = {};
        link->chapVerifierSecret(link->chapName, name, secret);
        secret[kChapSecretSize - 1] = 0;
        uint8_t expected[kDigestSize];
        ChapResponse(expected, id, secret, link->chapChallenge, link->chapChallengeLength);
        good = std::memcmp(expected, p.data + 5, kDigestSize) == 0;
    }
    // Success marks the peer authenticated and posts kPppPeerAuthenticated; a mismatch, a wrong
    // identifier or a missing verifier or challenge sends Failure and clears authenticated,
    // leaving chapState unchanged.
    if (good) {
        SendChap(link, kSuccess, id, nullptr, 0, nullptr);
        link->authenticated = 1;
        const UINT status = tx_event_flags_set(&link->ipEvents, kPppPeerAuthenticated, TX_OR);
        if (status != TX_SUCCESS) {
            DebugPrint("chap_state_macine: tx_event_flags_set for AP_AUTHENTICATED failed %02x\n",
                       status);
        }
        link->chapState = kChapAuthenticated;
    } else {
        DebugPrint("chap state machine: CHAP_RESP_EVENT build Failed msg No Good\n");
        SendChap(link, kFailure, id, nullptr, 0, nullptr);
        link->authenticated = 0;
    }
}

}  // namespace

void ChapResponse(uint8_t digest[16], uint8_t identifier, const char* secret,
                  const uint8_t* challenge, uint32_t challengeLength) {
    // MD5 over the identifier octet, then the secret up to its terminating zero, then the
    // challenge, in that order; the secret must be zero-terminated.
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, &identifier, 1);
    MD5Update(&context, reinterpret_cast<const uint8_t*>(secret), std::strlen(secret));
    MD5Update(&context, challenge, challengeLength);
    MD5Final(digest, &context);
}

void chap_state_machine(PppLink* link, uint32_t events) {
    // Several event bits can be handled in one call, in the order below, all under the protect
    // mutex; kChapReset comes last, so it overrides a success handled in the same call.
    MutexWaitThroughAborts(&link->protect);
    if (events & kChapSendChallenge) {
        SendChallenge(link);
    }
    if (events & kChapChallengeReceived) {
        AnswerChallenge(link);
    }
    if (events & kChapResponseReceived) {
        CheckResponse(link);
    }
    if (events & kChapSuccessReceived) {
        // The peer accepted our Response; link->authenticated, which tracks the peer, is not
        // changed.
        link->chapState = kChapAuthenticated;
    }
    if (events & kChapFailureReceived) {
        link->chapState = kChapIdle;
    }
    if (events & kChapReset) {
        link->chapState = kChapIdle;
        link->authenticated = 0;
    }
    tx_mutex_put(&link->protect);
}

void pap_state_machine(PppLink* link, uint32_t events) {
    MutexWaitThroughAborts(&link->protect);
    if (events & kPapRequestReceived) {
        // At least six octets: code, identifier, the two length octets, and the length octets of
        // peer-id and password.
        const Packet p = Current(link, 6);
        if (p.data != nullptr) {
            // Peer-id and password, each behind its length octet, within the packet.
            const uint32_t idLength = p.data[4];
            // The password length octet must lie inside the packet and the password must end
            // within it. Example: length 12 and peer-id length 3 put the password length at offset
            // 8; a 3-octet password ends at 12 and fits, while 4 would not.
            const bool fits =
                5u + idLength < p.length && 6u + idLength + p.data[5 + idLength] <= p.length;
            bool accepted = false;
            if (fits && idLength <= 32 && link->papCheck != nullptr) {
                accepted = link->papCheck(p.data + 5, idLength, p.data + 6 + idLength,
                                          p.data[5 + idLength]);
            }
            // No check is installed: a request is refused.
            ppp_frame_put_protocol(link, kPppPap);
            // Every request long enough to read gets a reply: Ack or Nak with the request's
            // identifier, length 5 and an empty message.
            ppp_frame_put_byte(link, accepted ? kPapAck : kPapNak);
            ppp_frame_put_byte(link, p.data[1]);
            ppp_frame_put_byte(link, 0);
            ppp_frame_put_byte(link, 5);
            ppp_frame_put_byte(link, 0);
            ppp_frame_send(link);
            // authenticated changes only when a check is installed.
            if (link->papCheck != nullptr) {
                link->authenticated = accepted ? 1 : 0;
            }
            if (accepted) {
                tx_event_flags_set(&link->ipEvents, kPppPeerAuthenticated, TX_OR);
            }
        }
    }
    if (events & kPapAckReceived) {
        // The peer acknowledged our PAP request; this only posts kPppPapAcked.
        tx_event_flags_set(&link->ipEvents, kPppPapAcked, TX_OR);
    }
    if (events & kPapReset) {
        link->papState = 1;
        link->authenticated = 0;
    }
    tx_mutex_put(&link->protect);
}
