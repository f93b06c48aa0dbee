#pragma once
// Recoverable failures are values (Error); broken content and database failures are
// named exceptions that the caller catches and reports.
#include <stdexcept>
#include <string>

namespace core {

struct Error {
    std::string domain;
    int code = 0;
    std::string description;
};

// An exception carrying a name ("FVDatabaseException") and a reason, as the
// program's callers expect to report them.
class Exception : public std::runtime_error {
public:
    Exception(std::string name, std::string reason)
        : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }

private:
    std::string name_;
    std::string reason_;
};

// Writes a line to the program's log (stderr through GLib's structured log).
void log(const std::string& message);

}  // namespace core
