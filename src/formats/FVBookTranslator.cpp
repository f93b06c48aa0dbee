#include "FVBookTranslator.h"

#include "FolivoDefaults.h"
#include "platform/core/Strings.h"

namespace {

struct SupportLevel {
    const char* suffix;
    const char* mimeTypes[2];
    int level;
};

const SupportLevel kSupportLevels[] = {
    {".epub", {"application/epub+zip", nullptr}, 100},
    {".pdb", {"application/ereader", "application/pdb"}, 80},
    {".prc", {"application/ereader", "application/pdb"}, 80},
    {".pdf", {"application/pdf", nullptr}, 30},
    {".cbr", {"application/x-cbr", nullptr}, 20},
    {".cbz", {"application/x-cbz", nullptr}, 10},
    {".djvu", {"image/vnd.djvu", nullptr}, 5},
};

}  // namespace

int FVBookTranslator::supportLevelForBookPath(const std::string& path) {
    std::string lower = core::toLower(path);
    for (const auto& s : kSupportLevels)
        if (core::hasSuffix(lower, s.suffix)) return s.level;
    return 0;
}

int FVBookTranslator::supportLevelForBookMIMEType(const std::string& mimeType) {
    std::string lower = core::toLower(mimeType);
    for (const auto& s : kSupportLevels)
        for (const char* m : s.mimeTypes)
            if (m && lower == m) return s.level;
    return 0;
}

std::optional<std::string> FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(
    const std::string& urlString, bool requireBookURLString) {
    auto host = FolivoDefaults::sharedDefaults().objectForKey("outsideBookStoreHost");
    return replaceSupportedBookProtocolsWithHTTPInURLString(urlString, requireBookURLString,
                                                            host.isString() ? host.string() : std::string());
}

std::optional<std::string> FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(
    const std::string& s, bool requireBookURLString, const std::string& storeHost) {
    using core::hasPrefix;
    // Each scheme keeps its trailing "s" (or not), so the secure form stays secure.
    if (hasPrefix(s, "folivo://") || hasPrefix(s, "folivos://")) return "http" + s.substr(6);
    if (hasPrefix(s, "epub://") || hasPrefix(s, "epubs://")) return "http" + s.substr(4);
    for (const char* scheme : {"pdb://", "pdbs://", "prc://", "prcs://", "pdf://", "pdfs://"})
        if (hasPrefix(s, scheme)) return "http" + s.substr(3);
    if (!storeHost.empty()) {
        std::string stretch = storeHost + "/book/folivo/";
        auto at = s.find(stretch);
        if (at != std::string::npos && at + stretch.size() < s.size())
            return s.substr(0, at) + storeHost + "/book/" + s.substr(at + stretch.size()) + ".epub";
    }
    if (!requireBookURLString) return s;
    if (supportLevelForBookPath(s) > 0) return s;
    return std::nullopt;
}
