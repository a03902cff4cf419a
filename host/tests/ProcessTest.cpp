// Processes: programs found by their device names, arguments split by the platform's
// command-line rules, waiting, exit codes, handles, and the shell's start of a program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"
#include "host/tests/TempFolder.h"

namespace {

// Starts real child programs through CreateProcessW and the shell call, then checks what they
// received and how they ended. Most tests hand the helper program an output file, an exit code and
// some arguments; the child writes the arguments one to a line, and the test reads them back once
// the process has ended. Paths come in two forms: device text names the program to start, while
// host text is used for arguments that a Linux program opens itself. Handles belong to the caller,
// who closes the process and the thread separately.
class ProcessTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can rely on the folder
  // being there.
  void SetUp() override {
    UseBuildProgramFolder();
    ASSERT_TRUE(temp_.Ok());
  }
  std::string TempFile(const char* name) const { return temp_.Native(name); }

  // A blank line is kept as an empty string, which is how an empty argument shows up. A file that
  // cannot be opened gives an empty list and no error.
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Starts a program, waits for it and gives its exit code.
  static DWORD Run(LPCWSTR application, std::u16string command_line) {
    PROCESS_INFORMATION info{};
    // The command line is taken by value because CreateProcessW wants a writable buffer, which a
    // literal could not give.
    EXPECT_TRUE(CreateProcessW(application, command_line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, nullptr, &info))
        << GetLastError();
    // 0xDEAD lies above 255, beyond the exit codes and signal codes expected of a child, so a
    // failed start cannot pass for a result.
    if (info.hProcess == nullptr) return 0xDEADu;
    // The wait has to come first: a child still running would report STILL_ACTIVE as its code.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xDEADu;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return code;
  }

  TempFolder temp_;
};

// Backslashes are ordinary characters unless a quote follows them. Before a quote each pair
// becomes one, and an odd one left over makes the quote literal: three backslashes and a quote
// give one backslash and a quote. A doubled quote inside quotes gives one quote, empty quotes give
// an empty argument, and an unclosed quote runs to the end of the line.
TEST(SplitCommandLineTest, FollowsThePlatformsRules) {
  const struct {
    std::u16string line;
    std::vector<std::u16string> arguments;
  } cases[] = {
      {u"", {}},
      {u" \t ", {}},
      {u"a b\tc", {u"a", u"b", u"c"}},
      {u"\"a b\"  c", {u"a b", u"c"}},
      {u"\"\\My Documents\\a b.doc\"", {u"\\My Documents\\a b.doc"}},
      {u"\\\\server\\share\\", {u"\\\\server\\share\\"}},
      {u"a\\\"b", {u"a\"b"}},
      {u"a\\\\\\\"b", {u"a\\\"b"}},
      {u"\"a\\\\\" b", {u"a\\", u"b"}},
      {u"\"\" x", {u"", u"x"}},
      {u"\"a\"\"b\"", {u"a\"b"}},
      {u"ab\"c d\"e", {u"abc de"}},
      {u"-zipS \"\\tmp\\x.doc\"", {u"-zipS", u"\\tmp\\x.doc"}},
      {u"\"open ended", {u"open ended"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    EXPECT_EQ(host::SplitCommandLine(c.line.c_str()), c.arguments);
  }
  EXPECT_TRUE(host::SplitCommandLine(nullptr).empty());
}

TEST_F(ProcessTest, ChildGetsItsArgumentsAndItsExitCodeIsReadBack) {
  std::string out = TempFile("args.txt");
  // The application is passed apart, so the line starts with the arguments: the output file, the
  // exit code 7, then the six that are written back. The two backslashes before the closing quote
  // end up as one, and the last argument must reach the child as UTF-8.
  std::u16string line = HostText(out) + u" 7 alpha \"b c\" \"\" d\\\"e \"\\My Files\\\\\" \u00e9\u20ac";
  EXPECT_EQ(Run(u"QrnTestChild.exe", line), 7u);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"alpha", "b c", "", "d\"e", "\\My Files\\",
                                                  "\xc3\xa9\xe2\x82\xac"}));
}

TEST_F(ProcessTest, ProgramNamedInTheCommandLine) {
  std::string out = TempFile("named.txt");
  // With no application name, the first word of the line names the program and is not handed on as
  // an argument.
  EXPECT_EQ(Run(nullptr, u"QrnTestChild " + HostText(out) + u" 3 one"), 3u);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"one"}));
  // A quoted device path, backslashes and all.
  EXPECT_EQ(Run(nullptr, u"\"" + DeviceProgramFolder() + u"\\QrnTestChild.exe\" " +
                             HostText(out) + u" 4 two"),
            4u);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"two"}));
  EXPECT_EQ(Run((DeviceProgramFolder() + u"\\QrnTestChild.exe").c_str(),
                HostText(out) + u" 0"),
            0u);
}

