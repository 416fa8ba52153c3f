/*
 * Owns the live peripherals in a vector in registration order and moves through stages by Open,
 * Load, UnloadListBuilt and Close. Guard takes the kernel mutex only in thread context, creating
 * it again when it belongs to another kernel instance; outside a thread it counts as held without
 * locking. Make builds one peripheral through the factory and passes it to Register, which appends
 * it under the lock or deletes it. Every bulk destruction runs newest first.
 */
#include "peripherals/pl_mediator.h"

#include "peripherals/peripheral_catalog.h"
#include "peripherals/pl_iterator.h"
#include "platform/kernel/kernel.h"
#include "runtime/debug_print.h"

pl_mediator::Guard::Guard(pl_mediator& mediator) : mediator_(mediator) {
    kernel::Kernel* k = kernel::Kernel::Current();
    // With no kernel, or outside thread context, the guard counts as held without taking any
    // mutex.
    if (k == nullptr || kernel::CurrentContext() != kernel::Context::kThread) {
        held_ = true;
        return;
    }
    // A mutex of an earlier kernel instance is gone with it.
    if (mediator_.mutexKernel_ != k->id() && !mediator_.CreateMutex()) {
        return;
    }
    // A timeout after kWaitTicks leaves held_ false, and each caller then fails or reports nothing
    // found.
    taken_ = tx_mutex_get(&mediator_.mutex_, pl_mediator::kWaitTicks) == TX_SUCCESS;
    held_ = taken_;
}

pl_mediator::Guard::~Guard() {
    if (taken_) {
        tx_mutex_put(&mediator_.mutex_);
    }
}

bool pl_mediator::CreateMutex() {
    kernel::Kernel* k = kernel::Kernel::Current();
    // The control block and owner id are cleared first, so a failed create leaves no claim to a
    // mutex.
    mutex_ = TX_MUTEX{};
    mutexKernel_ = 0;
    if (k == nullptr || tx_mutex_create(&mutex_, "pl_mediator", TX_INHERIT) != TX_SUCCESS) {
        return false;
    }
    mutexKernel_ = k->id();
    return true;
}

pl_mediator::~pl_mediator() {
    if (stage_ >= kOpen) {
        Close();
    }
    // After Close, live_ is empty, so this only deletes what is still registered.
    for (auto it = live_.rbegin(); it != live_.rend(); ++it) {
        delete *it;
    }
}

bool pl_mediator::Open(pl_factory* factory, CPeripheralTask* task) {
    if ((stage_ != kConstructed && stage_ != kClosed) || factory == nullptr || task == nullptr) {
        return false;
    }
    // Without a running kernel no mutex is made here; the first Guard in a kernel thread creates
    // it.
    if (kernel::Kernel::Current() != nullptr && !CreateMutex()) {
        return false;
    }
    factory_ = factory;
    task_ = task;
    stage_ = kOpen;
    return true;
}

bool pl_mediator::Close() {
    if (stage_ < kOpen) {
        return false;
    }
    kernel::Kernel* k = kernel::Kernel::Current();
    // Only a mutex belonging to the running kernel instance is deleted.
    if (k != nullptr && mutexKernel_ == k->id()) {
        tx_mutex_delete(&mutex_);
    }
    mutexKernel_ = 0;
    std::vector<CPeripheral*> live;
    // live_ is emptied before any delete, so the member never holds a freed pointer.
    live.swap(live_);
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        delete *it;
    }
    stage_ = kClosed;
    return true;
}

bool pl_mediator::Register(CPeripheral* peripheral) {
    Guard lock(*this);
    if (!lock.Held()) {
        // The peripheral is deleted when the lock is not had, so it never leaks; the caller must
        // not use it afterwards.
        delete peripheral;
        return false;
    }
    live_.push_back(peripheral);
    return true;
}

bool pl_mediator::CreateOne(uint16_t id, const char* descriptor) {
    const char* text = descriptor != nullptr ? descriptor : "";
    if (stage_ < kOpen) {
        DebugPrint("Error creating menu %d, %s \n", static_cast<int>(id), text);
        return false;
    }
    return Make({CPeripheral::kFixedSlot, id, PeripheralCatalog::ClassOf(id), text});
}

bool pl_mediator::Make(const pl_list_entry& entry) {
    kernel::NoUnwindScope whole;
    CPeripheral* made = nullptr;
    // Register runs only when Create gave a peripheral, so a failed Create leaves nothing to free.
    return factory_->Create(entry, &made) && Register(made);
}

