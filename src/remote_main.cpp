/*
 * Entry point of the remote program; run_remote does the work and gives the exit status.
 */
#include "Remote.h"

int main(int argc, char** argv) { return run_remote(argc, argv); }
