#pragma once

#include "RunningQuirlex.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <memory>

// One private X server for a suite, and for each test the real program freshly started on it,
// ready for input; at the end of the test a close request must end it with status 0.
class QuirlexProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // How the program is started; a suite may run it in another locale, as another user, ...
    virtual RunningQuirlex::Options Options() const { return RunningQuirlex::Options(); }

    QuirlexWindow& Window() { return program->Window(); }
    ChildProcess& Process() { return program->Process(); }

    static std::unique_ptr<XvfbServer> server;
    static std::unique_ptr<XSession> x;
    std::unique_ptr<RunningQuirlex> program;
};
