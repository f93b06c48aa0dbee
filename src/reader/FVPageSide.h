#pragma once
// Which way a turn goes for a side of the page. Clicks in the side zones, the Left and Right
// keys and horizontal swipes and slides name a side; the book says which side its next page
// lies on: the right in left-to-right books, the left in right-to-left ones (spine
// page-progression-direction "rtl"). Everything that turns by a side maps it here, so the
// two directions never disagree between a click, a key and the help that explains them.
// Vertical steps (Up, Down, the wheel, Page Up and Down, Home and End) have no side and keep
// their meaning in every book.

enum class FVPageSide { Left, Right };

// The turn toward a side: +1 forward (toward the book's end), -1 backward.
int FVPageStepTowardSide(FVPageSide side, bool rightToLeft);

// What a click in a side zone does, from the settings "touchLeftDirection" and
// "touchRightDirection" (positive forward, negative backward, 0 nothing). The settings speak
// of a left-to-right book; a right-to-left book mirrors them, so its left zone does what the
// right zone does in other books.
long long FVTouchDirectionForSide(FVPageSide side, bool rightToLeft);
