/*
 * Builds the information page by filling a template with a book's or catalog entry's values, and
 * offers the sheets, alerts and cover storing that go with such a page. The setters collect the
 * values, infoHTML turns them into one string, and setSizeForInfoHTML later patches the size into
 * a page already on screen, so a slow size count need not hold up the page. The template and
 * loading picture are shared by the whole process, and a test's replacement wins over the
 * bundle's. The web view made by pageView carries a script that swaps in a placeholder for a cover
 * that fails to load.
 */
#include "FVBookInfoHelper.h"

#include <glib.h>

#include <mutex>

#include "FVBook.h"
#include "FVCatalogLink.h"
#include "FVDeviceAdditions.h"
#include "FVEPUBBookView.h"
#include "FVImageAdditions.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "json/CJSONSerializer.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dates.h"
#include "platform/core/Errors.h"
#include "platform/core/Locale.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/net/URL.h"
#include "platform/ui/WebView.h"

namespace {

struct PageResources {
    std::string pageTemplate;
    std::string loadingText;
};

// While one of these holds a value, infoHTML uses it instead of the bundle's text, even when that
// value is an empty string; nullopt means the bundle's.
std::optional<std::string> testTemplate;
std::optional<std::string> testLoadingText;

// A resource that is absent and one that cannot be read both come back as an empty string, so the
// caller cannot tell them apart.
std::string readResource(const char* name, const char* type) {
    const auto path = core::Bundle::main().pathForResource(name, type);
    if (!path) return {};
    std::string text;
    return core::Paths::readFile(*path, text) ? text : std::string();
}

// Read on the first page and kept: the template does not change while the program runs.
const PageResources& bundleResources() {
    static PageResources resources;
    static std::once_flag once;
    std::call_once(once, [] {
        resources.pageTemplate = readResource("info-template", "html");
        resources.loadingText = readResource("loading-base64", "txt");
        // The picture is text for the page: no line breaks inside a data: URL.
        std::erase_if(resources.loadingText, [](char c) { return c == '\n' || c == '\r' || c == ' '; });
    });
    return resources;
}

std::string escaped(const std::string& text) { return FVStringAdditions::stringByEscapingXMLEntities(text); }

// The localised text's "%d" gets the number written plainly; the text is never a format.
std::string withNumber(const std::string& text, long long number) {
    // Replaces the first "%d" only and leaves a text without one unchanged. A translation with a
    // stray percent sign therefore does no harm, as it would in a printf call.
    std::string out = text;
    const auto at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(number));
    return out;
}

}  // namespace

void FVBookInfoHelper::setTemplateForTesting(std::optional<std::string> pageTemplate,
                                             std::optional<std::string> loadingText) {
    testTemplate = std::move(pageTemplate);
    testLoadingText = std::move(loadingText);
}

std::string FVBookInfoHelper::hostForSource(const std::string& source) {
    if (source.empty()) return {};
    auto url = net::URL::withString(source);
    // Local files have their own branch in sourceText, and a relative path parses to no host, so
    // both end up as an empty string here.
    if (!url || url->isFileURL() || url->host().empty()) return {};
    return FVStringAdditions::stringByTrimmingWWW(url->host());
}

std::string FVBookInfoHelper::sourceText(const std::string& source) {
    // A book from a file of the reader's own came from that file: its name, never the
    // folder the program took it to.
    if (auto url = net::URL::withString(source); url && url->isFileURL()) {
        const auto path = url->filePath();
        return path ? core::Paths::lastComponent(*path) : std::string();
    }
    return hostForSource(source);
}

std::string FVBookInfoHelper::contentTypeString() const { return contentType_.empty() ? "" : contentType_ + ": "; }

std::string FVBookInfoHelper::sizeString() const {
    // Zero and negative are markers rather than sizes. Real sizes are cut down to whole kilobytes:
    // 1048576 bytes give 1,024 and 1023 bytes give 0.
    if (size_ == 0) return {};
    if (size_ < 0) return core::L("Calculating Size...");
    return core::fillPlaceholders(core::L("%@kb"), {core::Locale::formatDecimal(size_ / 1024)});
}

