#pragma once
// class_factory: the registry of panel screen classes, shared by the whole program. Each
// screen's source file registers its class from a static initialiser, before the panel manager
// is built:
//
//   const MenuClassDescriptor kLoginClass{1, 0, 0, &CLCD_Login::CreateInstance};
//   const uint32_t kLoginRegistered = class_factory::Register(&kLoginClass);
//
// The manager builds its screens through Create. The screens library (panel) and the framework,
// whose list screen registers too, are linked whole into every program (their CMakeLists.txt),
// so that no registering object is left out of a link.

#include <cstddef>
#include <cstdint>
#include <span>

class CMenuItem;

// A constant record of four words: class type, 0, 0, create function. The create function takes
// (menu id, argument) and returns a new instance, null when it cannot be allocated. Classes with
// several instances store the menu id; single-instance classes use their own fixed id.
struct MenuClassDescriptor {
    uint32_t classType;
    uint32_t reserved1;
    uint32_t reserved2;
    CMenuItem* (*create)(int menuId, uint32_t argument);
};

// One table of descriptors and its count; the program's registry is one of these.
class ScreenClassRegistry {
public:
    static constexpr size_t kCapacity = 155;

    // Appends the descriptor (a duplicate type is reported and stored all the same); beyond the
    // capacity nothing is stored. The class type either way.
    uint32_t Register(const MenuClassDescriptor* descriptor);
    // The create function of the first descriptor of the type, with (menu id, argument); null
    // when no descriptor has the type.
    CMenuItem* Create(uint32_t classType, int menuId, uint32_t argument) const;
    bool Registered(uint32_t classType) const;
    size_t Count() const { return count_; }

private:
    const MenuClassDescriptor* Find(uint32_t classType) const;

    const MenuClassDescriptor* descriptors_[kCapacity] = {};
    size_t count_ = 0;
};

class class_factory {
public:
    virtual ~class_factory() = default;

    static uint32_t Register(const MenuClassDescriptor* descriptor);
    // Each descriptor of the table, in order; true.
    static bool RegisterAll(std::span<const MenuClassDescriptor> descriptors);
    static CMenuItem* Create(uint32_t classType, int menuId, uint32_t argument);
    // The program's registry.
    static ScreenClassRegistry& Registry();
};

// The create function of a screen class whose constructor takes the menu id.
template <class Screen>
CMenuItem* CreateScreen(int menuId, uint32_t /*argument*/) {
    return new Screen(menuId);
}

// The create function of a single-instance screen class (its own fixed id).
template <class Screen>
CMenuItem* CreateSingleScreen(int /*menuId*/, uint32_t /*argument*/) {
    return new Screen;
}
