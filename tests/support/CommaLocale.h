#pragma once
// Switches numbers to a comma-decimal locale while it lives, making one with localedef
// when the machine has none installed; active() is false when neither works.
#include <string>

namespace testsupport {

class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace testsupport
