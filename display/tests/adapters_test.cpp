// The surface adapter shows a render surface as a frame with one colour mapping for set, get
// and chunked reads, and the render adapter hands the primary face the rendered page and
// drives the display task's sequence.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/diagnostics.h"
#include "display/display_sequencer.h"
#include "display/face.h"
#include "display/face_config.h"
#include "display/frame.h"
#include "display/render_adapter.h"
#include "display/surface_adapter.h"
#include "render/surface.h"
#include "render/tests/render_fixture.h"

namespace adapters_test {
namespace {

// One depth the adapter serves: bits per pixel and the largest pixel value at that depth.
struct Served {
    uint8_t bits;
    uint32_t max;
};

class SurfaceDepths : public ::testing::TestWithParam<Served> {};

// Checks the adapter against a disp::frame of the same size and depth. Both must give the same
// pixel values, the same lit count and the same packed chunk stream.
TEST_P(SurfaceDepths, SetGetAndChunksAgreeWithAFrameOfTheDepth) {
    const Served d = GetParam();
    CSurface surface;
    ASSERT_NE(surface.Allocate(3, 5, d.bits), nullptr);
    disp::surface_adapter adapter(&surface);
    ASSERT_TRUE(adapter.Create(3, 5, 0, d.bits));
    EXPECT_EQ(adapter.BitsPerPixel(), d.bits);
    disp::frame reference;
    ASSERT_TRUE(reference.Create(3, 5, 0, d.bits));
    uint32_t lit = 0;
    for (uint16_t i = 0; i < 15; ++i) {
        // Pixels 0, 4, 8 and 12 stay 0. The other 11 get a scrambled value from 1 to max, so lit
        // ends at 11.
        const uint32_t v = i % 4 == 0 ? 0 : (i * 2654435761u) % d.max + 1;
        const disp::pixel p(uint16_t(i % 5), uint16_t(i / 5), v);
        ASSERT_TRUE(adapter.SetPixel(p));
        reference.SetPixel(p);
        lit += v != 0;
    }
    for (uint16_t i = 0; i < 15; ++i) {
        disp::pixel got(uint16_t(i % 5), uint16_t(i / 5));
        disp::pixel want = got;
        ASSERT_TRUE(adapter.GetPixel(got));
        reference.GetPixel(want);
        EXPECT_EQ(got.value, want.value) << i;
    }
    // The lit count is taken for the picture that is bound, so Bind comes before LitCount.
    adapter.Bind();
    EXPECT_EQ(adapter.LitCount(), lit);
    // The stream is the packed layout of a frame of the same depth, so a frame copies it.
    disp::frame copy;
    ASSERT_TRUE(copy.Create(3, 5, 0, d.bits));
    ASSERT_TRUE(copy.Copy(&adapter));
    std::vector<uint8_t> a(copy.State()->ByteSize()), b(a.size());
    uint32_t offset = 0, count = 0;
    copy.ReadChunk(offset, a.data(), uint32_t(a.size()), count);
    offset = 0;
    reference.ReadChunk(offset, b.data(), uint32_t(b.size()), count);
    EXPECT_EQ(a, b);
    EXPECT_EQ(copy.LitCount(), lit);
}

// Only 1, 2 and 15 bits are served, since an 8-bit surface is refused below. Each case is named
// from its depth, such as "Bits15".
INSTANTIATE_TEST_SUITE_P(Adapter, SurfaceDepths,
                         ::testing::Values(Served{1, 1}, Served{2, 3}, Served{15, 0x7FFF}),
                         [](const auto& info) { return "Bits" + std::to_string(info.param.bits); });

// Two-bit values map bit 0 to the surface's red and bit 1 to its green, both when writing and when
// reading back.
TEST(SurfaceAdapter, TwoBitPixelsKeepOneColourMapping) {
    CSurface surface;
    ASSERT_NE(surface.Allocate(1, 4, 2), nullptr);
    disp::surface_adapter adapter(&surface);
    adapter.Create(1, 4, 0, 2);
    for (uint16_t v = 0; v < 4; ++v) {
        ASSERT_TRUE(adapter.SetPixel(disp::pixel(v, 0, v)));
    }
    // Bit 0 is red and bit 1 green on the surface as well.
    EXPECT_EQ(surface.GetPixel(1, 0), CSurface::kTwoBitRed);
    EXPECT_EQ(surface.GetPixel(2, 0), CSurface::kTwoBitGreen);
    EXPECT_EQ(surface.GetPixel(3, 0), CSurface::kTwoBitRed | CSurface::kTwoBitGreen);
    // Any surface value carrying both red and green reads back as 3.
    surface.SetPixel(0, 0, 0x037F);  // amber drawn by the renderer: red and green
    disp::pixel p(0, 0);
    adapter.GetPixel(p);
    EXPECT_EQ(p.value, 3u);
    uint8_t out[2] = {0xEE, 0xEE};
    uint32_t offset = 0, count = 0;
    ASSERT_TRUE(adapter.ReadChunk(offset, out, 2, count));
    EXPECT_EQ(out[0], 0xE7);  // pixels 3, 1, 2, 3 from bit 0 up
    EXPECT_EQ(out[1], 0x00);
    // The offset counts pixels here. Four 2-bit pixels fill the first octet, so the offset stops
    // at 4 and the second octet is left as 0.
    EXPECT_EQ(offset, 4u);
}

// Each 15-bit pixel is two octets, low byte first, so 0x0102 streams as 2, 1. The offset counts
// octets, so four pixels end at offset 8.
TEST(SurfaceAdapter, FifteenBitChunksRunLowByteFirst) {
    CSurface surface;
    ASSERT_NE(surface.Allocate(2, 2, 15), nullptr);
    surface.Fill(0x0102);
    disp::surface_adapter adapter(&surface);
    adapter.Create(2, 2, 0, 15);
    uint8_t out[10];
    std::memset(out, 0xEE, sizeof out);
    uint32_t offset = 0, count = 0;
    ASSERT_TRUE(adapter.ReadChunk(offset, out, 8, count));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{2, 1, 2, 1, 2, 1, 2, 1}));
    EXPECT_EQ(out[8], 0xEE);  // nothing past the length given
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(offset, 8u);
    // At the end of the stream the read fails and reports a count of 0.
    EXPECT_FALSE(adapter.ReadChunk(offset, out, 8, count));
    EXPECT_EQ(count, 0u);
    // From an odd offset the stream continues mid-pixel; a long read stops at the end.
    offset = 3;
    std::memset(out, 0xEE, sizeof out);
    // Offset 3 is the high octet of pixel 1, so the read yields 1, 2, 1, 2, 1, which is 5 octets.
    // The rest of the 10-octet output is zeroed.
    ASSERT_TRUE(adapter.ReadChunk(offset, out, 10, count));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10),
              (std::vector<uint8_t>{1, 2, 1, 2, 1, 0, 0, 0, 0, 0}));
    // An offset far past the end fails instead of wrapping.
    offset = 0xFFFFFFFFu;
    EXPECT_FALSE(adapter.ReadChunk(offset, out, 10, count));
}

