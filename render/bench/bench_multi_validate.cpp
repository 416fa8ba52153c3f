// Validate of a full 2500-byte, six-page message: with a callback that only
// moves the indexes (the parser's own cost), and with the renderer measuring
// every glyph of the built-in fonts on a 240 x 72 sign.

#include <benchmark/benchmark.h>

#include <string>

#include "render/message.h"
#include "render/multi_environment.h"
#include "render/multi_objects.h"
#include "render/multi_parser.h"
#include "render/render.h"
#include "render/render_sign_store.h"

namespace {

using namespace multi_objects;

// Answers the parser's configuration reads with fixed values for a 240 x 72 sign, so validation
// runs without a database behind it.
class BenchEnvironment final : public CMultiEnvironment {
public:
    uint32_t GetNv(const DbObject& object) override {
        const uint32_t id = object.id;
        if (id == kSignType.id)
            return 6;
        if (id == kSignWidthPixels.id)
            return 240;
        if (id == kSignHeightPixels.id)
            return 72;
        if (id == kModuleId.id)
            return 116;
        if (id == kDefaultFlashOn.id || id == kDefaultFlashOff.id)
            return 5;
        if (id == kDefaultFont.id)
            return 1;
        // A font number object reads as its distance from the first font number plus one, so the
        // first id gives 1 and the third gives 3.
        if (dbo::fontNumber.Contains(id))
            return id - dbo::fontNumber.id + 1;
        if (dbo::fontLineSpacing.Contains(id))
            return 2;
        // Every object not matched above reads as zero.
        return 0;
    }
    // Every volatile read gives 20, and every file name is reported as present.
    uint32_t GetVolatile(const DbObject&) override { return 20; }
    bool FileExists(const char*) override { return true; }
    void SetGpo(unsigned, bool) override {}
};

// Does no drawing: it only advances the line, text rectangle or moving text counter that matches
// the element kind, clears the element and reports success every time.
MultiParseResult Callback(void*, CMessage* message) {
    switch (message->element_kind) {
        case kElementNewLine:
            ++message->current_line;
            break;
        case kElementTextRectangle:
            ++message->current_text_rectangle;
            break;
        case kElementMovingTextEnd:
            ++message->current_moving_text;
            break;
        default:
            break;
    }
    message->ClearElement();
    return kMultiOk;
}

// Joins six copies of one tag-heavy page with [np] and pads with 'X' to exactly
// CMessage::kTextSize; the pages and five separators must not exceed kTextSize, since the fill
// count is an unsigned difference.
std::string SixPages() {
    const std::string page =
        "[jp3][jl3][fo1][cf9]NEXT EXIT CLOSED[nl][jl2][fo2]USE[jl4]DETOUR[nl][jl3][f2] [f3]"
        "[nl][flt5o3]SLOW DOWN[/fl][nl][ms47,spk,1,3] KMH[nl][pt30o5][sc1]ROAD WORK AHEAD"
        "[/sc][nl][mvcl120,2,1,ACCIDENT AHEAD - EXPECT DELAYS][tr1,40,120,32][jl2]RIGHT LANE"
        "[nl]CLOSED[tr121,40,0,0][ms47,g,0,0,logo.bmp][jl4][hc41][hc42]";
    std::string text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += "[np]";
        text += page;
    }
    text.append(CMessage::kTextSize - text.size(), 'X');
    return text;
}

void BM_ValidateSixPages(benchmark::State& state) {
    BenchEnvironment env;
    // The previous environment is kept so it can be put back once the run ends.
    CMultiEnvironment* previous = MultiSetEnvironment(&env);
    const std::string text = SixPages();
    CMULTIParser parser;
    CMessage message;
    message.SetWholeSignRectangles(240, 72);
    MultiParseResult result = kMultiOk;
    for (auto _ : state) {
        result = parser.Validate(nullptr, Callback, &message, text.data(),
                                 static_cast<uint32_t>(text.size()));
        benchmark::DoNotOptimize(result);
    }
    // Only the last iteration's result is checked; a failure marks the run as an error instead of
    // reporting a time for a message that was rejected.
    if (result != kMultiOk) {
        state.SkipWithError("the benchmark message does not validate");
    }
    // Throughput counts the whole message once per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    MultiSetEnvironment(previous);
}
BENCHMARK(BM_ValidateSixPages);

// Six pages of four centred lines, colour per word, topped up with colour tags.
std::string SixRenderablePages() {
    const std::string lines =
        "[jp3][jl3][fo1][cf9]ACCIDENT [cf1]AHEAD[nl][cf9]LEFT [cf3]LANE [cf9]CLOSED[nl]"
        "[fo2][cf9]USE [cf2]DETOUR[nl][fo1][flt5o3][cf1]SLOW DOWN[/fl]";
    std::string page = lines;
    // Prefixes ten-character tags while one more still fits in (kTextSize - 20) / 6, each page's
    // share once five four-character [np] separators take 20 bytes.
    while (page.size() + 10 <= (CMessage::kTextSize - 5 * 4) / 6) {
        page.insert(0, "[cf9][sc1]");
    }
    std::string text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += "[np]";
        text += page;
    }
    // Spaces are inserted at the front, so the message is exactly kTextSize bytes, like the first
    // benchmark's.
    text.insert(0, CMessage::kTextSize - text.size(), ' ');
    return text;
}

void BM_ValidateSixPagesRendered(benchmark::State& state) {
    RenderSignGeometry geometry;
    geometry.width = 240;
    geometry.height = 72;
    CRenderSignStore sign(geometry);
    // The two built-in fonts go into slots 0 and 1, which the page's [fo1] and [fo2] tags select.
    sign.ImportBuiltinFont("14X10_NARROW.FNT", 0);
    sign.ImportBuiltinFont("14X10_FHWA_TYPE_E.FNT", 1);
    const std::string text = SixRenderablePages();
    CMULTIParser parser;
    CRender render;
    // Height comes before width here, matching the 72-high, 240-wide geometry.
    render.AllocateSurface(72, 240, 15);
    CMessage message;
    message.SetWholeSignRectangles(240, 72);
    MultiParseResult result = kMultiOk;
    for (auto _ : state) {
        // Here the renderer drives the parser, so every glyph is measured during validation.
        result = render.Validate(parser, &message, text.data(), static_cast<uint32_t>(text.size()));
        benchmark::DoNotOptimize(result);
    }
    if (result != kMultiOk) {
        state.SkipWithError("the benchmark message does not validate");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValidateSixPagesRendered);

}  // namespace

BENCHMARK_MAIN();
