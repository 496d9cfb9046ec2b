#pragma once
// "Auto Detect": configures the flash settings from the first connected and
// checked drive. The drive is read on a worker (progress in the port's gauge,
// STOP ends it between commands); the window applies what it reported, lets
// the operator choose the part and refreshes what depends on it.
class TMainForm;

// Makes the button beside START and wires its click; once per window.
void InstallFlashAutoDetect(TMainForm& form);
// Asks a running detect to stop at its next command.
void StopFlashAutoDetect(TMainForm& form);
