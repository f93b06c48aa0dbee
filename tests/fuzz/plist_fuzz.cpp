// Property lists (the settings file, the caches) in XML and binary form, and the strings
// tables: whatever the bytes, a parse answers nothing or a value, and a value written out as
// XML reads back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/core/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto value = core::PropertyList::parse(bytes)) {
        const std::string xml = core::PropertyList::toXML(*value);
        if (!core::PropertyList::parse(xml)) std::abort();
    }
    core::PropertyList::parseStrings(bytes);
    return 0;
}
