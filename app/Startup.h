#pragma once

#include "access/Connection.h"

#include <functional>

class QWidget;

namespace prodmaster::app {

// How the start-up orders its work; the program runs the defaults, the desk benchmark tries
// the others beside them.
struct StartupOrder
{
    enum class Attach {
        BeforeShow,  // connect and open the lists while the window is created, then show it
        AfterPaint,  // show and paint the window, then connect and open the lists (a server's
                     // connect runs beside the painting)
        BesidePaint, // attach on a second thread while the window is built and painted
    };
    Attach attach = Attach::AfterPaint;
    access::EmbeddedMode mode = access::EmbeddedMode::SuperClassic;
};

// What a benchmark watches: the main window just before it is shown, and the lists open.
struct StartupHooks
{
    std::function<void(QWidget &)> beforeShow;
    std::function<void(QWidget &)> listsOpen;
};

// The whole program from its command line to the end of its event loop; main() is only this.
int runProgram(int argc, char *argv[], const StartupHooks &hooks = {}, const StartupOrder &order = {});

} // namespace prodmaster::app
