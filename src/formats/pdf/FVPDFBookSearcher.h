#pragma once
// Searches the text of a PDF book page by page on a thread of its own (normal priority:
// the reader waits for it), outward from a start page: that page first, then the pages
// just after and just before it, widening by one each way, so hits near the reader arrive
// first while the result list stays in page order.
//
// searchForTerms() and cancelSearch() run on the main thread; cancelSearch() waits until
// the thread has stopped, after which no result is added and the status action hears of
// the end once. The thread reads the file through an object view of its own (the
// document's objects belong to the main thread).
//
// A page's text is what its content streams show with the text operators, string by
// string. Matching ignores case and diacritics ("cafe" finds "café"); ranges count UTF-16
// units of the original text.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FVBookSearcher.h"
#include "FVBookWorkerThread.h"
#include "platform/core/Strings.h"
#include "platform/pdf/Object.h"
#include "platform/pdf/Scanner.h"

class FVPDFBookContent;
namespace pdf {
class Document;
}

class FVPDFBookSearcher : public FVBookSearcher {
public:
    explicit FVPDFBookSearcher(std::shared_ptr<FVPDFBookContent> content);
    ~FVPDFBookSearcher() override;

    // Main thread. The search starts at the point's page when the point is a PDF outline
    // entry; the section is not used.
    bool searchForTerms(const std::optional<std::string>& terms,
                        const std::shared_ptr<FVBookNavigationPoint>& startingNavigationPoint, int section) override;
    // Main thread. Stops the running search and waits for its thread; NO when none runs.
    bool cancelSearch() override;

    // The text a page dictionary shows; nil when it is no page or its content cannot be
    // read. On the thread that owns the page's document.
    std::optional<std::string> textForPage(const pdf::Object& page);
    const std::string& currentData() const { return currentData_; }
    void setCurrentData(std::string data) { currentData_ = std::move(data); }

    // The hits of the current terms on one page of objects (a view owned by the calling
    // thread), in text order; nil when there are none.
    std::optional<Results> resultsFromPage(int page, pdf::Document& objects);

    // Where terms occur in text, case and diacritics ignored: the ranges (UTF-16 units) in
    // text, not overlapping, up to the point where canceled (asked before each match)
    // answers true.
    static std::vector<core::Range> matchRanges(std::u16string_view text, std::u16string_view terms,
                                                const std::function<bool()>& canceled = {});

private:
    void searchInBackground();
    bool canceled() const { return worker_.canceled(); }

    std::shared_ptr<FVPDFBookContent> pdf_;
    pdf::OperatorTable table_;
    std::string currentData_;
    int startPage_ = 0;
    int pageCount_ = 0;
    std::string path_;
    std::optional<std::string> password_;
    // The document's page objects as its own view numbered them: the thread finds a page by
    // its identity instead of walking the whole page tree first.
    std::vector<pdf::Object::Identity> pageIdentities_;
    std::shared_ptr<pdf::Document> objects_;  // the search threads' own view of the file
    FVBookWorkerThread worker_;
};

// The operator callbacks of the page text; info is the searcher.
void FVPDFstringCallback(pdf::Scanner& scanner, void* info);
void FVPDFarrayCallback(pdf::Scanner& scanner, void* info);
