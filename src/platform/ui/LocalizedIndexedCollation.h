#pragma once
// The letters of a list's index strip for the current locale: the labels of ICU's alphabetic
// index (its letters only, without the underflow, inflow and overflow labels), then "#" for
// everything that is no letter. Main thread only.
#include <memory>
#include <string>
#include <vector>

namespace ui {

class LocalizedIndexedCollation {
public:
    // The collation of the current locale, made on first use.
    static LocalizedIndexedCollation& currentCollation();
    explicit LocalizedIndexedCollation(const std::string& localeName);

    const std::vector<std::string>& sectionIndexTitles() const { return titles_; }

private:
    std::vector<std::string> titles_;
};

}  // namespace ui
