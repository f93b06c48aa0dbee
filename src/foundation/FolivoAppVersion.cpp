/*
 * Parses version text into four numbers, prints them back and orders them. The constructor cuts
 * off the beta part at "b" before it splits the rest at the dots. compare works on the numbers
 * alone, so "2.1" and "2.1.0" are equal.
 */
#include "FolivoAppVersion.h"

#include <climits>
#include <vector>

#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"

namespace {

// Gives at least one piece, even for empty text, so the constructor may read betaPieces[0]
// unchecked.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return pieces;
}

int intValue(const std::string& piece) {
    auto v = core::leadingIntegerValue(piece);
    // Clamped first, because a plain cast would not preserve a value outside the range of int.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

int order(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

FolivoAppVersion::FolivoAppVersion(const std::string& text) {
    auto betaPieces = split(text, 'b');
    auto dotted = split(betaPieces[0], '.');
    major_ = dotted.size() > 0 ? intValue(dotted[0]) : 0;
    minor_ = dotted.size() > 1 ? intValue(dotted[1]) : 0;
    bugfix_ = dotted.size() > 2 ? intValue(dotted[2]) : 0;
    beta_ = betaPieces.size() > 1 ? intValue(betaPieces[1]) : 0;
}

const FolivoAppVersion& FolivoAppVersion::currentVersion() {
    static const FolivoAppVersion current(core::Bundle::main().version());
    return current;
}

std::string FolivoAppVersion::description() const {
    std::string s = bugfix_ != 0 ? core::format("%d.%d.%d", major_, minor_, bugfix_) : core::format("%d.%d", major_, minor_);
    if (beta_ != 0) s += core::format("b%d", beta_);
    return s;
}

float FolivoAppVersion::versionNumber() const {
    return static_cast<float>(core::parseDouble(core::format("%d.%d", major_, minor_)).value_or(0.0));
}

int FolivoAppVersion::compare(const FolivoAppVersion& other) const {
    // The first part that differs decides, compared as numbers: 2.10 is newer than 2.9.
    if (int c = order(major_, other.major_)) return c;
    if (int c = order(minor_, other.minor_)) return c;
    if (int c = order(bugfix_, other.bugfix_)) return c;
    if (beta_ == other.beta_) return 0;
    // A release (beta 0) comes after all of its betas.
    if (beta_ == 0) return 1;
    // For 2.1b4 against 2.1, beta_ is 4 and the other's is 0, which gives -1.
    if (other.beta_ == 0) return -1;
    return order(beta_, other.beta_);
}
