/*
 * Gives the catalog and download tests their surroundings: a loopback web server that can promise
 * more bytes than it sends, books and pictures made in memory, a download manager bound to a
 * temporary library, and a window to show screens in. The server answers on worker threads while
 * the client runs on the test's main loop. The library and window helpers do their setting up in
 * their constructors, so a test holds one for as long as it needs it. The library's destructor
 * returns the shared manager to a neutral state for the next test.
 */
#include "CatalogTestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "NoisePicture.h"
#include "RestAndAnswers.h"
#include "ZipTestWriter.h"
#include "BuildConfig.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVCoverScaling.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"

namespace catalogtest {

// The promised size goes into Content-Length whatever the length of sent: with "abc" and 10, the
// client gets 3 bytes and then the end of the connection.
TruncatingServer::TruncatingServer(std::string sent, std::size_t promised, std::string contentType)
    : sent_(std::move(sent)), promised_(promised), contentType_(std::move(contentType)) {
    // Answers on a thread of its own: the client runs on this thread's main loop.
    service_ = reinterpret_cast<struct _GSocketService*>(g_threaded_socket_service_new(2));
    // Port 0 lets the system choose a free one; the address handed back in effective carries the
    // real number, which url() needs.
    GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", 0);
    GSocketAddress* effective = nullptr;
    GError* error = nullptr;
    EXPECT_TRUE(g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                              G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error));
    g_clear_error(&error);
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
    g_object_unref(effective);
    g_object_unref(address);
    // The handler runs on a worker thread and reads the members through self, so they are set
    // before this and must not change while the server runs.
    g_signal_connect(service_, "run",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer data) -> gboolean {
                         auto* self = static_cast<TruncatingServer*>(data);
                         // Reads the request head, answers with a short body and hangs up.
                         GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
                         std::string head;
                         char c;
                         // Reads byte by byte up to the blank line that ends the head. A closed
                         // connection or an error also ends the loop; a request body is not read.
                         while (head.find("\r\n\r\n") == std::string::npos &&
                                g_input_stream_read(in, &c, 1, nullptr, nullptr) == 1)
                             head += c;
                         std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + self->contentType_ + "\r\nContent-Length: " +
                                             std::to_string(self->promised_) + "\r\n\r\n" + self->sent_;
                         GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
                         // Write errors are ignored, since a client may hang up first.
                         g_output_stream_write_all(out, reply.data(), reply.size(), nullptr, nullptr, nullptr);
                         g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                         return TRUE;
                     }),
                     this);
    g_socket_service_start(G_SOCKET_SERVICE(service_));
}

TruncatingServer::~TruncatingServer() {
    // Stopping ends the accepting of connections, closing then gives up the port, and the last
    // reference goes after both.
    g_socket_service_stop(G_SOCKET_SERVICE(service_));
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
}

// The path is put straight after the port, so it must begin with "/".
net::URL TruncatingServer::url(const std::string& path) const {
    return *net::URL::withString("http://127.0.0.1:" + std::to_string(port_) + path);
}


// Builds a one-chapter EPUB. Title and author go into the XML as they are, so they must not
// contain "&" or "<". The identifier is made from the title: two books with the same title share
// it.
std::string epub(const std::string& title, const std::string& author) {
    const std::string container =
        "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
        "<rootfiles><rootfile full-path=\"OPS/book.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
        "</container>";
    // The container names this package file, and the chapter's href is relative to its folder, so
    // "c1.xhtml" is found at OPS/c1.xhtml.
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" + title + "</dc:title><dc:creator>" +
        author + "</dc:creator><dc:identifier id=\"id\">urn:test:" + title + "</dc:identifier></metadata>"
        "<manifest><item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"c1\"/></spine></package>";
    const std::string chapter =
        "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>1</title></head>"
        "<body><p>Once upon a time.</p></body></html>";
    // The EPUB format wants the mimetype entry first in the archive.
    return ziptest::build({{"mimetype", "application/epub+zip", 0},
                           {"META-INF/container.xml", container, 0},
                           {"OPS/book.opf", opf, 0},
                           {"OPS/c1.xhtml", chapter, 0}});
}

std::string png(int side) { return testsupport::noisePNG(side); }

DownloadLibrary::DownloadLibrary() {
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    // Clears what an earlier test left in the shared manager before the new library takes its
    // place.
    manager.resetForTesting();
    library_ = std::make_unique<testsupport::TemporaryLibrary>();
    // Again, now that the library is there to read positions from.
    manager.resetForTesting();
    manager.setImageScalingTarget(&FVCoverScaling::getScaledImageData);
}

DownloadLibrary::~DownloadLibrary() {
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    // The library is a member and is destroyed after this body, so the manager is reset while the
    // library still exists.
    manager.resetForTesting();
    manager.setImageScalingTarget(nullptr);
}

void dismissSheetsAndAlerts() {
    // Index -1 names no button, so sheets and alerts close without a choice being made.
    for (auto& sheet : ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(-1, false);
    for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1, false);
}

ScreenWindow::ScreenWindow() {
    window = std::make_shared<ui::Window>();
    root = std::make_shared<ui::ViewController>();
    nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Waits for the root to appear, so that a test can push or present on it. The result is not
    // checked: after 10 seconds the test simply goes on.
    core::runMainLoopUntil([&] { return root->isAppearing(); }, 10.0);
}

void ScreenWindow::savePicture(const std::string& name) const {
    // A picture taken in mid-transition would vary from run to run. When the wait fails the test
    // is marked failed, but the picture is still saved.
    EXPECT_TRUE(testsupport::waitAtRest(*window)) << "the window never came to rest for " << name;
    const std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/" + name;
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    EXPECT_TRUE(window->snapshotPNG(path));
}

}  // namespace catalogtest
