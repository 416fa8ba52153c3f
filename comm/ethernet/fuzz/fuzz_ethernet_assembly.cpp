// Feeds arbitrary byte streams, cut into arbitrary chunks, through the Ethernet link's message
// assembly: every message it gives is a SEQUENCE with definite length whose length octets
// announce exactly its content, at most 2000 octets, and the buffer is never overrun. The first
// octet of each chunk header gives the chunk's length; between chunks the assembly may be told
// that a datagram ended (the link abandons a partial message then).

#include <cstddef>
#include <cstdint>

#include "comm/ethernet/ethernet_assembly.h"

namespace {

// The content length the message's header announces; false when the header is not one the
// assembly may deliver.
bool Announced(const uint8_t* m, size_t length, size_t* header, size_t* content) {
    if (length < 2 || m[0] != 0x30) {
        return false;
    }
    if ((m[1] & 0x80) == 0) {
        *header = 2;
        *content = m[1];
        return true;
    }
    const size_t octets = m[1] & 0x7F;
    if (octets == 0 || 2 + octets > length) {
        return false;
    }
    size_t value = 0;
    for (size_t i = 0; i < octets; ++i) {
        if (value > EthernetAssembly::kMaxContent) {
            return false;
        }
        value = (value << 8) | m[2 + i];
    }
    *header = 2 + octets;
    *content = value;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static EthernetAssembly assembly;
    assembly.Clear();
    size_t i = 0;
    while (i < size) {
        const size_t chunk = data[i++];
        const bool datagramEnds = (chunk & 1) != 0;
        for (size_t end = i + chunk * 8; i < size && i < end; ++i) {
            const EthernetAssembly::Result result = assembly.Push(data[i]);
            if (assembly.Length() > EthernetAssembly::kBufferSize) {
                __builtin_trap();
            }
            if (result == EthernetAssembly::kComplete) {
                size_t header = 0;
                size_t content = 0;
                if (!Announced(assembly.Message(), assembly.Length(), &header, &content) ||
                    header + content != assembly.Length() ||
                    content > EthernetAssembly::kMaxContent) {
                    __builtin_trap();
                }
            }
            if (result != EthernetAssembly::kPending) {
                assembly.Clear();
            }
        }
        if (datagramEnds) {
            assembly.Clear();
        }
    }
    return 0;
}
