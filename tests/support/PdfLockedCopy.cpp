/*
 * Runs the qpdf command-line tool, found on PATH, to write an encrypted copy of a PDF, and waits
 * for it to end.
 */
#include "PdfLockedCopy.h"

#include <glib.h>

namespace PdfFixtures {

bool lockedCopy(const std::string& source, const std::string& target, const std::string& userPassword,
                const std::string& ownerPassword) {
    const gchar* argv[] = {"qpdf", "--encrypt", userPassword.c_str(), ownerPassword.c_str(),
                           "256",  "--",        source.c_str(),       target.c_str(),
                           nullptr};
    gint status = -1;
    GError* error = nullptr;
    gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                nullptr, nullptr, &status, &error);
    if (error) g_error_free(error);
    // status means something only if the program was started, so ran is tested first; a non-zero
    // exit or death by a signal gives false.
    return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace PdfFixtures
