/*
 * Draws stored graphics and bitmap files onto a surface and converts colour numbers to 24-bit and
 * 15-bit RGB. RenderGraphicElement finds the graphic row named by the element, checks its status,
 * marks it in use and calls RenderDrawGraphic. RenderDrawGraphic decodes that row's pixel data
 * block by block through BlockReader, according to the graphic's type. RenderBitmapElement draws a
 * named file from RenderFiles. Neither element kind touches the surface during the measuring pass.
 */
#include "render/render_graphics.h"

#include <algorithm>

#include "render/multi_colour24.h"
#include "render/multi_environment.h"
#include "render/render_files.h"
#include "render/render_objects.h"
#include "render/sign_objects.h"
#include "render/surface.h"
#include "store/data_base.h"

namespace {

using namespace render_objects;

uint32_t Nv(Ref ref) {
    return MultiEnvironment().GetNv(ref);
}

// Longest block read; longer blocks are read up to here.
constexpr uint32_t kMaxBlockBytes = 2048;

// Reads the pixel data block by block, each within the length stored for it.
class BlockReader {
public:
    BlockReader(CDataBase* db, uint32_t row) : m_db(db), m_row(row) {}

    // Byte `offset` of block `block`; false past the last block or the block's stored data.
    bool Byte(uint32_t block, uint32_t offset, uint8_t& value) {
        if (m_db == nullptr || block >= kGraphicBlocks) {
            return false;
        }
        // Only one block is held; asking for a different block rereads storage, so reading pixels
        // in order loads each block once.
        if (block != m_block) {
            m_block = block;
            m_length = std::min(m_db->ReadText(GraphicBlock(m_row, block), m_data, sizeof m_data),
                                static_cast<uint32_t>(sizeof m_data));
        }
        if (offset >= m_length) {
            return false;
        }
        value = m_data[offset];
        return true;
    }

private:
    CDataBase* m_db;
    uint32_t m_row;
    // Matches no block number, so the first Byte call always reads.
    uint32_t m_block = 0xFFFFFFFF;
    uint32_t m_length = 0;
    uint8_t m_data[kMaxBlockBytes];
};

}  // namespace

uint32_t RenderColourToRgb24(uint32_t number) {
    return multi_colour_to_rgb24(number, Nv(multi_objects::kModuleId));
}

uint32_t RenderRgb24ToRgb15(uint32_t rgb) {
    return multi_rgb24_to_rgb15(rgb);
}

