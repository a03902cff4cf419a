// The Bluetooth library loaded by name as the frame loads it, over a stand-in sender that
// writes down every call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/modules/Modules.h"
#include "host/tests/TempFolder.h"

namespace {

typedef int32_t (*DoBluetoothSendFunction)(HWND owner, const WCHAR* path);

class QrnBluetoothDLLTest : public ::testing::Test {
 protected:
  // A program folder of its own with the library and the stand-in sender side by side.
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    std::filesystem::create_directory(tmp_.Native("bin"));
    std::filesystem::create_symlink(QRN_BLUETOOTH_LIBRARY, tmp_.Native("bin/libQrnBluetoothDLL.so"));
    setenv("PENWICK_PROGRAM_DIR", tmp_.Native("bin").c_str(), 1);
    setenv("BT_STANDIN_LOG", tmp_.Native("calls.log").c_str(), 1);
    unsetenv("BT_STANDIN_REFUSE");
    unsetenv("BT_STANDIN_NO_SENDER");
  }
  void TearDown() override {
    unsetenv("PENWICK_PROGRAM_DIR");
    unsetenv("BT_STANDIN_LOG");
  }
  void InstallSender() {
    std::filesystem::create_symlink(QRN_BT_STANDIN_LIBRARY, tmp_.Native("bin/libBtCeSendTo.so"));
  }
  std::string Calls() {
    std::ifstream in(tmp_.Native("calls.log"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Loads the library, calls DoBluetoothSend once and unloads it, as the frame does.
  int32_t Send(HWND owner, const WCHAR* path) {
    HMODULE library = LoadLibraryW(u"QrnBluetoothDLL.dll");
    EXPECT_NE(nullptr, library);
    if (library == nullptr) return -1;
    auto send = reinterpret_cast<DoBluetoothSendFunction>(GetProcAddressW(library, u"DoBluetoothSend"));
    EXPECT_NE(nullptr, send);
    int32_t result = send != nullptr ? send(owner, path) : -1;
    FreeLibrary(library);
    return result;
  }

  TempFolder tmp_;
  HWND owner_ = reinterpret_cast<HWND>(uintptr_t{0x1234});
};

TEST_F(QrnBluetoothDLLTest, AddsTheFileAndSendsWithTheFixedValues) {
  InstallSender();
  EXPECT_EQ(0, Send(owner_, u"\\docs\\a.doc"));
  EXPECT_EQ("new 4660\nAddFile \\docs\\a.doc 0 null 0 1\nSend null 255 null 0\ndelete\n", Calls());
  // A second call makes and destroys a sender of its own.
  EXPECT_EQ(0, Send(owner_, u"\\docs\\b.doc"));
  EXPECT_EQ("new 4660\nAddFile \\docs\\a.doc 0 null 0 1\nSend null 255 null 0\ndelete\n"
            "new 4660\nAddFile \\docs\\b.doc 0 null 0 1\nSend null 255 null 0\ndelete\n",
            Calls());
}

TEST_F(QrnBluetoothDLLTest, ARefusedFileIsNotSent) {
  InstallSender();
  setenv("BT_STANDIN_REFUSE", "1", 1);
  EXPECT_EQ(0, Send(owner_, u"\\docs\\refused.doc"));
  EXPECT_EQ("new 4660\nAddFile \\docs\\refused.doc 0 null 0 1\ndelete\n", Calls());
}

TEST_F(QrnBluetoothDLLTest, NoSenderGivesEight) {
  InstallSender();
  setenv("BT_STANDIN_NO_SENDER", "1", 1);
  EXPECT_EQ(8, Send(owner_, u"\\docs\\a.doc"));
  EXPECT_EQ("", Calls());
  // Without the system's sender library there is no sender either.
  std::filesystem::remove(tmp_.Native("bin/libBtCeSendTo.so"));
  unsetenv("BT_STANDIN_NO_SENDER");
  EXPECT_EQ(8, Send(owner_, u"\\docs\\a.doc"));
  EXPECT_EQ("", Calls());
}

TEST_F(QrnBluetoothDLLTest, LookingTheExportUpDoesNothing) {
  InstallSender();
  HMODULE library = LoadLibraryW(u"QrnBluetoothDLL.dll");
  ASSERT_NE(nullptr, library);
  EXPECT_NE(nullptr, GetProcAddressW(library, u"DoBluetoothSend"));
  EXPECT_EQ(nullptr, GetProcAddressW(library, u"AnythingElse"));
  FreeLibrary(library);
  EXPECT_EQ("", Calls());
}

}  // namespace