std::string FVBookInfoHelper::expirationString() const {
    if (!expiration_) return {};
    // Seconds left until the loan ends, negative once it is over.
    const double d = expiration_->seconds - core::timeIntervalSinceReferenceDate();
    std::string id, text;
    // Dates are spelled out for a loan already over or with three days (259200 s) or more to go.
    // In between, the time left is shown, in minutes below two hours (7200 s) and in hours from
    // there on. The division cuts off: 7199 s reads 119 minutes, 7200 s reads 2 hours and 259199 s
    // reads 71 hours.
    if (d < 0 || d >= 259200) {
        const std::string date = core::formatDate(*expiration_, core::DateStyle::Medium, core::DateStyle::None);
        const std::string time = core::formatDate(*expiration_, core::DateStyle::None, core::DateStyle::Short);
        id = d < 0 ? "pastexpiration" : "expiration";
        text = core::fillPlaceholders(core::L(d < 0 ? "Expired on %@ at %@" : "Expires on %@ at %@"), {date, time});
    } else if (d < 7200) {
        id = "closeexpiration";
        text = withNumber(core::L("Expires in %d minutes"), static_cast<long long>(d / 60));
    } else {
        id = "closeexpiration";
        text = withNumber(core::L("Expires in %d hours"), static_cast<long long>(d / 3600));
    }
    // The text is escaped here because infoHTML puts this block into the page as finished markup.
    return "<div id=\"" + id + "\">" + escaped(text) + "</div>";
}

std::string FVBookInfoHelper::infoHTML() const {
    const PageResources& bundle = bundleResources();
    const std::string& pageTemplate = testTemplate ? *testTemplate : bundle.pageTemplate;
    const std::string& loading = testLoadingText ? *testLoadingText : bundle.loadingText;

    std::string cover;
    // The cover stands to the right when there is a description to sit beside it, and in the
    // centre otherwise. Both class names must keep the "cover-" prefix, since missingCoverScript
    // finds covers by it.
    if (!imageURL_.empty())
        cover = "<img class=\"" + std::string(descriptionHTML_.empty() ? "cover-center" : "cover-right") + "\" src=\"" +
                escaped(imageURL_) + "\" />";

    std::string links;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        // A lone link is tested first, because it is both first and last. Three links get
        // firstlink, plain link and lastlink; two get firstlink and lastlink.
        const char* cls = links_.size() == 1       ? "link singlelink"
                          : i == 0                 ? "link firstlink"
                          : i + 1 == links_.size() ? "link lastlink"
                                                   : "link";
        const auto& link = links_[i];
        // A null entry, or a link without an address or title, still gives a row, with empty text
        // in the missing places.
        links += "<div class=\"" + std::string(cls) + "\"><a href=\"" + escaped(link ? link->href().value_or("") : "") +
                 "\"><span class=\"linktext\">" + escaped(link ? link->title().value_or("") : "") +
                 "</span><span class=\"linkarrow\">&nbsp;</span></a></div>\n";
    }

    // The values go in by position, so this list must stay in step with the template's
    // placeholders. Expiration, cover and links are already markup with their own texts escaped;
    // escaping them again would show their tags as text.
    std::string page = core::fillPlaceholders(
        pageTemplate,
        {loading, loading, escaped(title_), escaped(author_), escaped(sourceText(sourceURL_)),
         escaped(contentTypeString()), escaped(sizeString()), expirationString(), cover,
         FVStringAdditions::stringByDroppingLinkElements(descriptionHTML_), links});
    if (!contentSecurityPolicy_.empty()) {
        // First in the head, before anything of the page could ask for something.
        const std::string meta =
            "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escaped(contentSecurityPolicy_) + "\">";
        // The offset 6 is the length of "<head>", which puts the policy right after the tag. A
        // template without that exact tag gets the policy at its very start.
        const std::size_t head = page.find("<head>");
        page.insert(head == std::string::npos ? 0 : head + 6, meta);
    }
    return page;
}

namespace {

// The program's own script for the page (the page's own scripts stay off): a cover picture
// that fails to load becomes the placeholder instead of the engine's broken-picture mark.
const std::string& missingCoverScript() {
    // Built once, on first use, and kept. Without a readable placeholder file the picture stays
    // empty, and the script's replace function then returns without touching the cover.
    static const std::string script = [] {
        std::string picture;
        if (const auto path = core::Bundle::main().pathForResource("placeholder-cover", "png")) {
            std::string bytes;
            if (core::Paths::readFile(*path, bytes)) {
                // GLib allocates the encoded text, so it is copied into the string and then
                // released with g_free.
                gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
                picture = std::string("data:image/png;base64,") + encoded;
                g_free(encoded);
            }
        }
        // Error events of an image do not bubble, hence the capturing listener (the final true).
        // The loop at the end catches covers that failed before the script ran: they are complete
        // but have a natural width of 0. Comparing src with the placeholder keeps a placeholder
        // that itself fails from being set again and again.
        return "(function () {\n"
               "  var placeholder = " +
               CJSONSerializer::stringLiteral(picture) +
               ";\n"
               "  function isCover(e) { return e && e.tagName === 'IMG' && /(^| )cover-/.test(e.className); }\n"
               "  function replace(img) {\n"
               "    if (!placeholder || img.getAttribute('src') === placeholder) return;\n"
               "    img.classList.add('cover-missing');\n"
               "    img.src = placeholder;\n"
               "  }\n"
               "  document.addEventListener('error', function (e) { if (isCover(e.target)) replace(e.target); }, "
               "true);\n"
               "  var covers = document.querySelectorAll('img.cover-right, img.cover-center');\n"
               "  for (var i = 0; i < covers.length; i++)\n"
               "    if (covers[i].complete && covers[i].naturalWidth === 0) replace(covers[i]);\n"
               "})();\n";
    }();
    return script;
}

}  // namespace

