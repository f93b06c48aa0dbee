#pragma once
// Shared by the eReader import tests: books from the test writer, the translator made the way
// the library makes it, and what a folder holds afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "../ereader/PalmWriter.h"
#include "FVBookTranslator.h"
#include "TestSupport.h"
#include "platform/core/Value.h"

namespace ereaderimport {

// Every entry below folder, as paths relative to it ("OPS/book.opf").
inline std::set<std::string> tree(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return out;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.insert(std::filesystem::relative(it->path(), folder).string());
    return out;
}

// The entries directly in folder.
inline std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

inline std::string bytes(const palmtest::Bytes& b) { return std::string(b.begin(), b.end()); }

inline void writeBook(const std::string& path, const palmtest::Database& db) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(db.WriteTo(path)) << path;
}

// The translator the factory answers for a file, with the options the import and the
// library's opening pass.
inline std::shared_ptr<FVBookTranslator> translatorFor(const std::string& path, const std::string& target,
                                                       const std::string& cache,
                                                       const std::optional<std::string>& original = std::nullopt) {
    core::Dictionary options{{FVBookTranslatorTargetPath, core::Value(target)},
                             {FVBookTranslatorCacheDirectory, core::Value(cache)}};
    if (original) options.emplace(FVBookTranslatorOriginalPath, core::Value(*original));
    return FVBookTranslator::translatorForPath(path, false, options);
}

// The working files a translation leaves in its target folder while it runs.
inline bool holdsWorkingFiles(const std::string& target) {
    for (const auto& name : entries(target)) {
        std::string ext = std::filesystem::path(name).extension().string();
        if (ext == ".pdb" || ext == ".pml" || name.ends_with("_img")) return true;
    }
    return false;
}

}  // namespace ereaderimport
