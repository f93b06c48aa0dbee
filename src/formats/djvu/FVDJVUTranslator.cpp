/*
 * Turns a DjVu document into one PDF in the target folder and opens that PDF as the book's
 * content. Each page is decoded and rendered to RGB pixels, compressed to JPEG, and placed as a
 * full page whose size in points comes from the DjVu page's pixels and resolution. The work runs
 * under a single process-wide lock and goes into a temporary file, which is renamed to the final
 * name only once it is complete. A later translation that finds the final PDF skips the conversion
 * and just opens it.
 */
#include "FVDJVUTranslator.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libdjvu/ddjvuapi.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "FVBookTypeRecognizer.h"
#include "pdf/FVPDFBookContent.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/gfx/Image.h"
#include "platform/pdf/Document.h"

namespace {

constexpr const char* kErrorDomain = "FVDJVUTranslator";
constexpr const char* kPDFName = "file.pdf";
constexpr int kLongerSide = 1024;
constexpr const char* kJPEGQuality = "50";
constexpr int kDefaultResolution = 300;

// DjVuLibre's decoder keeps state that is not safe to share between conversions.
std::mutex gConversionMutex;

// Owns a DjVuLibre context and document, and pumps the context's messages, keeping the
// last error text for the reason.
class DjVuReader {
public:
    explicit DjVuReader(const std::string& path) {
        context_ = ddjvu_context_create("folivo");
        // The document stays null when either the context or the document cannot be created;
        // decodeDocument tests for that before anything touches the context.
        if (context_) document_ = ddjvu_document_create_by_filename_utf8(context_, path.c_str(), 1);
    }
    // The document goes before the context it was created in.
    ~DjVuReader() {
        if (document_) ddjvu_document_release(document_);
        if (context_) ddjvu_context_release(context_);
    }
    // A copy would release the same context and document twice.
    DjVuReader(const DjVuReader&) = delete;
    DjVuReader& operator=(const DjVuReader&) = delete;

    ddjvu_document_t* document() const { return document_; }
    const std::string& lastError() const { return lastError_; }

    // Drains what is queued without blocking. The message belongs to the context until it is
    // popped, so its text is copied first; a later error replaces an earlier one.
    void pump() {
        while (const ddjvu_message_t* msg = ddjvu_message_peek(context_)) {
            if (msg->m_any.tag == DDJVU_ERROR && msg->m_error.message) lastError_ = msg->m_error.message;
            ddjvu_message_pop(context_);
        }
    }
    // Blocks until the decoder posts a message. Callers loop on their own condition around it,
    // since one message need not mean that their job is done.
    void wait() {
        ddjvu_message_wait(context_);
        pump();
    }

