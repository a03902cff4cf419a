// The suite's registry settings: every value with its type and default, values of another type
// or size taken as missing, the registration, and values read back by a new process.
#include "frame/Settings.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/ProgramFolder.h"
#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"

// Checks the registry-backed settings from both sides. Put plants raw values, some of which the
// setters would not write, Text and StoredType look at what is really stored, and the frame's
// getters, setters and registration calls run in between. Most tests stay in one process. The last
// one starts this same executable again with its own environment plus FRAME_SETTINGS_CHILD, waits
// until that child has written its values and ended, and only then reads them, so nothing it sees
// can come from the writer's memory.
extern char** environ;

namespace {

// The registry calls take their data as bytes, so texts and numbers alike pass through this cast.
const BYTE* Bytes(const void* p) { return static_cast<const BYTE*>(p); }

// Creates the key if it is absent and stores the bytes as given, with no check that the type fits
// the size; that is how the tests plant broken values. The size counts bytes, so u"x" with its
// terminator is 4. A failed ASSERT leaves only this helper, and the calling test goes on.
void Put(HKEY root, const WCHAR* key, const WCHAR* name, DWORD type, const void* data,
         DWORD size) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  ASSERT_EQ(RegSetValueExW(k, name, 0, type, Bytes(data), size), 0);
  RegCloseKey(k);
}

// Gives 0xFFFFFFFF both when the key cannot be opened and when the value cannot be queried, so a
// test can check for absence with one comparison.
DWORD StoredType(HKEY root, const WCHAR* key, const WCHAR* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != 0) return 0xFFFFFFFF;
  DWORD type = 0xFFFFFFFF;
  DWORD size = 0;
  // With no data buffer the query reports only the type and size, so a value of any length can be
  // asked about.
  LONG r = RegQueryValueExW(k, name, nullptr, &type, nullptr, &size);
  RegCloseKey(k);
  return r == 0 ? type : 0xFFFFFFFF;
}

// A function that returns a value cannot use ASSERT_EQ, so a failed read is recorded with
// EXPECT_EQ and whatever the buffer then holds is returned.
std::u16string Text(HKEY root, const WCHAR* key, const WCHAR* name) {
  WCHAR buffer[kPathCharacters] = {};
  EXPECT_EQ(ReadRegistryText(root, key, name, buffer, kPathCharacters), 0) << "reading a text";
  return buffer;
}

using SettingsTest = FrameTest;

