#pragma once
// A book format for the reading-screen tests: content with as many sections, pages and
// view capabilities as a test asks for, and a translator (which can ask for a password),
// an exploder and a sizer that finish when the test says. They subclass the real workers
// and override only the format hooks, so cancelling and dropped reports are the real ones.
//
// TestBookFormat enters the format into the shared translator registry (tried before
// every built-in format, answering only for its own files) and the page view
// "TestBookView" into the view registry, for as long as it lives.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FVBasicAuthenticationChallenge.h"
#include "FVBookContent.h"
#include "FVBookExploder.h"
#include "FVBookSizer.h"
#include "FVBookTranslator.h"
#include "FVBookTranslatorRegistry.h"
#include "FVBookView.h"

namespace readertest {

// Holds a worker until the test opens it (or the worker is cancelled).
class Gate {
public:
    void open() { open_ = true; }
    bool isOpen() const { return open_; }
    // True once the worker has reached the gate.
    bool reached() const { return reached_; }
    // Waits until open; false when canceled() said so first.
    template <class Canceled>
    bool wait(Canceled canceled);

private:
    std::atomic<bool> open_{false};
    std::atomic<bool> reached_{false};
};

struct TestBookOptions {
    // The content's class name; the page view is found by it.
    std::string className = "TestBookContent";
    std::optional<std::string> customBookViewClassName;
    std::optional<std::string> title = std::string("Test Book");
    std::optional<std::string> creator = std::string("Test Author");
    // Pages of each section; the section count is its length.
    std::vector<int> pagesPerSection{5};
    // FVBookViewCapability bits of the page view.
    unsigned capabilities = FVBookViewCapabilityPageNumbers | FVBookViewCapabilityNavigationPoints;
    // What the sizer measures; empty: 100 per page.
    std::vector<std::uint64_t> sectionSizes;

    // Opening.
    bool translationRequired = true;
    std::optional<std::string> password;        // the translator asks for it first
    std::optional<std::string> translateError;  // translation fails with this text
    bool explodable = false;                    // must be expanded before it shows
    std::optional<std::string> explodeError;    // expansion fails with this text
    std::optional<std::string> sizeError;       // sizing fails with this text
    std::shared_ptr<Gate> translationGate;      // null: the worker does not wait
    std::shared_ptr<Gate> explosionGate;
    std::shared_ptr<Gate> sizingGate;

    // The page view.
    double loadTimeEstimate = 0.0;  // announced at every asynchronous load when above 0
    double loadDelay = 0.0;         // seconds an asynchronous load takes
    bool refuseReadPositions = false;
    // The book's pages turn from right to left (its next page lies on the left).
    bool rightToLeft = false;
};

std::vector<std::uint64_t> sectionSizesOf(const TestBookOptions& options);

class TestBookContent : public FVBookContent {
public:
    TestBookContent(const std::string& path, const std::string& cacheDirectory, TestBookOptions options);

    const TestBookOptions& options() const { return options_; }

    std::string className() const override { return options_.className; }
    std::optional<std::string> contentType() const override { return std::string("Test"); }
    std::optional<std::string> title() const override { return options_.title; }
    std::optional<std::string> creator() const override { return options_.creator; }
    std::optional<std::string> customBookViewClassName() const override { return options_.customBookViewClassName; }
    bool pageProgressionIsRightToLeft() const override { return options_.rightToLeft; }
    int sectionCount() const override { return static_cast<int>(options_.pagesPerSection.size()); }
    std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> navigationPoints() override;
    std::shared_ptr<FVBookExploder> exploder() override;
    std::shared_ptr<FVBookSizer> sizer() override;

    // "Chapter n" for section n - 1, ordered by section.
    std::shared_ptr<FVBookNavigationPoint> navigationPointForSection(int section) const;

private:
    TestBookOptions options_;
    std::vector<std::shared_ptr<FVBookNavigationPoint>> points_;
};

class TestBookExploder : public FVBookExploder {
public:
    explicit TestBookExploder(std::shared_ptr<TestBookContent> content);

protected:
    void explodeInternal() override;
};

class TestBookSizer : public FVBookSizer {
public:
    explicit TestBookSizer(std::shared_ptr<TestBookContent> content);

protected:
    std::optional<std::vector<std::uint64_t>> calculateSectionSizesInternal() override;
};

class TestBookTranslator : public FVBookTranslator {
public:
    TestBookTranslator(std::string path, std::string cacheDirectory, TestBookOptions options);

    const TestBookOptions& options() const { return options_; }
    const std::string& path() const { return path_; }
    bool authenticated() const { return authenticated_; }
    void setAuthenticated(bool authenticated) { authenticated_ = authenticated; }

    bool translationRequired() const override { return options_.translationRequired; }
    bool authenticationRequired() const override { return options_.password && !authenticated_; }
    // A password prompt; a right answer unlocks the translator, and every answer is
    // reported to completion (which looks at authenticationRequired again).
    std::shared_ptr<FVAuthenticationChallenge> authenticateWithTarget(Completion completion) override;

protected:
    std::shared_ptr<FVBookContent> translateInternal(std::optional<core::Error>& error) override;

private:
    std::string path_;
    std::string cacheDirectory_;
    TestBookOptions options_;
    std::atomic<bool> authenticated_{false};
};

// The password prompt of a locked test book.
class TestBookChallenge : public FVBasicAuthenticationChallenge {
public:
    TestBookChallenge(std::weak_ptr<TestBookTranslator> translator, FVBookTranslator::Completion completion);
    bool hasFailed() const override { return failed_; }
    void authenticateWithCredential(const std::shared_ptr<FVAuthenticationCredential>& credential,
                                    bool remember) override;
    std::string description() const override { return "test book password"; }

private:
    std::weak_ptr<TestBookTranslator> translator_;
    FVBookTranslator::Completion completion_;
    bool failed_ = false;
};

// The test format, registered while it lives. Main thread.
class TestBookFormat {
public:
    // The class name of the test page view.
    static constexpr const char* ViewClassName = "TestBookView";

    TestBookFormat();
    ~TestBookFormat();
    TestBookFormat(const TestBookFormat&) = delete;
    TestBookFormat& operator=(const TestBookFormat&) = delete;

    // The bytes of a book file that opens with these options (they are kept under a number
    // written in the file, so the file may be copied and renamed).
    std::string bookData(const TestBookOptions& options);
    // Writes such a file; answers its path.
    std::string writeBook(const std::string& path, const TestBookOptions& options);

    // The translators made so far, oldest first.
    std::vector<std::shared_ptr<TestBookTranslator>> translators() const;

private:
    std::shared_ptr<FVBookTranslator> make(const FVBookTranslatorRegistry::Request& request);

    struct State {
        std::mutex mutex;
        std::map<int, TestBookOptions> optionSets;
        std::vector<std::weak_ptr<TestBookTranslator>> translators;
        int next = 1;
    };
    std::shared_ptr<State> state_;
    std::optional<FVBookTranslatorRegistry::Entry> previous_;
    FVBookView::ScopedViewClass view_;
};

template <class Canceled>
bool Gate::wait(Canceled canceled) {
    reached_ = true;
    while (!open_) {
        if (canceled()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace readertest
