#pragma once

// Tells assistive technology what each of the program's objects is: the application, the
// window, its panels, the start button, the log and the result notification. Once, after the
// application object.
void InstallAccessibility();
