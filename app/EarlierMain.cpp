#include "app/ProgramMain.h"

// The earlier edition: the same windows and procedures, with its own record
// layout, version text and download variants chosen at run time.
int main(int argc, char** argv) { return RunEdition(argc, argv, settings::Edition::Earlier, __DATE__, __TIME__); }
