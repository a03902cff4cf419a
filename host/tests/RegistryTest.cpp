// Tests of the registry calls: keys and values under the three roots, the platform's error
// numbers and buffer rules, and values shared with and surviving a killed second process.
#include "host/registry/Registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/tests/TempFolder.h"

// Runs the registry calls against a database file made afresh for each test and checks results,
// error numbers and what lands on disk. The fixture names that file in PENWICK_REGISTRY, which
// decides the registry used by calls that start from a root; changing it in the middle of a test
// switches registries, and another spelling of the same path gives a second connection to the same
// file. Handles opened through the fixture's helpers are collected and closed at the end. Tests
// across processes start a writer program that inherits the variable and prints "done" once its
// changes are made, so reading that line is what puts the two sides in order.
extern char** environ;

namespace {

const BYTE* Bytes(const void* p) { return static_cast<const BYTE*>(p); }

// Size in bytes with the terminator, as the calls count it: "docx" gives (4 + 1) * 2 = 10.
DWORD SizeOf(const std::u16string& text) {
  return static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
}

class RegistryTest : public ::testing::Test {
 protected:
  // The variable must be set before the first registry call, or that call would go to the user's
  // own registry.
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    dir_ = folder_.Native();
    path_ = folder_.Native("registry.sqlite3");
    setenv("PENWICK_REGISTRY", path_.c_str(), 1);
  }
  // Results are ignored, since a handle may be null after a failed Create.
  void TearDown() override {
    for (HKEY key : open_) RegCloseKey(key);
    unsetenv("PENWICK_REGISTRY");
  }

  // Opens the key if it exists and otherwise makes it, with the missing keys on the way. A failure
  // is recorded but does not stop the test, so the handle returned may be null.
  HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              disposition), ERROR_SUCCESS);
    open_.push_back(key);
    return key;
  }
  // Hands the error back instead of checking it, since many tests expect a failure. Only a handle
  // that was really opened is kept for closing.
  LONG Open(HKEY root, const char16_t* path, HKEY* key) {
    LONG error = RegOpenKeyExW(root, path, 0, KEY_READ, key);
    if (error == ERROR_SUCCESS) open_.push_back(*key);
    return error;
  }
  // Stores the text together with its terminator. A null name means the key's default value.
  static LONG SetText(HKEY key, const char16_t* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, Bytes(text.c_str()), SizeOf(text));
  }
  static LONG SetNumber(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, Bytes(&value), sizeof value);
  }
  // Gives "<missing>" for an absent value, and just as well for another type, a bad handle or a
  // text too long for the buffer. Tests that care which it was call RegQueryValueExW themselves.
  static std::u16string Text(HKEY key, const char16_t* name) {
    WCHAR buffer[256] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS || type != REG_SZ) {
      return u"<missing>";
    }
    return std::u16string(buffer);
  }

  // Starts the writer program with stdout on a pipe; returns its pid and the pipe's read end.
  static pid_t SpawnWriter(const std::vector<std::string>& args, int* out) {
    int fds[2];
    // Close-on-exec keeps both original ends out of the child. The copy made on descriptor 1 does
    // not carry the flag, so the child holds the pipe only as its stdout.
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    std::string program = QRN_REGISTRY_WRITER;
    argv.push_back(program.data());
    // posix_spawn takes pointers to writable text, so the arguments are copied; program and copy
    // must live until the call has returned.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Passing environ hands PENWICK_REGISTRY on, which puts the writer on this test's database.
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While this process kept the write end open, reading from a writer that died without a word
    // would never end.
    close(fds[1]);
    *out = fds[0];
    return pid;
  }
  // Runs the writer to its end: it reports "done" and exits with 0.
  static void RunWriter(const std::vector<std::string>& args) {
    int out = -1;
    pid_t pid = SpawnWriter(args, &out);
    // A writer that fails before reporting closes the pipe, so this compares an empty or partial
    // line and does not hang.
    EXPECT_EQ(ReadLine(out), "done");
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The writer's first line (or what it wrote before it ended).
  static std::string ReadLine(int fd) {
    // Reads byte by byte up to a newline, the end of the pipe or an error, so nothing after the
    // line is taken from the pipe.
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  TempFolder folder_;
  std::string dir_;
  // The database file. SQLite keeps its log beside it under the same name with -wal added.
  std::string path_;
  // Handles TearDown closes. A test that closes one of them itself has to take it out of the list.
  std::vector<HKEY> open_;
};

// Names are compared without regard to case, yet stored as first written: opening the key in
// capitals must neither make a second one nor rename it.
TEST_F(RegistryTest, CreateReportsDispositionAndMatchesNamesIgnoringCase) {
  DWORD disposition = 0;
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Quillset", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Quillset", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // Creating an existing key through a different case opens it.
  Create(HKEY_CURRENT_USER, u"SOFTWARE\\penwick\\QUILLSET", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  ASSERT_EQ(SetText(key, u"InstallPath", u"\\Program Files\\Quillset"), ERROR_SUCCESS);
  HKEY again = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"software\\PENWICK\\quillset", &again), ERROR_SUCCESS);
  EXPECT_EQ(Text(again, u"INSTALLPATH"), u"\\Program Files\\Quillset");

  // The name keeps the case it was created with.
  HKEY parent = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Penwick", &parent), ERROR_SUCCESS);
  WCHAR name[32];
  DWORD length = 32;
  ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // The length comes back without the terminator, so it can serve as the string's length directly.
  EXPECT_EQ(std::u16string(name, length), u"Quillset");
}

