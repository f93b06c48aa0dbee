#include "platform/core/Errors.h"

#include <glib.h>

namespace core {

void log(const std::string& message) {
    g_log_structured("Folivo", G_LOG_LEVEL_MESSAGE, "MESSAGE", "%s", message.c_str());
}

}  // namespace core
