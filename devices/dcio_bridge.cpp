/*
 * Connects a peripheral to the point sets of one DC I/O board. Attach registers the owner with the
 * board found by id. Claim checks a record against the board's bank directions and claimed points,
 * merges it into the board's sets and keeps a copy; Release takes it out again. ReadInputs and
 * WriteOutputs map a claim's points to packed words in which the n-th claimed point is bit n.
 * Refresh copies changed or unconfirmed output levels into the board's output frame.
 */
#include "devices/dcio_bridge.h"

#include <bit>

#include "devices/dcio_board.h"
#include "peripherals/peripheral_task.h"

namespace {

dcio_bridge::FindFn g_Find = nullptr;

// The claim's points in ascending order: calls fn(point, n) for the n-th.
template <typename Fn>
void EachPoint(const interface_cfg& claim, Fn fn) {
    // n counts only claimed points, so a claim of points 26 and 30 gets fn(26, 0) and fn(30, 1):
    // those points are bits 0 and 1 of the packed words.
    unsigned n = 0;
    for (unsigned p = interface_cfg::kFirstPoint; p <= interface_cfg::kLastPoint; ++p) {
        if (interface_cfg::Has(claim.points, p)) {
            fn(p, n++);
        }
    }
}

}  // namespace

void dcio_bridge::SetFinder(FindFn find) {
    g_Find = find;
}

CPeripheral* dcio_bridge::FindLive(uint16_t id) {
    return g_Find != nullptr ? g_Find(id) : CPeripheralTask::FindPeripheral(PeripheralTask(), id);
}

dcio_bridge::~dcio_bridge() {
    Detach();
    claims_.clear();
}

void dcio_bridge::Detach() {
    if (board_ != nullptr) {
        board_->RemoveOwner(owner_);
        board_ = nullptr;
    }
}

void dcio_bridge::BoardGone(const DCIO* board) {
    if (board_ == board) {
        board_ = nullptr;
    }
}

// The old claims and the old board are dropped first, so a failed lookup, or an id whose
// peripheral is not a DCIO (dynamic_cast gives null), leaves the bridge unattached and empty.
bool dcio_bridge::Attach(uint16_t boardId, CPeripheral* owner) {
    claims_.clear();
    Detach();
    DCIO* board = dynamic_cast<DCIO*>(FindLive(boardId));
    if (board == nullptr) {
        return false;
    }
    owner_ = owner;
    board_ = board;
    board_->AddOwner(owner, this);
    return true;
}

uint32_t dcio_bridge::Claim(const interface_cfg& record) {
    // Without a board the id comes back but nothing is kept, so ReadInputs and PointCount later
    // treat it as unknown.
    if (board_ == nullptr) {
        return record.uniqueId;
    }
    DCIO& b = *board_;
    bool functionsEmpty = true;
    // Every octet is checked before any set changes, so a refused claim leaves the board as it
    // was. Example: with bank 0 (octet 3) for outputs, bankDirection_[3] is 0xFF, so an input
    // claim of point 26 (0x04 in octet 3) meets a set bit and is refused.
    for (unsigned o = 0; o < 8; ++o) {
        const uint8_t otherDirection =
            record.outputs != 0 ? uint8_t(~b.bankDirection_[o]) : b.bankDirection_[o];
        if ((record.points[o] & otherDirection) != 0 ||
            (record.shared == 0 && (record.points[o] & b.claimedPoints_[o]) != 0) ||
            (record.functionPoints[o] & b.bankDirection_[o]) != 0) {
            return 0;
        }
        functionsEmpty = functionsEmpty && record.functionPoints[o] == 0;
    }
    if ((record.shared != 0 && record.outputs != 0) ||
        (!functionsEmpty && (record.functionKind < 1 || record.functionKind > 5))) {
        return 0;
    }
    // Shared claims skip the already-claimed test but still add their points to claimedPoints_.
    for (unsigned o = 0; o < 8; ++o) {
        if (!functionsEmpty) {
            b.functionSets_[record.functionKind - 1][o] |= record.functionPoints[o];
        }
        b.claimedPoints_[o] |= record.points[o];
    }
    // A record whose unique id is already kept replaces the earlier copy; the bits that copy added
    // stay in the board's sets.
    claims_[record.uniqueId] = std::make_unique<interface_cfg>(record);
    return record.uniqueId;
}

