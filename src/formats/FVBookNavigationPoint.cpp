#include "FVBookNavigationPoint.h"

#include <vector>

#include "platform/core/Strings.h"

FVBookNavigationPoint::FVBookNavigationPoint(std::string label, int level, int order)
    : label_(std::move(label)), level_(level), order_(order) {}

void FVBookNavigationPoint::setParent(std::shared_ptr<FVBookNavigationPoint> parent) {
    parent_ = parent.get() == this ? nullptr : std::move(parent);
}

int FVBookNavigationPoint::compare(const FVBookNavigationPoint& other) const {
    return order_ < other.order_ ? -1 : order_ > other.order_ ? 1 : 0;
}

std::string FVBookNavigationPoint::description() const {
    return core::format("%s label: %s, level: %d, order: %d", className(), label_.c_str(), level_, order_);
}

std::string FVBookNavigationPoint::labelIncludingAncestors(bool includeAncestors) const {
    if (!includeAncestors) return label_;
    // Walk up first, so a long or looping chain of parents costs no recursion.
    std::vector<const FVBookNavigationPoint*> chain{this};
    for (const FVBookNavigationPoint* p = parent_.get(); p; p = p->parent_.get()) {
        bool seen = false;
        for (auto* q : chain) seen = seen || q == p;
        if (seen) break;
        chain.push_back(p);
    }
    // From the top down: an empty text takes the next label, an empty label keeps the text.
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::string& own = (*it)->label_;
        if (text.empty())
            text = own;
        else if (!own.empty())
            text += "\u2192" + own;
    }
    return text;
}
