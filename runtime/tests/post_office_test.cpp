// The post office delivers letters to every subscriber in order, urgent first, bounded.
#include "runtime/post_office.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kernel/kernel.h"

namespace post_office_test {
namespace {

// Id lists given to Start end with a 0 terminator, and the terminator is never subscribed itself,
// as the start-and-stop test checks.
constexpr uint32_t kIds79[] = {79, 0};
// Used by the urgent test, which posts 5, 6 and 79 and delivers 120 directly, so all four ids must
// be listed here.
constexpr uint32_t kIdsMany[] = {5, 79, 120, 6, 0};

// Takes queued letters until Receive returns false, so an empty mailbox gives an empty vector.
// Each letter is released straight after its id is read, so the mailbox gets it back for reuse and
// later free-count checks balance.
std::vector<uint32_t> Drain(subscriber& s) {
    std::vector<uint32_t> ids;
    letter_s* letter = nullptr;
    while (s.Receive(&letter)) {
        ids.push_back(letter->id);
        // The letter must not be used after this call, because it is back on the mailbox's free
        // list.
        EXPECT_TRUE(s.Release(letter));
    }
    return ids;
}

// Members are built in declaration order, so kernel_ exists before office_ and is destroyed after
// it. Each test gets a new, empty office.
class PostOfficeTest : public ::testing::Test {
protected:
    kernel::Kernel kernel_;
    PostOffice office_;
};

TEST_F(PostOfficeTest, SubscriberStartAndStop) {
    // Constructing a subscriber takes no slot. Only a successful Start registers it with the
    // office.
    subscriber s(&office_, nullptr, 0x1, nullptr);
    EXPECT_FALSE(s.IsSubscribed(79)) << "not started";
    // Stop and Start both refuse here: Stop because the subscriber never started, and Start
    // because the id list is null.
    EXPECT_FALSE(s.Stop());
    EXPECT_FALSE(s.Start(nullptr));
    ASSERT_TRUE(s.Start(kIdsMany));
    EXPECT_FALSE(s.Start(kIds79)) << "already started";
    // The first subscriber to start takes slot 0.
    EXPECT_EQ(office_.Slot(0), &s);
    EXPECT_TRUE(s.IsSubscribed(6));
    EXPECT_FALSE(s.IsSubscribed(7));
    EXPECT_FALSE(s.IsSubscribed(0)) << "the terminator is not an id";
    EXPECT_TRUE(s.Stop());
    EXPECT_EQ(s.GetState(), subscriber::kStopped);
    // Stop gives the slot back, and the post below then finds no one listening for 79.
    EXPECT_EQ(office_.Slot(0), nullptr);
    office_.PostLetter(79);
    EXPECT_EQ(s.Mailbox().Queued(), 0u) << "a stopped subscriber receives nothing";
    EXPECT_TRUE(s.Start(kIds79)) << "a stopped subscriber can start again";
}

TEST_F(PostOfficeTest, EleventhSubscriberIsRefused) {
    std::vector<std::unique_ptr<subscriber>> subs;
    for (int i = 0; i < 11; ++i) {
        subs.push_back(std::make_unique<subscriber>(&office_, nullptr, 0x1, nullptr));
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(subs[i]->Start(kIds79));
    }
    // All ten slots are taken, so the eleventh Start fails and leaves that subscriber not started.
    EXPECT_FALSE(subs[10]->Start(kIds79));
    EXPECT_NE(subs[10]->GetState(), subscriber::kStarted);
    office_.PostLetter(79);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Drain(*subs[i]), std::vector<uint32_t>{79});
    }
    EXPECT_EQ(subs[10]->Mailbox().Queued(), 0u);
    // Register also returns false at this point, with all ten slots occupied.
    EXPECT_FALSE(office_.Register(nullptr));
    // A freed slot is taken by the next registration.
    subs[3]->Stop();
    EXPECT_TRUE(subs[10]->Start(kIds79));
    // A slot number is a position, not a start count: the eleventh subscriber lands in slot 3, not
    // slot 10.
    EXPECT_EQ(office_.Slot(3), subs[10].get());
}

