/*
 * Passes the arguments on unchanged and returns RunRompush's result as exit status.
 */
#include "app/entry_point.h"

int main(int argc, char** argv) { return rompush::RunRompush(argc, argv); }