TEST_F(ProcessTest, BareNamesFallBackToThePath) {
  // The shell is not taken from the program folder here: the .exe is dropped and the plain name is
  // looked up on the PATH.
  EXPECT_EQ(Run(u"sh.exe", u"-c \"exit 12\""), 12u);
  // A program ended by a signal.
  EXPECT_EQ(Run(u"sh", u"-c \"kill -9 $$\""), 128u + 9u);
}

// The input script drives the process it was given to and the snapshot file pictures its
// screen; a child started by CreateProcessW or the shell must neither play the script too nor
// write over the snapshot, but keeps the device's other settings.
TEST_F(ProcessTest, ChildrenDoNotInheritTheInputScriptOrTheSnapshot) {
  std::string script = TempFile("script.txt");
  std::ofstream(script) << "quit\n";
  std::string snapshot = TempFile("snapshot.png");
  setenv("PENWICK_INPUT", script.c_str(), 1);
  setenv("PENWICK_SNAPSHOT", snapshot.c_str(), 1);
  // This setting and the next are the counterpart: they must reach the child, which shows that the
  // environment is filtered and not simply emptied.
  setenv("PENWICK_REGISTRY", TempFile("registry.sqlite3").c_str(), 1);
  setenv("PENWICK_RUNTIME_DIR", temp_.Native().c_str(), 1);
  std::string out = TempFile("environment.txt");
  // The quotes keep the whole command as the single argument of -c, and the shell does the
  // redirection into the file.
  std::u16string parameters = u"-c \"env > " + HostText(out) + u"\"";
  for (bool through_shell : {false, true}) {
    SCOPED_TRACE(through_shell ? "ShellExecuteEx" : "CreateProcessW");
    // Without this the second round could read the first round's listing and pass although its
    // child wrote nothing.
    std::remove(out.c_str());
    if (through_shell) {
      SHELLEXECUTEINFOW info{};
      info.cbSize = sizeof(info);
      // SEE_MASK_NOCLOSEPROCESS asks for the process handle, which the wait below needs.
      info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
      info.lpFile = u"sh";
      info.lpParameters = parameters.c_str();
      ASSERT_TRUE(ShellExecuteEx(&info)) << GetLastError();
      ASSERT_NE(info.hProcess, nullptr);
      EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
      EXPECT_TRUE(CloseHandle(info.hProcess));
    } else {
      EXPECT_EQ(Run(u"sh.exe", parameters), 0u);
    }
    std::vector<std::string> environment = Lines(out);
    // Compares whole NAME=value lines, so a setting passed on with another value counts as absent.
    auto has = [&](const std::string& line) {
      return std::find(environment.begin(), environment.end(), line) != environment.end();
    };
    EXPECT_FALSE(has("PENWICK_INPUT=" + script));
    EXPECT_FALSE(has("PENWICK_SNAPSHOT=" + snapshot));
    EXPECT_TRUE(has("PENWICK_REGISTRY=" + TempFile("registry.sqlite3")));
    EXPECT_TRUE(has("PENWICK_RUNTIME_DIR=" + temp_.Native()));
  }
  EXPECT_STREQ(getenv("PENWICK_INPUT"), script.c_str());  // this process keeps its own
  EXPECT_STREQ(getenv("PENWICK_SNAPSHOT"), snapshot.c_str());
  // Tests may share one process, so settings left behind would reach the later ones.
  unsetenv("PENWICK_INPUT");
  unsetenv("PENWICK_SNAPSHOT");
  unsetenv("PENWICK_REGISTRY");
  unsetenv("PENWICK_RUNTIME_DIR");
}

TEST_F(ProcessTest, WaitsTimeOutWhileTheChildRuns) {
  std::string release = TempFile("release");
  // The child stays alive until the release file is written and then exits with 5, so the checks
  // in between do not depend on timing.
  std::u16string line = u"--wait " + HostText(release) + u" 5";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"QrnTestChild.exe", line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, nullptr, &info));
  EXPECT_NE(info.dwProcessId, 0u);
  EXPECT_NE(info.hProcess, info.hThread);
  // A timeout of 0 only asks for the state and returns at once. The thread's handle can be waited
  // on like the process's.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(info.hThread, 20), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // Asking a running process for its code succeeds and gives STILL_ACTIVE; it is no error.
  EXPECT_EQ(code, STILL_ACTIVE);

  // The running child's program, by its handle and by its id.
  const std::u16string program = DeviceProgramFolder() + u"\\QrnTestChild.exe";
  WCHAR name[MAX_PATH] = {};
  ASSERT_EQ(GetModuleFileNameW(static_cast<HMODULE>(info.hProcess), name, MAX_PATH),
            program.size());
  EXPECT_EQ(std::u16string(name), program);
  // The process id, widened to a handle, is accepted in place of the process handle.
  ASSERT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(uintptr_t{info.dwProcessId}), name,
                               MAX_PATH),
            program.size());
  EXPECT_EQ(std::u16string(name), program);

  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // wait starts.
  std::ofstream(release).put('x');
  // A limit of a minute turns a child that never ends into a failure instead of a hang.
  EXPECT_EQ(WaitForSingleObject(info.hThread, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 5u);
  // An ended process keeps its program's name while its handle is open.
  ASSERT_EQ(GetModuleFileNameW(static_cast<HMODULE>(info.hThread), name, MAX_PATH),
            program.size());
  EXPECT_EQ(std::u16string(name), program);
  EXPECT_TRUE(CloseHandle(info.hProcess));
  EXPECT_TRUE(CloseHandle(info.hThread));
  // The first close ended the handle's life, so closing it again is refused.
  EXPECT_FALSE(CloseHandle(info.hProcess));
}

