#pragma once
// How the peripheral framework reaches the object store and the file services above it: hooks
// the wiring fills (the store sits above this library). A hook left empty reads 0 or the empty
// text and writes nothing.

#include <cstdint>
#include <functional>

#include "store/object_ids.h"

class CDataBase;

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

// The typed hooks (get, set, getOctets, setOctets) over an object store; notify writes with
// kDbNotify. The file and display hooks stay empty.
PeripheralObjects StoreObjects(CDataBase& store);
