/*
 * Computes the CRC-16 values of the message and graphic tables. Each CRC opens its own state at
 * 0xFFFF and ends in Finish, which reads the final value and closes the state. MessageCrc feeds
 * the text, then the beacon and pixel service bytes. GraphicId feeds a ten-octet header built from
 * the graphic's database row. It then feeds as many bitmap blocks as GraphicBlockCount derives
 * from the bitmap size and block size.
 */
#include "display/table_crc.h"

#include <vector>

#include "runtime/crc16.h"
#include "store/object_ids.h"

namespace table_crc {

namespace {

constexpr unsigned kFinalOptions = 1 | kCrc16Invert | kCrc16Swap;

// Reads the result, then closes the state, so the state cannot be fed again afterwards.
uint16_t Finish(Crc16State& state) {
    uint16_t value = 0;
    Crc16Final(&state, &value, kFinalOptions);
    Crc16Close(&state);
    return value;
}

}  // namespace

uint16_t MessageCrc(const void* text, uint32_t length, uint8_t beacon, uint8_t pixelService) {
    Crc16State state;
    Crc16Init(&state, 0xFFFF);
    // An empty text adds nothing. The two tail bytes are always fed, so an empty message still
    // gets a CRC over them.
    if (length != 0) {
        Crc16Update(&state, text, length);
    }
    const uint8_t tail[2] = {beacon, pixelService};
    Crc16Update(&state, tail, sizeof tail);
    return Finish(state);
}

// Example: type 1 at 7 by 5 is 35 pixels, giving (35 + 7) / 8 = 5 bytes. Type 4 at the same size
// gives 105 bytes.
uint32_t GraphicBitmapSize(uint32_t type, uint32_t height, uint32_t width) {
    const uint32_t pixels = height * width;
    switch (type) {
        case 1:
            return (pixels + 7) / 8;
        case 2:
        case 3:
            return pixels;
        case 4:
            return 3 * pixels;
        default:
            return 0;
    }
}

uint32_t GraphicBlockCount(uint32_t bitmapSize, uint32_t blockSize) {
    if (blockSize == 0) {
        return 0;
    }
    // Example: a 5000-byte bitmap in 1024-byte blocks needs 5 blocks. A larger count is capped at
    // 63.
    const uint32_t blocks = (bitmapSize + blockSize - 1) / blockSize;
    return blocks < kBlocksPerGraphic ? blocks : kBlocksPerGraphic;
}

uint16_t GraphicId(const CDataBase& db, uint32_t g) {
    const uint32_t height = db.Get(dbo::dmsGraphicHeight, g);
    const uint32_t width = db.Get(dbo::dmsGraphicWidth, g);
    const uint32_t type = db.Get(dbo::dmsGraphicType, g);
    // Zeroed first, so any colour octet the row lacks counts as 0.
    uint8_t colour[3] = {};
    db.ReadText(dbo::dmsGraphicTransparentColor, colour, sizeof colour, g);
    const uint8_t head[] = {uint8_t(db.Get(dbo::dmsGraphicNumber, g)),
                            uint8_t(height >> 8),
                            uint8_t(height),
                            uint8_t(width >> 8),
                            uint8_t(width),
                            uint8_t(type),
                            uint8_t(db.Get(dbo::dmsGraphicTransparentEnabled, g)),
                            colour[0],
                            colour[1],
                            colour[2]};
    Crc16State state;
    Crc16Init(&state, 0xFFFF);
    Crc16Update(&state, head, sizeof head);
    const uint32_t blocks =
        GraphicBlockCount(GraphicBitmapSize(type, height, width), db.Get(dbo::dmsGraphicBlockSize));
    // Each block is first read into the 1024-octet stack buffer. A returned length larger than
    // that buffer means the text did not fit, so the block is read again into a vector sized to
    // that length.
    uint8_t small[1024];
    std::vector<uint8_t> large;
    for (uint32_t b = 0; b < blocks; ++b) {
        // Blocks of graphic g occupy rows 63 * g to 63 * g + 62. For example, graphic 2, block 0
        // is row 126.
        const DbObject block = dbo::dmsGraphicBlockBitmap.At(kBlocksPerGraphic * g + b);
        uint32_t length = db.ReadText(block, small, sizeof small);
        const uint8_t* octets = small;
        if (length > sizeof small) {
            large.resize(length);
            length = db.ReadText(block, large.data(), length);
            octets = large.data();
            if (length > large.size()) {
                continue;  // replaced meanwhile; the pass sees the new value next time
            }
        }
        Crc16Update(&state, octets, length);
    }
    return Finish(state);
}

}  // namespace table_crc
