#pragma once
// Which edition of the program runs. Each program target fixes it once at
// start; the libraries read it at run time, so one test binary covers both.
namespace settings {

enum class Edition { Current, Earlier };

Edition CurrentEdition();
void SetEdition(Edition edition);

}  // namespace settings
