// The registry's lock between threads: a look-up waits for another thread's action on a
// peripheral, and a reload cannot free a peripheral another thread is acting on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "peripherals/peripheral_catalog.h"
#include "peripherals/peripheral_task.h"
#include "peripherals/pl_mediator.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/tx_api.h"
#include "runtime/post_office.h"

namespace mediator_lock_test {
namespace {

std::vector<std::string> g_events;

void Note(const std::string& what, uint16_t id) {
    g_events.push_back(what + " " + std::to_string(id) + " at " + std::to_string(tx_time_get()));
}

class Sensor : public CPeripheral {
public:
    Sensor(uint16_t id, uint16_t slot) : CPeripheral(38, id) { listSlot = slot; }
    ~Sensor() override {
        if (kernel::Kernel::Current() != nullptr) {
            Note("destroyed", peripheralId);
        }
    }
    void Poll() override {}
};

// A registry, loaded from an empty list, with the fixed sensor 10 and sensor 11 of slot 0.
// The holder thread acts on sensor 11 under the lock for holdTicks; the other thread starts
// at tick 5.
struct Scene {
    Scene() {
        mediator.Append(std::make_unique<Sensor>(10, CPeripheral::kFixedSlot));
        mediator.Append(std::make_unique<Sensor>(11, 0));
        mediator.Open(&factory, &task);
        mediator.Load(cursor);
        g_events.clear();
    }
    void Run(void (*other)(ULONG_PTR), ULONG ticks) {
        kernel::Kernel k;
        k.Start([this, other](void*) {
            tx_thread_create(
                &holder, "console",
                [](ULONG_PTR s) {
                    auto* scene = reinterpret_cast<Scene*>(s);
                    scene->mediator.WithPeripheral(11, [scene](CPeripheral& p) {
                        tx_thread_sleep(scene->holdTicks);
                        Note("used", p.peripheralId);
                    });
                },
                reinterpret_cast<ULONG_PTR>(this), holderStack, sizeof holderStack, 5, 5, 0,
                TX_AUTO_START);
            tx_thread_create(&otherThread, "other", other, reinterpret_cast<ULONG_PTR>(this),
                             otherStack, sizeof otherStack, 5, 5, 0, TX_AUTO_START);
        });
        k.Advance(ticks);
    }

    PostOffice office;
    CPeripheralTask task{office};
    pl_iterator cursor;
    pl_factory factory;
    pl_mediator mediator;
    ULONG holdTicks = 0;
    TX_THREAD holder{}, otherThread{};
    alignas(16) unsigned char holderStack[4096]{}, otherStack[4096]{};
    ULONG otherDoneAt = 0;
    bool otherResult = false;
};

TEST(MediatorLock, FindWaitsForAnotherThreadsAction) {
    auto scene = std::make_unique<Scene>();
    scene->holdTicks = 20;
    scene->Run(
        [](ULONG_PTR s) {
            auto* sc = reinterpret_cast<Scene*>(s);
            tx_thread_sleep(5);
            CPeripheral* out = nullptr;
            sc->otherResult = sc->mediator.Find(11, &out) && out != nullptr;
            sc->otherDoneAt = tx_time_get();
        },
        40);
    EXPECT_TRUE(scene->otherResult);
    EXPECT_GE(scene->otherDoneAt, 20u);
    EXPECT_LT(scene->otherDoneAt, 25u);
}

// The reload waits for the action, then destroys the peripheral; an action that outlasts the
// wait leaves the reload with nothing removed.
TEST(MediatorLock, AReloadWaitsForAnActionOnAListBuiltPeripheral) {
    struct Case {
        ULONG hold;
        std::vector<std::string> events;
        bool stays;
    };
    for (const Case& c : {Case{20, {"used 11 at 20", "destroyed 11 at 20"}, false},
                          Case{600, {"used 11 at 600"}, true}}) {
        auto scene = std::make_unique<Scene>();
        scene->holdTicks = c.hold;
        scene->Run(
            [](ULONG_PTR s) {
                auto* sc = reinterpret_cast<Scene*>(s);
                tx_thread_sleep(5);
                sc->otherResult = sc->mediator.UnloadListBuilt();
            },
            700);
        EXPECT_TRUE(scene->otherResult) << c.hold;
        EXPECT_EQ(g_events, c.events) << c.hold;
        EXPECT_EQ(scene->mediator.Exists(11), c.stays) << c.hold;
        EXPECT_TRUE(scene->mediator.Exists(10)) << "fixed";
    }
}

}  // namespace

namespace {

// The owner of the lock takes it again: an action on one peripheral may look up and set another.
TEST(MediatorLock, TheOwnerTakesTheLockAgain) {
    auto scene = std::make_unique<Scene>();
    static bool nested = false;
    nested = false;
    scene->Run(
        [](ULONG_PTR s) {
            auto* sc = reinterpret_cast<Scene*>(s);
            sc->mediator.WithPeripheral(10, [sc](CPeripheral&) {
                uint16_t old = 0;
                nested = sc->mediator.Exists(11) && sc->mediator.SetPollPeriod(11, 7, &old) &&
                         sc->mediator.Disable(11);
            });
        },
        40);
    EXPECT_TRUE(nested) << "a second take by the owner would otherwise wait out its 500 ticks";
    CPeripheral* sensor = nullptr;
    ASSERT_TRUE(scene->mediator.Find(11, &sensor));
    EXPECT_EQ(sensor->pollDivider, 7);
    EXPECT_EQ(sensor->enabled, 0);
}

}  // namespace

namespace {

int g_live = 0;

class Counted : public CPeripheral {
public:
    explicit Counted(uint16_t id) : CPeripheral(38, id) { ++g_live; }
    ~Counted() override { --g_live; }
    void Poll() override {}
};

// A restart ends the kernel while the peripheral task is inside a create function, waiting on a
// kernel object (as a sensor waits for the timer service's lock): the half-made peripheral is
// still registered or freed, never lost.
TEST(MediatorLock, ARestartDuringACreateLosesNoPeripheral) {
    constexpr uint16_t kId = 10;
    static TX_SEMAPHORE never;
    static TX_THREAD maker;
    alignas(16) static unsigned char stack[4096];
    for (const kernel::ThreadModel model :
         {kernel::ThreadModel::kFibers, kernel::ThreadModel::kHostThreads}) {
        g_live = 0;
        {
            PostOffice office;
            CPeripheralTask task{office};
            pl_factory factory;
            factory.AddRow({PeripheralCatalog::ClassOf(kId), [](const pl_list_entry& e) {
                                auto* made = new Counted(e.id);
                                tx_semaphore_get(&never, TX_WAIT_FOREVER);
                                return made;
                            }});
            pl_mediator mediator;
            kernel::Options options;
            options.threads = model;
            kernel::Kernel k(options);
            k.Start([&](void*) {
                ASSERT_TRUE(mediator.Open(&factory, &task));
                tx_semaphore_create(&never, "never", 0);
                tx_thread_create(
                    &maker, "peripheral",
                    [](ULONG_PTR m) { reinterpret_cast<pl_mediator*>(m)->CreateOne(kId, ""); },
                    reinterpret_cast<ULONG_PTR>(&mediator), stack, sizeof stack, 5, 5, 0,
                    TX_AUTO_START);
            });
            k.Advance(10);
            ASSERT_EQ(g_live, 1) << "the create function waits";
        }  // the kernel ends first, then the registry
        EXPECT_EQ(g_live, 0) << static_cast<int>(model);
    }
}

}  // namespace
}  // namespace mediator_lock_test
