/*
 * Runs the window's test classes in turn under one QApplication and returns the sum of their
 * results, so a failure does not stop later classes.
 */
#include "Accessibility.h"
#include "TTimerTest.h"
#include "UiTests.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // As the program does, once for the application.
    InstallAccessibility();
    TTimerTest timer;
    int failed = RunTForm1Test(argc, argv);
    failed += RunFormInputTest(argc, argv);
    failed += RunTMemoTest(argc, argv);
    failed += RunAccessibilityTest(argc, argv);
    failed += QTest::qExec(&timer, argc, argv);
    return failed;
}