TEST_F(RegistryTest, RootsAreSeparate) {
  HKEY user = Create(HKEY_CURRENT_USER, u"Software\\Penwick");
  HKEY machine = Create(HKEY_LOCAL_MACHINE, u"Software\\Penwick");
  HKEY classes = Create(HKEY_CLASSES_ROOT, u".doc");
  ASSERT_EQ(SetText(user, u"Where", u"user"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(machine, u"Where", u"machine"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(classes, nullptr, u"qrn.docfile"), ERROR_SUCCESS);
  EXPECT_EQ(Text(user, u"Where"), u"user");
  EXPECT_EQ(Text(machine, u"Where"), u"machine");
  // A null and an empty name are both the default value.
  EXPECT_EQ(Text(classes, u""), u"qrn.docfile");
  HKEY missing = nullptr;
  // Software exists under the other two roots by now, so finding it here would mean that the roots
  // share their keys.
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Software", &missing), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

// The values are all written first and only then read, so one overwriting another would show. Each
// is asked for its size, then read into a buffer with room to spare.
TEST_F(RegistryTest, ValuesOfEveryTypeComeBackAsStored) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Tallyset");
  const char16_t sz[] = u"C:\\My Documents";
  const char16_t expand[] = u"%TEMP%\\x";
  const BYTE binary[] = {0, 1, 2, 0xFF, 0};
  const DWORD number = 0x12345678;
  // Nine units in all: three letters and a zero, three letters and a zero, and the zero that ends
  // the list, so 18 bytes.
  const char16_t multi[] = u"one\0two\0";  // with the literal's own zero: two terminators
  struct Case {
    const char16_t* name;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {
      {u"InitialDir", REG_SZ, sz, sizeof sz},
      {u"Expand", REG_EXPAND_SZ, expand, sizeof expand},
      {u"Blob", REG_BINARY, binary, sizeof binary},
      {u"Zoom1", REG_DWORD, &number, sizeof number},
      {u"ZoomLevels", REG_MULTI_SZ, multi, sizeof multi},
      {u"Empty", REG_BINARY, nullptr, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, Bytes(c.data), c.size), ERROR_SUCCESS);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    // A type none of the cases uses, so a call that leaves it unset is noticed.
    DWORD type = 99;
    DWORD size = 0;
    // A null data pointer asks the size.
    ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);
    std::vector<BYTE> buffer(size + 8, 0xEE);
    // Goes in as the room available and comes back as the number of bytes stored.
    DWORD room = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, buffer.data(), &room), ERROR_SUCCESS);
    EXPECT_EQ(room, c.size);
    // The empty value has a null data pointer, which memcmp must not be given even for a length of
    // 0.
    if (c.size != 0) {
      EXPECT_EQ(std::memcmp(buffer.data(), c.data, c.size), 0);
    }
    EXPECT_EQ(buffer[c.size], 0xEE);  // nothing written past the value
  }
  // Setting again replaces value and type.
  ASSERT_EQ(SetNumber(key, u"InitialDir", 7), ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  // The number replaced a longer string, so four bytes of room are enough only if nothing of the
  // old data is left.
  ASSERT_EQ(RegQueryValueExW(key, u"initialdir", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 7u);
}

TEST_F(RegistryTest, StringsAreStoredWithTheirTerminator) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick");
  // A string handed over without its terminator gets one: "abc" as 6 bytes is stored as 8, and an
  // empty one as a single zero. A list is completed to two zeros, so a, 0, b grows from 3 units to
  // 5, while a list that is just one zero stays as it is. Text that already ends properly is not
  // lengthened.
  struct Case {
    DWORD type;
    std::u16string given;
    std::u16string stored;
  } cases[] = {
      {REG_SZ, u"abc", std::u16string(u"abc\0", 4)},
      {REG_SZ, std::u16string(u"abc\0", 4), std::u16string(u"abc\0", 4)},
      {REG_EXPAND_SZ, u"", std::u16string(u"\0", 1)},
      {REG_MULTI_SZ, std::u16string(u"a\0b", 3), std::u16string(u"a\0b\0\0", 5)},
      {REG_MULTI_SZ, std::u16string(u"a\0", 2), std::u16string(u"a\0\0", 3)},
      {REG_MULTI_SZ, std::u16string(u"\0", 1), std::u16string(u"\0", 1)},
  };
  for (const Case& c : cases) {
    // Passes exactly the units given, unlike SetText, which would add the terminator itself.
    ASSERT_EQ(RegSetValueExW(key, u"V", 0, c.type, Bytes(c.given.data()),
                             static_cast<DWORD>(c.given.size() * 2)), ERROR_SUCCESS);
    WCHAR buffer[16];
    DWORD size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
              ERROR_SUCCESS);
    // The size read back includes the terminators, so the comparison covers them too.
    EXPECT_EQ(std::u16string(buffer, size / 2), c.stored);
  }
}

