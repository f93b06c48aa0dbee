// Every input kept in tests/fixtures/fuzz/TARGET (the fuzzers' finds and a few seeds) goes
// through the same code as the fuzz target TARGET, in an ordinary test build: what once crashed
// a parser stays mended. The targets' entry points are renamed per file by the build.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "TestSupport.h"

// Replays kept inputs through the fuzz entry points as an ordinary parameterised test. A Target
// ties a folder name to an entry point, and the test body feeds each regular file of that folder
// to the function. An entry point passes by returning 0; the trace names the input whose result
// differs.
extern "C" int fuzz_zip_opf(const std::uint8_t*, std::size_t);
extern "C" int fuzz_xhtml_section(const std::uint8_t*, std::size_t);
extern "C" int fuzz_palm(const std::uint8_t*, std::size_t);
extern "C" int fuzz_feed(const std::uint8_t*, std::size_t);
extern "C" int fuzz_plist(const std::uint8_t*, std::size_t);
extern "C" int fuzz_metadata_cache(const std::uint8_t*, std::size_t);
extern "C" int fuzz_pdf(const std::uint8_t*, std::size_t);
extern "C" int fuzz_json(const std::uint8_t*, std::size_t);
extern "C" int fuzz_opensearch(const std::uint8_t*, std::size_t);
extern "C" int fuzz_comic(const std::uint8_t*, std::size_t);

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*run)(const std::uint8_t*, std::size_t);
};

class FuzzInputs : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzInputs, AreReadWithoutFault) {
    const fs::path folder = fs::path(FOLIVO_TESTS_DIR) / "fixtures" / "fuzz" / GetParam().name;
    // Checked first because directory_iterator, built without an error_code, throws on a folder
    // that is missing.
    if (!fs::is_directory(folder)) FOLIVO_CANNOT_RUN() << "no inputs kept for " << GetParam().name << " in " << folder.string();
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The walk is not recursive: a subfolder is passed over, and so are the files in it.
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

// Target names also become test names, so they have to be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzInputs,
    ::testing::Values(Target{"zip_opf_fuzz", fuzz_zip_opf}, Target{"xhtml_section_fuzz", fuzz_xhtml_section},
                      Target{"palm_fuzz", fuzz_palm}, Target{"feed_fuzz", fuzz_feed}, Target{"plist_fuzz", fuzz_plist},
                      Target{"metadata_cache_fuzz", fuzz_metadata_cache}, Target{"pdf_fuzz", fuzz_pdf},
                      Target{"json_fuzz", fuzz_json}, Target{"opensearch_fuzz", fuzz_opensearch},
                      Target{"comic_fuzz", fuzz_comic}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
