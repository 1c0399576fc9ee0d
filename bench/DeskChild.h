#pragma once

#include "app/Startup.h"

// The child processes of bench_desk. Each runs on the display its parent chose and takes its
// connection definition from $XDG_CONFIG_HOME as the program does; each prints one line for
// the parent to read.
namespace bench {

// The program's own start-up, in the given order, up to its main window shown and its lists
// open: prints "EXPOSED <seconds since spawn to the first frame> <width>x<height> <seconds to
// the lists open and painted>".
int startupChild(int argc, char **argv, long long spawnNanoseconds, const prodmaster::app::StartupOrder &order);

// The product window on a category of 100,000 products: a click on the name column's title
// sorts it while a zero timer records the longest gap between its ticks. Prints
// "PAUSE longest=<s> at=<s after the click> click=<s the click took> rows=<n> ticks=<n>".
int pauseChild();

} // namespace bench
