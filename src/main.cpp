/*
 * Passes the command line on and returns the result as exit status.
 */
#include "driver.h"

int main(int argc, char** argv) { return hanzisorter::Main(argc, argv); }
