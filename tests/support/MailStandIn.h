#pragma once
// A stand-in for the desktop's mail program, for the checks that share by mail.
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/ui/MailComposeViewController.h"

namespace testsupport {

// A recording stand-in for xdg-email: it writes each argument (Base64, one a line) to a file
// and exits with the status the test chose.
class MailStandIn {
public:
    explicit MailStandIn(int status) { setStatus(status); }
    ~MailStandIn() { ui::MailComposeViewController::setMailProgramForTesting(std::nullopt); }
    void setStatus(int status, const std::string& before = "") {
        const std::string program = dir_.file("xdg-email");
        std::ofstream(program) << "#!/bin/sh\n" << before
                               << "for a in \"$@\"; do printf '%s' \"$a\" | base64 -w0; echo; done > '" << record()
                               << "'\nexit " << status << "\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::filesystem::remove(record());
        ui::MailComposeViewController::setMailProgramForTesting(program);
    }
    std::string record() const { return dir_.file("arguments"); }
    bool ran() const { return std::filesystem::exists(record()); }
    std::vector<std::string> arguments() const {
        std::vector<std::string> out;
        std::ifstream in(record());
        for (std::string line; std::getline(in, line);) {
            gsize length = 0;
            guchar* bytes = g_base64_decode(line.c_str(), &length);
            out.emplace_back(reinterpret_cast<const char*>(bytes), length);
            g_free(bytes);
        }
        return out;
    }
    // The value after a flag, or "(absent)".
    std::string after(const std::string& flag) const {
        auto args = arguments();
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == flag) return args[i + 1];
        return "(absent)";
    }

private:
    TempDir dir_;
};

}  // namespace testsupport
