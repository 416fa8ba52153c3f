/*
 * Records every set request and answers gets from in-memory maps. SetInt and SetOctets each append
 * a Set entry to sets, tagged with the thread's suppressed switches at that moment. They also
 * store the value under its dotted identifier, so later GetInt and GetOctets calls read it back
 * from ints or texts. A get fails only when the identifier is absent from its map. Values are
 * logged and stored whether or not accept is true; accept only decides what the set call returns.
 */
#pragma once
// An OID engine that records every request and answers gets from a small table.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/files/oid_access.h"
#include "store/write_mode_scope.h"

class RecordingOidEngine : public OidEngine {
public:
    // One recorded set request; the defaulted equality lets a test compare whole vectors of them.
    struct Set {
        std::string oid;     // dotted
        std::string value;   // decimal for integers, the octets for strings
        uint8_t suppressed;  // the thread's suppressed switches during the request
        bool operator==(const Set&) const = default;
    };

    // Joins the sub-identifiers with dots, with no leading separator; for example {1, 3, 6} gives
    // "1.3.6".
    static std::string Dotted(const uint32_t* oid, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            text += (i ? "." : "") + std::to_string(oid[i]);
        }
        return text;
    }
    bool GetInt(const uint32_t* oid, size_t count, int32_t* value) override {
        auto it = ints.find(Dotted(oid, count));
        if (it == ints.end()) {
            return false;
        }
        *value = it->second;
        return true;
    }
    bool GetOctets(const uint32_t* oid, size_t count, uint8_t* out, uint32_t room,
                   uint32_t* length) override {
        auto it = texts.find(Dotted(oid, count));
        if (it == texts.end()) {
            return false;
        }
        *length = static_cast<uint32_t>(it->second.size() < room ? it->second.size() : room);
        it->second.copy(reinterpret_cast<char*>(out), *length);
        return true;
    }
    bool SetInt(const uint32_t* oid, size_t count, int32_t value, uint32_t) override {
        // The request is logged before the value is stored, and both happen even when accept is
        // false.
        sets.push_back({Dotted(oid, count), std::to_string(value), DbThreadSuppressed()});
        ints[Dotted(oid, count)] = value;
        return accept;
    }
    bool SetOctets(const uint32_t* oid, size_t count, const uint8_t* data, uint32_t length,
                   uint32_t) override {
        std::string value(reinterpret_cast<const char*>(data), length);
        sets.push_back({Dotted(oid, count), value, DbThreadSuppressed()});
        texts[Dotted(oid, count)] = value;
        return accept;
    }

    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> texts;
    std::vector<Set> sets;
    // Decides only the result of the set calls; false makes every set look refused to the caller.
    bool accept = true;
};
