#pragma once

// The window's test classes, one for each part, all run by one program (UiTestsMain.cpp).
int RunTForm1Test(int argc, char** argv);
int RunFormInputTest(int argc, char** argv);
int RunTMemoTest(int argc, char** argv);
int RunAccessibilityTest(int argc, char** argv);
