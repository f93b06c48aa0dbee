/*
 * Turns the sections of an EPUB into lists of pictures for the picture-book base class. Loading a
 * section parses its markup and hands the image sources to sectionDidLoad; each picture is then
 * read when its index is asked for, with its source resolved against the section held in section_.
 * Navigation points either load another section, with the anchor set first, or move within the
 * shown one. A section that fails to load is reported to the delegate, while an unreadable picture
 * comes back as an empty image.
 */
#include "FVEPUBPictureBookView.h"

#include <glib.h>

#include "FVBookViewDelegate.h"
#include "FVEPUBBookView.h"
#include "FVStringAdditions.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVEPUBBookNavigationPoint.h"
#include "epub/FVOPFMetaData.h"
#include "epub/FVXHTMLParser.h"
#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

FVEPUBPictureBookView::FVEPUBPictureBookView(const ui::Rect& frame, std::shared_ptr<FVBookContent> content)
    : FVPictureBookView(frame, content), epub_(std::dynamic_pointer_cast<FVEPUBBookContent>(content)) {
    // The cast yields null for content of another kind; refusing it here lets the other methods
    // use epub_ without a check.
    if (!epub_) throw core::Exception(ContentException, "Cannot initialize view for: " + content->className());
    // Left empty for a path that is no directory, which tells readImage to fetch the bytes through
    // epub_ instead of from disk.
    if (core::Paths::isDirectory(epub_->path())) bookFolder_ = epub_->path();
    const auto& meta = epub_->metaData();
    setContentMode(contentModeForPictureBook(meta ? meta->pictureBookContentMode.value_or("") : std::string()));
}

FVEPUBPictureBookView::~FVEPUBPictureBookView() = default;

ui::ContentMode FVEPUBPictureBookView::contentModeForPictureBook(const std::string& mode) {
    const std::string lower = core::toLower(mode);
    if (lower == "aspect-fit" || lower == "aspect-fill") return ui::ContentMode::ScaleAspectFit;
    if (lower == "fill") return ui::ContentMode::ScaleToFill;
    return ui::ContentMode::Center;
}

int FVEPUBPictureBookView::sectionCount() const { return epub_->sectionCount(); }

void FVEPUBPictureBookView::loadSectionInternal(int section) {
    try {
        const std::optional<core::Data> data = epub_->dataForSection(section);
        std::optional<FVXHTMLImageInfo> info;
        if (data) {
            FVXHTMLParser parser(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
            info = parser.parseImages();
        }
        // Missing data and markup that cannot be parsed both leave info empty, so both end in the
        // same error.
        if (!info)
            throw core::Exception(ContentException,
                                  "Unable to parse section " + std::to_string(section) + " of EPUB: " + epub_->path());
        sectionDidLoad(section, std::move(*info));
    } catch (const core::Exception& e) {
        if (delegate()) delegate()->bookViewDidFailLoadWithError(*this, core::Error{ClassName, 0, e.reason()});
    } catch (const std::exception& e) {
        if (delegate()) delegate()->bookViewDidFailLoadWithError(*this, core::Error{ClassName, 0, e.what()});
    }
}

gfx::Image FVEPUBPictureBookView::readImage(const std::string& source) const {
    const auto base = FVEPUBBookView::sectionFileURL(*epub_, section_);
    if (!base) return {};
    auto url = net::URL::withString(source, &*base);
    if (!url) {
        // Tried when the source as written gives no URL. "%" is among the characters left alone,
        // so an existing "%20" is not escaped a second time.
        char* escaped = g_uri_escape_string(source.c_str(), "!#$%&'()*+,/:;=?@[]~", TRUE);
        url = net::URL::withString(escaped, &*base);
        g_free(escaped);
    }
    // A source that resolves to another scheme, such as a web address, gives no picture.
    if (!url || !url->isFileURL()) return {};
    const auto path = url->filePath();
    if (!path) return {};
    if (!bookFolder_.empty()) {
        // Only files of the book: a source cannot show the reader's other files.
        if (!FVEPUBBookContent::pathStaysInsideDirectory(bookFolder_, *path)) return {};
        return gfx::Image::fromFile(*path);
    }
    try {
        // The entry is asked for without the leading slash: "/OEBPS/a.png" becomes "OEBPS/a.png".
        const auto bytes = epub_->dataAtPath(path->substr(1));
        return bytes ? gfx::Image::fromData(bytes->data(), bytes->size()) : gfx::Image();
    } catch (const core::Exception&) {
        return {};
    }
}

gfx::Image FVEPUBPictureBookView::imageForIndex(int index, bool cached) {
    if (index < 0 || index >= imageCount()) return {};
    if (gfx::Image held = heldImage(index)) return held;
    // With cached set, a picture not yet held is reported as empty rather than read and decoded
    // now.
    if (cached) return {};
    gfx::Image image = readImage(imageInfo().imageSrcs[static_cast<std::size_t>(index)]);
    keepImage(index, image);
    return image;
}

std::vector<std::shared_ptr<FVBookNavigationPoint>> FVEPUBPictureBookView::navigationPointsInSection(int section) {
    try {
        return epub_->navigationPointsInSection(section).value_or(
            std::vector<std::shared_ptr<FVBookNavigationPoint>>{});
    } catch (const core::Exception&) {
        return {};
    }
}

std::string FVEPUBPictureBookView::anchorForNavPoint(const FVBookNavigationPoint& point) const {
    const auto* epubPoint = dynamic_cast<const FVEPUBBookNavigationPoint*>(&point);
    return epubPoint ? FVStringAdditions::fragment(epubPoint->href()).value_or("") : std::string();
}

bool FVEPUBPictureBookView::moveToNavPoint(const std::shared_ptr<FVBookNavigationPoint>& point) {
    const auto* epubPoint = dynamic_cast<const FVEPUBBookNavigationPoint*>(point.get());
    if (!epubPoint) return false;
    const std::string path = FVStringAdditions::stringByTrimmingFragment(epubPoint->href());
    const std::string anchor = FVStringAdditions::fragment(epubPoint->href()).value_or("");
    const std::size_t found = path.empty() ? core::NotFound : epub_->sectionWithPath(path);
    if (found != core::NotFound && (static_cast<int>(found) != section_ || section_ == FVBookNotFound)) {
        // loadSectionInternal hands over its pictures before it returns, so the anchor has to be
        // in place before the load starts.
        setTargetAnchor(anchor);
        return loadSection(static_cast<int>(found));
    }
    // Nothing shown yet and nowhere to go: the reading screen keeps its own place.
    if (section_ == FVBookNotFound) return false;
    // A path that is empty or unknown moves the shown section to its start, even when the href
    // carries an anchor.
    if (found == core::NotFound || anchor.empty())
        moveToPercent(0.0, true);
    else
        moveToAnchor(anchor, true);
    return true;
}
