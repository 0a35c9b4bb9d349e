// The desktop program's entry point.
#include "app/program.h"

int main(int argc, char** argv) { return Quorvantilexis::Program::Main(argc, argv); }
