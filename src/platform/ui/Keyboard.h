#pragma once

namespace ui {

// The on-screen keyboard's notifications, posted on the default notification centre just
// before it shows or hides. The desktop has no on-screen keyboard, so nothing posts them
// here; screens of the phone profile follow them as they would on a phone.
inline constexpr const char* KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* KeyboardWillHideNotification = "UIKeyboardWillHideNotification";

}  // namespace ui