interface_cfg* dcio_bridge::FindClaim(uint32_t id) {
    auto it = claims_.find(id);
    return it != claims_.end() ? it->second.get() : nullptr;
}

const interface_cfg* dcio_bridge::Find(uint32_t id) const {
    auto it = claims_.find(id);
    return it != claims_.end() ? it->second.get() : nullptr;
}

void dcio_bridge::Release(uint32_t id) {
    interface_cfg* claim = FindClaim(id);
    if (claim == nullptr) {
        return;
    }
    // Without a board only the kept record goes; the kind test keeps the functionSets_ index
    // within its five rows.
    if (board_ != nullptr) {
        for (unsigned o = 0; o < 8; ++o) {
            board_->claimedPoints_[o] &= uint8_t(~claim->points[o]);
            if (claim->functionKind >= 1 && claim->functionKind <= DCIO::kFunctionKinds) {
                board_->functionSets_[claim->functionKind - 1][o] &=
                    uint8_t(~claim->functionPoints[o]);
            }
        }
    }
    claims_.erase(id);
}

uint32_t dcio_bridge::ReadInputs(uint32_t id) {
    const interface_cfg* claim = FindClaim(id);
    if (claim == nullptr || board_ == nullptr) {
        return 0;
    }
    // Point p is bit p mod 8 of octet p / 8 of the last input reply; an unknown id or no board
    // gives 0, the same as all points low.
    const can_packet& reply = board_->lastInput_;
    uint32_t bits = 0;
    EachPoint(*claim, [&](unsigned p, unsigned n) {
        if ((reply.data[p / 8] & (1u << (p % 8))) != 0) {
            bits |= 1u << n;
        }
    });
    return bits;
}

void dcio_bridge::WriteOutputs(uint32_t id, uint32_t bits) {
    interface_cfg* claim = FindClaim(id);
    // Input claims ignore writes. Each point whose wanted level differs is toggled, marking the
    // claim and restarting its countdown; the board sees nothing until Refresh.
    if (claim == nullptr || claim->outputs == 0) {
        return;
    }
    EachPoint(*claim, [&](unsigned p, unsigned n) {
        const uint8_t bit = uint8_t(1u << (p % 8));
        const bool wanted = (bits >> n & 1u) != 0;
        if (((claim->outputStates[p / 8] & bit) != 0) != wanted) {
            claim->outputStates[p / 8] ^= bit;
            claim->changed = 1;
            claim->countdown = interface_cfg::kRewriteCountdown;
        }
    });
}

void dcio_bridge::Refresh() {
    if (board_ == nullptr || !board_->IsRunning()) {
        return;
    }
    DCIO& b = *board_;
    for (auto& [id, claim] : claims_) {
        if (claim->outputs == 0) {
            continue;
        }
        // Octets 3 to 7 hold points 24 to 63. Each call lowers the countdown once for every octet
        // whose wanted levels differ from the last input reply; at zero the claim is marked
        // changed again.
        for (unsigned o = 3; o < 8; ++o) {
            const uint8_t mask = claim->points[o];
            if ((claim->outputStates[o] & mask) != (b.lastInput_.data[o] & mask)) {
                if (--claim->countdown == 0) {
                    claim->countdown = interface_cfg::kRewriteCountdown;
                    claim->changed = 1;
                }
            }
        }
        // Only this claim's points in the frame are replaced, other claims' bits stay, and
        // outputsChanged_ has the board send the frame.
        if (claim->changed != 0) {
            for (unsigned o = 3; o < 8; ++o) {
                const uint8_t mask = claim->points[o];
                b.outputFrame_[o] =
                    uint8_t((b.outputFrame_[o] & ~mask) | (claim->outputStates[o] & mask));
            }
            b.outputsChanged_ = true;
            claim->changed = 0;
        }
    }
}

uint8_t dcio_bridge::LastReplyKind() {
    return board_ != nullptr ? board_->lastInput_.data[0] : 0;
}

uint8_t dcio_bridge::PointCount(uint32_t id) {
    const interface_cfg* claim = FindClaim(id);
    if (claim == nullptr) {
        return 0;
    }
    unsigned n = 0;
    for (uint8_t octet : claim->points) {
        n += unsigned(std::popcount(octet));
    }
    return uint8_t(n);
}

bool dcio_bridge::InputsFresh() {
    return board_ != nullptr && board_->inputsFresh_;
}
