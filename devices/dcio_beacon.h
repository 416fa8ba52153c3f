#pragma once
// What a board's set-up reads of a beacon among its owners (class code 20): the five octets of
// its beacon set-up frame (after 03 01 01) and its synchronisation flag.

#include <cstdint>

class dcio_beacon {
public:
    static constexpr unsigned kSetUpOctets = 5;

    virtual ~dcio_beacon() = default;
    virtual const uint8_t* BeaconSetUp() const = 0;
    virtual uint8_t BeaconSynchronisation() const = 0;
};
