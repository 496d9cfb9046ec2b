#pragma once
// What both programs' main() share: the edition and build stamp are fixed
// before anything loads, then the bench is chosen and the windows start.
#include "settings/Edition.h"

int RunEdition(int argc, char** argv, settings::Edition edition, const char* buildDate, const char* buildTime);
