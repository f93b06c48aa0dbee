/*
 * Tries the installed German and French locales and compiles one only when both fail. The change
 * is process-wide until the destructor restores the saved name.
 */
#include "CommaLocale.h"

#include <glib.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

namespace testsupport {

CommaLocale::CommaLocale() {
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // Copied, since a later setlocale call may overwrite the string it returned.
    saved_ = old ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"})
        if (setlocale(LC_NUMERIC, name)) {
            active_ = true;
            return;
        }
    // Compiled once per process into a folder of its own.
    static const std::string folder = [] {
        std::string dir = std::string(g_get_tmp_dir()) + "/folivo-test-locales-" + std::to_string(getpid());
        const std::string command = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        g_mkdir_with_parents(dir.c_str(), 0700);
        // An empty string remembers the failure, so later objects don't run localedef again.
        return std::system(command.c_str()) == 0 ? dir : std::string();
    }();
    if (folder.empty()) return;
    setenv("LOCPATH", folder.c_str(), 1);
    active_ = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

CommaLocale::~CommaLocale() { setlocale(LC_NUMERIC, saved_.c_str()); }

}  // namespace testsupport
