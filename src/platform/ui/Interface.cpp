/*
 * Keeps a process-wide table from interface names to type-erased builders, which the header's
 * templates fill and run.
 */
#include "platform/ui/Interface.h"

#include <map>

namespace ui::detail {

namespace {
std::map<std::string, std::function<bool(const std::any&)>>& builders() {
    static std::map<std::string, std::function<bool(const std::any&)>> b;
    return b;
}
}  // namespace

void registerInterfaceBuilder(const std::string& name, std::function<bool(const std::any&)> builder) {
    // A second registration under the same name replaces the first.
    builders()[name] = std::move(builder);
}

bool runInterfaceBuilder(const std::string& name, const std::any& owner) {
    auto it = builders().find(name);
    return it != builders().end() && it->second(owner);
}

}  // namespace ui::detail