TEST_F(SettingsTest, MissingValuesGiveTheRegistrysCodeAndLeaveOutputs) {
  // The odd starting numbers, 77 here and 9 below, tell an output left alone from one that was set
  // to 0.
  DWORD flag = 77;
  EXPECT_EQ(GetErrorOccurred(kQuillsetKey, &flag), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(flag, 77u);
  DWORD format = 9;
  EXPECT_EQ(GetNewFileFormat(&format), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(format, 9u);
  // A text output behaves differently from a number: on failure the buffer is made empty, so the
  // u'x' must be gone.
  WCHAR buffer[kPathCharacters] = {u'x'};
  EXPECT_EQ(GetFileToOpen(kQuillsetKey, buffer, kPathCharacters), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(buffer[0], 0);
  // Writers that only open their key fail before the key exists and write nothing.
  EXPECT_EQ(SetNewFileFormat(2), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetZoomSettings(kQuillsetKey, u"150,100,50", 100, 0), ERROR_FILE_NOT_FOUND);
  // Opening the key directly proves that the failed setters did not create it as a side effect.
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kQuillsetKey, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST_F(SettingsTest, ValuesOfAnotherTypeOrSizeCountAsMissing) {
  // A text where a number belongs, a number where a text belongs, a number of 2 and of 8 bytes.
  const WCHAR text[] = u"1";
  // u"1" with its terminator takes 4 bytes, the size of a DWORD, so only the type tells this value
  // from a valid number.
  Put(HKEY_CURRENT_USER, kQuillsetKey, u"ErrorOccurred", REG_SZ, text, sizeof(text));
  DWORD one = 1;
  Put(HKEY_CURRENT_USER, kQuillsetKey, u"FileToOpen", REG_DWORD, &one, 4);
  // Here the type is right and only the size is wrong: 2 bytes under REG_DWORD.
  uint16_t two = 2;
  Put(HKEY_CURRENT_USER, kSuiteKey, u"NewFileFormat", REG_DWORD, &two, 2);
  // Both halves hold 2, so a reader that took just four of the eight bytes would return a
  // plausible zoom instead of failing.
  uint64_t eight = 0x0000000200000002ull;
  Put(HKEY_CURRENT_USER, kQuillsetKey, u"Zoom1", REG_DWORD, &eight, 8);
  // The mirror case of the short number: the size of a DWORD is right, the type is not.
  Put(HKEY_CURRENT_USER, kQuillsetKey, u"DefaultZoom", REG_BINARY, &one, 4);
  // The 8 bytes are the three digits and the terminator, a well-formed text whose type alone
  // disqualifies it.
  Put(HKEY_CURRENT_USER, kQuillsetKey, u"ZoomLevels", REG_BINARY, u"150", 8);

  DWORD flag = 5;
  EXPECT_EQ(GetErrorOccurred(kQuillsetKey, &flag), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(flag, 5u);
  WCHAR buffer[8];
  for (WCHAR& c : buffer) c = u'#';
  EXPECT_EQ(GetFileToOpen(kQuillsetKey, buffer, 8), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(buffer[0], 0);
  DWORD format = 7;
  EXPECT_EQ(GetNewFileFormat(&format), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(format, 7u);
  // LoadViewSettings clears its outputs even when it fails, so the 3 becomes 0. The single-number
  // getters, by contrast, leave theirs as they were.
  uint32_t zoom1 = 3;
  EXPECT_EQ(LoadViewSettings(kQuillsetKey, &zoom1, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(zoom1, 0u);
  // The list and the default zoom are both of the wrong type here, and the caller's 4 survives.
  DWORD zoom = 4;
  EXPECT_EQ(GetZoomSettings(kQuillsetKey, buffer, 8, &zoom, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(zoom, 4u);
}

TEST_F(SettingsTest, TextsNeverRunPastTheCallersBuffer) {
  ASSERT_EQ(SetFileToOpen(kQuillsetKey, u"\\My Documents\\a rather long name.doc"), 0);
  // The array has ten characters but the call is told 8, so buffer[8] still holding u'#' shows
  // that nothing was written past the stated size.
  WCHAR buffer[10];
  for (WCHAR& c : buffer) c = u'#';
  WCHAR guard[4] = {u'G', u'G', u'G', u'G'};
  EXPECT_EQ(GetFileToOpen(kQuillsetKey, buffer, 8), ERROR_MORE_DATA);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[8], u'#');
  EXPECT_EQ(guard[0], u'G');
  // A stored text without its terminator comes back terminated inside the buffer.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kQuillsetKey, 0, KEY_ALL_ACCESS, &k), 0);
  // The size of 16 bytes covers the backslash and seven letters and leaves out the literal's
  // terminator, so the stored value has none.
  ASSERT_EQ(RegSetValueExW(k, u"FileToOpen", 0, REG_SZ, Bytes(u"\\abcdefg"), 16), 0);
  RegCloseKey(k);
  for (WCHAR& c : buffer) c = u'#';
  // Nine characters is the exact fit: eight stored ones plus the terminator the getter has to add.
  EXPECT_EQ(GetFileToOpen(kQuillsetKey, buffer, 9), 0);
  EXPECT_EQ(std::u16string(buffer), u"\\abcdefg");
}

TEST_F(SettingsTest, ViewSettingsSkipTheKeepMarkAndStopAtTheFirstMissingValue) {
  ASSERT_EQ(SaveViewSettings(kQuillsetKey, 100, 150, 1, 2, 5, 0), 0);
  // The keep mark stands in the second place, so Zoom2 keeps the 150 of the first save while Zoom1
  // goes from 100 to 75. A plain 0, as for the fifth value, is stored and does not mean "keep".
  ASSERT_EQ(SaveViewSettings(kQuillsetKey, 75, kKeepViewSetting, 3, 4, 0, 1), 0);
  uint32_t z1, z2, scroll, view;
  uint8_t predictive, compress;
  ASSERT_EQ(LoadViewSettings(kQuillsetKey, &z1, &z2, &scroll, &view, &predictive, &compress), 0);
  EXPECT_EQ(z1, 75u);
  EXPECT_EQ(z2, 150u);
  EXPECT_EQ(scroll, 3u);
  EXPECT_EQ(view, 4u);
  EXPECT_EQ(predictive, 0);
  EXPECT_EQ(compress, 1);
  for (const WCHAR* name : {u"Zoom1", u"Zoom2", u"ScrollMode", u"ViewMode",
                            u"DoNotDoPredictiveText", u"CompressTables"}) {
    EXPECT_EQ(StoredType(HKEY_CURRENT_USER, kQuillsetKey, name), REG_DWORD);
  }
  // Any non-zero switch loads as 1.
  DWORD five = 5;
  // Written raw so that the stored number is certainly 5 and the change to 1 can only happen on
  // loading.
  Put(HKEY_CURRENT_USER, kQuillsetKey, u"DoNotDoPredictiveText", REG_DWORD, &five, 4);
  // Outputs the caller does not want may be null; the values behind them are still passed over in
  // order.
  ASSERT_EQ(LoadViewSettings(kQuillsetKey, nullptr, nullptr, nullptr, nullptr, &predictive,
                             nullptr),
            0);
  EXPECT_EQ(predictive, 1);
  // ViewMode missing: the three before it are read, the switches stay cleared.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kQuillsetKey, 0, KEY_ALL_ACCESS, &k), 0);
  // The values are read in the order Zoom1, Zoom2, ScrollMode, ViewMode, then the two switches, so
  // removing the fourth splits the outputs into three that are read and three that are not.
  ASSERT_EQ(RegDeleteValueW(k, u"ViewMode"), 0);
  RegCloseKey(k);
  // Set to 9 so that the zeros expected below must come from the failing call and not from the
  // earlier load.
  predictive = compress = 9;
  view = 9;
  EXPECT_EQ(LoadViewSettings(kQuillsetKey, &z1, &z2, &scroll, &view, &predictive, &compress),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(z1, 75u);
  EXPECT_EQ(z2, 150u);
  EXPECT_EQ(scroll, 3u);
  EXPECT_EQ(view, 0u);
  EXPECT_EQ(predictive, 0);
  EXPECT_EQ(compress, 0);
  // A missing key is returned at once.
  EXPECT_EQ(LoadViewSettings(kFoliosetKey, &z1, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
}

// The argument must be a quoted full path at the start of the line. A line of the wrong form
// leaves the buffer alone, while a well-formed path to a file that does not exist empties it. The
// call returns 0 in each of these cases, so the buffer is the only sign of the outcome.
TEST_F(SettingsTest, CommandLineFileArgument) {
  std::u16string file = folder_.Device(u"a.doc");
  ASSERT_NE(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // (CreateFileW's handle is closed with the process; the file only has to exist.)
  struct Case {
    std::u16string line;
    std::u16string want;  // "#" for untouched
  } cases[] = {
      {u"\"" + file + u"\"", file},
      {u"\"" + file + u"\" -x", file},
      {u"\"" + folder_.Device(u"missing.doc") + u"\"", u""},
      {file, u"#"},                      // not quoted
      {u"\"\\a\"", u"#"},                // two characters
      {u"\"a.doc\"", u"#"},              // not a full path
      {u"\"" + file, u"#"},              // no closing quote
      {u"\"\\" + std::u16string(300, u'x') + u"\"", u"#"},  // longer than a path
  };
  for (const Case& c : cases) {
    // Only the first character is u'#' and the rest are zero, so an untouched buffer reads as the
    // text "#".
    WCHAR buffer[kPathCharacters] = {u'#'};
    EXPECT_EQ(GetFileArgFromCommandLine(c.line.c_str(), buffer), 0);
    EXPECT_EQ(std::u16string(buffer), c.want) << std::string(c.line.begin(), c.line.end());
  }
}

TEST_F(SettingsTest, RegistrationRecordsEveryProgramTheVersionAndTheFileManager) {
  // Only the second file-manager key exists; registration writes into it and creates nothing.
  Put(HKEY_LOCAL_MACHINE, kFileManagerZipKey2, u"Other", REG_SZ, u"x", 4);
  // The folder is given without a trailing backslash, and the expected paths show that
  // registration adds the separator itself.
  ASSERT_EQ(WriteSuiteRegistration(u"\\Program Files\\Penwick"), 0);
  const std::pair<const WCHAR*, const WCHAR*> programs[] = {
      {kQuillsetKey, u"Quillset.exe"},   {kTallysetKey, u"Tallyset.exe"},
      {kLanternsetKey, u"Lanternset.exe"}, {kFoliosetKey, u"Folioset.exe"},
      {kBundlesetKey, u"Bundleset.exe"}};
  for (const auto& [key, file] : programs) {
    EXPECT_EQ(Text(HKEY_CURRENT_USER, key, u"InstallPath"),
              std::u16string(u"\\Program Files\\Penwick\\") + file);
    EXPECT_EQ(StoredType(HKEY_CURRENT_USER, key, u"InstallPath"), REG_SZ);
  }
  // The minor version starts at 9 because 0 is the expected answer and must be seen to come from
  // the registry.
  DWORD major = 0, minor = 9;
  EXPECT_EQ(ReadRegistryDword(HKEY_CURRENT_USER, kSuiteKey, u"MajorVersion", &major), 0);
  EXPECT_EQ(ReadRegistryDword(HKEY_CURRENT_USER, kSuiteKey, u"MinorVersion", &minor), 0);
  EXPECT_EQ(major, 3u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kFileManagerZipKey2, u"Executable"),
            u"\\Program Files\\Penwick\\Bundleset.exe");
  // The first key was absent, and looking for it must not have created it.
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFileManagerZipKey, 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  // With the first key present it wins.
  Put(HKEY_LOCAL_MACHINE, kFileManagerZipKey, u"Other", REG_SZ, u"x", 4);
  // A different folder is used so that the two keys can be told apart: the first gets the new path
  // while the second keeps the old one.
  EXPECT_EQ(RegisterZipWithDeviceFileManager(u"\\P"), 0);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kFileManagerZipKey, u"Executable"), u"\\P\\Bundleset.exe");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kFileManagerZipKey2, u"Executable"),
            u"\\Program Files\\Penwick\\Bundleset.exe");
  // An empty file name writes no path.
  EXPECT_EQ(WriteProgramInstallPath(u"\\Q", u"Software\\Penwick\\Other", u""), 0);
  // The marker would also come back if the key itself were absent, so this checks only that no
  // InstallPath was stored.
  EXPECT_EQ(StoredType(HKEY_CURRENT_USER, u"Software\\Penwick\\Other", u"InstallPath"),
            0xFFFFFFFFu);
}

// One program registers with the program folder as GetProgramFolder gives it (a trailing
// backslash), the others without it: both record the same paths, so that starting the programs
// in turn rewrites nothing.
TEST_F(SettingsTest, RegistrationWithTheFolderSTrailingBackslashRecordsTheSamePaths) {
  // Registration writes only into a file-manager key that exists, so one has to be planted before
  // its path can be checked.
  Put(HKEY_LOCAL_MACHINE, kFileManagerZipKey, u"Other", REG_SZ, u"x", 4);
  ASSERT_EQ(WriteSuiteRegistration(u"\\Program Files\\Penwick\\"), 0);
  EXPECT_EQ(Text(HKEY_CURRENT_USER, kLanternsetKey, u"InstallPath"),
            u"\\Program Files\\Penwick\\Lanternset.exe");
  EXPECT_EQ(Text(HKEY_CURRENT_USER, kBundlesetKey, u"InstallPath"),
            u"\\Program Files\\Penwick\\Bundleset.exe");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kFileManagerZipKey, u"Executable"),
            u"\\Program Files\\Penwick\\Bundleset.exe");
  // The same folder without the backslash must give the same text, with neither a doubled nor a
  // lost separator.
  ASSERT_EQ(WriteSuiteRegistration(u"\\Program Files\\Penwick"), 0);
  EXPECT_EQ(Text(HKEY_CURRENT_USER, kLanternsetKey, u"InstallPath"),
            u"\\Program Files\\Penwick\\Lanternset.exe");
}

TEST_F(SettingsTest, NeitherFileManagerKeyMeansNothingWritten) {
  EXPECT_EQ(RegisterZipWithDeviceFileManager(u"\\P"), ERROR_FILE_NOT_FOUND);
  HKEY k = nullptr;
  // Looking for a place to write must not create the second key either; any failure code will do.
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFileManagerZipKey2, 0, KEY_READ, &k), 0);
}

TEST_F(SettingsTest, RegistrationFromTheProgramFolderDropsTheTrailingBackslash) {
  ASSERT_EQ(RegisterSuiteFromProgramFolder(), 0);
  WCHAR folder[kProgramFolderSize] = {};
  GetProgramFolder(folder);
  // The folder text is joined to the file name with nothing between, so this holds only if the
  // folder ends in a backslash and the recorded path has exactly one there.
  EXPECT_EQ(Text(HKEY_CURRENT_USER, kQuillsetKey, u"InstallPath"),
            std::u16string(folder) + u"Quillset.exe");
}

TEST_F(SettingsTest, InitialDirAndZoomSettings) {
  // The directory is what remains up to and including the last backslash, so "plan.pdf" is cut off
  // and the separator stays.
  ASSERT_EQ(SetInitialDir(kFoliosetKey, u"\\My Documents\\Work\\plan.pdf"), 0);
  EXPECT_EQ(Text(HKEY_CURRENT_USER, kFoliosetKey, u"InitialDir"), u"\\My Documents\\Work\\");
  // A name without a backslash has no directory part; the call fails and the directory stored
  // before stays.
  EXPECT_EQ(SetInitialDir(kFoliosetKey, u"plan.pdf"), ERROR_BAD_PATHNAME);
  EXPECT_EQ(Text(HKEY_CURRENT_USER, kFoliosetKey, u"InitialDir"), u"\\My Documents\\Work\\");

  ASSERT_EQ(SetZoomSettings(kFoliosetKey, u"0,1,200,150", 100, 0), 0);
  // The last argument picks the pair of values: 0 for ZoomLevels and DefaultZoom, 1 for the two
  // Alternative names. Writing the second pair before reading the first shows that they do not
  // overwrite each other.
  ASSERT_EQ(SetZoomSettings(kFoliosetKey, u"50,25", 25, 1), 0);
  WCHAR list[64];
  DWORD zoom = 0;
  ASSERT_EQ(GetZoomSettings(kFoliosetKey, list, 64, &zoom, 0), 0);
  EXPECT_EQ(std::u16string(list), u"0,1,200,150");
  EXPECT_EQ(zoom, 100u);
  ASSERT_EQ(GetZoomSettings(kFoliosetKey, list, 64, &zoom, 1), 0);
  EXPECT_EQ(std::u16string(list), u"50,25");
  EXPECT_EQ(zoom, 25u);
  EXPECT_EQ(StoredType(HKEY_CURRENT_USER, kFoliosetKey, u"AlternativeZoomLevels"), REG_SZ);
  EXPECT_EQ(StoredType(HKEY_CURRENT_USER, kFoliosetKey, u"AlternativeDefaultZoom"), REG_DWORD);
  // No default wanted: only the list is read.
  ASSERT_EQ(GetZoomSettings(kFoliosetKey, list, 64, nullptr, 0), 0);
}

// The result is 1 when a program was started and 0 when not. The caller passes its own path so
// that an InstallPath naming the running program does not start it a second time.
TEST_F(SettingsTest, LaunchInstalledProgram) {
  UseBuildProgramFolder();
  WCHAR module[kPathCharacters] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, module, kPathCharacters), 0u);
  std::u16string own = module;
  // None known, the same path in another case, a missing file: nothing started.
  EXPECT_EQ(LaunchInstalledProgram(kQuillsetKey, own.c_str()), 0);
  std::u16string upper = own;
  // Changing the case gives a path that differs as text but still has to be recognized as the
  // running program.
  for (auto& c : upper) c = towupper(c);
  ASSERT_EQ(WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"InstallPath", upper.c_str(), true),
            0);
  EXPECT_EQ(LaunchInstalledProgram(kQuillsetKey, own.c_str()), 0);
  ASSERT_EQ(WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"InstallPath",
                              folder_.Device(u"Quillset.exe").c_str(), true),
            0);
  EXPECT_EQ(LaunchInstalledProgram(kQuillsetKey, own.c_str()), 0);
  // Another existing program is started.
  ASSERT_EQ(WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"InstallPath",
                              DeviceText("/bin/true").c_str(), true),
            0);
  // Of the four calls this is the only one whose path both exists and differs from the caller's
  // own.
  EXPECT_EQ(LaunchInstalledProgram(kQuillsetKey, own.c_str()), 1);
}

