#pragma once

#include <functional>

class QWidget;

namespace prodmaster::app {

// The whole program from its command line to the end of its event loop; main() is only this.
// `beforeShow` sees the main window just before it is shown (a benchmark watches it there).
int runProgram(int argc, char *argv[], const std::function<void(QWidget &)> &beforeShow = {});

} // namespace prodmaster::app