TEST_F(PostOfficeTest, BroadcastCopiesToEverySubscriberInSlotOrder) {
    // Subscription order of start-up: communication, display, schedule, peripheral, monitor,
    // watchdog, database. Letter 79 reaches peripheral, monitor and watchdog, in that order.
    const uint32_t* lists[] = {kCommunicationLetters, kDisplayLetters, kScheduleLetters,
                               kPeripheralLetters,    kMonitorLetters, kWatchdogLetters,
                               kDatabaseLetters};
    std::vector<std::unique_ptr<subscriber>> subs;
    for (const uint32_t* list : lists) {
        subs.push_back(std::make_unique<subscriber>(&office_, nullptr, 0x1, nullptr));
        ASSERT_TRUE(subs.back()->Start(list));
    }
    // The id of kLetterSystemRestart is 79, as the id check on each copy below confirms.
    letter_s letter(kLetterSystemRestart);
    letter.value = 7;
    letter.word = 2;
    letter.param1 = 0x00460001;
    letter.param4 = 9;
    office_.Broadcast(letter);
    std::vector<int> reached;
    for (int slot = 0; slot < 7; ++slot) {
        letter_s* got = nullptr;
        if (subs[slot]->Receive(&got)) {
            reached.push_back(slot);
            // Each copy is a separate letter taken from that subscriber's own mailbox, so clearing
            // param1 on one leaves the rest unchanged.
            EXPECT_NE(got, &letter) << "each subscriber gets its own copy";
            EXPECT_EQ(got->id, 79u);
            EXPECT_EQ(got->value, 7u);
            EXPECT_EQ(got->word, 2);
            EXPECT_EQ(got->param1, 0x00460001u);
            EXPECT_EQ(got->param4, 9u);
            got->param1 = 0;  // changing one copy leaves the others
            subs[slot]->Release(got);
        }
    }
    // Only the subscribers whose lists contain 79 got a copy, and the slots are checked in
    // ascending order.
    EXPECT_EQ(reached, (std::vector<int>{3, 4, 5}));

    office_.PostLetter(27);  // nobody lists it: dropped silently
    // kLetterEthernetReset is 120, and only slot 3 (peripheral) lists it.
    office_.PostLetter(kLetterEthernetReset);
    for (int slot = 0; slot < 7; ++slot) {
        EXPECT_EQ(Drain(*subs[slot]),
                  slot == 3 ? std::vector<uint32_t>{120} : std::vector<uint32_t>{});
    }
}

TEST_F(PostOfficeTest, UrgentLetterOvertakesTheQueue) {
    subscriber s(&office_, nullptr, 0x1, nullptr);
    ASSERT_TRUE(s.Start(kIdsMany));
    office_.PostLetter(5);
    office_.PostLetter(6);
    letter_s urgent(120);
    // An urgent Deliver goes to the front of the queue. It overtakes 5 and 6, which were already
    // waiting, while 79, posted later, goes to the back: 120, 5, 6, 79.
    EXPECT_TRUE(s.Deliver(urgent, true));
    office_.PostLetter(79);
    EXPECT_EQ(Drain(s), (std::vector<uint32_t>{120, 5, 6, 79}));
}

TEST_F(PostOfficeTest, MailboxGrowsReusesAndIsBounded) {
    subscriber s(&office_, nullptr, 0x1, nullptr);
    ASSERT_TRUE(s.Start(kIds79));
    mailbox& box = s.Mailbox();
    // A started mailbox begins with ten free letters.
    EXPECT_EQ(box.FreeCount(), 10u);
    for (int i = 0; i < 12; ++i) {
        office_.PostLetter(79);
    }
    // Twelve posts use the ten free letters and allocate two more, so 12 are allocated and none is
    // free.
    EXPECT_EQ(box.Allocated(), 12u) << "two more letters allocated beyond the first ten";
    EXPECT_EQ(box.FreeCount(), 0u);
    EXPECT_EQ(Drain(s).size(), 12u);
    // Draining returns all twelve letters to the free list.
    EXPECT_EQ(box.FreeCount(), 12u);
    for (int i = 0; i < 12; ++i) {
        office_.PostLetter(79);
    }
    EXPECT_EQ(box.Allocated(), 12u) << "returned letters are reused first";
    Drain(s);

    // A task that never drains its mailbox cannot eat the heap.
    for (uint32_t i = 0; i < mailbox::kMaxLetters + 5; ++i) {
        office_.PostLetter(79);
    }
    EXPECT_EQ(box.Allocated(), mailbox::kMaxLetters);
    EXPECT_EQ(box.Queued(), mailbox::kMaxLetters);
    EXPECT_EQ(box.Dropped(), 5u);
    letter_s extra(79);
    // When the mailbox is full, a direct Deliver also fails.
    EXPECT_FALSE(s.Deliver(extra, false));
    EXPECT_EQ(Drain(s).size(), mailbox::kMaxLetters);
}

TEST_F(PostOfficeTest, ReleaseRefusesLettersTwiceOrForeign) {
    subscriber s(&office_, nullptr, 0x1, nullptr);
    ASSERT_TRUE(s.Start(kIds79));
    office_.PostLetter(79);
    letter_s* got = nullptr;
    ASSERT_TRUE(s.Receive(&got));
    EXPECT_TRUE(s.Release(got));
    // The second Release fails because the letter is already back on the free list. Release of
    // null fails as well.
    EXPECT_FALSE(s.Release(got)) << "already back on the free list";
    EXPECT_FALSE(s.Release(nullptr));
    EXPECT_FALSE(s.Receive(&got));
}

// less, greater and equal compare only ids: 5 < 9.
TEST(Letter, ComparesByIdAndBuildsEmpty) {
    letter_s a(5), b(9);
    EXPECT_TRUE(a.less(b));
    EXPECT_TRUE(b.greater(a));
    EXPECT_FALSE(a.equal(b));
    b.value = 3;
    b.param1 = 4;
    a.assign(b);
    EXPECT_EQ(a.id, 9u);
    EXPECT_EQ(a.value, 3u);
    // assign copies only id and value, and a new letter starts with every payload field at zero.
    EXPECT_EQ(a.param1, 0u) << "assign copies id and value only";
    letter_s fresh(kLetterShutdown);
    EXPECT_EQ(fresh.value + fresh.word + fresh.param1 + fresh.param2 + fresh.param3 + fresh.param4,
              0u);
}

}  // namespace
}  // namespace post_office_test
