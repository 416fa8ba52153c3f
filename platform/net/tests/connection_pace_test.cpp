// The pace of a connection's peer from what is sent, what the peer takes (its acknowledgements,
// or a total taken), and its end.

#include "platform/net/connection_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace connection_pace_test {
namespace {

using net::ConnectionPace;
using State = ConnectionPace::State;

// One call on the pace, replayed in table order by the loop below.
struct Event {
    enum Kind { kSent, kTook, kAcknowledged, kWindow, kEnded } kind;
    // Tick the call is given; kEnded passes neither this nor octets.
    ULONG at;
    uint64_t octets;  // sent, acknowledged: this many more; took: the total so far; window: what
                      // the peer holds unread
};

// Marks a case whose SinceTaken is not checked; only cases that give a sixth member set it.
constexpr ULONG kUnchecked = ~ULONG(0);

// One scenario: the events replayed, the tick asked, and the state and counts expected then.
struct Case {
    const char* name;
    std::vector<Event> events;
    // Tick passed to At, SinceProgress and SinceTaken.
    ULONG askedAt;
    State expected;
    // Ticks expected from the last progress to askedAt.
    ULONG sinceProgress;
    ULONG sinceTaken = kUnchecked;  // since the peer last took, also once nothing waits
};

// Stall time passed to At: a case that sent 500 octets at 1000 is reading when asked at 1299 and
// stalled at 1300, with SinceProgress 299 and 300.
constexpr ULONG kStall = 300;

TEST(ConnectionPaceTest, JudgesThePeerByWhatItTakes) {
    // The trickle case and the one after it show a threshold: after 16384 acknowledged at tick 10,
    // a further 60 and then 300 (360 in all) leave the progress at tick 10, so asked at 310 the
    // peer is stalled with 300; 300 and 300 (600) make tick 250 the progress. Windows work alike:
    // opening from 16384 to 15872 (512) counts, to 16284 (100) does not, and the held-unread case
    // still expects kReading with SinceProgress 305, counted from the send at tick 0.
    const Case cases[] = {
        {"nothing sent: reading however long", {}, 100000, State::kReading, 0},
        {"all taken long ago: reading",
         {{Event::kSent, 0, 500}, {Event::kTook, 10, 500}},
         100000,
         State::kReading,
         0},
        {"octets wait, under the stall time",
         {{Event::kSent, 1000, 500}},
         1000 + kStall - 1,
         State::kReading,
         kStall - 1},
        {"octets wait the stall time: stalled",
         {{Event::kSent, 1000, 500}},
         1000 + kStall,
         State::kStalled,
         kStall},
        {"the wait starts when octets follow a peer that had everything",
         {{Event::kSent, 0, 500}, {Event::kTook, 10, 500}, {Event::kSent, 5000, 100}},
         5000 + kStall - 1,
         State::kReading,
         kStall - 1},
        {"a slow reader: a little taken every second keeps it reading",
         {{Event::kSent, 0, 100000},
          {Event::kTook, 100, 1000},
          {Event::kTook, 200, 2000},
          {Event::kTook, 300, 3000},
          {Event::kTook, 400, 4000}},
         400 + kStall - 1,
         State::kReading,
         kStall - 1},
        {"a reader that stops: stalled the stall time after its last read",
         {{Event::kSent, 0, 100000}, {Event::kTook, 100, 1000}, {Event::kTook, 200, 2000}},
         200 + kStall,
         State::kStalled,
         kStall},
        {"acknowledgements add up: the last one is the progress",
         {{Event::kSent, 0, 100000},
          {Event::kAcknowledged, 50, 64000},
          {Event::kAcknowledged, 250, 26000},
          {Event::kAcknowledged, 290, 1000}},
         290 + kStall - 1,
         State::kReading,
         kStall - 1},
        {"a trickle of fewer octets than progress takes is none",
         {{Event::kSent, 0, 20000},
          {Event::kAcknowledged, 10, 16384},
          {Event::kAcknowledged, 125, 60},
          {Event::kAcknowledged, 250, 300}},
         10 + kStall,
         State::kStalled,
         kStall},
        {"small acknowledgements that add up are progress",
         {{Event::kSent, 0, 20000},
          {Event::kAcknowledged, 10, 16384},
          {Event::kAcknowledged, 125, 300},
          {Event::kAcknowledged, 250, 300}},
         250 + kStall - 1,
         State::kReading,
         kStall - 1},
        {"acknowledged to the last octet: reading however long",
         {{Event::kSent, 0, 3000},
          {Event::kAcknowledged, 50, 1460},
          {Event::kAcknowledged, 60, 1540}},
         100000,
         State::kReading,
         0},
        {"a late report of less changes nothing",
         {{Event::kSent, 0, 5000}, {Event::kTook, 100, 3000}, {Event::kTook, 350, 2000}},
         100 + kStall,
         State::kStalled,
         kStall},
        {"a report beyond what was sent counts as all of it",
         {{Event::kSent, 0, 5000}, {Event::kTook, 100, 9000}},
         100000,
         State::kReading,
         0},
        {"a reset: gone, whatever it took",
         {{Event::kSent, 0, 5000}, {Event::kTook, 100, 5000}, {Event::kEnded, 120, 0}},
         130,
         State::kGone,
         0},
        {"a close with octets waiting: gone",
         {{Event::kSent, 0, 5000}, {Event::kEnded, 10, 0}},
         20,
         State::kGone,
         20},
        // The peer acknowledges what its buffers take; its window tells what its client reads.
        {"acknowledged and held unread: waits from when it began to wait",
         {{Event::kSent, 0, 16384}, {Event::kWindow, 5, 16384}, {Event::kAcknowledged, 5, 16384}},
         5 + kStall,
         State::kReading,
         kStall + 5},
        // A sender's probe fills the last octets of a window too small for its next segment.
        {"the last octets of a shut window, filled by a probe, are not progress",
         {{Event::kSent, 0, 16850},
          {Event::kWindow, 5, 15850},
          {Event::kAcknowledged, 5, 15850},
          {Event::kWindow, 150, 16384},
          {Event::kAcknowledged, 150, 534}},
         kStall,
         State::kStalled,
         kStall},
        {"answers the peer's buffers take while its client reads none are not progress",
         {{Event::kSent, 0, 20000},
          {Event::kWindow, 5, 4000},
          {Event::kAcknowledged, 5, 4000},
          {Event::kWindow, 100, 8000},
          {Event::kAcknowledged, 100, 4000},
          {Event::kWindow, 200, 12000},
          {Event::kAcknowledged, 200, 4000}},
         kStall,
         State::kStalled,
         kStall},
        {"acknowledged while its window stays open: its client reads as they come",
         {{Event::kSent, 0, 20000},
          {Event::kWindow, 5, 400},
          {Event::kAcknowledged, 5, 4000},
          {Event::kWindow, 100, 300},
          {Event::kAcknowledged, 100, 4000}},
         100 + kStall - 1,
         State::kReading,
         kStall - 1},
        {"a window that opens as the client reads is progress",
         {{Event::kSent, 0, 16384},
          {Event::kWindow, 5, 16384},
          {Event::kAcknowledged, 5, 16384},
          {Event::kWindow, 200, 15872},
          {Event::kWindow, 400, 15360}},
         400 + kStall - 1,
         State::kReading,
         kStall - 1},
        // Each read told at once; the sender fills each small opening before the next.
        {"reads told a few at a time are progress once they add up, whatever was sent between",
         {{Event::kSent, 0, 20000},
          {Event::kWindow, 5, 16384},
          {Event::kAcknowledged, 5, 16384},
          {Event::kWindow, 100, 16128},
          {Event::kWindow, 110, 16328},
          {Event::kAcknowledged, 110, 200},
          {Event::kWindow, 200, 16072}},
         200 + kStall - 1,
         State::kReading,
         kStall - 1},
        {"one that opens by less than a segment is not",
         {{Event::kSent, 0, 16384},
          {Event::kWindow, 5, 16384},
          {Event::kAcknowledged, 5, 16384},
          {Event::kWindow, 200, 16284}},
         5 + kStall,
         State::kReading,
         kStall + 5},
        {"all read at last: nothing waits",
         {{Event::kSent, 0, 4096},
          {Event::kWindow, 5, 4096},
          {Event::kAcknowledged, 5, 4096},
          {Event::kWindow, 100, 0}},
         100000,
         State::kReading,
         0},
        {"less than a segment held: nothing waits",
         {{Event::kSent, 0, 4096}, {Event::kWindow, 5, 300}, {Event::kAcknowledged, 5, 4096}},
         100000,
         State::kReading,
         0},
        {"all taken: the last take is known once nothing waits",
         {{Event::kSent, 0, 500}, {Event::kTook, 10, 500}},
         5000,
         State::kReading,
         0,
         4990},
        {"a client reading the last octets its peer holds, fewer than progress takes, read them "
         "at its last progress",
         {{Event::kSent, 0, 2000},
          {Event::kAcknowledged, 5, 2000},
          {Event::kWindow, 5, 2000},
          {Event::kWindow, 100, 1488},
          {Event::kWindow, 200, 976},
          {Event::kWindow, 300, 448}},
         380,
         State::kReading,
         0,
         80},
        {"and took everything once its window opens wholly",
         {{Event::kSent, 0, 2000},
          {Event::kAcknowledged, 5, 2000},
          {Event::kWindow, 5, 2000},
          {Event::kWindow, 300, 448},
          {Event::kWindow, 350, 0}},
         380,
         State::kReading,
         0,
         30},
        {"the tick counter wraps",
         {{Event::kSent, 0xFFFFFF00, 500}},
         0xFFFFFF00 + kStall,
         State::kStalled,
         kStall},
    };
    // Each case gets a fresh pace; in the slow-reader case takes of 1000 octets every 100 ticks
    // move the progress to tick 400, so asked at 699 it is still reading.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionPace pace(0);
        // Events are fed in table order; the late-report case depends on it, since its total of
        // 2000 at tick 350 comes after 3000 and is ignored, leaving the progress at tick 100.
        for (const Event& e : c.events) {
            switch (e.kind) {
                case Event::kSent:
                    pace.Sent(e.octets, e.at);
                    break;
                case Event::kTook:
                    pace.Took(e.octets, e.at);
                    break;
                case Event::kAcknowledged:
                    pace.Acknowledged(e.octets, e.at);
                    break;
                case Event::kWindow:
                    pace.PeerWindow(e.octets, e.at);
                    break;
                case Event::kEnded:
                    // Ended takes no tick: the reset case is kGone at 130 with SinceProgress 0
                    // since all 5000 were taken, the close case with 5000 untaken is kGone at 20
                    // with SinceProgress 20, counted from the send.
                    pace.Ended();
                    break;
            }
        }
        // States compare by their names so that a failure prints a readable name; At is given
        // kStall as the stall time.
        EXPECT_EQ(net::PaceName(pace.At(c.askedAt, kStall)), net::PaceName(c.expected));
        // Where nothing waits SinceProgress is 0 however long ago the last event was, as in the
        // cases asked at 100000.
        EXPECT_EQ(pace.SinceProgress(c.askedAt), c.sinceProgress);
        if (c.sinceTaken != kUnchecked) {
            // SinceTaken stays meaningful once nothing waits: windows of 2000, 1488, 976 and 448
            // reported at 5, 100, 200 and 300 give 80 at 380, so the last take counts at tick 300,
            // and a window of 0 at 350 gives 30.
            EXPECT_EQ(pace.SinceTaken(c.askedAt), c.sinceTaken);
        }
        // Holds for every case, including a Took of 9000 after 5000 sent, which counts as all 5000
        // taken.
        EXPECT_LE(pace.Taken(), pace.Sent());
    }
}

}  // namespace
}  // namespace connection_pace_test
