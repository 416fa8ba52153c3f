#pragma once
// Shorthand of the default runs: every write with the notify flag unless stated. A write goes to
// the first row of the object it is given; dbo::x.At(row) names another row.

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "store/data_base.h"
#include "store/object_ids.h"

namespace defaults {

class Writer {
public:
    explicit Writer(CDataBase& db) : db_(db) {}

    void Int(const DbObject& object, uint32_t value, uint32_t flags = kDbNotify) {
        db_.Set(object, value, flags);
    }
    // Every row of the object.
    void Ints(const DbObject& object, uint32_t value) {
        for (uint32_t row = 0; row < object.rows; ++row) {
            Int(object.At(row), value);
        }
    }
    void Bytes(const DbObject& object, const void* bytes, uint32_t length,
               uint32_t flags = kDbNotify) {
        db_.SetText(object, bytes, length, flags);
    }
    void Bytes(const DbObject& object, std::initializer_list<uint8_t> bytes) {
        Bytes(object, bytes.begin(), static_cast<uint32_t>(bytes.size()));
    }
    void Text(const DbObject& object, const char* text) {
        Bytes(object, text, static_cast<uint32_t>(std::strlen(text)));
    }
    void Empty(const DbObject& object, uint32_t flags = kDbNotify) { Bytes(object, "", 0, flags); }
    // Every row of the object.
    void Empties(const DbObject& object) {
        for (uint32_t row = 0; row < object.rows; ++row) {
            Empty(object.At(row));
        }
    }
    // An OBJECT IDENTIFIER value: 32-bit big-endian sub-identifiers.
    void Oid(const DbObject& object, std::initializer_list<uint32_t> arcs) {
        uint8_t bytes[4 * 32];
        uint32_t n = 0;
        for (uint32_t arc : arcs) {
            bytes[n++] = static_cast<uint8_t>(arc >> 24);
            bytes[n++] = static_cast<uint8_t>(arc >> 16);
            bytes[n++] = static_cast<uint8_t>(arc >> 8);
            bytes[n++] = static_cast<uint8_t>(arc);
        }
        Bytes(object, bytes, n);
    }
    // A 5-octet message ID code: memory type, message number, CRC.
    void MsgId(const DbObject& object, uint8_t type, uint16_t number, uint16_t crc) {
        Bytes(object, {type, static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                       static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
    }
    uint32_t Get(const DbObject& object) const { return db_.Get(object); }
    CDataBase& Db() { return db_; }

private:
    CDataBase& db_;
};

}  // namespace defaults
