#include "render/multi_environment.h"

#include "platform/monitor/mon.h"
#include "render/multi_objects.h"
#include "render/sign_objects.h"
#include "store/data_base.h"

namespace {

void (*g_GpoSink)(unsigned output, bool on) = nullptr;

// The controller's own environment: the object store attached for rendering
// (sign_objects::AttachDatabase at start-up), the boot monitor's flash file
// system and the peripheral task's outputs through the sink the wiring sets.
class ControllerEnvironment final : public CMultiEnvironment {
public:
    uint32_t GetNv(const DbObject& object) override { return sign_objects::Get(object); }
    uint32_t GetVolatile(const DbObject& object) override { return sign_objects::Get(object); }
    bool FileExists(const char* name) override {
        return name != nullptr && mon_tfsstat(name) != nullptr;
    }
    void SetGpo(unsigned output, bool on) override {
        if (g_GpoSink != nullptr) {
            g_GpoSink(output, on);
        }
    }
};

ControllerEnvironment g_ControllerEnvironment;
CMultiEnvironment* g_MultiEnvironment = &g_ControllerEnvironment;

}  // namespace

MultiModuleType CMultiEnvironment::ModuleType() {
    // The module-type table holds one row (id 116, 8 x 8 RGB modules); any
    // other id gets the default descriptor (5 x 7 monochrome).
    if (GetNv(multi_objects::kModuleId) == 116) {
        return {3, 8};
    }
    return {1, 5};
}

CMultiEnvironment& MultiEnvironment() {
    return *g_MultiEnvironment;
}

CMultiEnvironment* MultiSetEnvironment(CMultiEnvironment* env) {
    CMultiEnvironment* previous = g_MultiEnvironment;
    g_MultiEnvironment = env != nullptr ? env : &g_ControllerEnvironment;
    return previous;
}

void MultiSetGpoSink(void (*sink)(unsigned output, bool on)) {
    g_GpoSink = sink;
}
