#include "FVAuthenticationChallenge.h"

#include <typeinfo>

#include "platform/core/Strings.h"

void FVAuthenticationChallenge::performCancelAction() {
    // Keep the action and the challenge alive while it runs: it may replace either.
    auto action = cancelAction_;
    auto keep = weak_from_this().lock();
    if (action) action(*this);
}

std::string FVAuthenticationChallenge::description() const {
    return core::format("<%s %p>", typeid(*this).name(), static_cast<const void*>(this));
}
