/*
 * Gives typed access to the one value a tag holds, and the hash and order that let tags key maps.
 * A getter asked for another kind than the one held answers nullopt and converts nothing.
 */
#include "platform/core/Tag.h"

namespace core {

std::optional<ui::IndexPath> Tag::indexPath() const {
    if (auto p = std::get_if<ui::IndexPath>(&v_)) return *p;
    return std::nullopt;
}

std::optional<std::string> Tag::string() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    return std::nullopt;
}

std::optional<std::int64_t> Tag::integer() const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    return std::nullopt;
}

std::size_t Tag::hash() const {
    // Mixing in the kind makes it unlikely that tags of different kinds with equal payload hashes
    // collide.
    const std::size_t kind = v_.index() * 0x9e3779b97f4a7c15ULL;
    if (auto p = std::get_if<ui::IndexPath>(&v_))
        return kind ^ (std::hash<std::size_t>{}(p->section) * 31 + std::hash<std::size_t>{}(p->row));
    if (auto p = std::get_if<std::string>(&v_)) return kind ^ std::hash<std::string>{}(*p);
    if (auto p = std::get_if<std::int64_t>(&v_)) return kind ^ std::hash<std::int64_t>{}(*p);
    return kind;
}

std::strong_ordering Tag::operator<=>(const Tag& other) const {
    // Kinds are ordered first, by their place in the variant, so the std::get calls below cannot
    // throw.
    if (v_.index() != other.v_.index()) return v_.index() <=> other.v_.index();
    if (auto p = std::get_if<ui::IndexPath>(&v_)) return *p <=> std::get<ui::IndexPath>(other.v_);
    if (auto p = std::get_if<std::string>(&v_)) return p->compare(std::get<std::string>(other.v_)) <=> 0;
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p <=> std::get<std::int64_t>(other.v_);
    return std::strong_ordering::equal;
}

}  // namespace core