    // Whether the document decoded without error.
    bool decodeDocument() {
        if (!document_) return false;
        while (!ddjvu_document_decoding_done(document_)) wait();
        // Picks up messages still queued when the loop ends, or when it never ran, so that
        // lastError is current.
        pump();
        return !ddjvu_document_decoding_error(document_);
    }

private:
    ddjvu_context_t* context_ = nullptr;
    ddjvu_document_t* document_ = nullptr;
    std::string lastError_;
};

// Carries two sizes for one page: the pixels that were rendered, and the points the PDF page will
// measure. drawPage scales the one to the other.
struct PageImage {
    int width = 0;  // pixels of the rendering
    int height = 0;
    double pointsWide = 0;  // the DjVu page's own size
    double pointsHigh = 0;
    std::vector<unsigned char> rgb;  // rows top to bottom, 3 bytes a pixel
};

// Decodes one page and renders it, its own orientation applied, with the longer side
// kLongerSide pixels.
bool renderPage(DjVuReader& reader, int index, PageImage& out, std::string& why) {
    // The page's stated size (its INFO chunk) is checked before the page itself is decoded:
    // the decoder sizes its bitmaps by it, like any other picture from outside.
    ddjvu_pageinfo_t info{};
    ddjvu_status_t status;
    while ((status = ddjvu_document_get_pageinfo(reader.document(), index, &info)) < DDJVU_JOB_OK) reader.wait();
    // The product is taken in 64 bits: 70000 x 70000 is 4,900,000,000, which a 32-bit int cannot
    // hold. Indexes count from 0 but reasons name pages from 1.
    if (status == DDJVU_JOB_OK &&
        static_cast<std::int64_t>(info.width) * info.height > gfx::Image::kMaxClaimedPixels) {
        why = "page " + std::to_string(index + 1) + " is too large (" + std::to_string(info.width) + " x " +
              std::to_string(info.height) + " pixels)";
        return false;
    }
    ddjvu_page_t* page = ddjvu_page_create_by_pageno(reader.document(), index);
    if (!page) {
        why = "page " + std::to_string(index + 1) + " cannot be read";
        return false;
    }
    while (!ddjvu_page_decoding_done(page)) reader.wait();
    // Fetches any last error text before it is quoted in the reason below.
    reader.pump();
    bool ok = false;
    if (ddjvu_page_decoding_error(page)) {
        why = "page " + std::to_string(index + 1) + " is damaged";
        if (!reader.lastError().empty()) why += " (" + reader.lastError() + ")";
    } else {
        // Set before the width and height are read, so that they describe the page as it will be
        // shown.
        ddjvu_page_set_rotation(page, ddjvu_page_get_initial_rotation(page));
        const int w = ddjvu_page_get_width(page);
        const int h = ddjvu_page_get_height(page);
        int dpi = ddjvu_page_get_resolution(page);
        if (dpi <= 0) dpi = kDefaultResolution;
        if (w <= 0 || h <= 0) {
            why = "page " + std::to_string(index + 1) + " has no size";
        } else {
            // Smaller pages are enlarged as well as larger ones reduced. A 2550 x 3300 page gives
            // 1024 / 3300, so it renders at 791 x 1024.
            const double scale = static_cast<double>(kLongerSide) / std::max(w, h);
            // The floor of 1 keeps very thin pages drawable: 3 pixels of a 10000 x 3 page would
            // otherwise round to 0.
            out.width = std::max(1, static_cast<int>(std::lround(w * scale)));
            out.height = std::max(1, static_cast<int>(std::lround(h * scale)));
            // A point is 1/72 inch, so 2550 x 3300 pixels at 300 dpi become 612 x 792 points,
            // whatever the size of the rendering.
            out.pointsWide = w * 72.0 / dpi;
            out.pointsHigh = h * 72.0 / dpi;
            // A page with nothing to draw stays white.
            out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0xFF);
            ddjvu_format_t* format = ddjvu_format_create(DDJVU_FORMAT_RGB24, 0, nullptr);
            // Rows run from the top down, the order that PageImage promises and that both
            // encodeJPEG and drawPage read.
            ddjvu_format_set_row_order(format, 1);
            ddjvu_format_set_y_direction(format, 1);
            ddjvu_rect_t rect{0, 0, static_cast<unsigned>(out.width), static_cast<unsigned>(out.height)};
            // The page and render rectangles are the same, so the whole page is scaled into the
            // buffer. The row size is width * 3 with no padding, matching how rgb was allocated.
            ddjvu_page_render(page, DDJVU_RENDER_COLOR, &rect, &rect, format, static_cast<unsigned long>(out.width) * 3,
                              reinterpret_cast<char*>(out.rgb.data()));
            ddjvu_format_release(format);
            ok = true;
        }
    }
    ddjvu_page_release(page);
    return ok;
}

// The page as a JPEG at the conversion's quality; empty on failure.
std::string encodeJPEG(const PageImage& image) {
    // The pixbuf borrows the pixels without copying or freeing them, so image.rgb must stay alive
    // and unchanged until the unref below.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, image.width,
                                                 image.height, image.width * 3, nullptr, nullptr);
    if (!pixbuf) return {};
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    std::string jpeg;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "jpeg", &error, "quality", kJPEGQuality, nullptr))
        jpeg.assign(buffer, length);
    if (error) g_error_free(error);
    g_free(buffer);
    g_object_unref(pixbuf);
    return jpeg;
}

