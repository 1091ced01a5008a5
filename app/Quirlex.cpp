// The program block: bring up the application, create the main window, run until it closes.
#include "StartQuirlex.h"

int main(int argc, char** argv)
{
    return StartQuirlex(argc, argv);
}
