#include "peripherals/peripheral_objects.h"

#include "store/data_base.h"

uint32_t PeripheralObjects::ReadText(const DbObject& object, char* out, uint32_t capacity) const {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    uint32_t length =
        getOctets ? getOctets(object, reinterpret_cast<uint8_t*>(out), capacity - 1) : 0;
    if (length > capacity - 1) {
        length = capacity - 1;
    }
    out[length] = '\0';
    return length;
}

PeripheralObjects StoreObjects(CDataBase& store) {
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
