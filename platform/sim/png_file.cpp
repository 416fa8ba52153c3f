/*
 * Encodes and decodes PNG images in memory and on disk. RGB pictures and 8-bit palette pictures
 * are written through libpng into a byte vector. Palette pictures of up to 16 colours are packed
 * to 1, 2 or 4 bits a pixel, deflated directly with zlib and wrapped in PNG chunks by hand.
 * Encoders return an empty vector for bad input, which WriteFileWhole refuses; it writes through a
 * temporary file renamed over the target. ReadRows converts any PNG to 8-bit RGB, and RenderLeds
 * draws LED frames as round dots.
 */
#include "platform/sim/png_file.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sim {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng's write callback: appends each block to the vector given as the io pointer in WriteRows,
// so the whole file builds up in memory.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// An in-memory vector has nothing to flush.
void NoFlush(png_structp) {}

// What a file is written from: rows of rowBytes bytes in the file's own form (RGB when palette
// is null, else palette indices packed to depth).
struct RowSource {
    uint32_t width;
    uint32_t height;
    int depth;
    const png_color* palette;
    int colours;
    const uint8_t* rows;
    size_t rowBytes;
};

// Palette indices (each below 2^depth) packed to depth bits, leftmost pixel in the high bits.
// A row equal to the one above it is copied instead of packed again: pictures of dots repeat rows.
std::vector<uint8_t> PackRows(const IndexedImage& image, int depth) {
    const size_t w = image.width;
    // Bytes per row, rounded up: 10 pixels at depth 2 take (20 + 7) / 8 = 3 bytes.
    const size_t rowBytes = (w * size_t(depth) + 7) / 8;
    std::vector<uint8_t> out(rowBytes * image.height);
    const int perByte = 8 / depth;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = image.index.data() + y * w;
        uint8_t* row = out.data() + y * rowBytes;
        // Equal index rows pack to equal bytes, so copying the packed row above gives the same
        // result.
        if (y > 0 && std::memcmp(in, in - w, w) == 0) {
            std::memcpy(row, row - rowBytes, rowBytes);
            continue;
        }
        for (size_t x = 0; x < w; x += size_t(perByte)) {
            unsigned byte = 0;
            for (int k = 0; k < perByte; ++k) {
                // Pixels past the row's end pad with zero bits; at depth 2, indices 1, 0, 3, 2
                // pack to 0b01001110 = 0x4E.
                byte = (byte << depth) | (x + size_t(k) < w ? in[x + size_t(k)] : 0u);
            }
            row[x / size_t(perByte)] = uint8_t(byte);
        }
    }
    return out;
}

// out must have room for palette.size() entries; EncodePng passes 256 after rejecting larger
// palettes.
void ToPngPalette(const std::vector<std::array<uint8_t, 3>>& palette, png_color* out) {
    for (size_t i = 0; i < palette.size(); ++i) {
        out[i] = {palette[i][0], palette[i][1], palette[i][2]};
    }
}

