// One key in the message editor on a full text: over 1000 of its 1023 bytes, six pages of three
// lines on a 156 x 27 sign, of literal brackets (two bytes a character, so that the bytes fill
// before the 514 positions) broken where each line overflows. The key is a character typed after
// the first one, so that the editor locates the cursor, inserts, lays every line out again (each
// automatic break back to a space and placed anew) and paginates the whole text; Backspace (not
// timed) takes it away again. Budget: under 2 ms a key.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "panel/lcd_manager.h"
#include "panel/screens/messages/message_editor.h"
#include "panel/tests/editor_sign.h"
#include "runtime/debug_print.h"
#include "store/global_database.h"

namespace {

const MenuBuildRow kRows[] = {{CLCD_MessageEditor::kClassType, CLCD_MessageEditor::kMenuId}};

class FullText {
public:
    FullText() {
        DebugSetSink([](const char*) {});
        panel_test::SetUpEditorSign({156, 27, 6});
        manager_ =
            std::make_unique<CLCD_Manager>(CLCD_Manager::kSecondId, PanelManagerHooks{}, kRows);
        manager_->ApplyLogin(3);
        manager_->GotoMenu(CLCD_MessageEditor::kMenuId, nullptr);
        editor_ = dynamic_cast<CLCD_MessageEditor*>(manager_->CurrentScreen());
        for (int i = 0; manager_->editRecord.textLength < 1010 && i < 2000; ++i) {
            Key(i % 2 == 0 ? '[' : ']');
        }
        if (editor_->PageCount() != CLCD_MessageEditor::kMaxPages) {
            std::fprintf(stderr, "the text has %d pages, %d lines, %u bytes: %s\n",
                         int(editor_->PageCount()), int(editor_->LineCount()),
                         unsigned(manager_->editRecord.textLength), manager_->editRecord.text);
            std::abort();
        }
        // The cursor after the first character.
        for (int i = 0; i < 2000 && editor_->CursorPosition() > 1; ++i) {
            Key(key::kLeft);
        }
    }
    ~FullText() { DebugSetSink(nullptr); }

    void Key(uint16_t code) {
        KeyEvent event = key::Make(code);
        editor_->HandleKey(manager_.get(), &event);
    }
    uint32_t Length() const { return manager_->editRecord.textLength; }
    uint32_t Refused() const { return editor_->Refused(); }
    const char* Text() const { return manager_->editRecord.text; }

private:
    std::unique_ptr<CLCD_Manager> manager_;
    CLCD_MessageEditor* editor_ = nullptr;
};

void BM_KeyOnAFullSixPageText(benchmark::State& state) {
    FullText text;
    const uint32_t length = text.Length();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        text.Key('X');
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        text.Key(key::kBackspace);
    }
    state.counters["bytes"] = double(length);
    if (text.Refused() != 0 || text.Length() != length) {
        std::fprintf(stderr, "%u refused, %u then %u bytes: %s\n", text.Refused(), length,
                     text.Length(), text.Text());
        state.SkipWithError("the key did not go in and out again");
    }
}
BENCHMARK(BM_KeyOnAFullSixPageText)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
