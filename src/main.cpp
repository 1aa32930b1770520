/*
 * Hands the command line unchanged to RunRompush, together with RunServeMode.
 */
#include "app/entry_point.h"
#include "serve/serve_mode.h"

int main(int argc, char** argv) { return rompush::RunRompush(argc, argv, rompush::RunServeMode); }
