#pragma once

namespace ui {

// The keys the program reacts to; every other key is Other.
enum class Key { Other, Left, Right, Up, Down, PageUp, PageDown, Home, End, Space, Return, Escape, F8 };

}  // namespace ui
