#pragma once
// How the peripheral framework reaches the object store and the file services above it: hooks
// the wiring fills (the store sits above this library). A hook left empty reads 0 or the empty
// text and writes nothing.

#include <cstdint>
#include <functional>

#include "store/db_types.h"
#include "store/object_ids.h"

struct PeripheralObjects {
    std::function<uint32_t(const DbObject& object)> get;
    // notify: written with the notify flag.
    std::function<void(const DbObject& object, uint32_t value, bool notify)> set;
    // Copies up to capacity octets of a string object; its whole length (0 when absent).
    std::function<uint32_t(const DbObject& object, uint8_t* out, uint32_t capacity)> getOctets;
    std::function<void(const DbObject& object, const void* octets, uint32_t length, bool notify)>
        setOctets;
    std::function<void()> writeMonrc;       // the monrc file
    std::function<void()> markConfigDirty;  // CONFIG.XML is to be rewritten
    // The display is to recompute the brightness (the brightness limit changed).
    std::function<void()> requestBrightnessUpdate;

    uint32_t Get(const DbObject& object) const { return get ? get(object) : 0; }
    void Set(const DbObject& object, uint32_t value, bool notify) const {
        if (set) {
            set(object, value, notify);
        }
    }
    // The text of a string object, cut to capacity - 1 and NUL-terminated; its length there.
    uint32_t ReadText(const DbObject& object, char* out, uint32_t capacity) const;
    void SetText(const DbObject& object, const char* text, uint32_t length, bool notify) const {
        if (setOctets) {
            setOctets(object, text, length, notify);
        }
    }
};

// The typed hooks (get, set, getOctets, setOctets) over an object store (a CDataBase, or a
// store with its Get, Set, ReadText and SetText); notify writes with kDbNotify. The file and
// display hooks stay empty.
template <class Store>
PeripheralObjects StoreObjects(Store& store) {
    PeripheralObjects objects;
    objects.get = [&store](const DbObject& object) { return store.Get(object); };
    objects.set = [&store](const DbObject& object, uint32_t value, bool notify) {
        store.Set(object, value, notify ? kDbNotify : 0);
    };
    objects.getOctets = [&store](const DbObject& object, uint8_t* out, uint32_t capacity) {
        return store.ReadText(object, out, capacity);
    };
    objects.setOctets = [&store](const DbObject& object, const void* octets, uint32_t length,
                                 bool notify) {
        store.SetText(object, octets, length, notify ? kDbNotify : 0);
    };
    return objects;
}
