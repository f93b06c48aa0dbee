#pragma once

namespace ui {

// The keys the program reacts to; every other key is Other. Quit is Ctrl+Q.
enum class Key { Other, Left, Right, Up, Down, PageUp, PageDown, Home, End, Space, Return, Escape, F8, Quit };

// Set on a widget that has the focus but leaves the keys to the screen it stands in (the page
// of a book being read): its object data under this name is non-null.
inline constexpr const char* KeysToScreenData = "folivo-keys-to-screen";

}  // namespace ui
