/*
 * Reads the idiom from the current device and keeps a generated identifier in the settings store.
 */
#include "FVDeviceAdditions.h"

#include <glib.h>

#include "platform/ui/Device.h"

namespace FVDeviceAdditions {

bool isiPad() { return ui::Device::current().isiPad(); }

std::string uniqueIdentifier(core::UserDefaults& store) {
    auto id = store.stringForKey("folivoDeviceID");
    // An empty stored value counts as missing and is replaced below.
    if (id && !id->empty()) return *id;
    gchar* uuid = g_uuid_string_random();
    // Copied first, because g_free releases GLib's string.
    std::string made = uuid;
    g_free(uuid);
    store.setObject(core::Value(made), "folivoDeviceID");
    return made;
}

}  // namespace FVDeviceAdditions
