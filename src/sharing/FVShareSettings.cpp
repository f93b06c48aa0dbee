/*
 * Reads settings from the shared defaults as text: a missing or non-text value becomes "", and an
 * address loses all its trailing slashes.
 */
#include "FVShareSettings.h"

#include "FolivoDefaults.h"

std::string FVShareSettings::text(const std::string& key) {
    const core::Value value = FolivoDefaults::sharedDefaults().objectForKey(key);
    return value.isString() ? value.string() : std::string();
}

std::string FVShareSettings::baseAddress(const std::string& key) {
    std::string address = text(key);
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}
