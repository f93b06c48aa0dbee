#pragma once
// A caller's name for a piece of work (a table row, an address, a number): small enough to
// copy freely, hashable and ordered, so it can key maps and be a notification's object.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/ui/IndexPath.h"

namespace core {

class Tag {
public:
    // The null tag: names nothing.
    Tag() = default;
    Tag(std::nullptr_t) {}
    Tag(ui::IndexPath path) : v_(path) {}
    Tag(std::string s) : v_(std::move(s)) {}
    Tag(const char* s) : v_(std::string(s)) {}
    Tag(int n) : v_(static_cast<std::int64_t>(n)) {}
    Tag(long n) : v_(static_cast<std::int64_t>(n)) {}
    Tag(long long n) : v_(static_cast<std::int64_t>(n)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    std::optional<ui::IndexPath> indexPath() const;
    std::optional<std::string> string() const;
    std::optional<std::int64_t> integer() const;
    std::size_t hash() const;

    bool operator==(const Tag&) const = default;
    std::strong_ordering operator<=>(const Tag& other) const;

private:
    std::variant<std::monostate, ui::IndexPath, std::string, std::int64_t> v_;
};

struct TagHash {
    std::size_t operator()(const Tag& tag) const { return tag.hash(); }
};

}  // namespace core

template <>
struct std::hash<core::Tag> {
    std::size_t operator()(const core::Tag& tag) const { return tag.hash(); }
};
