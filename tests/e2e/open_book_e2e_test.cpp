// The real program started with a book file, as a file manager or the command line starts
// it: once imported the book is on the reading screen at its first page, the keys turn its
// pages and close the touch-zone help through the X server, and Ctrl+Q quits. A page that asks
// for connections opens none.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Artifacts.h"
#include "ConnectionListener.h"
#include "ProgramUnderTest.h"
#include "RealInput.h"
#include "OwnDisplay.h"
#include "library_files_test_support.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("EndToEnd");

using e2e::Program;

struct Shares {
    double green = 0, blue = 0;
};

// How much of the window is the first page's green and the later pages' blue.
Shares sharesOf(const std::string& png) {
    Shares shares;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (!pixbuf) return shares;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    long green = 0, blue = 0;
    auto near = [](const guchar* p, int r, int g, int b) {
        return std::abs(p[0] - r) < 30 && std::abs(p[1] - g) < 30 && std::abs(p[2] - b) < 30;
    };
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            const guchar* p = pixels + y * stride + x * channels;
            if (near(p, 0x20, 0xb0, 0x20)) ++green;
            if (near(p, 0x20, 0x40, 0xd0)) ++blue;
        }
    g_object_unref(pixbuf);
    const double all = (w / 2.0) * (h / 2.0);
    shares.green = green / all;
    shares.blue = blue / all;
    return shares;
}

std::string artifact(const std::string& name) { return testsupport::artifactPath(name); }

bool waitFor(const std::function<bool()>& ready, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

TEST(EndToEnd, ABookGivenOnTheCommandLineOpensAtItsFirstPageAndTheKeysWork) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    // The first page is mostly green, the pages after it blue: pictures tell them apart.
    const std::string book = home.path() + "/Green and Blue.epub";
    const std::string pages =
        "</p><div style=\"background-color:#20b020;height:700px\"></div>"
        "<div style=\"background-color:#2040d0;height:5000px\"></div><p>";
    testsupport::writeFile(book, libraryfiles::epub(libraryfiles::titled("Green and Blue", "Ann Author"), pages));

    Program program(home.path(), {book});
    auto input = testsupport::RealInput::forProcess(program.pid(), 30);
    ASSERT_TRUE(input) << "the program's window\n" << program.errors();
    ASSERT_TRUE(input->available());
    ASSERT_TRUE(waitFor([&] { return input->title() == "Green and Blue"; }, 60))
        << "the window is named after the book shown: " << input->title() << "\n" << program.errors();

    // The first page, under the touch-zone help of a first opening.
    const std::string opened = artifact("e2e-opened-book.png");
    Shares shares;
    ASSERT_TRUE(waitFor([&] { return input->snapshotPNG(opened) && (shares = sharesOf(opened)).green > 0.05; }, 30))
        << "the book's first page is shown (green " << shares.green << ")\n" << program.errors();
    // Escape closes the help: the whole green block is in sight.
    input->key("Escape");
    const std::string first = artifact("e2e-first-page.png");
    EXPECT_TRUE(waitFor([&] { return input->snapshotPNG(first) && (shares = sharesOf(first)).green > 0.25; }, 15))
        << "green " << shares.green;
    const double firstGreen = shares.green;

    input->key("Right");
    const std::string second = artifact("e2e-second-page.png");
    // The turned page at rest: no green left, and the same picture twice running (a curl still
    // under way leaves a strip of green and moves between pictures; a key pressed during a
    // turn is not taken).
    Shares before{-1, -1};
    EXPECT_TRUE(waitFor(
        [&] {
            if (!input->snapshotPNG(second)) return false;
            const Shares now = sharesOf(second);
            const bool still = now.green == before.green && now.blue == before.blue;
            before = shares = now;
            return still && now.green < 0.01 && now.blue > 0.3;
        },
        15))
        << "Right turned to the blue page (green " << shares.green << ", blue " << shares.blue << ")";
    input->key("Left");
    EXPECT_TRUE(waitFor([&] { return input->snapshotPNG(first) && sharesOf(first).green > firstGreen * 0.9; }, 15))
        << "Left came back to the first page";

    // Ctrl+Q quits from the reading screen, cleanly.
    input->key("q", true);
    EXPECT_EQ(0, program.waitForExit(20)) << program.errors();
    EXPECT_NE(program.errors().find("Folivo exiting cleanly"), std::string::npos) << program.errors();
}

// A book's page that asks for connections ahead of any request (a preconnect, a DNS prefetch)
// opens none: a listener of the test's on the loopback address accepts nothing from the program.
TEST(EndToEnd, ABookPageThatAsksForConnectionsOpensNone) {
    ASSERT_TRUE(testsupport::haveDisplay());
    testsupport::TempDir home;
    testsupport::ConnectionListener listener;
    const std::string book = home.path() + "/Reaching Out.epub";
    const std::string page = "</p>" + listener.connectingLinks() +
                             "<div style=\"background-color:#20b020;height:700px\"></div><p><img src=\"" +
                             listener.base() + "/picture.png\" alt=\"\"/>" + listener.connectingLinks();
    testsupport::writeFile(book, libraryfiles::epub(libraryfiles::titled("Reaching Out", "Ann Author"), page));

    Program program(home.path(), {book});
    auto input = testsupport::RealInput::forProcess(program.pid(), 30);
    ASSERT_TRUE(input) << "the program's window\n" << program.errors();
    ASSERT_TRUE(waitFor([&] { return input->title() == "Reaching Out"; }, 60))
        << "the window is named after the book shown: " << input->title() << "\n" << program.errors();
    const std::string shown = artifact("e2e-connecting-book.png");
    Shares shares;
    ASSERT_TRUE(waitFor([&] { return input->snapshotPNG(shown) && (shares = sharesOf(shown)).green > 0.05; }, 30))
        << "the book's page is shown (green " << shares.green << ")\n" << program.errors();
    ASSERT_TRUE(listener.touch());
    EXPECT_EQ(listener.connections(), 0);

    input->key("q", true);
    EXPECT_EQ(0, program.waitForExit(20)) << program.errors();
}

}  // namespace
