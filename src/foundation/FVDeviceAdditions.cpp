#include "FVDeviceAdditions.h"

#include <glib.h>

#include "platform/core/Strings.h"
#include "platform/ui/Device.h"

namespace FVDeviceAdditions {

bool isiPad() { return ui::Device::current().isiPad(); }

std::string uniqueIdentifier(core::UserDefaults& store) {
    auto id = store.stringForKey("folivoDeviceID");
    if (id && !id->empty()) return *id;
    gchar* uuid = g_uuid_string_random();
    std::string made = uuid;
    g_free(uuid);
    store.setObject(core::Value(made), "folivoDeviceID");
    return made;
}

double maxDimension() { return isiPad() ? 1024.0 : 480.0; }

int deviceTypeForMachine(const std::string& m) {
    static const std::pair<const char*, int> exact[] = {
        {"iPod1,1", 0},   {"iPod2,1", 1},   {"iPod3,1", 2},   {"i386", 4},
        {"iPhone1,1", 5}, {"iPhone1,2", 6}, {"iPhone2,1", 7}, {"iPad1,1", 9},
    };
    for (const auto& [name, type] : exact)
        if (m == name) return type;
    if (core::hasPrefix(m, "iPod")) return 3;
    if (core::hasPrefix(m, "iPhone")) return 8;
    if (core::hasPrefix(m, "iPad")) return 10;
    return 11;
}

// The desktop has no model number; it answers for the idiom it presents (a tablet, or the
// phone profile that tests set), so the size estimates agree with isiPad().
int deviceType() { return isiPad() ? 10 : 8; }

}  // namespace FVDeviceAdditions
