// Replies of any kind, length and content to a DC I/O board in every protocol state (the
// input drives it through them: identification, configuration, banks, beacons and functions,
// running), board polls, owners' polls, owners leaving and coming back (the protocol starts
// over), the switch message table and the shown message: the board keeps to its states and
// steps, nothing is read or written out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

#include "devices/dcio_board.h"
#include "devices/io_based_peripheral.h"
#include "devices/peripheral_tables.h"
#include "devices/power_supply_table.h"
#include "peripherals/can_layer.h"

namespace {

std::map<uint16_t, CPeripheral*> g_Live;

CPeripheral* Find(uint16_t id) {
    auto it = g_Live.find(id);
    return it != g_Live.end() ? it->second : nullptr;
}

struct Owned {
    uint16_t id;
    const char* descriptor;
};

// A switch of each kind, the blank indicator and the current message, on board 50 (0x32).
constexpr Owned kOwners[] = {{560, "18,32,4,1,1,0,0"}, {570, "1C,32,4"}, {580, "18,32,5"},
                             {650, "18,32,3,0,0,2,1"}, {641, "20,32"},   {671, "32,FF00,1"}};

struct Board {
    Board() : store(512 * 1024), tables(store), power(store) {}
    ~Board() {
        for (auto& owner : owners) {
            owner.reset();
        }
        board.reset();
        g_Live.clear();
    }
    void MakeBoard(uint8_t version) {
        // Boards of set-up (50), without (53 with an old version) and a mini.
        const uint16_t ids[] = {50, 55, 590};
        const uint16_t id = ids[version % 3];
        board.reset(id == 590 ? DCIO::CreateMini({0, id, 29, "42200,1"})
                              : DCIO::Create({0, id, 8, "42200,F0,FF,F0,F0,1"}));
        g_Live.clear();
        if (board) {
            g_Live[50] = board.get();
        }
    }
    void Toggle(size_t n) {
        auto& owner = owners[n];
        if (owner) {
            g_Live.erase(kOwners[n].id);
            owner.reset();
            return;
        }
        owner.reset(CIO_BasedPeripheral::Create(
            {uint16_t(1 + n), kOwners[n].id, 24, kOwners[n].descriptor}, {tables, power, nullptr}));
        if (owner) {
            g_Live[kOwners[n].id] = owner.get();
        }
    }
    CDataBase store;
    CPeripheralTables tables;
    CPowerSupplyTable power;
    std::unique_ptr<CPeripheral> board;
    std::unique_ptr<CPeripheral> owners[std::size(kOwners)];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        CanLayerPowerUp();
        dcio_bridge::SetFinder(&Find);
        return true;
    }();
    (void)once;
    if (size == 0) {
        return 0;
    }
    Board b;
    b.MakeBoard(data[0]);
    size_t at = 1;
    while (at < size && b.board) {
        auto* board = static_cast<DCIO*>(b.board.get());
        const uint8_t op = data[at++];
        const size_t left = size - at;
        switch (op % 8) {
            case 0:
            case 1: {  // a reply: length code, then up to eight octets
                can_packet reply;
                reply.identifier = 0x42280;
                reply.length = left > 0 ? uint8_t(data[at++] & 0x0F) : 0;
                for (size_t i = 0; i < 8 && at < size; ++i) {
                    reply.data[i] = data[at++];
                }
                can_packet copy;
                copy.Copy(reply);
                board->queue.Push(copy);
                break;
            }
            case 2:
                board->Poll();
                break;
            case 3:
                if (left > 0) {
                    const size_t n = data[at++] % std::size(kOwners);
                    if (b.owners[n]) {
                        b.owners[n]->Poll();
                    }
                }
                break;
            case 4:
                if (left > 0) {
                    b.Toggle(data[at++] % std::size(kOwners));
                }
                break;
            case 5:  // a switch message table entry of any length
                if (left > 0) {
                    const uint8_t length = data[at++] % 8;
                    const size_t take = length < size - at ? length : size - at;
                    b.store.SetText(dbo::switchMessageCode, data + at, uint32_t(take), 0,
                                    op % dbo::switchMessageCode.rows);
                    at += take;
                }
                break;
            case 6:  // the message on the sign, of any length
                if (left > 0) {
                    const uint8_t length = data[at++] % 8;
                    const size_t take = length < size - at ? length : size - at;
                    b.store.SetText(dbo::dmsMsgTableSource, data + at, uint32_t(take),
                                    kDbSkipValidation);
                    at += take;
                }
                break;
            default:
                board->ProcessReplies();
                break;
        }
        const uint8_t state = board->ProtocolStateValue();
        if (state < DCIO::kIdentify || state > DCIO::kRunning || board->NextStep() > 8 ||
            board->NextStep() < 1 || board->SilenceCounter() > DCIO::kSilenceLimit) {
            std::abort();
        }
    }
    return 0;
}