// The caller receives the web view through the reference and still has to load the page into it;
// whatever webView pointed to before is replaced.
std::shared_ptr<ui::View> FVBookInfoHelper::pageView(std::shared_ptr<ui::WebView>& webView,
                                                     ui::WebView::Network network) {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 768, 960});
    view->setBackgroundColor(gfx::Color::white());
    // The page is shown as soon as the screen is: it takes a page process started ahead.
    webView = std::make_shared<ui::WebView>(view->bounds(), ui::WebView::Process::Spare, network);
    webView->setUserScript(missingCoverScript());
    webView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->addSubview(webView);
    return view;
}

void FVBookInfoHelper::setSizeForInfoHTML(std::int64_t size, ui::WebView& webView) {
    // Stored first, because sizeString reads the member. The text is quoted as a script string and
    // not escaped for HTML, since textContent takes it as plain text.
    size_ = size;
    webView.evaluateScript("document.getElementById('size').textContent = " +
                           CJSONSerializer::stringLiteral(contentTypeString() + sizeString()) + ";");
}

// --- sheets and alerts ---------------------------------------------------------------------------

std::shared_ptr<ui::ActionSheet> FVBookInfoHelper::deleteConfirmationActionSheetForBook(const FVBook&) {
    return ui::ActionSheet::make(core::L("Permanently delete this book?"), nullptr, core::L("Cancel"),
                                 core::L("Delete Book"));
}

std::shared_ptr<ui::ActionSheet> FVBookInfoHelper::returnConfirmationActionSheetForBook(const FVBook&) {
    return ui::ActionSheet::make(core::L("Return this loaned book? This will delete the book from your library."),
                                 nullptr, core::L("Cancel"), core::L("Return Book"));
}

std::shared_ptr<ui::AlertView> FVBookInfoHelper::alertImageFormatError() {
    auto alert =
        ui::AlertView::make(core::L("Image Format Error"),
                            core::L("Sorry, this image format cannot be saved as cover art."), nullptr, core::L("OK"));
    alert->show();
    return alert;
}

std::shared_ptr<ui::AlertView> FVBookInfoHelper::alertImageWriteError(const std::string& reason) {
    auto alert = ui::AlertView::make(
        core::L("Cover Image Error"),
        core::fillPlaceholders(core::L("There was an error replacing your cover image: %@"), {reason}), nullptr,
        core::L("OK"));
    alert->show();
    return alert;
}

// --- cover ------------------------------------------------------------------------------------------

bool FVBookInfoHelper::setImageForBook(const std::optional<gfx::Image>& image, const std::shared_ptr<FVBook>& book) {
    FVLibrary* library = FVLibrary::sharedLibrary();
    // Without a library or a book nothing is stored, and unlike the failures below this one shows
    // no alert.
    if (!library || !book) return false;
    // Both stay nullopt when no image is given, and that is what tells the library to remove the
    // cover and its thumbnail.
    std::optional<core::Data> cover, thumbnail;
    if (image) {
        // A null image is kept away from the scaler and caught by the size test below, so it ends
        // in the same format alert as a picture that cannot be scaled.
        const gfx::Image scaled =
            image->isNull() ? gfx::Image()
                            : FVImageAdditions::imageScaledDownToMaximum(*image, FVDeviceAdditions::maxImageSize());
        if (scaled.isNull() || scaled.width() <= 0 || scaled.height() <= 0) {
            alertImageFormatError();
            return false;
        }
        cover = scaled.pngData();
        if (cover->empty()) {
            alertImageFormatError();
            return false;
        }
        // The thumbnail is made from the already reduced cover. With a limit of 125, a 480 by 720
        // cover is scaled again, while one of 100 by 120 fits and its PNG data serves for both.
        const double thumb = FVDeviceAdditions::maxThumbnailSize();
        if (scaled.width() > thumb || scaled.height() > thumb) {
            const gfx::Image small = FVImageAdditions::imageScaledDownToMaximum(scaled, thumb);
            thumbnail = small.isNull() ? core::Data() : small.pngData();
            if (thumbnail->empty()) {
                alertImageFormatError();
                return false;
            }
        } else {
            thumbnail = cover;
        }
    }
    // Everything that can fail on the picture itself is done by now, so the library is touched
    // only with complete data. A core::Exception becomes an alert and false; other exception types
    // pass through to the caller.
    try {
        library->setImageData(cover, thumbnail, book);
    } catch (const core::Exception& e) {
        alertImageWriteError(e.reason());
        return false;
    }
    return true;
}
