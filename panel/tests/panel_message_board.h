#pragma once
// The whole menu tree on the stepped clock (panel_tree_board.h) over the factory defaults of a
// first start, with a real display task serving the message table and the activation requests
// through the store's notices: a 32 x 96 sign of RGB modules whose frames are recorded. Message
// services sleep while the display task works: Settle() runs the clock until the manager's pass
// has returned.

#include <cstring>
#include <memory>
#include <string>

#include "database/factory_defaults.h"
#include "display/display.h"
#include "display/module_type.h"
#include "display/tests/display_test_fixture.h"
#include "panel/tests/panel_tree_board.h"
#include "render/msg_id_code.h"
#include "render/pavor_font.h"
#include "render/render_sign_store.h"
#include "runtime/gp_buffer.h"
#include "runtime/post_office.h"
#include "store/global_database.h"
#include "store/object_ids.h"
#include "store/rtos_notify_sink.h"

namespace panel_test {

class PanelMessageBoard {
public:
    static constexpr uint32_t kHeight = 32;
    static constexpr uint32_t kWidth = 96;
    static constexpr ULONG kStackPoolSize = 0x30000;

    explicit PanelMessageBoard(uint32_t language = 0)
        : tree_(language, [](PanelManagerHooks& hooks) {
              hooks.arrowMessage = [](CLCD_Manager& manager, int key) {
                  return manager.RunArrowMessage(key);
              };
              hooks.editNewMessage = [](CLCD_Manager& manager) { manager.EditNewMessage(); };
          }) {
        g_DataBase.SetNotificationEnabled(false);
        g_DataBase.SetValidationEnabled(false);
        CPavorFont::UsePool(&heapFonts_);
        dms_factory_defaults(g_DataBase, kDefaultsFirstStart);
        private_factory_defaults(g_DataBase, kDefaultsFirstStart);
        global_factory_defaults(g_DataBase, kDefaultsFirstStart);
        dms_volatile_defaults(g_DataBase);
        private_volatile_defaults(g_DataBase);
        PanelManagerBoard::SetObject(dbo::fdotPanelTimeout, 3600);
        g_DataBase.SetValidationEnabled(true);
        store_ = std::make_unique<CRenderSignStore>(
            RenderSignGeometry{int32_t(kWidth), int32_t(kHeight)});
        InstallModuleTypeTable();
        display_ = std::make_unique<CDisplay>(g_PostOffice, &events_);
        display_->Start();
        Board().OnThread([this] {
            tx_byte_pool_create(&stacks_, "thread stacks", stackMemory_.get(), kStackPoolSize);
            tx_event_flags_create(&events_, "database");
            created_ = display_->Create(&stacks_);
            g_DataBase.Set(dbo::brenModuleID, 116, 0);
            display_->SetSignDriver(&driver_);
            display_->BuildDisplayConfiguration(kHeight, kWidth, 15);
        });
        g_DataBase.SetNotifySink(&sink_);
        g_DataBase.SetNotificationEnabled(true);
        Board().Advance(150);  // the display task's first tick
    }
    ~PanelMessageBoard() {
        g_DataBase.SetNotifySink(nullptr);
        CPavorFont::UsePool(nullptr);
    }
    PanelMessageBoard(const PanelMessageBoard&) = delete;
    PanelMessageBoard& operator=(const PanelMessageBoard&) = delete;

    PanelTreeBoard& Tree() { return tree_; }
    PanelManagerBoard& Board() { return tree_.Board(); }
    CLCD_Manager& M() { return tree_.M(); }
    bool DisplayRunning() const { return created_; }

    // The clock runs until the manager's pass (or the work handed over) has returned.
    void Settle(ULONG limit = 2000) {
        for (ULONG ticks = 0; ticks < limit && !Board().Done(); ++ticks) {
            Board().Advance(1);
        }
    }
    // Keys in their own passes, each pass let finish.
    void Press(const std::vector<std::string>& labels) {
        for (const std::string& label : labels) {
            tree_.Do("press " + label);
            Settle();
        }
    }
    void Key(const std::string& name) {
        tree_.Key(name);
        Settle();
    }
    // Runs fn on the manager's thread until it returns.
    void OnThread(std::function<void()> fn) {
        Board().Start(std::move(fn));
        Settle();
    }
    // The administrator at the panel in local mode, on the screen (opened from message control).
    void Open(int menuId) {
        OnThread([&] { M().GotoMenu(menuId, M().FindMenu(CLCD_Manager::kMessageControlId)); });
        Board().Pass();
    }
    void LogIn() {
        tree_.Local();
        tree_.LogIn(3);
    }
    // Seconds of display cycles (100 ticks each) with the manager's passes every half second.
    void Seconds(int seconds) {
        for (int i = 0; i < seconds * 2; ++i) {
            Board().Pass();
            Settle();
            Board().Advance(36);
        }
    }

    // Changeable message n (1..500) as the agent leaves it.
    static void StoreMessage(uint16_t n, const std::string& text, uint32_t status = 4) {
        g_DataBase.SetText(dbo::dmsMessageMultiString, text.data(), uint32_t(text.size()),
                           kDbSkipValidation, n - 1u);
        g_DataBase.Set(dbo::dmsMessageStatus, status, kDbSkipValidation, n - 1u);
        g_DataBase.Set(dbo::dmsMessageRunTimePriority, 1, kDbSkipValidation, n - 1u);
    }
    // Stored and validated by the display task (its CRC set).
    void ValidMessage(uint16_t n, const std::string& text) {
        StoreMessage(n, text, 7);
        OnThread([] { display_process_message_table(); });
    }
    static uint32_t Status(uint16_t n) { return g_DataBase.Get(dbo::dmsMessageStatus, n - 1u); }
    static CMsgIDCode TableSource() {
        uint8_t raw[CMsgIDCode::kSize] = {};
        g_DataBase.ReadText(dbo::dmsMsgTableSource, raw, sizeof raw);
        CMsgIDCode id;
        id.Unpack(raw);
        return id;
    }
    // Lit pixels of the last frame the sign received.
    uint32_t Lit() const {
        if (driver_.frames.empty()) {
            return 0;
        }
        uint32_t lit = 0;
        for (uint32_t pixel : driver_.frames.back()) {
            lit += pixel != 0;
        }
        return lit;
    }

private:
    // Declared before the tree: the kernel (the tree's) ends before what its threads use goes.
    std::unique_ptr<uint8_t[]> stackMemory_{new uint8_t[kStackPoolSize]};
    TX_BYTE_POOL stacks_{};
    TX_EVENT_FLAGS_GROUP events_{};
    RtosNotifySink sink_{&g_PostOffice, &events_};
    CGPBuffer heapFonts_;  // never created: fonts fall back to the heap
    display_test::FrameRecorder driver_;
    std::unique_ptr<CRenderSignStore> store_;
    std::unique_ptr<CDisplay> display_;
    bool created_ = false;
    PanelTreeBoard tree_;
};

}  // namespace panel_test
