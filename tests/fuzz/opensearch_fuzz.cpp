// The OpenSearch description reader: the search template of an Atom result list, made
// absolute against the description's address, and the template cleared of its optional
// parameters. A template either answers always holds the search terms.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FVOpenSearchDescription.h"
#include "FuzzSupport.h"
#include "platform/net/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();

    static const net::URL at = *net::URL::withString("http://127.0.0.1/opensearch/description.xml");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string reason;
    if (auto found = FVOpenSearchDescription::searchTemplateInData(bytes, at, &reason)) {
        if (found->find("{searchTerms}") == std::string::npos) std::abort();
    }
    if (auto usable = FVOpenSearchDescription::usableTemplate(bytes)) {
        if (usable->find("{searchTerms}") == std::string::npos) std::abort();
    }
    return 0;
}
