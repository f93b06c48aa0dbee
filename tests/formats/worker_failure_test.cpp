// Background jobs that throw: the window must never wait for ever on a job that died, the program's exception hook
// hears of it on the main thread, and the owner reports the job as failed and can run the next one.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "FVBookExploder.h"
#include "FVBookTranslator.h"
#include "FVBookWorkerThread.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBBookSearcher.h"
#include "epub/FVEPUBBookSizer.h"
#include "platform/core/MainLoop.h"

namespace {

std::string page(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t"
           "</title></head><body>" +
           body + "</body></html>";
}

// A zipped book of three sections that each speak of a whale.
std::string threeSectionBook() {
    std::vector<std::vector<std::string>> items;
    std::vector<std::string> spine;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 3; ++i) {
        std::string id = "s" + std::to_string(i);
        items.push_back({id, id + ".xhtml", "application/xhtml+xml"});
        spine.push_back(id);
        files.push_back({"OPS/" + id + ".xhtml", page("<p>Section " + std::to_string(i) + ": a whale.</p>")});
    }
    files.insert(files.begin(), {"OPS/c.opf", ziptest::opf("<dc:title>B</dc:title>", items, spine)});
    return ziptest::epub("OPS/c.opf", files);
}

int threadNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

// A real book whose reading fails the first times it is asked, as a broken section would; it also notes the priority
// of the thread that searches it.
class FailingContent : public FVEPUBBookContent {
public:
    using FVEPUBBookContent::FVEPUBBookContent;
    mutable std::atomic<int> failures{0};
    mutable std::atomic<int> nice{-100};
    std::optional<std::string> customBookViewClassName() const override {
        nice = threadNice();
        if (failures.fetch_sub(1) > 0) throw std::runtime_error("the section fell apart");
        return FVEPUBBookContent::customBookViewClassName();
    }
};

class ProbeExploder : public FVBookExploder {
public:
    using FVBookExploder::FVBookExploder;
    std::atomic<int> nice{-100};

protected:
    void explodeInternal() override { nice = threadNice(); }
};

class ProbeTranslator : public FVBookTranslator {
public:
    std::atomic<int> nice{-100};

protected:
    std::shared_ptr<FVBookContent> translateInternal(std::optional<core::Error>&) override {
        nice = threadNice();
        return nullptr;
    }
};

// A sizer whose work throws something that is no exception class at all.
class FailingSizer : public FVEPUBBookSizer {
public:
    using FVEPUBBookSizer::FVEPUBBookSizer;
    std::atomic<int> failures{0};
    std::atomic<int> nice{-100};

protected:
    std::optional<std::vector<std::uint64_t>> calculateSectionSizesInternal() override {
        nice = threadNice();
        if (failures.fetch_sub(1) > 0) throw 42;
        return FVEPUBBookSizer::calculateSectionSizesInternal();
    }
};

// What reaches the program's exception hook during a test, and whether it came on the main thread.
struct HookWatch {
    core::UncaughtExceptionHandler saved = core::uncaughtExceptionHandler();
    std::vector<std::string> reasons;
    bool allOnMain = true;
    HookWatch() {
        core::setUncaughtExceptionHandler([this](std::exception_ptr e) {
            allOnMain = allOnMain && core::isMainThread();
            reasons.push_back(FVBookWorkerThread::reasonOf(e));
        });
    }
    ~HookWatch() { core::setUncaughtExceptionHandler(saved); }
};

TEST(WorkerFailure, ASearchThatThrowsEndsAndTheNextOneRuns) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("b.epub"), threeSectionBook());
    auto content = std::make_shared<FailingContent>(dir.file("b.epub"), dir.file("cache"));
    auto searcher = std::dynamic_pointer_cast<FVEPUBBookSearcher>(content->searcher());
    ASSERT_TRUE(searcher);
    HookWatch hook;
    int ended = 0;
    searcher->setStatusUpdateTarget([&](FVBookSearcher& s) { ended += s.searching() ? 0 : 1; });

    content->failures = 1;
    ASSERT_TRUE(searcher->searchForTerms("whale", nullptr, 1));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return ended == 1 && hook.reasons.size() == 1; }, 60));
    EXPECT_EQ(hook.reasons[0], "the section fell apart");
    EXPECT_TRUE(hook.allOnMain);
    EXPECT_FALSE(searcher->searching());
    // Nothing runs any more: a cancel answers at once instead of waiting for a job that died.
    EXPECT_FALSE(searcher->cancelSearch());

    ASSERT_TRUE(searcher->searchForTerms("a whale", nullptr, 1));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return ended == 2; }, 60));
    EXPECT_EQ(searcher->searchResults().size(), 3u);
    EXPECT_EQ(hook.reasons.size(), 1u);
}

TEST(WorkerFailure, SizingThatThrowsReportsItsFailureAndSizesNextTime) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("b.epub"), threeSectionBook());
    auto content = std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), "");
    auto sizer = std::make_shared<FailingSizer>(content);
    HookWatch hook;
    int completions = 0;
    auto completion = [&](FVBookSizer&) { ++completions; };

    sizer->failures = 1;
    sizer->calculateSectionSizesInBackgroundWithCompletionTarget(completion);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return completions == 1 && hook.reasons.size() == 1; }, 60));
    EXPECT_TRUE(hook.allOnMain);
    EXPECT_FALSE(sizer->sizing());
    EXPECT_TRUE(sizer->sectionSizes().empty());
    ASSERT_TRUE(sizer->sizeError());
    EXPECT_EQ(*sizer->sizeError(), hook.reasons[0]);
    EXPECT_FALSE(sizer->cancelSize());

    sizer->calculateSectionSizesInBackgroundWithCompletionTarget(completion);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return completions == 2; }, 60));
    EXPECT_EQ(sizer->sectionSizes().size(), 3u);
    EXPECT_FALSE(sizer->sizeError());
}

TEST(WorkerPriority, OnlySizingRunsAtTheLowestPriority) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("b.epub"), threeSectionBook());
    auto content = std::make_shared<FailingContent>(dir.file("b.epub"), "");
    const int normal = threadNice();
    ASSERT_LT(normal, 19) << "the tests themselves run at the lowest priority";

    // The sizer looks at its own copy of the book, so that only the search notes its thread on the searched one.
    auto sizer = std::make_shared<FailingSizer>(std::make_shared<FVEPUBBookContent>(dir.file("b.epub"), ""));
    bool sized = false;
    sizer->calculateSectionSizesInBackgroundWithCompletionTarget([&](FVBookSizer&) { sized = true; });
    auto searcher = std::dynamic_pointer_cast<FVEPUBBookSearcher>(content->searcher());
    bool searched = false;
    searcher->setStatusUpdateTarget([&](FVBookSearcher& s) { searched = searched || !s.searching(); });
    ASSERT_TRUE(searcher->searchForTerms("whale", nullptr, 0));
    auto exploder = std::make_shared<ProbeExploder>(content);
    bool exploded = false;
    exploder->explodeInBackgroundWithCompletionTarget([&](FVBookExploder&) { exploded = true; });
    auto translator = std::make_shared<ProbeTranslator>();
    bool translated = false;
    translator->translateInBackgroundWithCompletionTarget([&](FVBookTranslator&) { translated = true; });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return sized && searched && exploded && translated; }, 60));

    EXPECT_EQ(sizer->nice, 19);
    EXPECT_EQ(content->nice, normal) << "search";
    EXPECT_EQ(exploder->nice, normal) << "unpacking";
    EXPECT_EQ(translator->nice, normal) << "translation";
}

}  // namespace
