#pragma once
// The panel manager with the whole menu tree and the display task on one stepped clock: the
// object database with the factory defaults of a first start (the display tests' store), a sign of
// RGB modules (type 116) of the given size behind a recording sign driver, and the panel mirror
// driver handed to the display task as the program's wiring does. Helpers store and activate
// messages, open a screen with a pending message and read the LCD's picture.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/module_type.h"
#include "display/tests/factory_database.h"
#include "panel/link/lcd_display_driver.h"
#include "panel/tests/panel_tree_board.h"
#include "render/msg_activation_code.h"
#include "render/render_sign_store.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace panel_test {

// The sign's frames, each pixel lit or not, row by row.
class SignRecorder : public display_driver {
public:
    void SetBrightness(uint32_t) override {}
    uint32_t GetBrightness() override { return 255; }
    bool Init(uint32_t, uint32_t, uint32_t) override { return true; }
    int32_t WriteFrame(CSurface* surface, uint32_t, uint32_t) override {
        width = surface->Width();
        height = surface->Height();
        last.assign(size_t(width * height), false);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                last[size_t(y * width + x)] = surface->GetPixel(x, y) != 0;
            }
        }
        ++frames;
        return 0;
    }
    bool Lit(int x, int y) const { return last[size_t(y * width + x)]; }

    std::vector<bool> last;
    int32_t width = 0;
    int32_t height = 0;
    int frames = 0;
};

struct SignSize {
    uint16_t height = 32;
    uint16_t width = 96;
};

class PanelDisplayBoard {
public:
    explicit PanelDisplayBoard(SignSize size = {}) {
        // The tunnel's view of the panel: the mirror's drawing flag, as the program wires it.
        panel_ = std::make_unique<PanelTreeBoard>(0, [this](PanelManagerHooks& hooks) {
            hooks.mirrorDrawing = [this] { return mirror_.Drawing(); };
        });
        Manager() = &panel_->M();
        database_ = std::make_unique<display_test::FactoryDatabase>();
        PanelManagerBoard::SetObject(dbo::powerSource, 4);
        PanelManagerBoard::SetObject(dbo::dmsControlMode, CLCD_Manager::kModeCentral);
        PanelManagerBoard::SetObject(dbo::fdotPanelTimeout, 3600);
        InstallModuleTypeTable();
        store_ = std::make_unique<CRenderSignStore>(
            RenderSignGeometry{int32_t(size.width), int32_t(size.height)});
        display_ = std::make_unique<CDisplay>(g_PostOffice, &events_);
        display_->Start();
        Board().OnThread([&] {
            ASSERT_EQ(
                tx_byte_pool_create(&pool_, "thread stacks", pool_memory_, sizeof pool_memory_),
                TX_SUCCESS);
            ASSERT_EQ(tx_event_flags_create(&events_, "database"), TX_SUCCESS);
            ASSERT_TRUE(display_->Create(&pool_));
            g_DataBase.Set(dbo::brenModuleID, 116, 0);
            display_->SetSignDriver(&sign_);
            display_->SetMirrorDriver(&mirror_);
            display_->BuildDisplayConfiguration(size.height, size.width, 15);
        });
        // The display task's first cycle.
        const ULONG created = Board().Now();
        while (Board().Now() < created + 160) {
            Board().Pass();
        }
    }
    ~PanelDisplayBoard() {
        panel_.reset();
        Manager() = nullptr;
    }

    PanelTreeBoard& Panel() { return *panel_; }
    PanelManagerBoard& Board() { return panel_->Board(); }
    CLCD_Manager& M() { return panel_->M(); }
    CDisplay& Display() { return *display_; }
    CLCDDisplayDriver& Mirror() { return mirror_; }
    SignRecorder& Sign() { return sign_; }
    // The MULTI environment the renderers read their defaults from.
    CRenderSignStore& Store() { return *store_; }

    // Changeable message n, validated by the message table pass.
    void StoreMessage(uint16_t n, const std::string& text) {
        g_DataBase.SetText(dbo::dmsMessageMultiString, text.data(), uint32_t(text.size()),
                           kDbSkipValidation, n - 1u);
        g_DataBase.Set(dbo::dmsMessageRunTimePriority, 1, kDbSkipValidation, n - 1u);
        g_DataBase.Set(dbo::dmsMessageStatus, 7, kDbSkipValidation, n - 1u);
        Board().OnThread([] { display_process_message_table(); });
    }
    // Changeable message n on the sign through request slot 6; the sign shows it afterwards.
    void Activate(uint16_t n) {
        CMsgActivationCode c;
        c.duration = 65535;
        c.priority = 255;
        c.memoryType = 3;
        c.messageNumber = n;
        c.crc = uint16_t(g_DataBase.Get(dbo::dmsMessageCRC, n - 1u));
        std::memset(c.sourceAddress, 0, sizeof c.sourceAddress);
        c.Pack();
        Board().OnThread([&] {
            g_DataBase.Set(dbo::requestSourceMode, 8, 0, 6);
            g_DataBase.Set(dbo::requestOrigin, 2, 0, 6);
            g_DataBase.SetText(dbo::requestCode, c.raw, 12, 0, 6);
            g_PostOffice.PostLetter(kLetterActivationRequest);
        });
        Board().Pass(4);
    }
    // Logged in with every right, the screen entered with message (3, n) pending.
    void Open(int menuId, uint16_t pending = 0) {
        panel_->LogIn(1);
        Board().OnThread([&] {
            if (pending != 0) {
                M().SetPendingMessage(3, pending);
            }
            M().GotoMenu(menuId, M().CurrentScreen());
        });
        Board().Pass();
    }
    bool Lcd(int x, int y) { return Board().Model().Screen().GraphicPixel(x, y); }
    // Whether the LCD shows the sign's columns first.. (columns of them) from (x, y), as the
    // sign's last frame has them; the sign's lit pixels there.
    int ExpectLcdShowsSign(int x, int y, int firstColumn, int columns) {
        if (firstColumn + columns > sign_.width) {
            ADD_FAILURE() << "the sign is " << sign_.width << " wide";
            return 0;
        }
        const sim::PanelScreen screen = Board().Model().Screen();
        int lit = 0;
        for (int row = 0; row < sign_.height; ++row) {
            for (int i = 0; i < columns; ++i) {
                const bool sign = sign_.Lit(firstColumn + i, row);
                lit += sign ? 1 : 0;
                if (screen.GraphicPixel(x + i, y + row) != sign) {
                    ADD_FAILURE() << "sign column " << firstColumn + i << " row " << row;
                    return lit;
                }
            }
        }
        return lit;
    }

    // The manager the mirror draws on.
    static CLCD_Manager*& Manager() {
        static CLCD_Manager* manager = nullptr;
        return manager;
    }

private:
    static SignMirrorPanel* FindManager() { return Manager(); }

    // Declared first, gone last: the board's kernel ends the display thread before it goes.
    std::unique_ptr<CDisplay> display_;
    CLCDDisplayDriver mirror_{&FindManager};
    SignRecorder sign_;
    std::unique_ptr<display_test::FactoryDatabase> database_;
    std::unique_ptr<CRenderSignStore> store_;
    TX_EVENT_FLAGS_GROUP events_{};
    TX_BYTE_POOL pool_{};
    alignas(16) uint8_t pool_memory_[0x20000] = {};
    std::unique_ptr<PanelTreeBoard> panel_;
};

}  // namespace panel_test