TEST(SurfaceAdapter, OneBitChunksPackFromBitZero) {
    CSurface surface;
    ASSERT_NE(surface.Allocate(4, 4, 1), nullptr);
    // The surface is allocated height first, then width, and pixel (1, 0) is pixel 1 of the
    // stream. In the 1-bit stream that is bit 1 of the first octet, hence 0x02. Sixteen pixels end
    // at offset 16.
    surface.SetPixel(1, 0, 1);
    disp::surface_adapter adapter(&surface);
    adapter.Create(4, 4, 0, 1);
    uint8_t out[2] = {0xEE, 0xEE};
    uint32_t offset = 0, count = 0;
    ASSERT_TRUE(adapter.ReadChunk(offset, out, 2, count));
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(offset, 16u);
    // A short output stops at a pixel boundary and the next call goes on from there.
    offset = 0;
    surface.SetPixel(0, 2, 1);  // pixel 8
    // One output octet holds eight 1-bit pixels, so the read stops at offset 8. The next read puts
    // pixel 8 in bit 0.
    ASSERT_TRUE(adapter.ReadChunk(offset, out, 1, count));
    EXPECT_EQ(offset, 8u);
    ASSERT_TRUE(adapter.ReadChunk(offset, out, 1, count));
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(offset, 16u);
}

// An 8-bit surface is not served. Pixel access and reads fail, and the count is reset from 9 to 0.
TEST(SurfaceAdapter, OtherSurfacesAreNotServed) {
    CSurface eight;
    ASSERT_NE(eight.Allocate(2, 2, 8), nullptr);
    disp::surface_adapter adapter(&eight);
    adapter.Create(2, 2, 0, 8);
    disp::pixel p(0, 0, 1);
    EXPECT_FALSE(adapter.SetPixel(p));
    EXPECT_FALSE(adapter.GetPixel(p));
    uint8_t out[4];
    uint32_t offset = 0, count = 9;
    EXPECT_FALSE(adapter.ReadChunk(offset, out, 4, count));
    EXPECT_EQ(count, 0u);
    // Frame operations that need a state of its own fail.
    EXPECT_FALSE(adapter.Fill());
    EXPECT_FALSE(adapter.WriteChunk(offset, out, 1));
}

