#pragma once
// dcio_bridge: how a peripheral uses the points of one DC I/O board. It attaches its owner to
// the board by the board's peripheral id, claims sets of points (interface_cfg records, kept by
// unique id), reads the inputs of a claim from the board's last data reply, writes the wanted
// levels of an output claim and, each poll of its owner, re-sends outputs the board has not
// confirmed for 10 rounds. All on the peripheral task's thread.
//
// Claims are refused (0) when: shared and for outputs; a point lies in a bank of the other
// direction; a point (not shared) is claimed already; a function point lies in an output bank;
// function points with a kind outside 1..5.

#include <cstdint>
#include <map>
#include <memory>

#include "devices/interface_cfg.h"

class CPeripheral;
class DCIO;

class interface_bridge {
public:
    virtual ~interface_bridge() = default;
    virtual bool Attach(uint16_t boardId, CPeripheral* owner) = 0;
    virtual uint32_t Claim(const interface_cfg& record) = 0;
    virtual void Release(uint32_t id) = 0;
    virtual uint32_t ReadInputs(uint32_t id) = 0;
    virtual void WriteOutputs(uint32_t id, uint32_t bits) = 0;
    virtual void Refresh() {}
    virtual uint8_t LastReplyKind() { return 0; }
    virtual uint8_t PointCount(uint32_t) { return 0; }
    virtual bool InputsFresh() { return false; }
};

class dcio_bridge : public interface_bridge {
public:
    // The live peripheral of an id: the peripheral task's registry, unless tests set another.
    using FindFn = CPeripheral* (*)(uint16_t id);

    dcio_bridge() = default;
    // Leaves the board's owners; the claims go without touching the board's sets.
    ~dcio_bridge() override;
    dcio_bridge(const dcio_bridge&) = delete;
    dcio_bridge& operator=(const dcio_bridge&) = delete;

    static void PointMask(unsigned point, uint32_t* mask, bool clearFirst) {
        interface_cfg::PointMask(point, mask, clearFirst);
    }
    static void SetFinder(FindFn find);
    static CPeripheral* FindLive(uint16_t id);

    bool Attach(uint16_t boardId, CPeripheral* owner) override;
    uint32_t Claim(const interface_cfg& record) override;
    void Release(uint32_t id) override;
    uint32_t ReadInputs(uint32_t id) override;
    void WriteOutputs(uint32_t id, uint32_t bits) override;
    void Refresh() override;
    uint8_t LastReplyKind() override;
    uint8_t PointCount(uint32_t id) override;
    bool InputsFresh() override;

    DCIO* Board() const { return board_; }
    // The board is being destroyed: the bridge forgets it.
    void BoardGone(const DCIO* board);
    const interface_cfg* Find(uint32_t id) const;

private:
    interface_cfg* FindClaim(uint32_t id);
    void Detach();

    CPeripheral* owner_ = nullptr;
    std::map<uint32_t, std::unique_ptr<interface_cfg>> claims_;
    DCIO* board_ = nullptr;
};
