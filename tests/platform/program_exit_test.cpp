/*
 * Checks how a program ends: program_end and fatal_io_error throw a ProgramEnd with an exit code
 * and a report, and run_program turns that, a normal return or another exception into the code to
 * exit with. Along the way it runs the exit chain, a list of clean-up procedures shared by the
 * whole process, and passes a report, if there is one, to the report writer. The writer is
 * process-wide as well and goes to standard error unless replaced. Tests must therefore leave both
 * as they found them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "platform/program_exit.h"
#include "platform/system.h"

namespace {

// Running the chain also empties it, so this is how each test starts without procedures left by an
// earlier one and leaves none to the next.
class ProgramExitTest : public ::testing::Test {
  protected:
    void SetUp() override { exit_chain_run(); }
    void TearDown() override { exit_chain_run(); }
};

TEST_F(ProgramExitTest, ChainRunsLastAddedFirstAndOnlyOnce) {
    std::string order;
    exit_chain_add([&] { order += "a"; });
    // exit_chain_add returns a token that exit_chain_remove takes, and the removed "b" is missing
    // from the result.
    const int b = exit_chain_add([&] { order += "b"; });
    exit_chain_add([&] { order += "c"; });
    // Sits between "c" and "d", so in reverse order it throws after "d" has run and before "c" and
    // "a". Getting "dca" means that the exception was held inside the chain.
    exit_chain_add([&] { throw std::runtime_error("broken"); });
    exit_chain_add([&] { order += "d"; });
    exit_chain_remove(b);
    exit_chain_remove(9999);  // unknown tokens are ignored
    exit_chain_run();
    EXPECT_EQ(order, "dca");  // a failing procedure does not stop the rest
    // The procedures were used up by the first run, so the string does not grow to "dcadca".
    exit_chain_run();
    EXPECT_EQ(order, "dca");
}

TEST_F(ProgramExitTest, ProcedureAddedWhileTheChainRunsStillRuns) {
    std::string order;
    exit_chain_add([&] {
        order += "a";
        // The chain is being walked at this moment, so it has to cope with growing under its own
        // loop and pick up the new entry in the same run.
        exit_chain_add([&] { order += "late"; });
    });
    exit_chain_run();
    EXPECT_EQ(order, "alate");
}

TEST_F(ProgramExitTest, ProgramEndCarriesTheCode) {
    try {
        program_end(7);
        // Reached only if the call comes back, which would otherwise let the test pass without
        // checking anything.
        FAIL() << "program_end returned";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, 7);
        EXPECT_EQ(end.report, "");
    }
}

TEST_F(ProgramExitTest, FatalIoErrorReportNamesOperationFileAndError) {
    try {
        fatal_io_error("opening", "scores.dat", ENOENT);
        FAIL() << "fatal_io_error returned";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, kFatalIoExitCode);
        EXPECT_NE(end.exit_code, 0);
        // Only the parts that must appear are looked for, leaving the wording free: the operation,
        // the file, the error number and its text.
        EXPECT_NE(end.report.find("opening"), std::string::npos) << end.report;
        EXPECT_NE(end.report.find("scores.dat"), std::string::npos) << end.report;
        EXPECT_NE(end.report.find(std::to_string(ENOENT)), std::string::npos) << end.report;
        EXPECT_NE(end.report.find(error_text(ENOENT)), std::string::npos) << end.report;
    }
}

TEST_F(ProgramExitTest, RunProgram) {
    struct Case {
        const char* name;
        std::function<int()> body;
        int code;
        std::string stderr_has;
    };
    // The lambdas that only throw need "-> int" written out. With no return statement their type
    // would be void, which does not fit std::function<int()>. An exception other than ProgramEnd
    // gives code 1, with its message in the report.
    const Case cases[] = {
        {"returns normally", [] { return 0; }, 0, ""},
        {"returns a code", [] { return 5; }, 5, ""},
        {"orderly end from deep inside", []() -> int { program_end(0); }, 0, ""},
        {"fatal I/O error", []() -> int { fatal_io_error("writing", "mail.dat", EIO); },
         kFatalIoExitCode, "mail.dat"},
        {"unexpected exception", []() -> int { throw std::logic_error("oops"); }, 1, "oops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string order;
        // Added again for each case because the previous run emptied the chain. A single "chain;"
        // then shows that it ran exactly once, however the body ended.
        exit_chain_add([&] { order += "chain;"; });
        testing::internal::CaptureStderr();
        const int code = run_program(c.body);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(order, "chain;");
        if (c.stderr_has.empty()) {
            // An ending without a report must print nothing, and that includes an orderly
            // program_end with code 0.
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.stderr_has), std::string::npos) << err;
        }
    }
}

TEST_F(ProgramExitTest, ReportWriterCanBeReplaced) {
    std::string got;
    set_report_writer([&](const std::string& report) { got = report; });
    testing::internal::CaptureStderr();
    const int code = run_program([]() -> int { fatal_io_error("reading", "bar.dat", EIO); });
    // Passing nullptr brings back the writer to standard error. It has to happen before got goes
    // out of scope, since the replaced writer holds a reference to it.
    set_report_writer(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(code, kFatalIoExitCode);
    EXPECT_NE(got.find("bar.dat"), std::string::npos);

    testing::internal::CaptureStderr();
    run_program([]() -> int { fatal_io_error("reading", "bar.dat", EIO); });
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bar.dat"), std::string::npos);
}

}  // namespace
