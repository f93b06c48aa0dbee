// The community's JSON reader: the bytes as any value and as a dictionary (UTF-16 and UTF-32
// of either byte order turned into UTF-8 first, containers nested up to the reader's limit),
// and every value read is written out again and read once more. The text written need not
// read back the same: the writer gives large numbers an exponent with a plus sign ("5e+17"),
// valid JSON for the community's server, which this reader refuses by design.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "json/CJSONDeserializer.h"
#include "json/CJSONSerializer.h"
#include "platform/core/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto reader = CJSONDeserializer::deserializer();
    core::Error error;
    reader.deserializeAsDictionary(bytes, &error);
    dictionaryWithJSONData(bytes);
    if (auto value = reader.deserialize(bytes, &error)) {
        std::string written;
        try {
            written = CJSONSerializer::serializer().serializeObject(*value);
        } catch (const core::Exception&) {
            // A value JSON cannot hold (a number beyond a double's range read as infinity).
            return 0;
        }
        reader.deserialize(written);
    }
    return 0;
}
