/*
 * Server and session are statics shared by a suite's tests, while `program` is made and dropped
 * around each test.
 */
#include "QuirlexProgramTest.h"

#include <stdexcept>

std::unique_ptr<XvfbServer> QuirlexProgramTest::server;
std::unique_ptr<XSession> QuirlexProgramTest::x;

void QuirlexProgramTest::SetUpTestSuite()
{
    server = std::make_unique<XvfbServer>(1280, 1024);
    x = std::make_unique<XSession>(server->Display());
}

void QuirlexProgramTest::TearDownTestSuite()
{
    // The session was opened on the server's display, so it goes first.
    x.reset();
    server.reset();
}

void QuirlexProgramTest::SetUp()
{
    try {
        program = std::make_unique<RunningQuirlex>(*x, Options());
    } catch (const std::runtime_error& error) {
        FAIL() << error.what();
    }
}

void QuirlexProgramTest::TearDown()
{
    // Null if the start threw; not running if the test ended it.
    if (program && program->Process().Running()) {
        EXPECT_EQ(program->Close(), 0) << "the close request did not end the program with 0";
    }
    program.reset();
}
