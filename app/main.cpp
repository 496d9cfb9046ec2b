/*
 * Starts the current edition, stamped with the time this file was compiled.
 */
#include "app/ProgramMain.h"

int main(int argc, char** argv) { return RunEdition(argc, argv, settings::Edition::Current, __DATE__, __TIME__); }
