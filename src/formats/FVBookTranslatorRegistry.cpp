/*
 * Holds the table of book formats and picks the translator for a file. Each entry pairs a make
 * function, which answers null for a file it does not take, with an optional one that names a
 * file's content type. translatorForPath() copies the table under the lock, builds one Request
 * from the options and offers it to the formats in the order of their Format values. The first
 * translator made wins, and an EPUB one also gets the type of the file it was converted from.
 */
#include "FVBookTranslatorRegistry.h"

#include "FVBookTranslator.h"
#include "comic/FVCBRTranslator.h"
#include "djvu/FVDJVUTranslator.h"
#include "epub/FVEPUBTranslator.h"
#include "ereader/FVEReaderTranslator.h"
#include "pdf/FVPDFTranslator.h"

namespace {

// A missing key and a value of another type both give an empty string, so callers cannot tell them
// from an empty option.
std::string stringOption(const core::Dictionary& options, const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->second.isString() ? it->second.string() : std::string();
}

}  // namespace

FVBookTranslatorRegistry& FVBookTranslatorRegistry::sharedRegistry() {
    // Built once, on first use, even when several threads ask together. It is never deleted, so
    // code that runs during static destruction can still use it.
    static FVBookTranslatorRegistry* registry = [] {
        auto* r = new FVBookTranslatorRegistry();
        r->registerFormat(Format::CBR, {[](const Request& request) -> std::shared_ptr<FVBookTranslator> {
                                            return FVCBRTranslator::translatorWithPath(
                                                request.path, request.targetDirectory, request.cacheDirectory,
                                                request.data);
                                        },
                                        [](const std::string& path, const std::optional<core::Data>& data) {
                                            return FVCBRTranslator::contentTypeOfFile(path, data);
                                        }});
        r->registerFormat(Format::DjVu, {[](const Request& request) -> std::shared_ptr<FVBookTranslator> {
                                             return FVDJVUTranslator::translatorWithPath(
                                                 request.path, request.targetDirectory, request.cacheDirectory,
                                                 request.data);
                                         },
                                         [](const std::string& path, const std::optional<core::Data>& data) {
                                             return FVDJVUTranslator::contentTypeOfFile(path, data);
                                         }});
        // Passes on just the path and the cache directory; a target path or book bytes in the
        // options do not reach it. The empty second member means this format names no content
        // type, so users of an entry must test it before calling.
        r->registerFormat(Format::EPUB, {[](const Request& request) -> std::shared_ptr<FVBookTranslator> {
                                             return FVEPUBTranslator::translatorWithPath(request.path,
                                                                                         request.cacheDirectory);
                                         },
                                         {}});
        r->registerFormat(Format::EReader, {[](const Request& request) -> std::shared_ptr<FVBookTranslator> {
                                                return FVEReaderTranslator::translatorWithPath(
                                                    request.path, request.targetDirectory, request.cacheDirectory,
                                                    request.data);
                                            },
                                            [](const std::string& path, const std::optional<core::Data>& data) {
                                                return FVEReaderTranslator::eReaderContentTypeOfFile(path, data);
                                            }});
        r->registerFormat(Format::PDF, {[](const Request& request) -> std::shared_ptr<FVBookTranslator> {
                                            return FVPDFTranslator::translatorWithPath(
                                                request.path, request.cacheDirectory, request.data);
                                        },
                                        {}});
        return r;
    }();
    return *registry;
}

void FVBookTranslatorRegistry::registerFormat(Format format, Entry entry) {
    std::lock_guard lock(mutex_);
    // The slot follows from the Format value, so the order of registration has no effect on the
    // order of lookup, and registering a format again replaces its entry.
    entries_[static_cast<std::size_t>(format)] = std::move(entry);
}

void FVBookTranslatorRegistry::unregisterFormat(Format format) {
    std::lock_guard lock(mutex_);
    entries_[static_cast<std::size_t>(format)].reset();
}

std::optional<FVBookTranslatorRegistry::Entry> FVBookTranslatorRegistry::entryForFormat(Format format) const {
    // Answers a copy, which stays usable after the format is unregistered; nullopt means the slot
    // is empty.
    std::lock_guard lock(mutex_);
    return entries_[static_cast<std::size_t>(format)];
}

std::shared_ptr<FVBookTranslator> FVBookTranslatorRegistry::translatorForPath(const std::string& path, bool /*copy*/,
                                                                              const core::Dictionary& options) const {
    // Must have the same size as entries_, or the assignment below does not compile. Working on a
    // copy lets the make functions run without the lock, so they may use the registry themselves,
    // and a format unregistered meanwhile still takes part in this lookup.
    std::array<std::optional<Entry>, 5> entries;
    {
        std::lock_guard lock(mutex_);
        entries = entries_;
    }
    Request request;
    request.path = path;
    request.cacheDirectory = stringOption(options, FVBookTranslatorCacheDirectory);
    request.targetDirectory = stringOption(options, FVBookTranslatorTargetPath);
    std::string original = stringOption(options, FVBookTranslatorOriginalPath);
    // Left unset when empty, which keeps the content type hook below from being asked about an
    // empty path.
    if (!original.empty()) request.originalPath = original;
    auto data = options.find(FVBookTranslatorData);
    // Data of any other type is ignored, and the formats then have the path alone.
    if (data != options.end() && data->second.isData()) request.data = data->second.data();

    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Skips unregistered slots and entries without a make function, since calling an empty
        // std::function throws.
        if (!entries[i] || !entries[i]->make) continue;
        auto translator = entries[i]->make(request);
        // Null means "not mine": when CBR and DjVu both decline, EPUB is offered the same request.
        if (!translator) continue;
        if (static_cast<Format>(i) == Format::EPUB) {
            // A converted book remembers the type of the file it was made from.
            std::optional<std::string> type;
            auto hook = [&](Format f) -> std::optional<std::string> {
                const auto& e = entries[static_cast<std::size_t>(f)];
                // The hook looks at the original file, not at the one being opened, and passes no
                // bytes, so request.data is not mistaken for the original's content.
                if (!request.originalPath || !e || !e->contentTypeOfFile) return std::nullopt;
                return e->contentTypeOfFile(*request.originalPath, std::nullopt);
            };
            // eReader is asked first and CBR only when it names no type. With no original path
            // both answer nullopt, and the EPUB translator is handed an empty type.
            type = hook(Format::EReader);
            if (!type) type = hook(Format::CBR);
            // A replaced EPUB entry may make a translator of another class, which is then returned
            // without a type.
            if (auto* epub = dynamic_cast<FVEPUBTranslator*>(translator.get())) epub->setOriginalContentType(type);
        }
        return translator;
    }
    return nullptr;
}