bool pl_mediator::Load(pl_iterator& cursor) {
    // A mediator that was never opened has a null factory_, so it is refused here.
    if (stage_ == kLoaded || factory_ == nullptr) {
        return false;
    }
    cursor.slot = 0;
    pl_iterator::Item item;
    while (cursor.Next(&item)) {
        // An id already live is skipped; with an id in slots 2 and 5, only slot 2 is built and
        // slot 5's status is left as it was.
        if (Exists(item.id)) {
            continue;
        }
        const pl_list_entry entry{item.slot, item.id, PeripheralCatalog::ClassOf(item.id),
                                  item.descriptor};
        // The status goes to the entry's own slot: a look-up by id would find the first slot
        // of an id listed twice, and move the cursor back to it.
        if (Make(entry)) {
            cursor.SetSlotStatus(item.slot, CPeripheral::kListOk);
        } else {
            DebugPrint("load failure on %s\n", PeripheralCatalog::NameOf(item.id));
            cursor.SetSlotStatus(item.slot, CPeripheral::kListInitError);
        }
    }
    // Stage 4 is reached even when some entries failed to load.
    stage_ = kLoaded;
    return true;
}

bool pl_mediator::UnloadListBuilt() {
    if (stage_ != kLoaded) {
        return false;
    }
    {
        Guard lock(*this);
        if (lock.Held()) {
            // Walking backwards by index keeps erase from shifting elements not yet visited, and
            // destroys the newest first.
            for (size_t i = live_.size(); i-- > 0;) {
                CPeripheral* peripheral = live_[i];
                if (peripheral->listSlot != CPeripheral::kFixedSlot) {
                    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
                    delete peripheral;
                }
            }
        }
    }
    stage_ = kUnloaded;
    return true;
}

CPeripheral* pl_mediator::FindLocked(uint16_t id) const {
    for (CPeripheral* peripheral : live_) {
        if (peripheral->peripheralId == id) {
            return peripheral;
        }
    }
    return nullptr;
}

bool pl_mediator::Find(uint16_t id, CPeripheral** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    Guard lock(*this);
    // A lock not had in time reads as not found.
    CPeripheral* found = lock.Held() ? FindLocked(id) : nullptr;
    if (out != nullptr) {
        *out = found;
    }
    return found != nullptr;
}

bool pl_mediator::Enable(uint16_t id) {
    return WithPeripheral(id, [](CPeripheral& p) { p.SetEnabled(1); });
}

bool pl_mediator::Disable(uint16_t id) {
    return WithPeripheral(id, [](CPeripheral& p) { p.SetEnabled(0); });
}

bool pl_mediator::SetPollPeriod(uint16_t id, uint16_t divider, uint16_t* oldDivider) {
    return WithPeripheral(id, [&](CPeripheral& p) {
        if (oldDivider != nullptr) {
            *oldDivider = p.pollDivider;
        }
        // The counter restarts, so the new divider is counted from zero.
        p.pollCounter = 0;
        p.pollDivider = divider;
    });
}

bool pl_mediator::SetPollCounter(uint16_t id, uint16_t counter) {
    return WithPeripheral(id, [&](CPeripheral& p) { p.pollCounter = counter; });
}

bool pl_mediator::FirstOfClass(uint8_t classCode, size_t* cursor, CPeripheral** out) {
    if (cursor == nullptr) {
        return false;
    }
    *cursor = 0;
    return NextOfClass(classCode, cursor, out);
}

bool pl_mediator::NextOfClass(uint8_t classCode, size_t* cursor, CPeripheral** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (cursor == nullptr) {
        return false;
    }
    // The cursor is an index into live_ and is left one past the match; a Destroy between calls
    // shifts the indices.
    for (; *cursor < live_.size(); ++*cursor) {
        CPeripheral* peripheral = live_[*cursor];
        // kAll matches every class.
        if (classCode == peripheral_class::kAll || peripheral->classCode == classCode) {
            ++*cursor;
            if (out != nullptr) {
                *out = peripheral;
            }
            return true;
        }
    }
    return false;
}

bool pl_mediator::Append(std::unique_ptr<CPeripheral> peripheral) {
    // Ownership passes to Register, which deletes the peripheral if the lock is not had.
    return peripheral != nullptr && Register(peripheral.release());
}

bool pl_mediator::Destroy(uint16_t id) {
    Guard lock(*this);
    if (!lock.Held()) {
        return false;
    }
    for (auto it = live_.begin(); it != live_.end(); ++it) {
        if ((*it)->peripheralId == id) {
            CPeripheral* peripheral = *it;
            // Only the first match is destroyed; a second peripheral with the same id stays.
            live_.erase(it);
            delete peripheral;
            return true;
        }
    }
    return false;
}

size_t pl_mediator::CountListBuilt() const {
    size_t count = 0;
    for (const CPeripheral* peripheral : live_) {
        // Fixed peripherals carry kFixedSlot, so only the list-built ones are counted.
        count += peripheral->listSlot != CPeripheral::kFixedSlot ? 1 : 0;
    }
    return count;
}
