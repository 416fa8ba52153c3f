#pragma once
// The tooBig answer to a request whose response is too long for the frame it must go in: the
// response message with its PDU cut down to the request id, error status tooBig (1), error index
// 0 and no variable bindings. Everything in front of the PDU (version, community, the v3 header
// and context) is kept, the lengths of the enclosing sequences made anew.
//
//   uint32_t n = SnmpTooBigOf(response, length, out, sizeof out);   // 0: not a response

#include <cstdint>

// The tooBig message of response into out (capacity octets): its length, 0 when response is not
// a well-formed response message or the answer does not fit.
uint32_t SnmpTooBigOf(const uint8_t* response, uint32_t length, uint8_t* out, uint32_t capacity);
