#pragma once

// A real X server for a test (Xvfb, started and ended by the test) and the
// part of a window manager the tests need: finding a program's window and
// asking it to close, as a window manager does when the user clicks the
// close button or presses Alt+F4 (a WM_DELETE_WINDOW message of the
// WM_PROTOCOLS kind). Qt's X11 platform takes that close a way of its own:
// the offscreen platform and QWidget::close() never do.
#include <cstdint>
#include <string>

#include <QProcess>
#include <QString>

struct xcb_connection_t;

class TX11Display {
public:
    // Starts Xvfb on a display number it picks itself; Started() says
    // whether it runs, WhyNot() why not (no Xvfb installed, it failed).
    TX11Display();
    ~TX11Display();
    TX11Display(const TX11Display&) = delete;
    TX11Display& operator=(const TX11Display&) = delete;

    bool Started() const { return FConnection != nullptr; }
    const std::string& WhyNot() const { return FWhyNot; }
    // ":<number>", for DISPLAY.
    const QString& Name() const { return FName; }

    // The top-level window of the process that is shown and takes
    // WM_DELETE_WINDOW; 0 while there is none.
    std::uint32_t ClosableWindowOf(qint64 pid);
    // Sends the window manager's close to the window; false when the server
    // did not take it.
    bool AskToClose(std::uint32_t window);

private:
    std::uint32_t Atom(const char* name);

    QProcess FServer;
    xcb_connection_t* FConnection = nullptr;
    QString FName;
    std::string FWhyNot;
};
