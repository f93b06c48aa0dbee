#pragma once
// What the laid-out text view asks of and tells its owner.
#include "platform/core/Strings.h"

class FVTextView;

class FVTextViewDelegate {
public:
    virtual ~FVTextViewDelegate() = default;
    // An interface orientation code (1 portrait, 2 upside down, 3 and 4 landscape).
    virtual int textViewOrientation(FVTextView& view) = 0;
    // The selection changed: a range of UTF-16 units of the text, location FVBookNotFound for none.
    virtual void textViewSelectedRangeDidChange(FVTextView& view, core::Range range) = 0;
};
