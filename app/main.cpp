/*
 * Passes the command line to runProgram and returns its exit status.
 */
#include "app/Startup.h"

int main(int argc, char *argv[]) { return prodmaster::app::runProgram(argc, argv); }