// Run only in the child process of RestartedProcessReadsEveryValueBack: writes every value of the suite's and the word processor's keys.
TEST_F(SettingsTest, DISABLED_WriterChild) {
  // Asking for disabled tests by hand would run this one too; without the variable it has no
  // registry to write to and skips.
  if (getenv("FRAME_SETTINGS_CHILD") == nullptr) GTEST_SKIP() << "run by RestartedProcess";
  // Has to come before the writes below, so that they land in the parent's registry and not in the
  // one this child would use by itself.
  setenv("PENWICK_REGISTRY", getenv("FRAME_SETTINGS_CHILD"), 1);
  ASSERT_EQ(WriteSuiteRegistration(u"\\Program Files\\Penwick"), 0);
  ASSERT_EQ(SetNewFileFormat(2), 0);
  ASSERT_EQ(WriteRegistryDword(HKEY_CURRENT_USER, kSuiteKey, u"dbg_AllowForce", 0, true), 0);
  ASSERT_EQ(SetFileToOpen(kQuillsetKey, u"\\My Documents\\a.doc"), 0);
  ASSERT_EQ(SetErrorOccurred(kQuillsetKey, 1), 0);
  // The 7 is kept as it is in the registry; the parent expects 7 from a raw read and 1 from
  // LoadViewSettings.
  ASSERT_EQ(SaveViewSettings(kQuillsetKey, 100, 150, 1, 2, 7, 1), 0);
  ASSERT_EQ(SetInitialDir(kQuillsetKey, u"\\My Documents\\Work\\b.doc"), 0);
  ASSERT_EQ(SetZoomSettings(kQuillsetKey, u"150,100,50", 100, 0), 0);
  ASSERT_EQ(SetZoomSettings(kQuillsetKey, u"0,1,100", 1, 1), 0);
}

