#pragma once
// What the passage panel hands to the reading screen.
#include <optional>
#include <string>

#include "platform/core/Strings.h"

class FVTextDetailView;

class FVTextDetailViewDelegate {
public:
    virtual ~FVTextDetailViewDelegate() = default;
    // nullopt: share the passage (nothing, or a single word, is selected).
    virtual void textDetailViewShareText(FVTextDetailView& view, const std::optional<std::string>& text) = 0;
    // A range of UTF-16 units within the passage; location FVBookNotFound when none is known.
    virtual void textDetailViewAnnotateRange(FVTextDetailView& /*view*/, core::Range /*range*/) {}
    virtual void textDetailViewDefineText(FVTextDetailView& /*view*/, const std::string& /*text*/) {}
};
