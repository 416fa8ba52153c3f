// Any bytes from the controller to the simulated panel: the first byte picks the panel's
// revisions (the escape rule on or off), the rest are decoded. Nothing is read or written
// outside the panel's buffers, the text rows stay 40 characters, tunnelled frames carry at
// most 8 data bytes, and the panel's answers stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/sim/panel_model.h"

namespace {

class CheckingPort : public sim::PanelCanPort {
public:
    void Deliver(const sim::PanelCanFrame& frame) override {
        if (frame.length > 8 || (!frame.extended && frame.id > 0x7FF) || frame.id > 0x1FFFFFFF) {
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    sim::PanelModel model;
    CheckingPort port;
    model.AttachCanPort(&port);
    model.SetRevisions(data[0] & 0x0F, data[0] >> 4);
    model.Feed(data + 1, size - 1);
    for (int row = 1; row <= sim::PanelScreen::kRows; ++row) {
        const std::string text = model.Row(row);
        if (text.size() < 40 || text.size() > 40 * 3) {
            std::abort();
        }
    }
    if (model.PendingOutput() > sim::PanelModel::kOutputLimit ||
        model.Trace(sim::PanelTrace::kLines + 1).size() > sim::PanelTrace::kLines) {
        std::abort();
    }
    model.Screen().Packed();
    return 0;
}
