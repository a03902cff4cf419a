// File handles, share modes across processes, attributes, copying, moving, folders,
// searches, temporary names and free space.
#include "host/files/Files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/TempFolder.h"

namespace {

// Exercises the Win32-style file calls against real files, each test in a temporary folder of its
// own. A test acts through device paths from Path, then checks the outcome through Native, Put,
// Get and Exists, which use plain streams and lstat, so a wrong result cannot be hidden by the
// calls under test. Failures are judged by the return value together with GetLastError, which has
// to be read before another call can change it. The tests that need a second process or a resource
// limit fork a child and take its verdict from pipes or its exit code.
class FilesTest : public ::testing::Test {
 protected:
  // A failed assertion here is fatal, so the test body does not run without a usable folder.
  void SetUp() override { ASSERT_TRUE(folder_.Ok()); }

  std::u16string Path(const std::u16string& name) const { return folder_.Device(name); }
  std::string Native(const std::string& name) const { return folder_.Native(name); }

  // Truncates and rewrites a file that is already there instead of replacing it, so other hard
  // links to it see the new bytes. The stream closes on return, which puts the bytes in the file
  // before the next step looks at it.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream out(Native(name), std::ios::binary);
    out << bytes;
  }
  // A missing file gives an empty string, just as an empty file does, so absence has to be checked
  // with Exists.
  std::string Get(const std::string& name) {
    std::ifstream in(Native(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // lstat does not follow symbolic links, so a dangling link would count as existing.
  bool Exists(const std::string& name) {
    struct stat st;
    return lstat(Native(name).c_str(), &st) == 0;
  }
  // The caller owns the handle and has to close it; a handle left open keeps its share mode in
  // force for the later opens in the test.
  HANDLE Open(const std::u16string& name, DWORD access, DWORD share, DWORD creation) {
    return CreateFileW(Path(name).c_str(), access, share, nullptr, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  TempFolder folder_;
};

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// One row: the state of "f" beforehand, the arguments of the open, and what must hold afterwards.
struct CreateCase {
  const char* what;
  bool exists;
  bool read_only;
  // Relative to the test's folder; an empty name stands for the folder itself.
  const char16_t* name;
  DWORD access;
  DWORD creation;
  bool opens;
  // Checked for successful opens too: OPEN_ALWAYS and CREATE_ALWAYS succeed with 183 when the file
  // was already there and with 0 when they made it.
  DWORD error;
  const char* content_after;  // null: no file afterwards
};

TEST_F(FilesTest, CreateDispositionsAndErrors) {
  // The Win32 codes used: 2 file not found, 3 path not found, 5 access denied, 80 file exists, 87
  // invalid parameter, 183 already exists. A missing last component gives 2 and a missing folder
  // before it gives 3.
  const CreateCase cases[] = {
      {"open missing", false, false, u"f", GENERIC_READ, OPEN_EXISTING, false, 2, nullptr},
      {"missing folder", false, false, u"no\\f", GENERIC_READ, OPEN_EXISTING, false, 3, nullptr},
      {"create in missing folder", false, false, u"no\\f", kReadWrite, CREATE_ALWAYS, false, 3,
       nullptr},
      {"open existing", true, false, u"f", GENERIC_READ, OPEN_EXISTING, true, 0, "old"},
      {"create new over existing", true, false, u"f", kReadWrite, CREATE_NEW, false, 80, "old"},
      {"create new", false, false, u"f", kReadWrite, CREATE_NEW, true, 0, ""},
      {"open always existing", true, false, u"f", kReadWrite, OPEN_ALWAYS, true, 183, "old"},
      {"open always missing", false, false, u"f", kReadWrite, OPEN_ALWAYS, true, 0, ""},
      {"create always existing", true, false, u"f", GENERIC_WRITE, CREATE_ALWAYS, true, 183, ""},
      {"create always missing", false, false, u"f", GENERIC_WRITE, CREATE_ALWAYS, true, 0, ""},
      {"truncate existing", true, false, u"f", GENERIC_WRITE, TRUNCATE_EXISTING, true, 0, ""},
      {"truncate missing", false, false, u"f", GENERIC_WRITE, TRUNCATE_EXISTING, false, 2,
       nullptr},
      {"truncate without write", true, false, u"f", GENERIC_READ, TRUNCATE_EXISTING, false, 87,
       "old"},
      {"read-only for writing", true, true, u"f", kReadWrite, OPEN_EXISTING, false, 5, "old"},
      {"read-only replaced", true, true, u"f", GENERIC_WRITE, CREATE_ALWAYS, false, 5, "old"},
      {"read-only for reading", true, true, u"f", GENERIC_READ, OPEN_EXISTING, true, 0, "old"},
      {"folder", false, false, u"", GENERIC_READ, OPEN_EXISTING, false, 5, nullptr},
      {"bad disposition", true, false, u"f", GENERIC_READ, 6, false, 87, "old"},
      {"zero disposition", true, false, u"f", GENERIC_READ, 0, false, 87, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts without "f". This also removes a read-only one, because unlink needs write
    // permission on the folder, not on the file.
    unlink(Native("f").c_str());
    if (c.exists) {
      Put("f", "old");
      if (c.read_only) {
        ASSERT_TRUE(SetFileAttributesW(Path(u"f").c_str(), FILE_ATTRIBUTE_READONLY));
      }
    }
    std::u16string path = *c.name == 0 ? folder_.Device() : Path(c.name);
    // A marker no row expects: a successful open that left the last error alone would show 1234
    // instead of the 0 or 183 wanted.
    SetLastError(1234);
    HANDLE h = CreateFileW(path.c_str(), c.access, 0, nullptr, c.creation, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    // The contents show whether a refused open did damage: "read-only replaced" must still read
    // "old", while "create always existing" must read as empty.
    if (c.content_after == nullptr) {
      EXPECT_FALSE(Exists("f"));
    } else {
      EXPECT_EQ(Get("f"), c.content_after);
    }
    // Gives the write bits back after a read-only row. Where the row left no file, chmod fails and
    // its result is ignored.
    chmod(Native("f").c_str(), 0644);
  }
}

// All the rows share one set of files, so a call that wrongly succeeds can upset the rows after
// it; the checks at the end show whether anything changed.
TEST_F(FilesTest, PathOperationErrors) {
  Put("a", "A");
  Put("b", "B");
  Put("ro", "R");
  ASSERT_TRUE(SetFileAttributesW(Path(u"ro").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(Path(u"d").c_str(), nullptr));
  Put("d/inside", "x");
  // The string returned is a temporary that lives until the end of the full expression, so its
  // c_str() may be passed straight into a call but not kept.
  auto p = [&](const char16_t* name) { return Path(name); };
  struct Case {
    const char* what;
    // The wrapper brings calls with different results to one form; the attribute queries, for
    // instance, compare with INVALID_FILE_ATTRIBUTES first.
    std::function<bool()> call;  // true when the call succeeded
    DWORD error;
  };
  // Codes beyond those of the create table: 145 folder not empty, 267 not a folder. An existing
  // target gives 183 for a move, link or new folder but 80 for a copy told not to overwrite. An
  // empty path is a path not found (3), a null one an invalid parameter (87).
  const Case cases[] = {
      {"delete missing", [&] { return DeleteFileW(p(u"none").c_str()); }, 2},
      {"delete in missing folder", [&] { return DeleteFileW(p(u"no\\x").c_str()); }, 3},
      {"delete read-only", [&] { return DeleteFileW(p(u"ro").c_str()); }, 5},
      {"delete folder", [&] { return DeleteFileW(p(u"d").c_str()); }, 5},
      {"move onto existing", [&] { return MoveFileW(p(u"a").c_str(), p(u"b").c_str()); }, 183},
      {"move missing", [&] { return MoveFileW(p(u"none").c_str(), p(u"c").c_str()); }, 2},
      {"move into missing folder",
       [&] { return MoveFileW(p(u"a").c_str(), p(u"no\\c").c_str()); }, 3},
      {"copy fail-if-exists", [&] { return CopyFileW(p(u"a").c_str(), p(u"b").c_str(), TRUE); },
       80},
      {"copy missing", [&] { return CopyFileW(p(u"none").c_str(), p(u"c").c_str(), FALSE); }, 2},
      {"copy folder", [&] { return CopyFileW(p(u"d").c_str(), p(u"c").c_str(), FALSE); }, 5},
      {"copy onto read-only",
       [&] { return CopyFileW(p(u"a").c_str(), p(u"ro").c_str(), FALSE); }, 5},
      {"copy onto folder", [&] { return CopyFileW(p(u"a").c_str(), p(u"d").c_str(), FALSE); }, 5},
      {"copy into missing folder",
       [&] { return CopyFileW(p(u"a").c_str(), p(u"no\\c").c_str(), FALSE); }, 3},
      {"link onto existing",
       [&] { return CreateHardLinkW(p(u"b").c_str(), p(u"a").c_str(), nullptr); }, 183},
      {"link missing",
       [&] { return CreateHardLinkW(p(u"c").c_str(), p(u"none").c_str(), nullptr); }, 2},
      {"link folder", [&] { return CreateHardLinkW(p(u"c").c_str(), p(u"d").c_str(), nullptr); },
       5},
      {"link into missing folder",
       [&] { return CreateHardLinkW(p(u"no\\c").c_str(), p(u"a").c_str(), nullptr); }, 3},
      {"mkdir existing", [&] { return CreateDirectoryW(p(u"d").c_str(), nullptr); }, 183},
      {"mkdir in missing folder", [&] { return CreateDirectoryW(p(u"no\\d").c_str(), nullptr); },
       3},
      {"rmdir not empty", [&] { return RemoveDirectoryW(p(u"d").c_str()); }, 145},
      {"rmdir missing", [&] { return RemoveDirectoryW(p(u"none").c_str()); }, 2},
      {"rmdir a file", [&] { return RemoveDirectoryW(p(u"a").c_str()); }, 267},
      {"attributes of missing",
       [&] { return GetFileAttributesW(p(u"none").c_str()) != INVALID_FILE_ATTRIBUTES; }, 2},
      {"attributes in missing folder",
       [&] { return GetFileAttributesW(p(u"no\\x").c_str()) != INVALID_FILE_ATTRIBUTES; }, 3},
      {"set attributes of missing", [&] { return SetFileAttributesW(p(u"none").c_str(), 0); }, 2},
      {"empty path", [&] { return DeleteFileW(u""); }, 3},
      {"null path", [&] { return DeleteFileW(nullptr); }, 87},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Keeps a code left by the previous row from passing as this row's.
    SetLastError(1234);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  // None of the failures touched a file.
  EXPECT_EQ(Get("a"), "A");
  EXPECT_EQ(Get("b"), "B");
  EXPECT_EQ(Get("ro"), "R");
  EXPECT_EQ(Get("d/inside"), "x");
  // "c" is the target of the failing moves, copies and links, so its presence would mean that one
  // of them left something behind.
  EXPECT_FALSE(Exists("c"));
}

TEST_F(FilesTest, ShareModesWithinOneProcess) {
  Put("f", "data");
  HANDLE shared = Open(u"f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  // Two readers get along because each one's access is allowed by the other's share mode.
  HANDLE second = Open(u"f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  // An exclusive open waits for every sharer to go.
  EXPECT_EQ(Open(u"f", kReadWrite, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(CloseHandle(shared));
  EXPECT_TRUE(CloseHandle(second));
  // Succeeds only because both earlier handles are closed; one left open would still refuse it.
  HANDLE exclusive = Open(u"f", kReadWrite, 0, OPEN_EXISTING);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  // Offering to share reading does not help: the holder shares nothing, so even a reader is
  // refused.
  EXPECT_EQ(Open(u"f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // A refused replace or truncation leaves the holder's bytes alone.
  EXPECT_EQ(Open(u"f", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Open(u"f", GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Get reads through a plain stream, which the share mode does not stop, so the bytes can be
  // checked while the handle is still open.
  EXPECT_EQ(Get("f"), "data");
  // Nor may it be deleted, moved or copied over while held.
  EXPECT_FALSE(DeleteFileW(Path(u"f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileW(Path(u"f").c_str(), Path(u"g").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  Put("other", "other");
  EXPECT_FALSE(CopyFileW(Path(u"other").c_str(), Path(u"f").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Copying from the held file is refused as well, since the copy has to read it.
  EXPECT_FALSE(CopyFileW(Path(u"f").c_str(), Path(u"g").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(CloseHandle(exclusive));
  // The same delete that failed above now works, so the refusal came from the open handle and not
  // from the file.
  EXPECT_TRUE(DeleteFileW(Path(u"f").c_str()));
  EXPECT_FALSE(Exists("f"));
}

// Reads one byte from a pipe; false when the other end closed.
bool Await(int fd) {
  // Blocks until a byte arrives. The end of the pipe and a read error both give false.
  char c;
  return read(fd, &c, 1) == 1;
}
// The byte's value means nothing, only its arrival does. The negation and cast discard the result
// of write without a compiler warning.
void Signal(int fd) {
  char c = 1;
  (void)!write(fd, &c, 1);
}

// The processes take turns over two pipes: the child opens the file and signals, the parent tries
// its calls and signals back, and the child closes the handle, signals again and exits. The
// parent's attempts thus fall while the child holds the file.
TEST_F(FilesTest, ExclusiveOpenHoldsAgainstAnotherProcess) {
  Put("f", "held");
  std::u16string path = Path(u"f");
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each process closes the pipe ends it does not use. Otherwise its own copy of a write end
    // would keep the pipe open, and a read would wait forever after the other process had died.
    close(to_parent[0]);
    close(to_child[1]);
    HANDLE h = CreateFileW(path.c_str(), kReadWrite, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // _exit leaves the child without running the exit handlers and stream flushing inherited from
    // the test program. Its end of the pipe closes with it, so the parent's Await returns false
    // instead of hanging.
    if (h == INVALID_HANDLE_VALUE) _exit(2);
    Signal(to_parent[1]);  // holding it
    Await(to_child[0]);    // until told to let go
    CloseHandle(h);
    Signal(to_parent[1]);
    _exit(0);
  }
  close(to_parent[1]);
  close(to_child[0]);
  ASSERT_TRUE(Await(to_parent[0]));
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  Signal(to_child[1]);
  // Arrives only after the child has called CloseHandle.
  EXPECT_TRUE(Await(to_parent[0]));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(to_parent[0]);
  close(to_child[1]);
  // Neither the child's handle nor its exit may leave a claim on the file, so even an exclusive
  // open works now.
  HANDLE h = CreateFileW(path.c_str(), kReadWrite, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FilesTest, ReadWriteSeekAndSize) {
  HANDLE h = Open(u"f", kReadWrite, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Starts as nonzero so that the check for 0 proves the call wrote it.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  char buffer[32] = {};
  // A short read at the end succeeds with the count; at the end it reads 0.
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(std::string(buffer, n), "hello world");
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // The file has 11 bytes: five back from the end is 6, and two on from there is 8.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_CURRENT), 8u);
  // A target before the start fails and leaves the pointer where it was.
  EXPECT_EQ(SetFilePointer(h, -9, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // Moving by 0 from the current position reads the pointer without changing it. The refused move
  // would have gone to 8 - 9 = -1.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 8u);
  // 3 is one past the last valid method, FILE_END.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The high part: -1:0xFFFFFFF0 is -16, before the start.
  LONG hi = -1;
  EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(0xFFFFFFF0u), &hi, FILE_BEGIN),
            INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // The high part is both input and output, so it is set again before each call. Together -1 and
  // -3 form the 64-bit distance -3, giving 11 - 3 = 8 with a high part of 0.
  hi = -1;
  EXPECT_EQ(SetFilePointer(h, -3, &hi, FILE_END), 8u);
  EXPECT_EQ(hi, 0);
  // With a high part, a low result of 0xFFFFFFFF can be a valid position, so callers tell success
  // by the last error. The call therefore has to clear the ERROR_NEGATIVE_SEEK left above.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Cuts the file at the pointer, from 11 bytes to 8.
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 8u);
  // Writing past the end fills the gap with zeros.
  EXPECT_EQ(SetFilePointer(h, 10, nullptr, FILE_BEGIN), 10u);
  EXPECT_TRUE(WriteFile(h, "!", 1, nullptr, nullptr));
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  // The length is given because the literal contains zero bytes: 8 bytes of text, 2 of gap and the
  // "!" make 11.
  EXPECT_EQ(Get("f"), std::string("hello wo\0\0!", 11));
}

TEST_F(FilesTest, HandleAccessIsEnforced) {
  Put("f", "abc");
  char buffer[4];
  DWORD n = 99;
  HANDLE reader = Open(u"f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A refused write still sets the count, replacing the 99 put there beforehand.
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(SetEndOfFile(reader));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(reader));
  HANDLE writer = Open(u"f", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ReadFile(writer, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(writer));
  EXPECT_EQ(Get("f"), "abc");
}

TEST_F(FilesTest, StaleAndForeignHandlesAreRefused) {
  HANDLE h = Open(u"f", kReadWrite, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The wrong kind of close must be refused without harming the handle: the CloseHandle after it
  // still succeeds.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(h));
  // Nothing is opened after the first close, so the old value cannot have been given to a new
  // handle and must be reported as invalid.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  char c;
  DWORD n;
  EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetFilePointer(nullptr, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// On Linux, /dev/full accepts an open but fails writes for lack of space, which tests the error
// without filling a disk.
TEST_F(FilesTest, FullDeviceGivesDiskFull) {
  HANDLE h = CreateFileW(u"\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no /dev/full here";
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FilesTest, ReadOnlyAttributeIsTheWriteBits) {
  Put("f", "x");
  ASSERT_TRUE(CreateDirectoryW(Path(u"d").c_str(), nullptr));
  EXPECT_EQ(GetFileAttributesW(Path(u"f").c_str()), DWORD{FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_EQ(GetFileAttributesW(Path(u"d").c_str()), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  // Read-only is set alone, yet a file reads back with the archive attribute too, as it did
  // before.
  ASSERT_TRUE(SetFileAttributesW(Path(u"f").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(Path(u"f").c_str()),
            DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
  struct stat st;
  ASSERT_EQ(stat(Native("f").c_str(), &st), 0);
  // 0222 covers the write bits of owner, group and others; read-only clears all three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // Refused even though root could write it.
  EXPECT_EQ(Open(u"f", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(Path(u"f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SetFileAttributesW(Path(u"f").c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(stat(Native("f").c_str(), &st), 0);
  // Only the owner's bit is required to come back.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  HANDLE h = Open(u"f", GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_TRUE(DeleteFileW(Path(u"f").c_str()));
}

// Collects the names a pattern matches, without their order. An empty set can mean no match or a
// failed search; tests that care about the difference call FindFirstFileW themselves.
std::set<std::u16string> FindAll(const std::u16string& pattern) {
  std::set<std::u16string> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  // The first call has already filled in an entry, so it is stored before asking for the next.
  do {
    names.insert(data.cFileName);
  } while (FindNextFileW(search, &data));
  // Read before FindClose, which could change it. Another code would mean that the search broke
  // off early.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(search));
  return names;
}

TEST_F(FilesTest, CopyKeepsBytesAndReadOnly) {
  std::string bytes;
  // 7 is odd, so i * 7 runs through all 256 byte values, zero and line ends included, before it
  // repeats; a copy that treated the data as text would show.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
  Put("a", bytes);
  Put("b", "old");
  EXPECT_TRUE(CopyFileW(Path(u"a").c_str(), Path(u"b").c_str(), FALSE));
  EXPECT_EQ(Get("b"), bytes);
  // Refusing to overwrite does no harm here, since "c" does not exist yet.
  EXPECT_TRUE(CopyFileW(Path(u"a").c_str(), Path(u"c").c_str(), TRUE));
  EXPECT_EQ(Get("c"), bytes);
  ASSERT_TRUE(SetFileAttributesW(Path(u"a").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(CopyFileW(Path(u"a").c_str(), Path(u"r").c_str(), TRUE));
  EXPECT_NE(GetFileAttributesW(Path(u"r").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // Nothing but the copies is left in the folder.
  EXPECT_EQ(FindAll(Path(u"*")).size(), 4u);
}

// A second name keeps the file's bytes when the first name goes, and follows writes through it.
TEST_F(FilesTest, HardLinkIsASecondNameOfTheFile) {
  Put("a", "first");
  ASSERT_TRUE(CreateHardLinkW(Path(u"b").c_str(), Path(u"a").c_str(), nullptr));
  // Rewrites the file in place, so the bytes have to appear under both names.
  Put("a", "second");
  EXPECT_EQ(Get("b"), "second");
  ASSERT_TRUE(DeleteFileW(Path(u"a").c_str()));
  EXPECT_EQ(Get("b"), "second");
  // To another volume (the shared-memory folder, when it is one): ERROR_NOT_SAME_DEVICE.
  struct stat here, shm;
  // Hard links cannot cross file systems. When the device numbers are equal or a stat fails, this
  // part is left out and the test still passes.
  if (stat(Native("b").c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 &&
      here.st_dev != shm.st_dev) {
    std::u16string elsewhere =
        host::DevicePath("/dev/shm/qrn-link-test-" + std::to_string(getpid()));
    SetLastError(0);
    EXPECT_FALSE(CreateHardLinkW(elsewhere.c_str(), Path(u"b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
  }
}

TEST_F(FilesTest, FailedCopyLeavesNoTarget) {
  Put("a", std::string(100000, 'a'));
  Put("b", "old");
  // Built before the fork so that the child has only the copies to make. The size limit it sets on
  // itself does not reach the parent.
  std::u16string from = Path(u"a"), to_new = Path(u"n"), to_old = Path(u"b");
  // A child limited to small files: the copy fails part way through.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the limit raises SIGXFSZ, which would kill the child; with the signal ignored,
    // the write fails with an error that CopyFileW can report.
    signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes of the 100000 fit, so the copy starts and then fails.
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool failed_new = !CopyFileW(from.c_str(), to_new.c_str(), FALSE) &&
                      GetLastError() == ERROR_FILE_TOO_LARGE;
    bool failed_old = !CopyFileW(from.c_str(), to_old.c_str(), FALSE) &&
                      GetLastError() == ERROR_FILE_TOO_LARGE;
    _exit(failed_new && failed_old ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The new target must be gone and the old one must keep its bytes. The count of 2, just "a" and
  // "b", also rules out a partial copy under some other name.
  EXPECT_FALSE(Exists("n"));
  EXPECT_EQ(Get("b"), "old");
  EXPECT_EQ(FindAll(Path(u"*")).size(), 2u);
}

TEST_F(FilesTest, MoveRenamesAndCrossesFileSystems) {
  Put("a", "moved");
  EXPECT_TRUE(MoveFileW(Path(u"a").c_str(), Path(u"b").c_str()));
  EXPECT_FALSE(Exists("a"));
  EXPECT_EQ(Get("b"), "moved");
  ASSERT_TRUE(CreateDirectoryW(Path(u"d").c_str(), nullptr));
  EXPECT_TRUE(MoveFileW(Path(u"d").c_str(), Path(u"e").c_str()));
  EXPECT_EQ(GetFileAttributesW(Path(u"e").c_str()), DWORD{FILE_ATTRIBUTE_DIRECTORY});

  // /dev/shm is usually another file system than the temporary folder.
  char shm_pattern[] = "/dev/shm/qrn-host-XXXXXX";
  struct stat a_st, b_st;
  // mkdtemp writes the name it chose over the X characters, which is why the pattern is a writable
  // array.
  if (mkdtemp(shm_pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  std::string shm = shm_pattern;
  // Different device numbers mean different file systems, where a plain rename cannot work and the
  // bytes have to be carried over.
  bool other_fs = stat(shm.c_str(), &a_st) == 0 && stat(folder_.Native().c_str(), &b_st) == 0 &&
                  a_st.st_dev != b_st.st_dev;
  if (other_fs) {
    std::u16string there = host::DevicePath(shm + "/c");
    EXPECT_TRUE(MoveFileW(Path(u"b").c_str(), there.c_str()));
    EXPECT_FALSE(Exists("b"));
    std::ifstream in(shm + "/c");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "moved");
    Put("x", "x");
    // An existing target is refused across file systems too, and the source must stay.
    EXPECT_FALSE(MoveFileW(Path(u"x").c_str(), there.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Get("x"), "x");
    unlink((shm + "/c").c_str());
  }
  // rmdir takes only an empty folder, so the moved file is unlinked first.
  rmdir(shm.c_str());
  // Skipping waits until the folder is removed. The renames at the top have been checked by then.
  if (!other_fs) GTEST_SKIP() << "/dev/shm is on the same file system";
}

TEST_F(FilesTest, FoldersAreMadeAndRemoved) {
  ASSERT_TRUE(CreateDirectoryW(Path(u"d").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Path(u"d\\e").c_str(), nullptr));
  // A folder with something in it is refused, so the inner one has to go first.
  EXPECT_FALSE(RemoveDirectoryW(Path(u"d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(RemoveDirectoryW(Path(u"d\\e").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(Path(u"d").c_str()));
  EXPECT_FALSE(Exists("d"));
}

TEST_F(FilesTest, FindMatchesWildcards) {
  for (const char* name : {"a.doc", "b.doc", "ab.DOC", "c.txt", "noext", "[x].doc",
                           "\xF0\x9F\x98\x80.txt", ".hidden"}) {
    Put(name, "12345");
  }
  ASSERT_TRUE(CreateDirectoryW(Path(u"sub").c_str(), nullptr));
  using Names = std::set<std::u16string>;
  struct Case {
    const char16_t* mask;
    Names names;
  };
  // Matching is case-sensitive, so "*.doc" leaves out "ab.DOC". Brackets are ordinary characters,
  // "?" takes a whole character even where it needs two UTF-16 units, and "no*.*" finds "noext"
  // although it has no dot. "*" also gives the hidden file and the folder, but no "." or "..".
  const Case cases[] = {
      {u"*.doc", {u"a.doc", u"b.doc", u"[x].doc"}},
      {u"?.doc", {u"a.doc", u"b.doc"}},
      {u"?.txt", {u"c.txt", u"\U0001F600.txt"}},
      {u"[x].doc", {u"[x].doc"}},
      {u"a*", {u"a.doc", u"ab.DOC"}},
      {u"*.DOC", {u"ab.DOC"}},
      {u"no*.*", {u"noext"}},
      {u"sub", {u"sub"}},
      {u"*", {u"a.doc", u"b.doc", u"ab.DOC", u"c.txt", u"noext", u"[x].doc", u"\U0001F600.txt",
              u".hidden", u"sub"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(FindAll(Path(cases[i].mask)), cases[i].names) << "case " << i;
  }
  // All nine, the eight files and the folder: "*.*" does not ask for a dot.
  EXPECT_EQ(FindAll(Path(u"*.*")).size(), 9u);
}

TEST_F(FilesTest, FindFillsTheEntry) {
  Put("a.doc", std::string(1234, 'x'));
  ASSERT_TRUE(CreateDirectoryW(Path(u"sub").c_str(), nullptr));
  struct stat st;
  ASSERT_EQ(stat(Native("a.doc").c_str(), &st), 0);
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(Path(u"*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // Names come in order.
  EXPECT_EQ(std::u16string(data.cFileName), u"a.doc");
  EXPECT_EQ(data.dwFileAttributes, DWORD{FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_EQ(data.nFileSizeLow, 1234u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  ULONGLONG ticks = (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts 100-nanosecond steps from 1601, and 11644473600 is the number of seconds from
  // then to 1970. The nanoseconds are divided by 100 and rounded down, so 250 would give 2 steps.
  EXPECT_EQ(ticks, (static_cast<ULONGLONG>(st.st_mtim.tv_sec) + 11644473600ULL) * 10000000ULL +
                       static_cast<ULONGLONG>(st.st_mtim.tv_nsec) / 100);
  ASSERT_TRUE(FindNextFileW(search, &data));
  EXPECT_EQ(std::u16string(data.cFileName), u"sub");
  EXPECT_EQ(data.dwFileAttributes, DWORD{FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, FindReportsNoMatchAndMissingFolder) {
  WIN32_FIND_DATAW data;
  // The folder exists but nothing in it matches, so this is a missing file; below, the folder
  // itself is missing and the code differs.
  EXPECT_EQ(FindFirstFileW(Path(u"*.doc").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(Path(u"none\\*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Sets TMPDIR for one scope and puts the old value back.
class ScopedTmpDir {
 public:
  // A null value removes the variable for the scope.
  explicit ScopedTmpDir(const char* value) {
    const char* old = getenv("TMPDIR");
    had_ = old != nullptr;
    // Copied before the variable is changed, because the pointer from getenv may not stay valid
    // after setenv.
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ~ScopedTmpDir() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  // Tells a variable that was unset from one set to an empty string, so that each is put back as
  // it was.
  bool had_;
  std::string old_;
};

TEST_F(FilesTest, TempPathFollowsTmpDir) {
  WCHAR buffer[MAX_PATH];
  {
    ScopedTmpDir tmp(folder_.Native().c_str());
    std::u16string expected = folder_.Device() + u"\\";
    // On success the length leaves out the terminator.
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    // Too small: the size needed, terminator included.
    auto needed = static_cast<DWORD>(expected.size());
    // A buffer of exactly the path's length has no room for the terminator. For a path of 20
    // characters, 20 is too small and the answer is 21.
    EXPECT_EQ(GetTempPathW(needed, buffer), needed + 1);
    EXPECT_EQ(GetTempPathW(0, nullptr), needed + 1);
  }
  {
    ScopedTmpDir tmp((folder_.Native() + "/").c_str());
    // The folder already ends in a slash, and no second one is added: the length is the same as
    // above.
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), folder_.Device().size() + 1);
  }
  {
    ScopedTmpDir tmp(nullptr);
    // Without TMPDIR the path falls back to the five characters of \tmp\.
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 5u);
    EXPECT_EQ(std::u16string(buffer), u"\\tmp\\");
  }
}

TEST_F(FilesTest, TempFileNamesAreUniqueAndEmpty) {
  std::set<std::u16string> names;
  std::u16string folder = folder_.Device();
  for (int i = 0; i < 50; ++i) {
    WCHAR name[MAX_PATH];
    // Number 0 asks for an unused number and makes the file. Only the first three characters of
    // the prefix count, so the "x" is dropped.
    UINT number = GetTempFileNameW(folder.c_str(), u"$QRx", 0, name);
    ASSERT_NE(number, 0u);
    char hex[8];
    // Four digits padded with zeros, so 0x2F becomes "002F".
    snprintf(hex, sizeof hex, "%04X", number);
    std::u16string expected = folder + u"\\$QR" + std::u16string(hex, hex + 4) + u".tmp";
    EXPECT_EQ(std::u16string(name), expected);
    names.insert(name);
    struct stat st;
    ASSERT_EQ(stat(host::NativePath(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
  }
  // The files stay in the folder, so a number handed out twice would leave the set smaller than
  // 50.
  EXPECT_EQ(names.size(), 50u);
  // A given number only names the file.
  WCHAR name[MAX_PATH];
  // A trailing backslash on the folder is not doubled, and 0xAB is padded to "00AB".
  EXPECT_EQ(GetTempFileNameW((folder + u"\\").c_str(), u"ab", 0xAB, name), 0xABu);
  EXPECT_EQ(std::u16string(name), folder + u"\\ab00AB.tmp");
  EXPECT_FALSE(Exists("ab00AB.tmp"));
  // A missing folder is reported as ERROR_DIRECTORY here, not as a path not found.
  EXPECT_EQ(GetTempFileNameW(Path(u"none").c_str(), u"x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST_F(FilesTest, DiskFreeSpace) {
  ULARGE_INTEGER caller, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExW(folder_.Device().c_str(), &caller, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // Only the order of the figures is checked, since other programs may change the free space at
  // any time. The caller's share can be less than what is free, because a file system may hold
  // some back.
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_LE(caller.QuadPart, free.QuadPart);
  // Results the caller does not want may be null.
  EXPECT_TRUE(GetDiskFreeSpaceExW(folder_.Device().c_str(), nullptr, &total, nullptr));
  EXPECT_FALSE(GetDiskFreeSpaceExW(Path(u"none").c_str(), &caller, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
