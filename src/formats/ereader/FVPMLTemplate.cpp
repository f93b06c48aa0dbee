/*
 * Expands markup templates in one left-to-right pass, appending literal stretches, values and
 * percent signs to the output. Inserted values are not scanned again, so a value holding "%@"
 * comes out as it is.
 */
#include "FVPMLTemplate.h"

namespace FVPMLTemplate {

void appendFilled(std::string& out, std::string_view pattern, std::initializer_list<std::string_view> values) {
    auto next = values.begin();
    std::size_t i = 0;
    while (i < pattern.size()) {
        std::size_t percent = pattern.find('%', i);
        // A percent sign at the very end has no kind after it and is copied with the rest.
        if (percent == std::string_view::npos || percent + 1 >= pattern.size()) {
            out.append(pattern.substr(i));
            break;
        }
        out.append(pattern.substr(i, percent - i));
        char kind = pattern[percent + 1];
        if (kind == '@' || kind == 'd') {
            // A template with more placeholders than values gets nothing for the rest.
            if (next != values.end()) out.append(*next++);
            i = percent + 2;
        } else if (kind == '%') {
            out.push_back('%');
            i = percent + 2;
        } else {
            out.push_back('%');
            // Only the sign is consumed: in "10%;" the ";" is copied by the next round.
            i = percent + 1;
        }
    }
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size() + 32);
    appendFilled(out, pattern, values);
    return out;
}

}  // namespace FVPMLTemplate
