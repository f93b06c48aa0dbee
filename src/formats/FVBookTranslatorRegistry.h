#pragma once
// The translator factory's list of formats, tried in a fixed order: CBR, DjVu, EPUB,
// eReader, PDF. Each format registers a factory that answers null for a file that is not
// its own, and may register a hook that names the type of a file it converts from (the
// EPUB translator's original content type comes from those hooks).
//
// The shared registry holds the formats built into the program; tests make their own.
// Lookups may run on any thread.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Value.h"

class FVBookTranslator;

class FVBookTranslatorRegistry {
public:
    enum class Format { CBR = 0, DjVu, EPUB, EReader, PDF };

    // What the factory was asked for, from the options dictionary.
    struct Request {
        std::string path;
        std::string cacheDirectory;
        std::optional<std::string> originalPath;
        std::string targetDirectory;
        std::optional<core::Data> data;  // the file's first bytes, for sniffing
    };
    using Factory = std::function<std::shared_ptr<FVBookTranslator>(const Request&)>;
    using ContentTypeHook =
        std::function<std::optional<std::string>(const std::string& path, const std::optional<core::Data>& data)>;
    struct Entry {
        Factory make;
        ContentTypeHook contentTypeOfFile;  // may be empty
    };

    FVBookTranslatorRegistry() = default;
    // The registry of the formats built into the program.
    static FVBookTranslatorRegistry& sharedRegistry();

    void registerFormat(Format format, Entry entry);
    void unregisterFormat(Format format);
    // The entry registered for a format, if any (to put it back after replacing it).
    std::optional<Entry> entryForFormat(Format format) const;

    // The first format in order whose factory answers; null when none does.
    std::shared_ptr<FVBookTranslator> translatorForPath(const std::string& path, bool copy,
                                                         const core::Dictionary& options) const;

private:
    mutable std::mutex mutex_;
    std::array<std::optional<Entry>, 5> entries_;
};
