#pragma once
// Small unpacked EPUB books for the page-view tests, written into a folder as the library
// keeps imported books.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FVBookViewDelegate.h"
#include "CommaLocale.h"

class FVEPUBBookContent;

namespace epubtest {

struct Section {
    std::string file;  // under OPS/
    std::string body;  // the markup inside <body>
    std::string head;  // extra markup inside <head>
};

// Writes the book into folder; nav lists contents entries (label, href under OPS/).
void writeBook(const std::string& folder, const std::vector<Section>& sections,
               const std::vector<std::pair<std::string, std::string>>& nav = {});
// Packs the book written at folder into an EPUB file ("mimetype" stored first).
void packBook(const std::string& folder, const std::string& file);
// Opens the unpacked book at folder.
std::shared_ptr<FVEPUBBookContent> open(const std::string& folder, const std::string& cacheDirectory);

using testsupport::CommaLocale;

// Records what a page view tells the reading screen.
struct RecordingDelegate : FVBookViewDelegate {
    struct WillLoad {
        double position;
        int direction;
        bool async;
    };
    std::vector<WillLoad> willLoad;
    std::vector<double> estimates;
    std::vector<core::Error> failures;
    std::vector<std::optional<net::URL>> links;
    int finished = 0;
    int highlightsChanged = 0;
    double slide = 0;
    bool traverse = true;

    void bookViewDidChangeHighlights(FVBookView&) override { ++highlightsChanged; }
    void bookViewApproximatesLoadTime(FVBookView&, double seconds) override { estimates.push_back(seconds); }
    void bookViewDidFailLoadWithError(FVBookView&, const core::Error& error) override { failures.push_back(error); }
    void bookViewDidFinishLoad(FVBookView&) override { ++finished; }
    double bookViewWillLoadReadPosition(FVBookView&, double position, int direction, bool async) override {
        willLoad.push_back({position, direction, async});
        return slide;
    }
    bool bookViewShouldTraverseLink(FVBookView&, const std::optional<net::URL>& url) override {
        links.push_back(url);
        return traverse;
    }
};

}  // namespace epubtest
