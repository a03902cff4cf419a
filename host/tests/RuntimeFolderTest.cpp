// The runtime folder that carries the windows' sockets and records: made when missing, taken
// when it is the user's own and closed to others, refused otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "host/tests/TempFolder.h"
#include "host/windows/WindowState.h"

namespace {

// Runs host::RuntimeDir on a table of folder states, each prepared at a fresh path below a
// temporary folder and named through PENWICK_RUNTIME_DIR. The answer must match the table, the
// path must come back even on refusal, and an accepted folder must have mode 0700 and be accepted
// a second time. The variable's earlier value is copied first and put back after the loop.
TEST(RuntimeFolder, MadeWhenMissingTakenWhenPrivateRefusedOtherwise) {
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  const char* saved = std::getenv("PENWICK_RUNTIME_DIR");
  // Copied because setenv may overwrite what getenv pointed to; afterwards only whether saved is
  // null still matters.
  const std::string restore = saved != nullptr ? saved : "";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> prepare;
    bool taken;
  } cases[] = {
      {"missing", [](const std::string&) {}, true},
      {"private", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, true},
      {"open to the group",
       [](const std::string& path) {
         ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         // The umask trims the mode given to mkdir, so chmod is what makes it exactly 0770.
         ASSERT_EQ(chmod(path.c_str(), 0770), 0);
       },
       false},
      {"a link to a private folder",
       [&folder](const std::string& path) {
         ASSERT_EQ(mkdir(folder.Native("target").c_str(), 0700), 0);
         ASSERT_EQ(symlink(folder.Native("target").c_str(), path.c_str()), 0);
       },
       false},
      {"a file", [](const std::string& path) { std::ofstream(path) << "x"; }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.Native("run" + std::to_string(n++));
    c.prepare(path);
    setenv("PENWICK_RUNTIME_DIR", path.c_str(), 1);
    std::string dir;
    EXPECT_EQ(host::RuntimeDir(&dir), c.taken);
    EXPECT_EQ(dir, path);
    struct stat st {};
    // lstat does not follow links, so an accepted path must itself be a folder.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    if (c.taken) {
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      // Asked again, the folder is the same and still taken.
      EXPECT_TRUE(host::RuntimeDir(&dir));
    }
  }
  if (saved != nullptr) {
    setenv("PENWICK_RUNTIME_DIR", restore.c_str(), 1);
  } else {
    unsetenv("PENWICK_RUNTIME_DIR");
  }
}

}  // namespace