TEST_F(ProcessTest, ProgramsThatCannotStart) {
  std::string document = TempFile("plain.txt");
  std::ofstream(document) << "text";
  // The folder has no extension but is asked for as folder.exe below: the name without .exe finds
  // it, and a folder cannot be run.
  ASSERT_EQ(mkdir(TempFile("folder").c_str(), 0755), 0);
  // A missing file in an existing folder and a missing folder have different errors. A file that
  // exists but is no program is a bad format, not a missing file.
  const struct {
    std::u16string application;
    DWORD error;
  } cases[] = {
      {u"NoSuchProgram.exe", ERROR_FILE_NOT_FOUND},
      {u"\\no\\such\\folder\\QrnTestChild.exe", ERROR_PATH_NOT_FOUND},
      {temp_.Device() + u"\\missing.exe", ERROR_FILE_NOT_FOUND},
      {DeviceText(document), ERROR_BAD_EXE_FORMAT},
      {DeviceText(TempFile("folder.exe")), ERROR_ACCESS_DENIED},
      {u".exe", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.application.begin(), c.application.end()));
    PROCESS_INFORMATION info{};
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(c.application.c_str(), nullptr, nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, nullptr, &info));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(info.hProcess, nullptr);
  }
  SetLastError(0);
  EXPECT_FALSE(CreateProcessW(u"QrnTestChild.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  PROCESS_INFORMATION info{};
  SetLastError(0);
  // With neither an application nor a command line there is nothing to start.
  EXPECT_FALSE(CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProcessTest, BadHandles) {
  int not_a_process = 0;
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(&not_a_process, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD code = 0;
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeProcess(nullptr, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  std::u16string line = u"-c \"exit 0\"";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeProcess(info.hThread, &code));  // a thread is not a process
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeProcess(info.hProcess, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Closed before the child is waited for: it is reaped later, the handles are gone now.
  EXPECT_TRUE(CloseHandle(info.hThread));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  // The closed handle is refused at once, whether or not the child has ended by now.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED);
}

TEST_F(ProcessTest, ShellExecuteStartsPrograms) {
  std::string out = TempFile("shell.txt");
  std::u16string parameters = HostText(out) + u" 9 \"x y\"";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = u"Open";
  info.lpFile = u"QrnTestChild.exe";
  info.lpParameters = parameters.c_str();
  info.nShow = 1;
  ASSERT_TRUE(ShellExecuteEx(&info)) << GetLastError();
  // By the shell's convention a value above 32 means success; failures put a code of 32 or less in
  // the same field.
  EXPECT_GT(reinterpret_cast<UINT_PTR>(info.hInstApp), 32u);
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"x y"}));
  EXPECT_TRUE(CloseHandle(info.hProcess));

  // Without the mask no handle comes back.
  info.fMask = 0;
  info.lpFile = u"sh";
  info.lpParameters = u"-c true";
  ASSERT_TRUE(ShellExecuteEx(&info));
  // The record is reused and still held the first call's handle, so null here shows that the call
  // clears the field.
  EXPECT_EQ(info.hProcess, nullptr);
}

TEST_F(ProcessTest, ShellExecuteFailures) {
  std::string document = TempFile("letter.doc");
  std::ofstream(document) << "text";
  // Kept in a named variable because the table below stores only a pointer to its text.
  const std::u16string device_document = DeviceText(document);
  // Each failure is reported twice, as the last error and as the older shell code in hInstApp, and
  // the two must agree. A document that exists but has no program to open it is a missing
  // association, not a missing file.
  const struct {
    LPCWSTR file;
    DWORD error;
    UINT_PTR code;
  } cases[] = {
      {u"NoSuchProgram.exe", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {u"\\no\\such\\folder\\x.exe", ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
      {device_document.c_str(), ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
      {nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
  };
  for (const auto& c : cases) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = c.file;
    SetLastError(0);
    EXPECT_FALSE(ShellExecuteEx(&info));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(info.hInstApp), c.code);
    EXPECT_EQ(info.hProcess, nullptr);
  }
  SHELLEXECUTEINFOW info{};
  // A record whose size does not match is refused although its other fields would start a program.
  info.cbSize = 60;  // the size of the record on the 32-bit device, not here
  info.lpFile = u"sh";
  SetLastError(0);
  EXPECT_FALSE(ShellExecuteEx(&info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ShellExecuteEx(nullptr));
}

}  // namespace