// libpng reports errors by longjmp: the calls are kept in functions without C++ objects that
// need unwinding.
bool WriteRows(std::vector<uint8_t>* out, const RowSource& source) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error jumps back here; out may then hold part of a file, which the callers clear.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, &AppendBytes, &NoFlush);
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_UP);  // a third of the adaptive choice's time; rows repeat
    // A small window and hash: picture rows repeat, and zlib's state stays small enough that
    // freeing it does not shrink the heap (a brk call and a TLB shootdown on every CPU) after
    // each picture.
    png_set_compression_window_bits(png, 13);
    png_set_compression_mem_level(png, 4);
    // Palette pictures take the palette colour type at source.depth bits; all others are 8-bit
    // RGB.
    png_set_IHDR(png, info, source.width, source.height, source.depth,
                 source.palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (source.palette != nullptr) {
        png_set_PLTE(png, info, source.palette, source.colours);
    }
    png_write_info(png, info);
    // Each row starts rowBytes after the previous one: width x 3 for RGB, width for 8-bit indices.
    for (uint32_t y = 0; y < source.height; ++y) {
        png_write_row(png, source.rows + size_t(y) * source.rowBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool ReadRows(std::FILE* file, RgbImage* image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    // Images wider or taller than 32768 pixels fail through the error jump.
    png_set_user_limits(png, 1u << 15, 1u << 15);
    png_read_info(png, info);
    // Expanding palettes, low-depth grey and transparency, dropping 16-bit precision and alpha,
    // and turning grey into RGB together bring any input to 3 bytes a pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    // A layout the transforms did not bring to 3 bytes a pixel is refused rather than read into a
    // buffer sized for that.
    if (png_get_rowbytes(png, info) != size_t(width) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image->width = width;
    image->height = height;
    image->rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        png_read_row(png, image->rgb.data() + size_t(y) * width * 3, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Big-endian, as PNG stores its integers: 0x0102 gives 00 00 01 02.
void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
    PutWord(out, uint32_t(length));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length != 0) {
        out.insert(out.end(), data, data + length);
    }
    // The CRC covers the type and data but not the length; for IEND it covers just the 4 type
    // bytes.
    PutWord(out, uint32_t(crc32(0, out.data() + start, uInt(length + 4))));
}

// The image data of packed rows: a row equal to the one above it is filtered "up" (all zeros),
// any other is stored as it is (pictures of dots repeat their rows; a palette picture gains
// little from the other filters), row by row into one deflate stream.
bool DeflateRows(const uint8_t* rows, size_t rowBytes, uint32_t height, std::vector<uint8_t>* out) {
    // Zero-initialised so zlib uses its default allocator; level 1, window bits 13 and memory
    // level 4 follow, and positive window bits give the zlib wrapper that IDAT needs.
    z_stream z{};
    // A small window and hash: rows repeat, and zlib's state stays small enough that freeing
    // it does not shrink the heap (a brk call and a TLB shootdown on every CPU) each picture.
    if (deflateInit2(&z, 1, Z_DEFLATED, 13, 4, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    std::vector<uint8_t> line(rowBytes + 1);
    out->resize(4096);
    int status = Z_OK;
    // One pass past the last row, with no input, finishes the stream with Z_FINISH.
    for (uint32_t y = 0; y <= height && status == Z_OK; ++y) {
        const bool last = y == height;
        if (!last) {
            const uint8_t* row = rows + y * rowBytes;
            const bool repeated = y > 0 && std::memcmp(row, row - rowBytes, rowBytes) == 0;
            // Filter byte 2 is Up, the row minus the one above, so a repeated row becomes all
            // zeros; 0 stores the row as it is.
            line[0] = repeated ? 2 : 0;
            if (repeated) {
                std::memset(line.data() + 1, 0, rowBytes);
            } else {
                std::memcpy(line.data() + 1, row, rowBytes);
            }
            z.next_in = line.data();
            z.avail_in = uInt(line.size());
        }
        // Deflate runs again while input remains, while finishing, or when the output filled up
        // and more may be pending.
        do {
            // A full buffer doubles from 4096 bytes; the write position comes from total_out
            // because resizing may move the data.
            if (z.total_out == out->size()) {
                out->resize(out->size() * 2);
            }
            z.next_out = out->data() + z.total_out;
            z.avail_out = uInt(out->size() - z.total_out);
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        } while (status == Z_OK && (z.avail_in != 0 || (last || z.avail_out == 0)));
    }
    out->resize(z.total_out);
    deflateEnd(&z);
    // Only a finished stream counts; an error leaves status other than Z_STREAM_END.
    return status == Z_STREAM_END;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image) {
    std::vector<uint8_t> bytes;
    // Refuses empty images and a buffer that is not exactly width x height x 3 bytes.
    if (image.width == 0 || image.height == 0 ||
        image.rgb.size() != size_t(image.width) * image.height * 3 ||
        !WriteRows(&bytes, {image.width, image.height, 8, nullptr, 0, image.rgb.data(),
                            size_t(image.width) * 3})) {
        bytes.clear();
    }
    return bytes;
}

std::vector<uint8_t> EncodePng(const IndexedImage& image) {
    std::vector<uint8_t> bytes;
    const size_t colours = image.palette.size();
    if (image.width == 0 || image.height == 0 || colours == 0 || colours > 256 ||
        image.index.size() != size_t(image.width) * image.height) {
        return bytes;
    }
    // One pass the compiler vectorizes.
    if (*std::max_element(image.index.begin(), image.index.end()) >= colours) {
        // An index at or past the palette's end would name no colour.
        return bytes;
    }
    // The least depth that holds the palette: 2 colours give 1 bit, 3 or 4 give 2, 5 to 16 give 4,
    // and 17 to 256 give 8.
    const int depth = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
    // Depths below 8 go through PackRows and zlib directly, without libpng.
    if (depth < 8) {
        return EncodePackedPng(image.width, image.height, depth, image.palette,
                               PackRows(image, depth));
    }
    png_color palette[256];
    ToPngPalette(image.palette, palette);
    if (!WriteRows(&bytes, {image.width, image.height, depth, palette, int(colours),
                            image.index.data(), image.width})) {
        bytes.clear();
    }
    return bytes;
}

std::vector<uint8_t> EncodePackedPng(uint32_t width, uint32_t height, int depth,
                                     const std::vector<std::array<uint8_t, 3>>& palette,
                                     const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> bytes;
    const size_t rowBytes = (size_t(width) * size_t(depth) + 7) / 8;
    // Only 1, 2 and 4 bits are taken here, and the palette must fit the depth: 5 colours at depth
    // 2 is refused.
    if (width == 0 || height == 0 || (depth != 1 && depth != 2 && depth != 4) || palette.empty() ||
        palette.size() > (size_t(1) << depth) || rows.size() != rowBytes * height) {
        return bytes;
    }
    std::vector<uint8_t> data;
    if (!DeflateRows(rows.data(), rowBytes, height, &data)) {
        return bytes;
    }
    return PalettePng(width, height, depth, palette, data);
}

std::vector<uint8_t> PalettePng(uint32_t width, uint32_t height, int depth,
                                const std::vector<std::array<uint8_t, 3>>& palette,
                                const std::vector<uint8_t>& zlibData) {
    std::vector<uint8_t> bytes;
    // Also accepts depth 8; the contents of the image data are not checked.
    if (width == 0 || height == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8) ||
        palette.empty() || palette.size() > (size_t(1) << depth) || zlibData.empty()) {
        return bytes;
    }
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes.reserve(zlibData.size() + 128);
    bytes.assign(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutWord(header, width);
    PutWord(header, height);
    // Depth, colour type 3 (palette), deflate, the five filters, no interlace.
    header.insert(header.end(), {uint8_t(depth), 3, 0, 0, 0});
    PutChunk(bytes, "IHDR", header.data(), header.size());
    std::vector<uint8_t> colours;
    // PLTE holds 3 bytes a colour, in palette order.
    for (const auto& colour : palette) {
        colours.insert(colours.end(), colour.begin(), colour.end());
    }
    PutChunk(bytes, "PLTE", colours.data(), colours.size());
    PutChunk(bytes, "IDAT", zlibData.data(), zlibData.size());
    PutChunk(bytes, "IEND", nullptr, 0);
    return bytes;
}

RgbImage ToRgb(const IndexedImage& image) {
    RgbImage rgb;
    rgb.width = image.width;
    rgb.height = image.height;
    rgb.rgb.resize(image.index.size() * 3);
    for (size_t i = 0; i < image.index.size(); ++i) {
        // Indices past the palette's end come out black.
        const uint8_t at = image.index[i];
        const std::array<uint8_t, 3> colour =
            at < image.palette.size() ? image.palette[at] : std::array<uint8_t, 3>{};
        std::memcpy(rgb.rgb.data() + i * 3, colour.data(), 3);
    }
    return rgb;
}

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        return false;
    }
    // The temporary sits beside the target, so rename stays within one file system and replaces
    // the target in one step.
    const std::string temporary = path + ".tmp";
    bool ok = false;
    {
        // The File closes at the end of this scope, before the rename.
        File file(std::fopen(temporary.c_str(), "wb"));
        if (file == nullptr) {
            return false;
        }
        ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
             std::fflush(file.get()) == 0;
    }
    // A failed write or rename removes the temporary and leaves the target as it was.
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const RgbImage& image) {
    return WriteFileWhole(path, EncodePng(image));
}

bool WritePng(const std::string& path, const IndexedImage& image) {
    return WriteFileWhole(path, EncodePng(image));
}

bool ReadPng(const std::string& path, RgbImage* image) {
    File file(std::fopen(path.c_str(), "rb"));
    // A null image is refused after the open; the File closes either way.
    if (file == nullptr || image == nullptr) {
        return false;
    }
    return ReadRows(file.get(), image);
}

RgbImage RenderLeds(uint16_t width, uint16_t height, const uint8_t* pixels, uint16_t brightness) {
    RgbImage image;
    image.width = uint32_t(width) * kLedCell;
    image.height = uint32_t(height) * kLedCell;
    image.rgb.assign(size_t(image.width) * image.height * 3, 0);
    // Brightness above 100 counts as 100; a byte of 200 at 50 gives 100.
    const uint32_t percent = brightness > 100 ? 100 : brightness;
    // The dot: picture pixels whose centre lies within the radius of the cell's centre.
    bool dot[kLedCell][kLedCell];
    // Doubled coordinates make the cell centre a whole number: with kLedCell 8 the centre is 7 and
    // pixel offsets are odd, so corner pixel (0, 0) gives 49 + 49 = 98 > 49 and stays off.
    const int twice = int(kLedCell) - 1;  // coordinates doubled, centre at (twice, twice)
    for (int py = 0; py < int(kLedCell); ++py) {
        for (int px = 0; px < int(kLedCell); ++px) {
            const int dx = 2 * px - twice;
            const int dy = 2 * py - twice;
            dot[py][px] = dx * dx + dy * dy <= twice * twice;
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = pixels + (size_t(y) * width + x) * 3;
            // Input bytes come as blue, green, red and are reordered to red, green, blue here.
            const uint8_t rgb[3] = {uint8_t(p[2] * percent / 100), uint8_t(p[1] * percent / 100),
                                    uint8_t(p[0] * percent / 100)};
            for (uint32_t py = 0; py < kLedCell; ++py) {
                uint8_t* row = image.rgb.data() +
                               ((size_t(y) * kLedCell + py) * image.width + x * kLedCell) * 3;
                for (uint32_t px = 0; px < kLedCell; ++px) {
                    // Pixels outside the dot keep the black the picture was filled with.
                    if (dot[py][px]) {
                        row[px * 3] = rgb[0];
                        row[px * 3 + 1] = rgb[1];
                        row[px * 3 + 2] = rgb[2];
                    }
                }
            }
        }
    }
    return image;
}

}  // namespace sim
