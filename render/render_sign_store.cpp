/*
 * Builds a standalone sign on a private database. The constructor attaches that database for
 * surfaces and fonts, installs the store as the MULTI environment and file reader, and writes the
 * geometry, factory MULTI defaults, graphic block size and two built-in fonts. Set, SetText and
 * Get go straight to the database with replay flags, and both kinds of environment read come from
 * that one database. Files are held in an in-memory map keyed by name. The destructor reinstalls
 * whatever was installed before, so nested stores restore correctly only when destroyed in reverse
 * order of creation.
 */
#include "render/render_sign_store.h"

#include <algorithm>
#include <cstring>

#include "render/multi_objects.h"
#include "render/ntcip_font.h"
#include "render/pavor_font.h"
#include "render/render_objects.h"
#include "render/sign_objects.h"
#include "store/data_base.h"

namespace {
constexpr uint32_t kFactoryBlockSize = 1024;
}  // namespace

CRenderSignStore::CRenderSignStore(const RenderSignGeometry& geometry)
    : m_geometry(geometry), m_db(std::make_unique<CDataBase>(4u << 20)) {
    using namespace multi_objects;
    sign_objects::AttachDatabase(m_db.get());
    // The previous environment and file reader are kept so that the destructor can put them back.
    m_previousEnvironment = MultiSetEnvironment(this);
    m_previousFiles = RenderSetFiles(this);

    Set(kSignType, geometry.signType);
    Set(kSignWidthPixels, static_cast<uint32_t>(geometry.width));
    Set(kSignHeightPixels, static_cast<uint32_t>(geometry.height));
    Set(kCharacterWidthPixels, geometry.characterWidth);
    Set(kCharacterHeightPixels, geometry.characterHeight);
    Set(kModuleId, geometry.moduleId);
    // Factory MULTI defaults: amber on black, centred, font 1, 3 s pages, 0.5 s flashing.
    Set(kDefaultForegroundColor, 9);
    Set(kDefaultBackgroundColor, 0);
    Set(kDefaultFlashOn, 5);
    Set(kDefaultFlashOff, 5);
    Set(kDefaultFont, 1);
    Set(kDefaultJustificationLine, 3);
    Set(kDefaultJustificationPage, 3);
    Set(kDefaultPageOnTime, 30);
    Set(kDefaultPageOffTime, 0);
    // AddGraphic splits pixel data into blocks of this size, which is 1024 bytes unless it is
    // changed later.
    Set(render_objects::kGraphicBlockSize, kFactoryBlockSize);
    ImportBuiltinFont("14X10_FHWA_TYPE_E.FNT", 0);
    ImportBuiltinFont("14X10_NARROW.FNT", 1);
}

// Undoes the constructor in reverse order; the attached database is cleared rather than restored.
CRenderSignStore::~CRenderSignStore() {
    RenderSetFiles(m_previousFiles);
    MultiSetEnvironment(m_previousEnvironment);
    sign_objects::AttachDatabase(nullptr);
}

void CRenderSignStore::Set(const DbObject& object, uint32_t value) {
    m_db->Set(object, value, kDbReplayFlags);
}

void CRenderSignStore::SetText(const DbObject& object, const void* bytes, uint32_t length) {
    m_db->SetText(object, bytes, length, kDbReplayFlags);
}

uint32_t CRenderSignStore::Get(const DbObject& object) {
    return m_db->Get(object);
}