// The count is cached when Bind is called. Drawing straight into the surface does not change it
// until Invalidate. A SetPixel through the adapter updates it at once, from 3 to 2. After Fill, a
// new Bind counts all 16 × 96 = 1536 pixels.
TEST(SurfaceAdapter, LitCountIsCountedOncePerPicture) {
    CSurface surface;
    ASSERT_NE(surface.Allocate(16, 96, 15), nullptr);
    disp::surface_adapter adapter(&surface);
    adapter.Create(16, 96, 0, 15);
    // A pixel counts as lit when its value is not 0, even if only bit 15 is set.
    surface.SetPixel(3, 3, 0x8000);  // only the stored top bit: still not 0
    surface.SetPixel(4, 3, 0x0001);
    adapter.Bind();
    EXPECT_EQ(adapter.LitCount(), 2u);
    // The renderer draws straight into the surface: the count is of the picture bound.
    surface.SetPixel(5, 3, 0x0001);
    EXPECT_EQ(adapter.LitCount(), 2u);
    adapter.Invalidate();
    EXPECT_EQ(adapter.LitCount(), 3u);
    adapter.SetPixel(disp::pixel(5, 3, 0));
    EXPECT_EQ(adapter.LitCount(), 2u);
    adapter.Bind();
    surface.Fill(0x7FFF);
    adapter.Bind();
    EXPECT_EQ(adapter.LitCount(), 16u * 96u);
}

// Records, in order, which sequence steps the render adapter triggers.
class Sequencer : public disp::display_sequencer {
public:
    void StepFrameSequence() override { calls.push_back("step"); }
    void CountDownMessageTime() override { calls.push_back("count down"); }
    std::vector<std::string> calls;
};

// Uses the base diagnostics with nothing overridden, so faces under test report through the
// default behaviour.
class QuietDiagnostics : public disp::diagnostics {};

// Builds a 16 by 96, 15-bit face on the "null" bus: two lines of twelve 8 by 8 modules, 24 in all,
// rendered by engine.
disp::face_config FaceOf(const char* name, disp::diagnostics* diag, disp::frame_engine* engine) {
    disp::face_config c;
    disp::SetConfigName(c.face_name, name);
    disp::SetConfigName(c.bus_name, "null");
    c.pixel_height = 16;
    c.pixel_width = 96;
    c.module_height = 8;
    c.module_width = 8;
    c.bits_per_pixel = 15;
    c.module_lines = 2;
    c.line_lengths[0] = c.line_lengths[1] = 12;
    c.total_modules = 24;
    c.diag = diag;
    c.engine = engine;
    return c;
}

TEST(RenderAdapter, HandsThePrimaryFaceTheRenderedPage) {
    render_test::Sign sign;
    ASSERT_EQ(sign.Load("[cf9]ABC"), kMultiOk);
    sign.render.page_number = 2;
    sign.render.page_on_time = 30;
    sign.render.page_off_time = 5;
    disp::render_adapter adapter(&sign.render);
    // Before any face opens, the adapter's frame has height 0.
    EXPECT_EQ(adapter.GetFrame()->Height(), 0u);  // not open yet
    QuietDiagnostics diag;
    disp::face_config config = FaceOf("primary", &diag, &adapter);
    disp::face face;
    ASSERT_TRUE(face.Open(&config));
    EXPECT_EQ(adapter.Config(), &config);
    disp::frame* f = adapter.GetFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Height(), 16u);
    EXPECT_EQ(f->Width(), 96u);
    EXPECT_EQ(f->BitsPerPixel(), 15u);
    // The page number and the on and off times come from the render state set above.
    EXPECT_EQ(f->attributes.page_number, 2);
    EXPECT_EQ(f->attributes.page_on_time, 30);
    EXPECT_EQ(f->attributes.page_off_time, 5);
    uint32_t lit = 0;
    for (uint16_t y = 0; y < 16; ++y) {
        for (uint16_t x = 0; x < 96; ++x) {
            disp::pixel p(x, y);
            ASSERT_TRUE(f->GetPixel(p));
            EXPECT_EQ(p.value, sign.Colour(x, y)) << x << "," << y;
            lit += p.value != 0;
        }
    }
    EXPECT_GT(lit, 0u);
    EXPECT_EQ(f->LitCount(), lit);
    ASSERT_TRUE(face.Close());
    // Closing the face detaches its config from the adapter.
    EXPECT_EQ(adapter.Config(), nullptr);
}

// With no face open, Update steps nothing. Of the two faces opened in turn, only the one named
// "primary" drives the sequencer, giving exactly one step and one count-down.
TEST(RenderAdapter, UpdateStepsTheSequenceOfThePrimaryFaceOnly) {
    CRender render;
    disp::render_adapter adapter(&render);
    Sequencer sequencer;
    adapter.SetSequencer(&sequencer);
    adapter.Update(0);  // no face
    EXPECT_TRUE(sequencer.calls.empty());
    for (const char* name : {"secondary", "primary"}) {
        QuietDiagnostics diag;
        disp::face_config config = FaceOf(name, &diag, &adapter);
        disp::face face;
        ASSERT_TRUE(face.Open(&config));
        face.Update(0);
        face.Close();
    }
    EXPECT_EQ(sequencer.calls, (std::vector<std::string>{"step", "count down"}));
}

}  // namespace
}  // namespace adapters_test
