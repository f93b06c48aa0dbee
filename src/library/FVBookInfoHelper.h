#pragma once
// The information page of a book or a catalog entry: the page is the bundle's "info-template"
// filled with the book's values, each escaped for its place (text or attribute), except the
// description, which is HTML on purpose (its <link> elements dropped). Also the sheets asked before a book is deleted or a
// loan is returned, the storing of a new cover and the alerts about covers; those class
// operations need no screen. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/WebView.h"

class FVBook;
class FVCatalogLink;

class FVBookInfoHelper {
public:
    using Links = std::vector<std::shared_ptr<FVCatalogLink>>;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& author() const { return author_; }
    void setAuthor(std::string author) { author_ = std::move(author); }
    // The text the book came from; anything that is no URL with a host shows no host.
    const std::string& sourceURL() const { return sourceURL_; }
    void setSourceURL(std::string url) { sourceURL_ = std::move(url); }
    // The cover picture's address as the page's <img> gets it (empty: no cover).
    const std::string& imageURL() const { return imageURL_; }
    void setImageURL(std::string url) { imageURL_ = std::move(url); }
    const std::string& contentType() const { return contentType_; }
    void setContentType(std::string type) { contentType_ = std::move(type); }
    // Bytes; 0 for not known, negative while being counted.
    std::int64_t size() const { return size_; }
    void setSize(std::int64_t size) { size_ = size; }
    const std::optional<core::Date>& expiration() const { return expiration_; }
    void setExpiration(std::optional<core::Date> date) { expiration_ = date; }
    const std::string& descriptionHTML() const { return descriptionHTML_; }
    void setDescriptionHTML(std::string html) { descriptionHTML_ = std::move(html); }
    const Links& links() const { return links_; }
    void setLinks(Links links) { links_ = std::move(links); }
    // A policy the page is held to (a meta element at the top of its head); empty for none.
    // A library book's page takes LibraryBookPolicy: its description comes from the book's
    // own files and may ask no server for anything.
    static constexpr const char* LibraryBookPolicy =
        "default-src 'none'; img-src data: folivo-book:; style-src 'unsafe-inline' data:; font-src data: folivo-book:; "
        "script-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'";
    const std::string& contentSecurityPolicy() const { return contentSecurityPolicy_; }
    void setContentSecurityPolicy(std::string policy) { contentSecurityPolicy_ = std::move(policy); }

    // The filled page.
    std::string infoHTML() const;
    // Stores the size and writes the type and size texts into the shown page's "size" element.
    void setSizeForInfoHTML(std::int64_t size, ui::WebView& webView);

    // "" or "Expired on …", "Expires in …" inside a block whose id tells how close it is.
    std::string expirationString() const;
    // "ePub: ", or "" without a type.
    std::string contentTypeString() const;
    // "", "Calculating Size..." or the size in whole kilobytes ("1,024kb").
    std::string sizeString() const;

    // The sheets before a deletion and a return: the destructive button is index 0. No
    // delegate is set: the caller sets it and shows the sheet.
    static std::shared_ptr<ui::ActionSheet> deleteConfirmationActionSheetForBook(const FVBook& book);
    static std::shared_ptr<ui::ActionSheet> returnConfirmationActionSheetForBook(const FVBook& book);
    // Stores a new cover (at most 720 pixels a side) and its thumbnail (at most 125), both as
    // PNG; no image (nullopt) removes both. A picture that cannot be stored (a null or empty
    // one included), or files that cannot be written, show their alert, leave the stored
    // cover as it was and answer false.
    static bool setImageForBook(const std::optional<gfx::Image>& image, const std::shared_ptr<FVBook>& book);
    // Shown alerts (also answered, for the caller and tests).
    static std::shared_ptr<ui::AlertView> alertImageFormatError();
    static std::shared_ptr<ui::AlertView> alertImageWriteError(const std::string& reason);

    // The view of a screen showing the page: a white view filled by the web view (answered in
    // webView), the size of a tablet screen below its bars, reaching the network given (a
    // library book's page reaches no host). A cover that cannot be loaded (a dead link, no
    // picture) is shown as the placeholder cover.
    static std::shared_ptr<ui::View> pageView(std::shared_ptr<ui::WebView>& webView, ui::WebView::Network network);

    // The host shown for a source text: without a leading "www." label; "" for a file URL,
    // a path or anything that is no URL with a host.
    static std::string hostForSource(const std::string& source);
    // What the page shows as the book's source: the host, or for a local file its name.
    static std::string sourceText(const std::string& source);
    // The page template and loading picture are read from the bundle once per process; tests
    // give their own (nullopt goes back to the bundle's).
    static void setTemplateForTesting(std::optional<std::string> pageTemplate,
                                      std::optional<std::string> loadingText = std::nullopt);

private:
    std::string title_;
    std::string author_;
    std::string sourceURL_;
    std::string imageURL_;
    std::string contentType_;
    std::int64_t size_ = 0;
    std::optional<core::Date> expiration_;
    std::string descriptionHTML_;
    Links links_;
    std::string contentSecurityPolicy_;
};