bool CRenderSignStore::ImportBuiltinFont(const char* fileName, uint8_t slot) {
    CPavorFont font;
    // Fails without writing anything when the slot is beyond the font table or the font does not
    // load.
    if (slot >= CNTCIPFont::kSlots || !font.Load(fileName)) {
        return false;
    }
    const int height = font.Height();
    Set(CNTCIPFont::FontNumber(slot), slot + 1u);
    Set(CNTCIPFont::FontHeight(slot), static_cast<uint32_t>(height));
    Set(CNTCIPFont::FontCharSpacing(slot), static_cast<uint32_t>(font.CharSpacing()));
    Set(CNTCIPFont::FontLineSpacing(slot), static_cast<uint32_t>(font.LineSpacing()));
    SetText(CNTCIPFont::FontName(slot), fileName, static_cast<uint32_t>(std::strlen(fileName)));
    // Code 0 is skipped; each code from 1 to 255 gets a width and a bitmap.
    for (uint32_t c = 1; c <= 255; ++c) {
        const uint8_t code = static_cast<uint8_t>(c);
        const int width = font.CharWidth(code);
        Set(CNTCIPFont::CharacterWidth(slot, c), static_cast<uint32_t>(width));
        uint8_t bitmap[100] = {};
        // Bitmaps are packed row by row, most significant bit first. A glyph 10 wide and 14 high
        // takes 140 bits, so 18 bytes, and pixel x 3, y 1 is bit 13, which is byte 1 with mask
        // 0x04.
        const uint32_t bits = static_cast<uint32_t>(std::max(width, 0) * height);
        // A zero-width glyph, or one needing more than the 100-byte buffer (800 bits), is stored
        // with an empty bitmap.
        if (width == 0 || (bits + 7) / 8 > sizeof bitmap) {
            SetText(CNTCIPFont::CharacterBitmap(slot, c), "", 0);
            continue;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (font.PixelIsSet(code, x, y)) {
                    const uint32_t bit = static_cast<uint32_t>(y * width + x);
                    bitmap[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
            }
        }
        SetText(CNTCIPFont::CharacterBitmap(slot, c), bitmap, (bits + 7) / 8);
    }
    return true;
}

void CRenderSignStore::AddGraphic(uint32_t row, uint8_t number, uint8_t height, uint16_t width,
                                  uint8_t type, const std::vector<uint8_t>& pixels,
                                  bool transparency, const std::vector<uint8_t>& transparentColour,
                                  uint8_t status, uint16_t id) {
    using namespace render_objects;
    Set(GraphicNumber(row), number);
    Set(GraphicHeight(row), height);
    Set(GraphicWidth(row), width);
    Set(GraphicType(row), type);
    Set(GraphicId(row), id);
    Set(GraphicTransparentEnabled(row), transparency ? 1 : 0);
    SetText(GraphicTransparentColour(row), transparentColour.data(),
            static_cast<uint32_t>(transparentColour.size()));
    Set(GraphicStatus(row), status);
    // The block size is read back from the database, so a size of 0 stores no pixel blocks.
    const uint32_t blockSize = Get(kGraphicBlockSize);
    // For example, 2500 bytes in 1024-byte blocks fill blocks 0 and 1 and put 452 bytes in block
    // 2; data beyond kGraphicBlocks blocks is not stored.
    for (uint32_t block = 0; block < kGraphicBlocks && blockSize != 0; ++block) {
        const size_t start = size_t{block} * blockSize;
        if (start >= pixels.size()) {
            break;
        }
        const size_t length = std::min<size_t>(blockSize, pixels.size() - start);
        SetText(GraphicBlock(row, block), pixels.data() + start, static_cast<uint32_t>(length));
    }
}

void CRenderSignStore::AddFile(const std::string& name, std::vector<uint8_t> bytes) {
    // A file with the same name is replaced.
    m_files[name] = std::move(bytes);
}

uint32_t CRenderSignStore::GetNv(const DbObject& object) {
    return m_db->Get(object);
}

// Volatile and non-volatile reads both come from the one database.
uint32_t CRenderSignStore::GetVolatile(const DbObject& object) {
    return m_db->Get(object);
}

bool CRenderSignStore::FileExists(const char* name) {
    return name != nullptr && m_files.count(name) != 0;
}

// The returned pointer refers into the stored vector, so it stays valid only until that file is
// replaced or the store is destroyed.
bool CRenderSignStore::Read(const char* name, const uint8_t** data, uint32_t* size) {
    if (name == nullptr || data == nullptr || size == nullptr) {
        return false;
    }
    const auto it = m_files.find(name);
    if (it == m_files.end()) {
        return false;
    }
    *data = it->second.data();
    *size = static_cast<uint32_t>(it->second.size());
    return true;
}