TEST_F(RegistryTest, MissingKeysAndValuesAndSmallBuffersGiveThePlatformErrors) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Lanternset");
  ASSERT_EQ(SetText(key, u"CurrentPath", u"\\My Documents\\Talk.ppt"), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key, u"CurrentId", 42), ERROR_SUCCESS);

  // Starts as a value that is not null, so the check below shows that a failed open clears the
  // result.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Penwick\\Folioset", &missing),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing, nullptr);
  // With no pointers for type, data or size, the query only asks whether the value exists.
  EXPECT_EQ(RegQueryValueExW(key, u"NoSuchValue", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteValueW(key, u"NoSuchValue"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Nothing"),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  // Too small a buffer: ERROR_MORE_DATA, the size needed, the type, the buffer untouched.
  BYTE small[8];
  std::memset(small, 0xEE, sizeof small);
  DWORD size = sizeof small;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"CurrentPath", nullptr, &type, small, &size),
            static_cast<LONG>(ERROR_MORE_DATA));
  // The text has 22 characters, so 23 units or 46 bytes are needed against the 8 offered.
  EXPECT_EQ(size, SizeOf(u"\\My Documents\\Talk.ppt"));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(small[0], 0xEE);

  // A caller expecting a string of a number: the call succeeds and tells the stored type.
  WCHAR text[32];
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExW(key, u"CurrentId", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(size, 4u);
}

TEST_F(RegistryTest, BadHandlesAndParametersAreRefused) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick");
  HKEY closed = nullptr;
  // Opened without the fixture's helper, because the handle is closed here on purpose and must not
  // be closed again at the end.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &closed), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  HKEY made_up = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
  DWORD size = 4;
  // A handle that was once valid, one never given out and null must all get the same answer from
  // each call.
  for (HKEY bad : {closed, made_up, static_cast<HKEY>(nullptr)}) {
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyExW(bad, u"x", 0, KEY_READ, &out), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegQueryValueExW(bad, u"x", nullptr, nullptr, nullptr, &size),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetNumber(bad, u"x", 1), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(bad), static_cast<LONG>(ERROR_INVALID_HANDLE));
  }

  const LONG kInvalid = ERROR_INVALID_PARAMETER;
  HKEY out = nullptr;
  BYTE data[4];
  DWORD reserved = 0;
  EXPECT_EQ(RegCreateKeyExW(key, u"a", 0, nullptr, 0, 0, nullptr, nullptr, nullptr), kInvalid);
  EXPECT_EQ(RegCreateKeyExW(key, nullptr, 0, nullptr, 0, 0, nullptr, &out, nullptr), kInvalid);
  // A doubled backslash means an empty name in the middle of the path, and the leading one in the
  // next case an empty name at its start.
  EXPECT_EQ(RegCreateKeyExW(key, u"a\\\\b", 0, nullptr, 0, 0, nullptr, &out, nullptr), kInvalid);
  EXPECT_EQ(RegCreateKeyExW(key, u"\\a", 0, nullptr, 0, 0, nullptr, &out, nullptr), kInvalid);
  // One character more than the 255 the platform allows in a key's name.
  std::u16string long_name(256, u'k');
  EXPECT_EQ(RegCreateKeyExW(key, long_name.c_str(), 0, nullptr, 0, 0, nullptr, &out, nullptr),
            kInvalid);
  // A data buffer without a size pointer leaves the call unable to know how much fits.
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, data, nullptr), kInvalid);
  EXPECT_EQ(RegQueryValueExW(key, u"x", &reserved, nullptr, nullptr, &size), kInvalid);
  // Null data is refused only because 4 bytes are claimed; with a size of 0 it stores an empty
  // value.
  EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_BINARY, nullptr, 4), kInvalid);
  // An empty or null path would mean the key itself, which this call does not delete.
  EXPECT_EQ(RegDeleteKeyW(key, u""), kInvalid);
  EXPECT_EQ(RegDeleteKeyW(key, nullptr), kInvalid);
  EXPECT_EQ(RegEnumKeyExW(key, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr), kInvalid);
  EXPECT_EQ(RegEnumValueW(key, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr), kInvalid);
}