// Places the JPEG as the whole of the current page; cairo embeds the attached JPEG as it is
// rather than re-encoding the pixels.
bool drawPage(cairo_surface_t* pdf, const PageImage& image, const std::string& jpeg) {
    // The size applies to the current page, so it has to be set before anything is drawn there.
    cairo_pdf_surface_set_size(pdf, image.pointsWide, image.pointsHigh);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(picture);
        return false;
    }
    cairo_surface_flush(picture);
    unsigned char* pixels = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < image.height; ++y) {
        // Cairo's rows are stride bytes apart, which may exceed the pixel data, whereas the source
        // rows are packed.
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
        const unsigned char* src = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
        // Packs three bytes into one native-endian 32-bit pixel: 0x12, 0x34, 0x56 becomes
        // 0xFF123456.
        for (int x = 0; x < image.width; ++x, src += 3)
            row[x] = 0xFF000000u | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
    }
    // Tells cairo that the pixels were changed directly, and comes before the JPEG is attached
    // because the attached data must describe the final contents.
    cairo_surface_mark_dirty(picture);
    // Cairo may keep the data after this function returns, so it gets its own copy and frees it
    // through g_free.
    auto* bytes = static_cast<unsigned char*>(g_memdup2(jpeg.data(), jpeg.size()));
    cairo_surface_set_mime_data(picture, CAIRO_MIME_TYPE_JPEG, bytes, jpeg.size(), g_free, bytes);

    cairo_t* cr = cairo_create(pdf);
    // Makes one image pixel cover its share of the page, for example 612 / 791 points across, so
    // the picture fills the page exactly.
    cairo_scale(cr, image.pointsWide / image.width, image.pointsHigh / image.height);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    // Read before the context is destroyed; it gathers any failure of the drawing calls above.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(picture);
    return ok;
}

core::Error conversionFailure(const std::string& why) {
    return core::Error{kErrorDomain, 0,
                       core::fillPlaceholders(core::L("The DjVu book could not be converted: %@"), {why})};
}

// Recognises the folder of an earlier conversion: it holds the PDF and has no META-INF entry.
bool isConvertedFolder(const std::string& path) {
    return core::Paths::isDirectory(path) && core::Paths::exists(core::Paths::join(path, kPDFName)) &&
           !core::Paths::exists(core::Paths::join(path, "META-INF"));
}

}  // namespace

// Returns false with an empty reason when cancelled and with a reason when something failed;
// translateInternal relies on that difference. A partly written destination is left for the caller
// to remove.
bool FVDJVUTranslator::convertToPDF(const std::string& source, const std::string& destination,
                                    const std::function<bool()>& canceled, std::string& why) {
    why.clear();
    DjVuReader reader(source);
    if (!reader.decodeDocument()) {
        why = reader.lastError().empty() ? core::L("it is not a readable DjVu file.") : reader.lastError();
        return false;
    }
    const int pages = ddjvu_document_get_pagenum(reader.document());
    if (pages < 1) {
        why = core::L("it has no pages.");
        return false;
    }
    // The first page's size is set again before each page is drawn.
    cairo_surface_t* pdf = cairo_pdf_surface_create(destination.c_str(), 612, 792);
    if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) {
        why = cairo_status_to_string(cairo_surface_status(pdf));
        cairo_surface_destroy(pdf);
        return false;
    }
    bool ok = true;
    for (int i = 0; i < pages && ok; ++i) {
        // Cancellation is noticed only between pages, so a page already started is finished first.
        if (canceled && canceled()) {
            ok = false;
            break;
        }
        PageImage image;
        if (!renderPage(reader, i, image, why)) {
            ok = false;
            break;
        }
        const std::string jpeg = encodeJPEG(image);
        if (jpeg.empty()) {
            why = "page " + std::to_string(i + 1) + " could not be encoded";
            ok = false;
        } else if (!drawPage(pdf, image, jpeg)) {
            why = "page " + std::to_string(i + 1) + " could not be written";
            ok = false;
        }
    }
    // Finishing writes out the rest of the PDF, so a write error may show up only in the status
    // checked next. An earlier failure keeps its own reason.
    cairo_surface_finish(pdf);
    if (ok && cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) {
        why = cairo_status_to_string(cairo_surface_status(pdf));
        ok = false;
    }
    cairo_surface_destroy(pdf);
    return ok;
}

