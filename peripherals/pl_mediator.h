#pragma once
// pl_mediator: the registry of live peripherals. It owns them, in registration order: the
// fixed ones the task creates one by one (CreateOne), then one per entry of the peripheral list
// (Load); a reload destroys the list-built ones (UnloadListBuilt, newest first) and loads again.
// Stages: 0 constructed -Open-> 2 -Load-> 4 -UnloadListBuilt-> 3 -Load-> 4 ..., Close from 2
// or later -> 1 (Open allowed again).
//
// The list is guarded by the kernel mutex "pl_mediator" (priority inheritance, taken within 500
// ticks, recursive for its owner) for look-ups from other threads. Peripherals are created and
// destroyed only on the peripheral task's thread, so that thread iterates by class without it.
// Another thread acts on a peripheral it looked up only under the lock (WithPeripheral), so a
// reload cannot free it meanwhile.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "peripherals/peripheral.h"
#include "peripherals/pl_factory.h"
#include "platform/kernel/tx_api.h"

class CPeripheralTask;
class pl_iterator;

class pl_mediator {
public:
    enum Stage : uint8_t { kConstructed = 0, kClosed = 1, kOpen = 2, kUnloaded = 3, kLoaded = 4 };
    static constexpr ULONG kWaitTicks = 500;

    pl_mediator() = default;
    pl_mediator(const pl_mediator&) = delete;
    pl_mediator& operator=(const pl_mediator&) = delete;
    ~pl_mediator();

    // Only in stage 0 or 1 and with both set: creates the mutex (while a kernel runs); stage 2.
    bool Open(pl_factory* factory, CPeripheralTask* task);
    // From stage 2 on: destroys every live peripheral and the mutex; stage 1.
    bool Close();
    Stage GetStage() const { return stage_; }
    CPeripheralTask* Task() const { return task_; }

    // From stage 2 on: a fixed peripheral (slot 0xFFFF) of the id's catalogue class.
    bool CreateOne(uint16_t id, const char* descriptor);
    // Not in stage 4: one live peripheral per used list entry (cursor from slot 0) whose id is
    // not live yet, in slot order; each entry's list status 0, or 1 with "load failure on %s"
    // when it could not be created. Stage 4.
    bool Load(pl_iterator& cursor);
    // Only in stage 4: destroys every list-built peripheral, newest first; stage 3.
    bool UnloadListBuilt();

    // The first live peripheral with the id; false and null when none (or no lock in time).
    bool Find(uint16_t id, CPeripheral** out);
    bool Exists(uint16_t id) { return Find(id, nullptr); }
    // Runs fn(peripheral) on the first live one with the id while holding the lock; false
    // when none (or no lock in time).
    template <class Fn>
    bool WithPeripheral(uint16_t id, Fn&& fn);
    bool Enable(uint16_t id);
    bool Disable(uint16_t id);
    // Old divider out, counter 0, the new divider.
    bool SetPollPeriod(uint16_t id, uint16_t divider, uint16_t* oldDivider);
    bool SetPollCounter(uint16_t id, uint16_t counter);

    // Iteration in registration order over the peripherals of a class (1: every class),
    // without the lock (the peripheral task's thread only). The cursor is the caller's.
    bool FirstOfClass(uint8_t classCode, size_t* cursor, CPeripheral** out);
    bool NextOfClass(uint8_t classCode, size_t* cursor, CPeripheral** out);
    // fn(peripheral) for each of the class (1: every one), by FirstOfClass and NextOfClass.
    template <class Fn>
    void ForEachOfClass(uint8_t classCode, Fn&& fn);

    // Registers a peripheral made elsewhere (it is owned from now on); false, and it is
    // destroyed, when the lock was not had.
    bool Append(std::unique_ptr<CPeripheral> peripheral);
    // Destroys the first live peripheral with the id; false when none.
    bool Destroy(uint16_t id);
    size_t Count() const { return live_.size(); }
    size_t CountListBuilt() const;

private:
    // The lock: taken within kWaitTicks in thread context. Outside a thread (start-up, tests
    // between steps) no other firmware thread runs, so none is needed.
    class Guard {
    public:
        explicit Guard(pl_mediator& mediator);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        bool Held() const { return held_; }

    private:
        pl_mediator& mediator_;
        bool held_ = false;
        bool taken_ = false;
    };
    bool CreateMutex();
    CPeripheral* FindLocked(uint16_t id) const;
    bool Register(CPeripheral* peripheral);
    // Makes the entry's peripheral and registers it, whole: a thread ended meanwhile (a
    // restart) goes on with its kernel calls refused until the peripheral is registered or
    // freed, and unwinds after. Half made, nothing would own it.
    bool Make(const pl_list_entry& entry);

    pl_factory* factory_ = nullptr;
    CPeripheralTask* task_ = nullptr;
    std::vector<CPeripheral*> live_;
    TX_MUTEX mutex_{};
    uint64_t mutexKernel_ = 0;  // the kernel instance the mutex belongs to (0: none)
    Stage stage_ = kConstructed;
};

template <class Fn>
bool pl_mediator::WithPeripheral(uint16_t id, Fn&& fn) {
    Guard lock(*this);
    CPeripheral* peripheral = lock.Held() ? FindLocked(id) : nullptr;
    if (peripheral == nullptr) {
        return false;
    }
    fn(*peripheral);
    return true;
}

template <class Fn>
void pl_mediator::ForEachOfClass(uint8_t classCode, Fn&& fn) {
    size_t cursor = 0;
    CPeripheral* peripheral = nullptr;
    for (bool more = FirstOfClass(classCode, &cursor, &peripheral); more;
         more = NextOfClass(classCode, &cursor, &peripheral)) {
        fn(*peripheral);
    }
}