TEST_F(SettingsTest, RestartedProcessReadsEveryValueBack) {
  // readlink adds no terminator, so the zeroed array and the size less one supply it.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  std::string filter = "--gtest_filter=SettingsTest.DISABLED_WriterChild";
  std::string disabled = "--gtest_also_run_disabled_tests";
  // argv needs writable char pointers, so the two options live in named strings that outlast the
  // spawn call.
  char* argv[] = {self, filter.data(), disabled.data(), nullptr};
  std::vector<std::string> env_text;
  // The texts are all gathered before any pointer to them is taken, because growing the vector
  // could move the strings and leave the pointers in env dangling.
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back("FRAME_SETTINGS_CHILD=" + registry_);
  std::vector<char*> env;
  for (auto& s : env_text) env.push_back(s.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so 0 means the child was started, not that its
  // test passed.
  ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  // Waiting for the child to end puts its writes before the reads below.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A failed assertion in the child makes its exit code non-zero. A skipped test would still exit
  // with 0, but then the values checked below would be missing.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  struct Number {
    const WCHAR* key;
    const WCHAR* name;
    DWORD want;
  } numbers[] = {
      {kSuiteKey, u"MajorVersion", 3},      {kSuiteKey, u"MinorVersion", 0},
      {kSuiteKey, u"NewFileFormat", 2},     {kSuiteKey, u"dbg_AllowForce", 0},
      {kQuillsetKey, u"ErrorOccurred", 1},  {kQuillsetKey, u"Zoom1", 100},
      {kQuillsetKey, u"Zoom2", 150},        {kQuillsetKey, u"ScrollMode", 1},
      {kQuillsetKey, u"ViewMode", 2},       {kQuillsetKey, u"DoNotDoPredictiveText", 7},
      {kQuillsetKey, u"CompressTables", 1}, {kQuillsetKey, u"DefaultZoom", 100},
      {kQuillsetKey, u"AlternativeDefaultZoom", 1},
  };
  for (const Number& n : numbers) {
    // Two of the expected numbers are 0, so the variable starts from a value that none of them
    // has.
    DWORD value = 0xDEAD;
    EXPECT_EQ(ReadRegistryDword(HKEY_CURRENT_USER, n.key, n.name, &value), 0);
    EXPECT_EQ(value, n.want);
    EXPECT_EQ(StoredType(HKEY_CURRENT_USER, n.key, n.name), REG_DWORD);
  }
  struct Words {
    const WCHAR* key;
    const WCHAR* name;
    std::u16string want;
  } texts[] = {
      {kQuillsetKey, u"InstallPath", u"\\Program Files\\Penwick\\Quillset.exe"},
      {kBundlesetKey, u"InstallPath", u"\\Program Files\\Penwick\\Bundleset.exe"},
      {kQuillsetKey, u"FileToOpen", u"\\My Documents\\a.doc"},
      {kQuillsetKey, u"InitialDir", u"\\My Documents\\Work\\"},
      {kQuillsetKey, u"ZoomLevels", u"150,100,50"},
      {kQuillsetKey, u"AlternativeZoomLevels", u"0,1,100"},
  };
  // The type is checked along with the text, since the getters treat a text stored under another
  // type as missing.
  for (const Words& t : texts) {
    EXPECT_EQ(Text(HKEY_CURRENT_USER, t.key, t.name), t.want);
    EXPECT_EQ(StoredType(HKEY_CURRENT_USER, t.key, t.name), REG_SZ);
  }
  // Through the accessors too.
  DWORD format = 0, flag = 0;
  EXPECT_EQ(GetNewFileFormat(&format), 0);
  EXPECT_EQ(format, 2u);
  EXPECT_EQ(GetErrorOccurred(kQuillsetKey, &flag), 0);
  EXPECT_EQ(flag, 1u);
  // The child saved 7, which loads as 1 here.
  uint8_t predictive = 0;
  EXPECT_EQ(LoadViewSettings(kQuillsetKey, nullptr, nullptr, nullptr, nullptr, &predictive,
                             nullptr),
            0);
  EXPECT_EQ(predictive, 1);
}

}  // namespace