void RenderDrawGraphic(CSurface& surface, uint32_t row, int32_t x, int32_t y, uint32_t foreground,
                       uint32_t background) {
    CDataBase* db = sign_objects::Database();
    if (db == nullptr || row >= kGraphicRows) {
        return;
    }
    const uint32_t height = Nv(GraphicHeight(row));
    const uint32_t width = Nv(GraphicWidth(row));
    const uint32_t type = Nv(GraphicType(row));
    const bool transparency = Nv(GraphicTransparentEnabled(row)) != 0;
    uint8_t t[3] = {};
    db->ReadText(GraphicTransparentColour(row), t, sizeof t);
    const uint32_t blockSize = MultiEnvironment().GetVolatile(kGraphicBlockSize);
    if (blockSize == 0 || type < 1 || type > 4) {
        return;
    }
    // Pixels per block: type 1 packs 8 pixels into each byte, type 4 uses 3 bytes per pixel, and
    // types 2 and 3 use one byte. Example: block size 1024 with type 4 gives 341 pixels per block,
    // so pixel 400 is block 1, index 59, bytes 177 to 179.
    const uint32_t perBlock = type == 1 ? blockSize * 8 : type == 4 ? blockSize / 3 : blockSize;
    if (perBlock == 0) {
        return;
    }
    const bool hasBackground = background != CSurface::kNoColour;
    BlockReader reader(db, row);
    for (uint32_t py = 0; py < height; ++py) {
        for (uint32_t px = 0; px < width; ++px) {
            const uint32_t pixel = py * width + px;
            const uint32_t block = pixel / perBlock;
            const uint32_t index = pixel % perBlock;
            if (block >= kGraphicBlocks) {
                return;
            }
            uint32_t colour = CSurface::kNoColour;
            uint8_t p0 = 0;
            switch (type) {
                case 1: {
                    // A pixel whose data is missing from its block is left untouched, and drawing
                    // goes on with the next pixel.
                    if (!reader.Byte(block, index / 8, p0)) {
                        continue;
                    }
                    const bool lit = (p0 >> (7 - index % 8) & 1) != 0;
                    // With transparency on, t[0] of 1 hides lit pixels and t[0] of 0 hides unlit
                    // ones; otherwise unlit pixels are drawn only when a background colour is set.
                    if (lit && !(transparency && t[0] == 1)) {
                        colour = foreground;
                    } else if (!lit && hasBackground && !(transparency && t[0] == 0)) {
                        colour = background;
                    }
                    break;
                }
                case 2:
                    if (!reader.Byte(block, index, p0) || (transparency && p0 == t[0])) {
                        continue;
                    }
                    if (p0 != 0) {
                        colour = foreground;
                    } else if (hasBackground) {
                        colour = background;
                    }
                    break;
                case 3:
                    if (!reader.Byte(block, index, p0) || (transparency && p0 == t[0])) {
                        continue;
                    }
                    // Each byte is a colour number, converted to RGB using the module id and then
                    // packed to 15 bits.
                    colour = RenderRgb24ToRgb15(RenderColourToRgb24(p0));
                    break;
                case 4: {
                    uint8_t p1 = 0;
                    uint8_t p2 = 0;
                    if (!reader.Byte(block, index * 3, p0) ||
                        !reader.Byte(block, index * 3 + 1, p1) ||
                        !reader.Byte(block, index * 3 + 2, p2)) {
                        continue;
                    }
                    // The transparent colour's bytes are compared in the opposite order to the
                    // pixel's bytes; the packed colour puts p2 in the low 5 bits and p0 in the
                    // high 5 bits.
                    if (transparency && t[0] == p2 && t[1] == p1 && t[2] == p0) {
                        continue;
                    }
                    colour = (p2 >> 3u) | (p1 >> 3u) << 5 | (p0 >> 3u) << 10;
                    break;
                }
                default:
                    return;
            }
            if (colour != CSurface::kNoColour) {
                // Element coordinates count from 1, so 1 is subtracted to get surface coordinates.
                surface.SetPixel(x - 1 + static_cast<int32_t>(px), y - 1 + static_cast<int32_t>(py),
                                 colour);
            }
        }
    }
}

MultiParseResult RenderGraphicElement(CMessage& message) {
    const multi_element& e = message.element;
    int found = -1;
    // A graphic number of 0 matches no row.
    for (uint32_t i = 0; i < kGraphicRows && e.graphic_number != 0; ++i) {
        if (Nv(GraphicNumber(i)) == e.graphic_number) {
            found = static_cast<int>(i);
            break;
        }
    }
    if (found < 0) {
        return kMultiGraphicNotDefined;
    }
    const uint32_t row = static_cast<uint32_t>(found);
    const uint32_t status = Nv(GraphicStatus(row));
    if (status != kGraphicReady && status != kGraphicInUse && status != kGraphicPermanent) {
        return kMultiGraphicNotDefined;
    }
    if (message.measuring_pass) {
        return kMultiOk;
    }
    CDataBase* db = sign_objects::Database();
    // Trial renders leave the status alone, and permanent graphics keep their status.
    if (!message.trial_render && status != kGraphicPermanent && status != kGraphicInUse &&
        db != nullptr) {
        db->Set(GraphicStatus(row), kGraphicInUse, kDbNotify | kDbSkipValidation);
    }
    // Drawn only when the stored id equals the element's graphic id; otherwise the element
    // succeeds without drawing anything.
    if (message.target_surface != nullptr && Nv(GraphicId(row)) == e.graphic_id) {
        RenderDrawGraphic(*message.target_surface, row, e.x, e.y, message.foreground_colour,
                          message.character_background_colour);
    }
    return kMultiOk;
}

// Draws only in the drawing pass, and only with a target surface, a file store and a non-empty
// file name; a failed read draws nothing.
void RenderBitmapElement(CMessage& message) {
    const multi_element& e = message.element;
    CRenderFiles* files = RenderFiles();
    if (message.measuring_pass || message.target_surface == nullptr || files == nullptr ||
        e.file_name[0] == '\0') {
        return;
    }
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (files->Read(e.file_name, &data, &size) && data != nullptr) {
        message.target_surface->DrawBmp(data, size, e.x, e.y);
    }
}
