/*
 * Keeps nested animation settings on a stack: setters write to the top level, and getters search
 * downwards for the nearest level holding a value.
 */
#include "platform/anim/Transaction.h"

#include <optional>
#include <vector>

namespace anim {

namespace {
// An empty field defers to the enclosing level, so an explicit false still overrides an outer
// true.
struct Level {
    std::optional<bool> disable;
    std::optional<double> duration;
};
std::vector<Level> gStack;
}  // namespace

void Transaction::begin() { gStack.emplace_back(); }

void Transaction::commit() {
    if (!gStack.empty()) gStack.pop_back();
}

bool Transaction::disableActions() {
    for (auto it = gStack.rbegin(); it != gStack.rend(); ++it)
        if (it->disable) return *it->disable;
    return false;
}

void Transaction::setDisableActions(bool disable) {
    // With no open level the setting is dropped.
    if (gStack.empty()) return;
    gStack.back().disable = disable;
}

double Transaction::animationDuration() {
    // With 0.5 set outside and nothing inside, the inner level reads 0.5.
    for (auto it = gStack.rbegin(); it != gStack.rend(); ++it)
        if (it->duration) return *it->duration;
    return kDefaultDuration;
}

void Transaction::setAnimationDuration(double seconds) {
    if (gStack.empty()) return;
    gStack.back().duration = seconds;
}

}  // namespace anim
