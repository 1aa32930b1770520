// The public header compiles on its own: nothing before it, nothing of the
// program's own headers after it (a program of another project includes it so).
#include "rompush/rompush.h"