// Sub keys come in alphabetical order without regard to case, values in the order they were first
// set. Both lists are read by counting an index up until ERROR_NO_MORE_ITEMS.
TEST_F(RegistryTest, EnumerationOrderAndItsEnd) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick");
  // Made out of order and with one lower-case name: sorted by character code, bundleset would come
  // last instead of first.
  for (const char16_t* name : {u"Tallyset", u"bundleset", u"Quillset", u"Folioset"}) {
    HKEY sub = Create(key, name);
    ASSERT_NE(sub, nullptr);
  }
  std::vector<std::u16string> keys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[16];
    // Set anew on each round, because the call replaces the room offered with the length found.
    DWORD length = 16;
    LONG error = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(error, ERROR_SUCCESS);
    keys.emplace_back(name, length);
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"bundleset", u"Folioset", u"Quillset", u"Tallyset"}));
  WCHAR tiny[4];
  DWORD length = 4;  // "Folioset" needs 9 with its terminator
  // Index 1 is Folioset, the second in sorted order.
  EXPECT_EQ(RegEnumKeyExW(key, 1, tiny, &length, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_MORE_DATA));

  ASSERT_EQ(SetNumber(key, u"MinorVersion", 2), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key, u"MajorVersion", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, u"NewFileFormat", u"docx"), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key, u"minorversion", 3), ERROR_SUCCESS);  // replaces, keeps its place
  std::vector<std::u16string> names;
  std::vector<DWORD> types;
  for (DWORD i = 0;; ++i) {
    WCHAR name[32];
    DWORD name_length = 32;
    DWORD type = 0;
    BYTE data[64];
    DWORD size = sizeof data;
    LONG error = RegEnumValueW(key, i, name, &name_length, nullptr, &type, data, &size);
    if (error == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(error, ERROR_SUCCESS);
    names.emplace_back(name, name_length);
    types.push_back(type);
  }
  // Still MinorVersion, although the later write spelled it in lower case: replacing a value keeps
  // its first spelling.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"MinorVersion", u"MajorVersion", u"NewFileFormat"}));
  EXPECT_EQ(types, (std::vector<DWORD>{REG_DWORD, REG_DWORD, REG_SZ}));
  WCHAR name[32];
  DWORD name_length = 32;
  BYTE data[2];
  DWORD size = sizeof data;
  // Index 2 is NewFileFormat. Its name fits but its 10 bytes of data do not fit into 2, and the
  // size needed is still reported.
  EXPECT_EQ(RegEnumValueW(key, 2, name, &name_length, nullptr, nullptr, data, &size),
            static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(size, SizeOf(u"docx"));

  DWORD sub_keys = 0, max_sub = 0, values = 0, max_name = 0, max_value = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_keys, &max_sub, nullptr, &values,
                             &max_name, &max_value, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(sub_keys, 4u);
  // Name lengths are in characters without the terminator: 9 for bundleset, 13 for NewFileFormat.
  // The longest data is in bytes with its terminator, the 10 of "docx".
  EXPECT_EQ(max_sub, 9u);
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(max_name, 13u);
  EXPECT_EQ(max_value, SizeOf(u"docx"));
}

// Creating the deepest key also makes those above it, so one deletion higher up has a whole branch
// to remove. The sibling key has a value of the same name, which must stay.
TEST_F(RegistryTest, DeletingAKeyTakesItsSubKeysAndValues) {
  HKEY deep = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Quillset\\Recent\\A");
  ASSERT_EQ(SetText(deep, u"File", u"x.doc"), ERROR_SUCCESS);
  HKEY quillset = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Quillset");
  ASSERT_EQ(SetNumber(quillset, u"Zoom1", 100), ERROR_SUCCESS);
  HKEY keep = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Tallyset");
  ASSERT_EQ(SetNumber(keep, u"Zoom1", 90), ERROR_SUCCESS);

  ASSERT_EQ(RegDeleteValueW(quillset, u"ZOOM1"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(quillset, u"Zoom1", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"software\\penwick\\quillset"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Penwick\\Quillset", &gone),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // Handles still open on the deleted keys say so; a new key of that name is another key.
  EXPECT_EQ(SetNumber(deep, u"File", 1), static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(RegQueryValueExW(quillset, u"Zoom1", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_KEY_DELETED));
  // The name exists again from here on, but the old handle stands for the deleted key and not for
  // its name.
  Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Quillset");
  EXPECT_EQ(RegQueryValueExW(quillset, u"Zoom1", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_KEY_DELETED));
  // A handle on a deleted key is still a handle that has to be closed, and closing it succeeds.
  EXPECT_EQ(RegCloseKey(deep), ERROR_SUCCESS);
  // Otherwise TearDown would close this handle a second time.
  open_.erase(std::find(open_.begin(), open_.end(), deep));

  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(keep, u"Zoom1", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 90u);
}

TEST_F(RegistryTest, TheDatabaseIsTheFileNamedAndKeepsValuesWhenReopened) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick");
  ASSERT_EQ(SetNumber(key, u"MajorVersion", 5), ERROR_SUCCESS);
  struct stat st {};
  EXPECT_EQ(stat(path_.c_str(), &st), 0);

  // Another file is another registry; going back finds the value on disk.
  std::string other = dir_ + "/sub/other.sqlite3";
  setenv("PENWICK_REGISTRY", other.c_str(), 1);
  HKEY none = nullptr;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Penwick", &none), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // The failed lookup has already created the file: opening a registry makes the database even if
  // nothing is stored in it.
  EXPECT_EQ(stat(other.c_str(), &st), 0);
  setenv("PENWICK_REGISTRY", path_.c_str(), 1);
  HKEY again = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Penwick", &again), ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(again, u"MajorVersion", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 5u);

  // Without the override, the file under $XDG_CONFIG_HOME.
  unsetenv("PENWICK_REGISTRY");
  std::string config = dir_ + "/config";
  const char* saved = getenv("XDG_CONFIG_HOME");
  // A copy, because the pointer from getenv may not survive the setenv below.
  std::string saved_value = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  Create(HKEY_CURRENT_USER, u"Software");
  // Neither config nor penwick existed before, so the folders are made on the way.
  EXPECT_EQ(stat((config + "/penwick/registry.sqlite3").c_str(), &st), 0);
  // An unset variable is restored by removing it; setting it to an empty string would not be the
  // same state.
  if (saved != nullptr) setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

// Setting a value to what it holds writes nothing to the database (its log does not grow) and
// leaves the key's time; a change of data, of size or of type is written.
TEST_F(RegistryTest, AValueSetToWhatItHoldsWritesNothing) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Same");
  // Gives the zero-length value a pointer that is not null.
  const BYTE empty = 0;
  ASSERT_EQ(SetText(key, u"Name", u"Quillwort"), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key, u"Count", 7), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Empty", 0, REG_BINARY, &empty, 0), ERROR_SUCCESS);
  // SQLite appends changes to this write-ahead log before they reach the database file, so its
  // size shows whether anything was written.
  const std::string log = path_ + "-wal";
  auto log_size = [&log] {
    struct stat st {};
    return stat(log.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1LL;
  };
  auto written = [key] {
    FILETIME time{};
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &time),
              ERROR_SUCCESS);
    // The time comes as two 32-bit halves, joined so that it can be compared as one number.
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  };
  const long long before = log_size();
  const uint64_t time = written();
  // With no log, or an empty one, comparing sizes would prove nothing.
  ASSERT_GT(before, 0);
  std::this_thread::yield();
  // The name differs in case only, which still makes it the same value with the same data.
  EXPECT_EQ(SetText(key, u"name", u"Quillwort"), ERROR_SUCCESS);
  EXPECT_EQ(SetNumber(key, u"Count", 7), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, u"Empty", 0, REG_BINARY, &empty, 0), ERROR_SUCCESS);
  EXPECT_EQ(log_size(), before) << "an unchanged value was written";
  EXPECT_EQ(written(), time);
  EXPECT_EQ(Text(key, u"Name"), u"Quillwort");

  // The steps build on each other and must stay in order. The first text is as long as the stored
  // one, so only its content differs; the third step repeats the second's text, so only the type
  // differs.
  struct Change {
    const char* what;
    std::function<LONG()> set;
  } changes[] = {
      {"other data", [key] { return SetText(key, u"Name", u"Quillworz"); }},
      {"longer data", [key] { return SetText(key, u"Name", u"Quillworz!"); }},
      {"another type", [key] {
         const std::u16string text = u"Quillworz!";
         return RegSetValueExW(key, u"Name", 0, REG_EXPAND_SZ, Bytes(text.c_str()), SizeOf(text));
       }},
      {"a new value", [key] { return SetNumber(key, u"Other", 7); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const long long size = log_size();
    ASSERT_EQ(change.set(), ERROR_SUCCESS);
    EXPECT_GT(log_size(), size);
  }
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
}

// A start reads its settings and stores some of them as they stand while another process may be
// in the middle of a change: opening existing keys and setting values to what they hold read
// only, so they neither wait for that writer nor fail when it holds on.
TEST_F(RegistryTest, OpeningExistingKeysAndSettingUnchangedValuesTakeNoWritersLock) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Tallyset");
  ASSERT_EQ(SetText(key, u"InstallPath", u"\\Program Files\\Tallyset.exe"), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key, u"Zoom1", 100), ERROR_SUCCESS);

  // Another connection holds the writer's lock until the end of the test.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // IMMEDIATE takes the writer's lock at once, whereas a plain BEGIN would wait for the first
  // write and leave the lock free during the checks.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  DWORD disposition = 0;
  // Creating is the call most likely to take the lock, so it must find the existing key by reading
  // before it thinks of writing.
  HKEY again = Create(HKEY_CURRENT_USER, u"software\\penwick\\TALLYSET", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(SetText(again, u"InstallPath", u"\\Program Files\\Tallyset.exe"), ERROR_SUCCESS);
  EXPECT_EQ(SetNumber(again, u"Zoom1", 100), ERROR_SUCCESS);
  EXPECT_EQ(Text(again, u"InstallPath"), u"\\Program Files\\Tallyset.exe");

  // Gives the lock up, so that the real change below can go through.
  EXPECT_EQ(sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  // A change still writes once the writer is gone.
  EXPECT_EQ(SetNumber(again, u"Zoom1", 150), ERROR_SUCCESS);
  DWORD zoom = 0, size = sizeof zoom;
  EXPECT_EQ(RegQueryValueExW(key, u"Zoom1", nullptr, nullptr, reinterpret_cast<LPBYTE>(&zoom), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(zoom, 150u);
}

TEST_F(RegistryTest, AFileThatIsNotADatabaseGivesAnError) {
  {
    // Written before the first registry call, so the host meets the junk when it opens the file.
    // 4096 bytes of one letter lack the header a SQLite file begins with.
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string junk(4096, 'j');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  HKEY key = nullptr;
  // Called directly, because the fixture's Create would record the expected error as a failure.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            static_cast<LONG>(ERROR_REGISTRY_CORRUPT));
  EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryTest, ValuesOfAKilledWriterAreReadByThisProcess) {
  // This process has the database open before the writer starts.
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Quillset");
  ASSERT_EQ(SetText(key, u"FileToOpen", u"old"), ERROR_SUCCESS);

  int out = -1;
  // In this mode the writer stores the text under the name given and the number under the same
  // name with # added, reports, and then stays alive holding the database open.
  pid_t pid = SpawnWriter({"hold", "Software\\Penwick\\Quillset", "FileToOpen",
                           "\\My Documents\\Letter.doc", "123456"}, &out);
  ASSERT_GT(pid, 0);
  // The line arrives only after the writer's calls have returned, so the kill cannot land in the
  // middle of them.
  std::string line = ReadLine(out);
  // Killed before it can close anything, right after the calls returned.
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(out);
  // Checked after the child is killed and reaped, so a failure here leaves no process behind.
  ASSERT_EQ(line, "done");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // The value was "old" through this very handle, so the new text proves that the dead process's
  // changes are seen without reopening.
  EXPECT_EQ(Text(key, u"FileToOpen"), u"\\My Documents\\Letter.doc");
  DWORD number = 0, size = sizeof number, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"FileToOpen#", nullptr, &type, reinterpret_cast<LPBYTE>(&number), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(number, 123456u);
}

// Unlike the test before, this process does not touch the registry until both writers are gone, so
// the values have to come from what they left on disk.
TEST_F(RegistryTest, ValuesOfAKilledWriterSurviveForTheNextProcess) {
  int out = -1;
  pid_t pid = SpawnWriter({"hold", "Software\\Penwick\\Tallyset", "OpenFilePath", "\\a.xls", "7"},
                          &out);
  ASSERT_GT(pid, 0);
  std::string line = ReadLine(out);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(out);
  ASSERT_EQ(line, "done");

  // A second writer process opens the database the killed one left, then a reader here.
  pid = SpawnWriter({"many", "Software\\Penwick\\Tallyset", "Other", "1"}, &out);
  EXPECT_EQ(ReadLine(out), "done");
  waitpid(pid, nullptr, 0);
  close(out);
  HKEY key = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Penwick\\Tallyset", &key), ERROR_SUCCESS);
  EXPECT_EQ(Text(key, u"OpenFilePath"), u"\\a.xls");
  // In this mode the writer numbers its values from 0, adds the number to the name given and
  // stores it as text.
  EXPECT_EQ(Text(key, u"Other0"), u"0");
}

// The first connection of a process replays the whole write-ahead log, so a log that only grew
// would slow every later start: a process that wrote much empties it at its end (one that wrote
// a little leaves at most 64 pages), and a process that changed nothing leaves the files as they
// were.
TEST_F(RegistryTest, AWriterEmptiesTheLogAtItsEndAndAReaderWritesNothing) {
  const std::string log = path_ + "-wal";
  RunWriter({"many", "Software\\Penwick\\Tallyset", "Value", "1"});
  struct stat small_log {};
  ASSERT_EQ(stat(log.c_str(), &small_log), 0);
  EXPECT_GT(small_log.st_size, 0);
  // The log has a header of 32 bytes, and each page in it takes 4096 bytes plus a frame header of
  // 24. 64 pages therefore come to 32 + 64 * 4120 = 263712 bytes.
  EXPECT_LE(small_log.st_size, 32 + 64 * (4096 + 24));
  RunWriter({"many", "Software\\Penwick\\Tallyset", "Value", "100"});
  struct stat db_after_writer {}, log_after_writer {};
  ASSERT_EQ(stat(path_.c_str(), &db_after_writer), 0);
  ASSERT_EQ(stat(log.c_str(), &log_after_writer), 0);
  // An empty log still has to exist: the stat above would fail if the file had been removed.
  EXPECT_EQ(log_after_writer.st_size, 0);
  EXPECT_GT(db_after_writer.st_size, 4096);  // the values moved into the database

  // Opening an existing key and setting nothing changes nothing.
  RunWriter({"many", "Software\\Penwick\\Tallyset", "Value", "0"});
  struct stat db_after_reader {}, log_after_reader {};
  ASSERT_EQ(stat(path_.c_str(), &db_after_reader), 0);
  ASSERT_EQ(stat(log.c_str(), &log_after_reader), 0);
  EXPECT_EQ(log_after_reader.st_size, 0);
  EXPECT_EQ(db_after_reader.st_size, db_after_writer.st_size);
  // The size alone would miss a page rewritten in place, so the time of the last change is
  // compared down to the nanosecond.
  EXPECT_EQ(db_after_reader.st_mtim.tv_sec, db_after_writer.st_mtim.tv_sec);
  EXPECT_EQ(db_after_reader.st_mtim.tv_nsec, db_after_writer.st_mtim.tv_nsec);

  HKEY key = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Penwick\\Tallyset", &key), ERROR_SUCCESS);
  // The first and last of the hundred values are still there after the log was emptied.
  EXPECT_EQ(Text(key, u"Value0"), u"0");
  EXPECT_EQ(Text(key, u"Value99"), u"99");
}

// What a connection has read is answered again only while no other connection has changed the
// database: each change of a second connection (another registry connection of this process)
// or of another handle is seen by the next call through a handle that read before it.
TEST_F(RegistryTest, ChangesOfAnotherConnectionAreSeenByTheNextCall) {
  // Parent of one key per case, held by the first connection.
  HKEY base = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Cache");
  // The same file by another name is a second connection; its calls go from the roots.
  const std::string second = dir_ + "/./registry.sqlite3";
  // Runs a change with the variable naming the second connection and then puts the first one back.
  // Only calls that start from a root are redirected; a handle stays with the connection that
  // opened it, so the change must not go through base or key.
  auto as_second = [&](const std::function<void()>& change) {
    setenv("PENWICK_REGISTRY", second.c_str(), 1);
    change();
    setenv("PENWICK_REGISTRY", path_.c_str(), 1);
  };
  auto path_of = [](const std::u16string& name) { return u"Software\\Penwick\\Cache\\" + name; };
  // Makes the key if it is not there, which the case that deletes a key and sets a value in it
  // again relies on.
  auto open_second = [&](const std::u16string& name) {
    return Create(HKEY_CURRENT_USER, path_of(name).c_str());
  };
  auto second_sets = [&](const std::u16string& name, const char16_t* value, const char16_t* text) {
    as_second([&] { EXPECT_EQ(SetText(open_second(name), value, text), ERROR_SUCCESS); });
  };
  auto second_deletes = [&](const std::u16string& name) {
    as_second([&] {
      EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, path_of(name).c_str()), ERROR_SUCCESS);
    });
  };
  // Asks only for existence and type. It gives the error itself, which Text would hide behind
  // "<missing>".
  auto query = [](HKEY key, const char16_t* name, DWORD* type = nullptr) {
    return RegQueryValueExW(key, name, nullptr, type, nullptr, nullptr);
  };
  auto open_sub = [this](HKEY key, const char16_t* sub) {
    HKEY opened = nullptr;
    return Open(key, sub, &opened);
  };
  using Step = std::function<void(const std::u16string&, HKEY)>;  // the key's name, its handle
  // One way a key can change behind the back of a handle: change makes the alteration, check looks
  // through the handle that had read before it. The name also serves as the key's name, so the
  // cases do not disturb each other.
  struct Case {
    const char16_t* name;
    Step change;
    Step check;
  } cases[] = {
      {u"Changed", [&](auto& name, HKEY) { second_sets(name, u"Value", u"new"); },
       [&](auto&, HKEY key) { EXPECT_EQ(Text(key, u"Value"), u"new"); }},
      {u"Retyped",
       [&](auto& name, HKEY) {
         // The text stays "old" and only the type changes, so comparing the data alone would miss
         // it.
         as_second([&] {
           const std::u16string text = u"old";
           EXPECT_EQ(RegSetValueExW(open_second(name), u"Value", 0, REG_EXPAND_SZ,
                                    Bytes(text.c_str()), SizeOf(text)),
                     ERROR_SUCCESS);
         });
       },
       [&](auto&, HKEY key) {
         DWORD type = 0;
         EXPECT_EQ(query(key, u"Value", &type), ERROR_SUCCESS);
         EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
       }},
      {u"Added", [&](auto& name, HKEY) { second_sets(name, u"Missing", u"here"); },
       [&](auto&, HKEY key) { EXPECT_EQ(Text(key, u"Missing"), u"here"); }},
      {u"ValueDeleted",
       [&](auto& name, HKEY) {
         as_second([&] { EXPECT_EQ(RegDeleteValueW(open_second(name), u"Value"), ERROR_SUCCESS); });
       },
       [&](auto&, HKEY key) {
         EXPECT_EQ(query(key, u"Value"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
       }},
      {u"SubKeyMade",
       [&](auto& name, HKEY) { as_second([&] { open_second(name + u"\\Sub\\Deeper"); }); },
       [&](auto&, HKEY key) { EXPECT_EQ(open_sub(key, u"sub\\deeper"), ERROR_SUCCESS); }},
      {u"KeyDeleted", [&](auto& name, HKEY) { second_deletes(name); },
       [&](auto& name, HKEY key) {
         // Asked twice: the second answer is the first's.
         for (int i = 0; i < 2; ++i) {
           EXPECT_EQ(query(key, u"Value"), static_cast<LONG>(ERROR_KEY_DELETED));
           EXPECT_EQ(query(key, u"Missing"), static_cast<LONG>(ERROR_KEY_DELETED));
           EXPECT_EQ(open_sub(key, u"Sub"), static_cast<LONG>(ERROR_KEY_DELETED));
           EXPECT_EQ(open_sub(key, u""), static_cast<LONG>(ERROR_KEY_DELETED));
           // By its name the key is simply not found; only a handle that had it open can tell that
           // it was deleted.
           EXPECT_EQ(open_sub(base, name.c_str()), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
         }
         EXPECT_EQ(SetText(key, u"Value", u"old"), static_cast<LONG>(ERROR_KEY_DELETED));
       }},
      {u"MadeAgain",
       [&](auto& name, HKEY) {
         second_deletes(name);
         // Makes a new key under the old name. The old handle must not move over to it, while a
         // fresh open has to find it.
         second_sets(name, u"Value", u"again");
       },
       [&](auto& name, HKEY key) {
         EXPECT_EQ(query(key, u"Value"), static_cast<LONG>(ERROR_KEY_DELETED));
         HKEY again = nullptr;
         ASSERT_EQ(Open(base, name.c_str(), &again), ERROR_SUCCESS);
         EXPECT_EQ(Text(again, u"Value"), u"again");
       }},
      // This side sets the value it read before the second connection changed it: a change.
      {u"SetBack", [&](auto& name, HKEY) { second_sets(name, u"Value", u"new"); },
       [&](auto& name, HKEY key) {
         // "old" is what this side last read, so a comparison with remembered data would call it
         // unchanged and write nothing. The second connection reading "old" proves that it was
         // written.
         EXPECT_EQ(SetText(key, u"Value", u"old"), ERROR_SUCCESS);
         as_second([&] { EXPECT_EQ(Text(open_second(name), u"Value"), u"old"); });
       }},
      // Another handle of this connection.
      {u"OtherHandle",
       [&](auto& name, HKEY) {
         HKEY other = nullptr;
         ASSERT_EQ(Open(base, name.c_str(), &other), ERROR_SUCCESS);
         EXPECT_EQ(SetText(other, u"Value", u"new"), ERROR_SUCCESS);
         // Removes the key the loop makes for this case alone, so a lookup that found it must now
         // fail.
         EXPECT_EQ(RegDeleteKeyW(other, u"Sub"), ERROR_SUCCESS);
       },
       [&](auto&, HKEY key) {
         EXPECT_EQ(Text(key, u"Value"), u"new");
         EXPECT_EQ(open_sub(key, u"Sub"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
       }},
  };
  for (const Case& c : cases) {
    const std::u16string name = c.name;
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    HKEY key = Create(base, name.c_str());
    ASSERT_EQ(SetText(key, u"Value", u"old"), ERROR_SUCCESS);
    // Only this case starts with the sub key. Deeper is still missing below it, so the read of
    // Sub\Deeper fails here as in the other cases.
    if (name == u"OtherHandle") Create(key, u"Sub");
    // What this side reads before the change: the value, a missing value, a missing key.
    ASSERT_EQ(Text(key, u"Value"), u"old");
    // Absence is read as well: an answer of "not there" must be given up after a change just like
    // a stored value.
    ASSERT_EQ(Text(key, u"Missing"), u"<missing>");
    ASSERT_EQ(open_sub(key, u"Sub\\Deeper"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(open_sub(base, name.c_str()), ERROR_SUCCESS);
    // The reads above have to come before the change, or nothing would be remembered that could be
    // out of date.
    c.change(name, key);
    c.check(name, key);
  }
}

// The same for another process: its writes and deletions are seen by the next call here.
TEST_F(RegistryTest, ChangesOfAnotherProcessAreSeenByTheNextCall) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Shared");
  ASSERT_EQ(SetText(key, u"Value0", u"old"), ERROR_SUCCESS);
  HKEY gone = Create(key, u"Gone");
  ASSERT_EQ(SetText(gone, u"V0", u"old"), ERROR_SUCCESS);
  ASSERT_EQ(Text(key, u"Value0"), u"old");
  ASSERT_EQ(Text(key, u"Value1"), u"<missing>");
  ASSERT_EQ(Text(gone, u"V0"), u"old");
  HKEY sub = nullptr;
  ASSERT_EQ(Open(key, u"Gone", &sub), ERROR_SUCCESS);

  // Replaces Value0 with "0" and adds Value1 with "1", so both a stored value and a missing one
  // change.
  RunWriter({"many", "Software\\Penwick\\Shared", "Value", "2"});
  EXPECT_EQ(Text(key, u"Value0"), u"0");
  EXPECT_EQ(Text(key, u"Value1"), u"1");

  RunWriter({"delete", "Software\\Penwick\\Shared\\Gone"});
  // The handle was opened here and the key deleted elsewhere, yet the answer is the same as for a
  // deletion in this process.
  EXPECT_EQ(RegQueryValueExW(gone, u"V0", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(Open(key, u"Gone", &sub), static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  // Brings the key back with a value of the same name, which the old handle must not pick up.
  RunWriter({"many", "Software\\Penwick\\Shared\\Gone", "V", "1"});
  EXPECT_EQ(RegQueryValueExW(gone, u"V0", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_KEY_DELETED));
  ASSERT_EQ(Open(key, u"Gone", &sub), ERROR_SUCCESS);
  EXPECT_EQ(Text(sub, u"V0"), u"0");
}

// Many values and long ones, read twice and after a change: each comes back as stored.
TEST_F(RegistryTest, ManyAndLongValuesReadBackAsStored) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Many");
  // The bytes depend on both the value's number and the position, so mixed-up values and shifted
  // data show: value 2 has (2 * 31 + 3 * 7) & 0xFF = 83 at position 3.
  auto bytes_of = [](int i, size_t size) {
    std::string data(size, '\0');
    for (size_t j = 0; j < size; ++j) data[j] = static_cast<char>((i * 31 + j * 7) & 0xFF);
    return data;
  };
  // Every fiftieth value, starting with 0, has 40000 bytes, which makes eight long ones. The
  // others differ in length by one: value 7 has 1007 bytes.
  auto size_of = [](int i) { return i % 50 == 0 ? size_t{40000} : static_cast<size_t>(1000 + i); };
  const int kValues = 400;
  auto name_of = [](int i) {
    const std::string digits = std::to_string(i);
    return u"Value" + std::u16string(digits.begin(), digits.end());
  };
  for (int i = 0; i < kValues; ++i) {
    const std::string data = bytes_of(i, size_of(i));
    ASSERT_EQ(RegSetValueExW(key, name_of(i).c_str(), 0, REG_BINARY, Bytes(data.data()),
                             static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  }
  // Compares each value with what was stored; changed is the number of the one replaced since, or
  // -1 for none.
  auto check_all = [&](int changed) {
    std::string buffer(40000, '\0');
    int compared = 0;
    for (int i = 0; i < kValues; ++i) {
      // The room has to be restored on each round, as the call leaves the last value's size in it.
      DWORD size = static_cast<DWORD>(buffer.size());
      ASSERT_EQ(RegQueryValueExW(key, name_of(i).c_str(), nullptr, nullptr,
                                 reinterpret_cast<LPBYTE>(buffer.data()), &size), ERROR_SUCCESS);
      const std::string want = i == changed ? std::string("changed") : bytes_of(i, size_of(i));
      ASSERT_EQ(std::string(buffer.data(), size), want) << i;
      ++compared;
    }
    EXPECT_EQ(compared, kValues);
  };
  check_all(-1);
  // The same reads once more, so that answers given from memory are compared as well as those from
  // the database.
  check_all(-1);
  // Changed by a second connection, then read again through this one.
  setenv("PENWICK_REGISTRY", (dir_ + "/./registry.sqlite3").c_str(), 1);
  HKEY other = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Many");
  // Seven bytes, the letters without a terminator; binary data gets none added, and the comparison
  // in check_all relies on that.
  ASSERT_EQ(RegSetValueExW(other, name_of(7).c_str(), 0, REG_BINARY, Bytes("changed"), 7),
            ERROR_SUCCESS);
  setenv("PENWICK_REGISTRY", path_.c_str(), 1);
  check_all(7);
}

// A registry this process may read but not write (files of another user, or write permission
// taken away) still answers reads: a key opens, a value reads, a value set to what it holds
// succeeds (nothing is written), and a real change is refused.
TEST_F(RegistryTest, ARegistryThatCannotBeWrittenStillAnswersReads) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Quillset");
  ASSERT_EQ(SetText(key, u"Name", u"Quillwort"), ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(key, u"Zoom1", 100), ERROR_SUCCESS);
  // Root writes whatever the modes say: the reads run in a child with the rights of nobody.
  const bool root = geteuid() == 0;
  // A folder without write permission also keeps SQLite from making new files beside the database.
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  // The log and the shared-memory file are part of the database while it is in use, so they lose
  // write permission too. Either may be absent.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path_ + suffix;
    if (access(file.c_str(), F_OK) == 0) {
      ASSERT_EQ(chmod(file.c_str(), 0444), 0) << file;
    }
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // SQLite connections must not be used across a fork, so the child works only through a
  // connection it opens itself.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // The group has to go first: once the user is no longer root, the process may not change its
    // group.
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    // A connection of its own (the same file by another name).
    setenv("PENWICK_REGISTRY", (dir_ + "/./registry.sqlite3").c_str(), 1);
    HKEY opened = nullptr;
    std::string report = std::to_string(
        RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Penwick\\Quillset", 0, KEY_READ, &opened));
    const std::u16string text = Text(opened, u"Name");
    report += " " + std::string(text.begin(), text.end());
    report += " " + std::to_string(SetNumber(opened, u"Zoom1", 100));
    report += " " + std::to_string(SetNumber(opened, u"Zoom1", 150));
    HKEY made = nullptr;
    // Creating asks for write access only if the key is missing: New would have to be made and is
    // refused, while Software\Penwick exists and is just opened.
    for (HKEY parent : {opened, HKEY_CURRENT_USER}) {
      const char16_t* sub = parent == opened ? u"New" : u"Software\\Penwick";
      report += " " + std::to_string(
                          RegCreateKeyExW(parent, sub, 0, nullptr, 0, 0, nullptr, &made, nullptr));
    }
    const ssize_t ignored = write(fds[1], report.data(), report.size());
    (void)ignored;
    // _exit skips destructors and the test framework's ending, which belong to the parent and
    // would act on its folder.
    _exit(0);
  }
  // The report has no newline, so ReadLine stops only at the end of the pipe, which comes when no
  // write end is open any more.
  close(fds[1]);
  const std::string report = ReadLine(fds[0]);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Write permission comes back before the checks, so the folder's contents can be removed
  // whatever they find.
  chmod(dir_.c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // In order: the open succeeds, the text is read, the unchanged number is accepted, the changed
  // one is refused with 5 (access denied), so is the new key, and the existing key opens.
  EXPECT_EQ(report, "0 Quillwort 0 5 5 0");
}

// Three writers meet on one database. A call that finds it locked has to wait its turn, since an
// error in any of them fails the test.
TEST_F(RegistryTest, TwoProcessesWriteAtOnce) {
  const int kEach = 40;
  int out_a = -1, out_b = -1;
  pid_t a = SpawnWriter({"many", "Software\\Penwick\\Shared", "A", std::to_string(kEach)}, &out_a);
  pid_t b = SpawnWriter({"many", "Software\\Penwick\\Shared", "B", std::to_string(kEach)}, &out_b);
  // This process writes at the same time.
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Shared");
  for (int i = 0; i < kEach; ++i) ASSERT_EQ(SetNumber(key, u"C", static_cast<DWORD>(i)), ERROR_SUCCESS);
  EXPECT_EQ(ReadLine(out_a), "done");
  EXPECT_EQ(ReadLine(out_b), "done");
  int status_a = 0, status_b = 0;
  waitpid(a, &status_a, 0);
  waitpid(b, &status_b, 0);
  close(out_a);
  close(out_b);
  EXPECT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0);
  EXPECT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // Forty values from each writer and the single C, which this process overwrote forty times: 2 *
  // 40 + 1 = 81.
  EXPECT_EQ(values, static_cast<DWORD>(2 * kEach + 1));
  EXPECT_EQ(Text(key, u"B39"), u"39");
}

TEST_F(RegistryTest, TwoThreadsOfOneProcessWriteAtOnce) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Penwick\\Threads");
  auto write = [key](const char16_t* prefix) {
    for (int i = 0; i < 30; ++i) {
      // The thirty suffixes run from a past z up to the tilde, and none is a backslash, which
      // would split the name into two keys.
      std::u16string name = prefix + std::u16string(1, static_cast<char16_t>(u'a' + i));
      HKEY sub = nullptr;
      // The threads call the registry directly, because the fixture's Create adds to open_, a list
      // without a lock.
      ASSERT_EQ(RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, 0, nullptr, &sub, nullptr), ERROR_SUCCESS);
      ASSERT_EQ(SetNumber(sub, u"V", static_cast<DWORD>(i)), ERROR_SUCCESS);
      ASSERT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    }
  };
  std::thread a(write, u"A"), b(write, u"B");
  a.join();
  b.join();
  DWORD sub_keys = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // Thirty keys from each thread; the prefixes A and B keep the names apart even without regard to
  // case.
  EXPECT_EQ(sub_keys, 60u);
}

}  // namespace