std::optional<std::string> FVDJVUTranslator::contentTypeOfFile(const std::string& path,
                                                               const std::optional<core::Data>& data) {
    if (FVBookTypeRecognizer::mimeTypeForPath(path, path, data, nullptr) == "image/vnd.djvu")
        return std::string("DJVU");
    return std::nullopt;
}

std::shared_ptr<FVDJVUTranslator> FVDJVUTranslator::translatorWithPath(const std::string& path,
                                                                       const std::string& targetDirectory,
                                                                       const std::string& cacheDirectory,
                                                                       const std::optional<core::Data>& data) {
    // The folder serves as both source and target, so translateInternal finds the PDF already
    // there and only opens it.
    if (isConvertedFolder(path))
        return std::shared_ptr<FVDJVUTranslator>(new FVDJVUTranslator(path, path, cacheDirectory));
    if (core::Paths::isDirectory(path) || !contentTypeOfFile(path, data)) return nullptr;
    // Reached only for a recognised DjVu file; other input returns null before the target is
    // touched.
    prepareTargetDirectory(targetDirectory);
    return std::shared_ptr<FVDJVUTranslator>(new FVDJVUTranslator(path, targetDirectory, cacheDirectory));
}

FVDJVUTranslator::FVDJVUTranslator(std::string path, std::string targetDirectory, std::string cacheDirectory)
    : path_(std::move(path)), targetDir_(std::move(targetDirectory)), cacheDir_(std::move(cacheDirectory)) {}

std::string FVDJVUTranslator::pdfPath() const { return core::Paths::join(targetDir_, kPDFName); }

std::shared_ptr<FVBookContent> FVDJVUTranslator::translateInternal(std::optional<core::Error>& error) {
    const std::string pdfFile = pdfPath();
    {
        // Held across both the existence test and the conversion, so a second translator of the
        // same book waits and then finds the finished PDF. Opening it happens after the lock is
        // released.
        std::lock_guard lock(gConversionMutex);
        if (!core::Paths::exists(pdfFile)) {
            // A unique temporary name beside the result, so the rename is atomic and two
            // translators of one book never write the same file.
            std::string temporary = core::Paths::join(targetDir_, ".file.pdf.XXXXXX");
            // Replaces the X's in the string itself and creates the file. Only the name is needed,
            // as cairo opens the file by path.
            int fd = ::mkstemp(temporary.data());
            if (fd < 0) {
                error = conversionFailure(std::strerror(errno));
                return nullptr;
            }
            ::close(fd);
            std::string why;
            const bool ok = convertToPDF(
                path_, temporary, [this] { return translateCanceled(); }, why);
            // The rename is tried only after a successful conversion, so errno is consulted only
            // when the rename is what failed, and before unlink can change it.
            if (!ok || ::rename(temporary.c_str(), pdfFile.c_str()) != 0) {
                if (ok) why = std::strerror(errno);
                ::unlink(temporary.c_str());
                // An empty reason means cancelled: the result is null and no error is set.
                if (!why.empty()) error = conversionFailure(why);
                return nullptr;
            }
        }
    }
    auto doc = pdf::Document::open(pdfFile);
    if (!doc) {
        error = conversionFailure(core::L("the converted file cannot be opened."));
        return nullptr;
    }
    return std::make_shared<FVPDFBookContent>(pdfFile, cacheDir_, std::move(doc));
}
