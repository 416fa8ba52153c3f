/*
 * Keeps the program's table of screen class descriptors and builds screens from it. Static
 * initialisers call class_factory::Register, which forwards to the single registry that Registry
 * creates on first use; the panel manager later calls Create, which finds the first descriptor of
 * a type and calls its create function.
 */
#include "panel/framework/class_factory.h"

#include "runtime/debug_print.h"

uint32_t ScreenClassRegistry::Register(const MenuClassDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return 0;
    }
    // A duplicate is only reported: it is still appended, but Find returns the earlier one, so the
    // later create function is never reached.
    if (Find(descriptor->classType) != nullptr) {
        DebugPrint("class_factory::Register: error duplicate type:%d\n",
                   int(descriptor->classType));
    }
    // Once 155 descriptors are stored, further ones are dropped while their type is still
    // returned.
    if (count_ < kCapacity) {
        descriptors_[count_++] = descriptor;
    }
    return descriptor->classType;
}

const MenuClassDescriptor* ScreenClassRegistry::Find(uint32_t classType) const {
    for (size_t i = 0; i < count_; ++i) {
        if (descriptors_[i]->classType == classType) {
            return descriptors_[i];
        }
    }
    return nullptr;
}

CMenuItem* ScreenClassRegistry::Create(uint32_t classType, int menuId, uint32_t argument) const {
    const MenuClassDescriptor* descriptor = Find(classType);
    return descriptor != nullptr && descriptor->create != nullptr
               ? descriptor->create(menuId, argument)
               : nullptr;
}

bool ScreenClassRegistry::Registered(uint32_t classType) const {
    return Find(classType) != nullptr;
}

bool class_factory::RegisterAll(std::span<const MenuClassDescriptor> descriptors) {
    for (const MenuClassDescriptor& descriptor : descriptors) {
        Register(&descriptor);
    }
    // Register's results are not checked, so this is true for dropped or duplicate entries as
    // well.
    return true;
}

ScreenClassRegistry& class_factory::Registry() {
    // Built on first use: registrations run from other files' static initialisers.
    static ScreenClassRegistry registry;
    return registry;
}

uint32_t class_factory::Register(const MenuClassDescriptor* descriptor) {
    return Registry().Register(descriptor);
}

CMenuItem* class_factory::Create(uint32_t classType, int menuId, uint32_t argument) {
    return Registry().Create(classType, menuId, argument);
}
