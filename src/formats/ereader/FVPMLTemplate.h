#pragma once
// Fills the converter's markup templates. The templates hold literal percent signs ("10%;" in a
// style), so they are never handed to printf: "%@" and "%d" take the next value as it is given
// (numbers are passed already written out), "%%" becomes "%", any other "%" stays as it is.
#include <initializer_list>
#include <string>
#include <string_view>

namespace FVPMLTemplate {

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);
// Appends the filled template to out (the scan's hot path, without a temporary).
void appendFilled(std::string& out, std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace FVPMLTemplate
