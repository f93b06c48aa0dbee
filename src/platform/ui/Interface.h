#pragma once
// Interface files built in code: a builder registered under a file's name makes the
// views of its owner and connects its outlets and actions, so that
// loadInterface("Name", owner) reads as loading that file. Main thread only.
#include <any>
#include <functional>
#include <string>

namespace ui {

namespace detail {
void registerInterfaceBuilder(const std::string& name, std::function<bool(const std::any&)> builder);
bool runInterfaceBuilder(const std::string& name, const std::any& owner);
}  // namespace detail

// The builder gets the owner of the type it was registered for.
template <class Owner>
void registerInterface(const std::string& name, std::function<void(Owner&)> build) {
    detail::registerInterfaceBuilder(name, [build = std::move(build)](const std::any& owner) {
        auto* o = std::any_cast<Owner*>(&owner);
        if (!o || !*o) return false;
        build(**o);
        return true;
    });
}

// False when no builder has that name or it was registered for another owner type.
template <class Owner>
bool loadInterface(const std::string& name, Owner& owner) {
    return detail::runInterfaceBuilder(name, std::any(&owner));
}

}  // namespace ui
