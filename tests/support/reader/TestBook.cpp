/*
 * Stands in for a real book format: bookData keeps an option set in memory under a number, and the
 * file holds only a mark and that number. When the registry asks for a translator, make reads the
 * number back and hands the translator a copy of the options, which travel on to the content and
 * from there to the exploder and sizer. Each worker waits at its gate first and takes its failure
 * from the options second, so a cancelled wait reports no failure. The format must outlive any use
 * of its registry entry, because the entry calls back into it.
 */
#include "TestBook.h"

#include <filesystem>
#include <fstream>

#include "FVBasicAuthenticationCredential.h"
#include "FVBookNavigationPoint.h"
#include "TestBookView.h"
#include "platform/core/Strings.h"

namespace readertest {

namespace {

// The trailing space is part of the mark, so the digits begin right after it.
constexpr std::string_view kMagic = "FOLIVO-TEST-BOOK ";

// The book number written at the start of a file, or 0 when it is not a test book.
int bookNumberOfFile(const std::string& path) {
    // With an error code a bad path does not throw; it gives 0, which make takes as a cue to look
    // in the next place.
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return 0;
    std::ifstream in(path, std::ios::binary);
    // The mark takes 17 of the 64 bytes, which leaves ample room for the digits of an int.
    std::string head(64, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A short file fills only part of the buffer: "FOLIVO-TEST-BOOK 7" with its newline leaves 19
    // characters and drops the zero filling.
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (!head.starts_with(kMagic)) return 0;
    return static_cast<int>(core::leadingIntegerValue(std::string_view(head).substr(kMagic.size())));
}

}  // namespace

// An explicit list is returned as it stands, whatever its length. Otherwise sections of 5 and 3
// pages measure 500 and 300.
std::vector<std::uint64_t> sectionSizesOf(const TestBookOptions& options) {
    if (!options.sectionSizes.empty()) return options.sectionSizes;
    std::vector<std::uint64_t> sizes;
    for (int pages : options.pagesPerSection) sizes.push_back(static_cast<std::uint64_t>(pages) * 100);
    return sizes;
}

// --- content ------------------------------------------------------------------

TestBookContent::TestBookContent(const std::string& path, const std::string& cacheDirectory, TestBookOptions options)
    : FVBookContent(path, cacheDirectory), options_(std::move(options)) {
    // Content opened from its unpacked folder is not marked again, or it would ask to be expanded
    // a second time.
    if (options_.explodable && !exploded()) setExplodable(true);
    // sectionCount reads options_, which the initializer list has already filled. Section 0
    // becomes "Chapter 1" with order 0, so order and index in points_ agree.
    for (int s = 0; s < sectionCount(); ++s)
        points_.push_back(std::make_shared<FVBookNavigationPoint>("Chapter " + std::to_string(s + 1), 0, s));
}

std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> TestBookContent::navigationPoints() {
    return points_;
}

// Sections outside the book give null instead of an out-of-range access.
std::shared_ptr<FVBookNavigationPoint> TestBookContent::navigationPointForSection(int section) const {
    if (section < 0 || section >= static_cast<int>(points_.size())) return nullptr;
    return points_[static_cast<std::size_t>(section)];
}

// shared_from_this needs a content held by a shared_ptr, which is how translateInternal makes it.
std::shared_ptr<FVBookExploder> TestBookContent::exploder() {
    return std::make_shared<TestBookExploder>(std::static_pointer_cast<TestBookContent>(shared_from_this()));
}

std::shared_ptr<FVBookSizer> TestBookContent::sizer() {
    return std::make_shared<TestBookSizer>(std::static_pointer_cast<TestBookContent>(shared_from_this()));
}

// --- workers ------------------------------------------------------------------

TestBookExploder::TestBookExploder(std::shared_ptr<TestBookContent> content) : FVBookExploder(std::move(content)) {}

// Ends in one of three ways: cancelled at the gate with nothing set, failed with an error text, or
// done with the exploded path set.
void TestBookExploder::explodeInternal() {
    auto content = std::static_pointer_cast<TestBookContent>(bookContent());
    const TestBookOptions& options = content->options();
    if (options.explosionGate && !options.explosionGate->wait([this] { return explodeCanceled(); })) return;
    if (options.explodeError) {
        setExplodeError(options.explodeError);
        return;
    }
    const std::string folder = directory();
    std::error_code ec;
    // A folder that already exists is no error here, so a book can be expanded again into the same
    // place.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        setExplodeError("Cannot make " + folder + ": " + ec.message());
        return;
    }
    // The folder keeps the book's file, so the unpacked book is still recognised.
    std::filesystem::copy_file(content->path(), folder + "/book.testbook",
                               std::filesystem::copy_options::overwrite_existing, ec);
    // Set last, once the folder exists, since make looks for book.testbook inside the path it is
    // given.
    content->setExplodedPath(folder, std::nullopt);
}

TestBookSizer::TestBookSizer(std::shared_ptr<TestBookContent> content) : FVBookSizer(std::move(content)) {}

// A cancelled wait answers nullopt while a requested failure leaves as an exception, which keeps
// the two apart for the caller.
std::optional<std::vector<std::uint64_t>> TestBookSizer::calculateSectionSizesInternal() {
    const TestBookOptions& options = std::static_pointer_cast<TestBookContent>(bookContent())->options();
    if (options.sizingGate && !options.sizingGate->wait([this] { return sizeCanceled(); })) return std::nullopt;
    if (options.sizeError) throw core::Exception("TestBookSizerException", *options.sizeError);
    return sectionSizesOf(options);
}

TestBookTranslator::TestBookTranslator(std::string path, std::string cacheDirectory, TestBookOptions options)
    : path_(std::move(path)), cacheDirectory_(std::move(cacheDirectory)), options_(std::move(options)) {}

// The challenge holds the translator weakly, so an open prompt does not keep it alive. The
// completion moves into the challenge and runs once per answer.
std::shared_ptr<FVAuthenticationChallenge> TestBookTranslator::authenticateWithTarget(Completion completion) {
    auto self = std::static_pointer_cast<TestBookTranslator>(shared_from_this());
    auto challenge = std::make_shared<TestBookChallenge>(self, std::move(completion));
    challenge->setTitle("Locked Book");
    challenge->setPrompt("Enter the password of this book.");
    challenge->setSecretInput(std::make_shared<FVBasicAuthenticationChallengeInput>("Password", false, true));
    return challenge;
}

// Null with error filled means failure; null with error untouched means the wait was cancelled.
std::shared_ptr<FVBookContent> TestBookTranslator::translateInternal(std::optional<core::Error>& error) {
    if (options_.translationGate && !options_.translationGate->wait([this] { return translateCanceled(); }))
        return nullptr;
    if (options_.translateError) {
        error = core::Error{"TestBook", 1, *options_.translateError};
        return nullptr;
    }
    return std::make_shared<TestBookContent>(path_, cacheDirectory_, options_);
}

TestBookChallenge::TestBookChallenge(std::weak_ptr<TestBookTranslator> translator,
                                     FVBookTranslator::Completion completion)
    : translator_(std::move(translator)), completion_(std::move(completion)) {}

void TestBookChallenge::authenticateWithCredential(const std::shared_ptr<FVAuthenticationCredential>& credential,
                                                   bool) {
    auto translator = translator_.lock();
    if (!translator) return;
    auto basic = std::dynamic_pointer_cast<FVBasicAuthenticationCredential>(credential);
    // A credential of another kind, or one without a secret, counts as a wrong answer.
    const bool right = basic && basic->secret() && translator->options().password == basic->secret();
    // Must come before the completion, which checks authenticationRequired again and would
    // otherwise still find the book locked.
    if (right) translator->setAuthenticated(true);
    // Written on every answer, so a right one after a wrong one clears the failure.
    failed_ = !right;
    if (completion_) completion_(*translator);
}

// --- the format ---------------------------------------------------------------

TestBookFormat::TestBookFormat()
    : state_(std::make_shared<State>()),
      previous_(FVBookTranslatorRegistry::sharedRegistry().entryForFormat(FVBookTranslatorRegistry::Format::CBR)),
      view_(ViewClassName, [](const ui::Rect& frame, const std::shared_ptr<FVBookContent>& content) {
          return std::static_pointer_cast<FVBookView>(std::make_shared<TestBookView>(frame, content));
      }) {
    // The first slot is tried before every built-in format; it answers only for files
    // that start with the test book's mark.
    FVBookTranslatorRegistry::sharedRegistry().registerFormat(
        FVBookTranslatorRegistry::Format::CBR,
        {[this](const FVBookTranslatorRegistry::Request& request) { return make(request); }, {}});
}

// Puts back the entry that was read before this format took the slot, or empties the slot when
// there was none.
TestBookFormat::~TestBookFormat() {
    auto& registry = FVBookTranslatorRegistry::sharedRegistry();
    if (previous_)
        registry.registerFormat(FVBookTranslatorRegistry::Format::CBR, *previous_);
    else
        registry.unregisterFormat(FVBookTranslatorRegistry::Format::CBR);
}

std::shared_ptr<FVBookTranslator> TestBookFormat::make(const FVBookTranslatorRegistry::Request& request) {
    int number = bookNumberOfFile(request.path);
    // An unpacked book lies in a folder; the file it came from still carries the mark.
    if (!number && request.originalPath) number = bookNumberOfFile(*request.originalPath);
    // Last resort for an unpacked folder without a usable original path: the copy that
    // explodeInternal placed there.
    if (!number) number = bookNumberOfFile(request.path + "/book.testbook");
    if (!number) return nullptr;
    std::lock_guard lock(state_->mutex);
    auto it = state_->optionSets.find(number);
    // A number without options here, such as one from a file another format object wrote, is
    // declined like a foreign file.
    if (it == state_->optionSets.end()) return nullptr;
    auto translator = std::make_shared<TestBookTranslator>(request.path, request.cacheDirectory, it->second);
    // Held weakly, so the list does not prolong a translator's life.
    state_->translators.push_back(translator);
    return translator;
}

std::string TestBookFormat::bookData(const TestBookOptions& options) {
    std::lock_guard lock(state_->mutex);
    // Numbers start at 1, which leaves 0 free to mean "not a test book".
    const int number = state_->next++;
    state_->optionSets[number] = options;
    return std::string(kMagic) + std::to_string(number) + "\n";
}

std::string TestBookFormat::writeBook(const std::string& path, const TestBookOptions& options) {
    const std::string data = bookData(options);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

std::vector<std::shared_ptr<TestBookTranslator>> TestBookFormat::translators() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<TestBookTranslator>> out;
    // Translators that are already gone are skipped; the rest keep the order in which they were
    // made.
    for (auto& weak : state_->translators)
        if (auto t = weak.lock()) out.push_back(t);
    return out;
}

}  // namespace readertest
