#pragma once
// The application's set-up, checked before the server listens: a mistake in it stops the start
// with a message that names what to fix, instead of an error page for the first visitor or a
// crash at the first click.
#include <string>
#include <vector>

// Registers every control class of the framework, so that a description may name any of them
// even when no code of the program refers to that class (the linker would leave it out).
void KXRegisterFrameworkControls();

// Every fault found: no main form recorded, no stored description for the main form, and every
// stored description of a form, per-session data module or server controller that cannot be read
// or leaves a published field unfilled ("<resource>: Line n: message"). Empty when the set-up is
// sound.
std::vector<std::string> KXCheckApplicationSetUp();

// Records the controller class and the main form class by their registered names, as a program
// made by kexalo_add_application does. An unknown name, or a class of the wrong kind, raises
// EKXException naming it.
void KXRecordApplicationClasses(const std::string& AController, const std::string& AMainForm);

// The entry of a program made by kexalo_add_application: records the two classes, then runs
// the host (KXRunHost). A recording fault is reported as a start-up fault.
int KXRunApplication(int argc, char** argv, const std::string& AController, const std::string& AMainForm);

// Writes each fault to standard error and to the error file in AAppFolder (empty: the
// executable's folder).
void KXReportStartupFaults(const std::vector<std::string>& AFaults, const std::string& AAppFolder = {});
