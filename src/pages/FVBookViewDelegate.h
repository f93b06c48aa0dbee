#pragma once
// What a page view tells the reading screen. Every member is required: the screen keeps
// its cached screen images, loading state, progress bar and link policy by them.
// Called on the main thread.
#include <optional>

#include "platform/core/Errors.h"
#include "platform/net/URL.h"

class FVBookView;

class FVBookViewDelegate {
public:
    virtual ~FVBookViewDelegate() = default;

    // The highlights on the screen changed (search hits, annotations): cached screen
    // images are stale.
    virtual void bookViewDidChangeHighlights(FVBookView& view) = 0;
    // A load starts that takes about this many seconds.
    virtual void bookViewApproximatesLoadTime(FVBookView& view, double seconds) = 0;
    virtual void bookViewDidFailLoadWithError(FVBookView& view, const core::Error& error) = 0;
    // A screen is laid out and shown: section, page, end page, page count and read
    // position are valid now.
    virtual void bookViewDidFinishLoad(FVBookView& view) = 0;
    // Before the view changes its screen. direction: positive forward, negative backward,
    // 0 for a jump (a view may pass the page difference); async: the new screen comes
    // later, with bookViewDidFinishLoad. Answers the length in seconds of a slide the
    // view shall animate itself, 0 for none.
    virtual double bookViewWillLoadReadPosition(FVBookView& view, double readPosition, int direction, bool async) = 0;
    // A link was chosen; true lets the view follow it inside the book. No URL: a link
    // whose target could not be read.
    virtual bool bookViewShouldTraverseLink(FVBookView& view, const std::optional<net::URL>& url) = 0;
};
