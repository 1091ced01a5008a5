// The program block: bring up the application, create the main window, run until it closes.
#include "Quirlex_Unit1.h"
#include "TApplication.h"

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    Application.Initialize();
    Application.CreateForm();
    return Application.Run();
}
