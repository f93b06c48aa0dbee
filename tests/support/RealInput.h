#pragma once
// Real pointer and key events for a window on the (virtual) display, sent through the X
// server's XTEST extension as a mouse and a keyboard send them: they reach the program as
// any user's input does, through GTK's own event handling (capture and bubble phases, the
// focus, gestures and their time-outs). Use it where a check must prove what a user meets;
// calls on the program's own objects prove the rest.
//
// Points are in the window's own coordinates (the top left corner of its content is 0, 0).
// Events for a window of this process are delivered before each call returns
// (settle()); events for another process's window are only sent, so a check of that
// program waits for the state it expects. X11 only: available() is false elsewhere.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {
class Window;
}

namespace testsupport {

class RealInput {
public:
    // For a window of this test program; it should be shown (waitUntilShown).
    explicit RealInput(ui::Window& window);
    // For the largest shown top-level window of another process (the program an end-to-end
    // test started), once it is there; null after the time-out.
    static std::unique_ptr<RealInput> forProcess(long pid, double timeout);
    ~RealInput();
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    // The display speaks XTEST and the window was found.
    bool available() const;

    // Button 1 is the left button, 3 the right one.
    void click(ui::Point at, int button = 1);
    void doubleClick(ui::Point at);
    void press(ui::Point at, int button = 1);
    void moveTo(ui::Point to);
    void release(ui::Point at, int button = 1);
    // Presses at from, moves in steps to to (each step delivered) and releases there.
    void drag(ui::Point from, ui::Point to, int steps = 12);
    // Presses, keeps the button down for the given seconds (the main loop runs meanwhile)
    // and releases.
    void hold(ui::Point at, double seconds);
    // Wheel steps with the pointer at a point: positive scrolls down (or right), negative up
    // (or left).
    void wheel(ui::Point at, int steps);
    void horizontalWheel(ui::Point at, int steps);
    // Wheel steps with Ctrl held: the desktop's pinch (positive spreads, zooming in).
    void ctrlScroll(ui::Point at, int steps);
    // Presses and releases a key given by its X key name ("Right", "Page_Down", "Escape",
    // "Home", "q", "F8"); ctrl holds Ctrl, shift holds Shift. The window gets the keyboard
    // focus first.
    void key(const std::string& name, bool ctrl = false, bool shift = false);

    // Waits until everything sent so far has reached the window of this process and a frame
    // has passed (GTK delivers pointer motion with the frame clock). For another process's
    // window: until the X server has taken the events.
    void settle();

    // The window's picture as the X server shows it (both kinds of window), as a PNG file.
    bool snapshotPNG(const std::string& path) const;
    // The same picture sampled: every step-th pixel of every step-th row, as 0xRRGGBB, row
    // by row; empty when the window cannot be read.
    std::vector<std::uint32_t> samplePixels(int step) const;
    // The window's size as the X server knows it.
    ui::Size size() const;
    // The window's title as the desktop shows it.
    std::string title() const;

private:
    RealInput();
    void moveRaw(ui::Point at);
    void button(int button, bool down);
    void wheelSteps(ui::Point at, int steps, int backButton, int forwardButton);
    void focus();

    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace testsupport
