#pragma once
// Counts the log messages that contain a piece of text while it lives (GTK's own warnings
// included), so a test can fail on a warning that would otherwise only be printed. The
// messages are still printed as usual.
#include <cstddef>
#include <string>

namespace testsupport {

class LogCounter {
public:
    explicit LogCounter(std::string text);
    ~LogCounter();
    LogCounter(const LogCounter&) = delete;
    LogCounter& operator=(const LogCounter&) = delete;
    std::size_t count() const { return count_; }
    // The first message counted, for the failure's text.
    const std::string& first() const { return first_; }

    // Called by the process's log writer for each message.
    void seen(const char* message);

private:
    std::string text_;
    std::size_t count_ = 0;
    std::string first_;
};

// GTK's warning for a widget drawn before it was placed.
inline constexpr const char* kUnallocatedSnapshot = "without a current allocation";

}  // namespace testsupport
