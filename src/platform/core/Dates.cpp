#include "platform/core/Dates.h"

#include <glib.h>

namespace core {

double timeIntervalSinceReferenceDate() {
    return referenceTimeFromUnix(static_cast<double>(g_get_real_time()) / 1e6);
}

}  // namespace core
