#pragma once
// Small real files and a misbehaving server for the catalog and download tests; the
// loopback server and the answering login source are shared (LoopbackServer.h).
#include <memory>
#include <string>

#include "LoopbackServer.h"
#include "TemporaryLibrary.h"
#include "platform/net/URL.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace catalogtest {

using testsupport::AnsweringSource;
using testsupport::Reply;
using testsupport::Server;

// A server that promises more bytes than it sends, then closes the connection.
class TruncatingServer {
public:
    explicit TruncatingServer(std::string sent, std::size_t promised,
                              std::string contentType = "application/epub+zip");
    ~TruncatingServer();
    net::URL url(const std::string& path) const;

private:
    struct _GSocketService* service_ = nullptr;
    int port_ = 0;
    std::string sent_;
    std::size_t promised_;
    std::string contentType_;
};

// A small valid EPUB book (stored ZIP) with the title and author given.
std::string epub(const std::string& title, const std::string& author);
// A PNG of noise of the given side (a 120 px one is well over 20000 bytes).
std::string png(int side);

// A real library for downloaded books, in the tablet profile, with the shell's cover scaling;
// the download queue is emptied when it is made and when it goes.
class DownloadLibrary {
public:
    DownloadLibrary();
    ~DownloadLibrary();
    DownloadLibrary(const DownloadLibrary&) = delete;
    DownloadLibrary& operator=(const DownloadLibrary&) = delete;
    testsupport::TemporaryLibrary* operator->() const { return library_.get(); }

private:
    std::unique_ptr<testsupport::TemporaryLibrary> library_;
};

// Closes every sheet and alert still shown, telling no delegate of a click.
void dismissSheetsAndAlerts();

// A shown window whose navigation controller holds a plain first screen, for the screens
// under test to be pushed or presented over.
struct ScreenWindow {
    ScreenWindow();
    // Lets the window draw, then writes its picture to the build's artifacts folder.
    void savePicture(const std::string& name) const;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> nav;
};

}  // namespace catalogtest
