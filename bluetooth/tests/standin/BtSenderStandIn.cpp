// A stand-in for "BtCeSendTo.dll" in the Bluetooth library's tests: writes every call with
// its arguments, one a line, to the file that BT_STANDIN_LOG names.  BT_STANDIN_REFUSE=1
// refuses the file; BT_STANDIN_NO_SENDER=1 makes no sender.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bluetooth/BtFileSender.h"

namespace {

// Records the calls made on a fake Bluetooth sender so that a test can compare them as text. The
// exported factory makes the sender, whose constructor, methods and destructor each add a line
// through Log(). The file is opened for appending and closed again for each line, so the record is
// complete at any moment and carries on across several senders.
void Log(const std::string& line) {
  const char* path = std::getenv("BT_STANDIN_LOG");
  if (path == nullptr) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Code units from 128 up become a question mark, and a null pointer reads as the word null.
std::string Text(const WCHAR* text) {
  if (text == nullptr) return "null";
  std::string out;
  for (; *text != 0; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

class StandInSender : public CBtFileSender {
 public:
  explicit StandInSender(HWND owner) { Log("new " + std::to_string(reinterpret_cast<uintptr_t>(owner))); }
  ~StandInSender() override { Log("delete"); }
  int32_t AddFile(const WCHAR* path, int32_t flags, const WCHAR* name, eFILETYPE type,
                  ePROFILE profile) override {
    Log("AddFile " + Text(path) + " " + std::to_string(flags) + " " + Text(name) + " " +
        std::to_string(type) + " " + std::to_string(profile));
    // Read after the call is logged, so a refused file still leaves its AddFile line.
    const char* refuse = std::getenv("BT_STANDIN_REFUSE");
    return refuse != nullptr && refuse[0] == '1' ? 0 : 1;
  }
  int32_t Send(tBT_BASIC_DEV_INFO* device, eFUNCTION function, const WCHAR* text, int32_t flags) override {
    Log(std::string("Send ") + (device == nullptr ? "null" : "device") + " " + std::to_string(function) +
        " " + Text(text) + " " + std::to_string(flags));
    return 1;
  }
};

}  // namespace

// The caller owns the sender and must delete it before unloading this library, which holds the
// destructor's code. A refusal here leaves no line, as the constructor does the logging.
extern "C" __attribute__((visibility("default"))) CBtFileSender* CBtFileSender_New(HWND owner) {
  const char* none = std::getenv("BT_STANDIN_NO_SENDER");
  if (none != nullptr && none[0] == '1') return nullptr;
  return new StandInSender(owner);
}
