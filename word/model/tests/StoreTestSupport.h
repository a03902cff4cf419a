// The tests' platform binding and file-information block for the document store: a session
// folder inside a fresh temporary folder, a listener registry, a timer manager and the real
// free storage; a FIB that keeps the fc/lcb pairs and story lengths it was given (a corpus
// file's own, or made up) and follows the store's size and shift messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/IListener.h"
#include "common/tests/TestFiles.h"
#include "word/model/IFib.h"
#include "word/model/IPlatformModelExtender.h"

namespace word {
namespace testsupport {

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  explicit TempFolder(const char* tag = "store");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestBinding : public IPlatformExtender {
 public:
  // application_data stands for the host's Application Data folder.
  explicit TestBinding(const std::filesystem::path& application_data);
  DListenerRegistry* GetListenerRegistry() override { return &registry_; }
  DEditSettings* GetEditSettings() override { return &settings_; }
  IResourceManager* GetResourceManager() override { return nullptr; }
  ITimerManager* GetTimerManager() override;
  QRESULT MakeTempFilePath(VFile* file, const char* name) override;
  bool KeepsTempFiles() override { return keeps_files; }
  QRESULT GetFreeStorage(uint32_t ignored, uint32_t* free_bytes) override;
  uint32_t IsStorageFullError(QRESULT code) override { return IsStorageFullCode(code); }
  void BeginProgress(uint8_t show) override { progress_shown.push_back(show); }
  void StepProgress(uint32_t percent, uint8_t* stop) override {
    progress_steps.push_back(percent);
    if (stop != nullptr) *stop = stop_at_step != 0 && progress_steps.size() == stop_at_step;
  }
  void EndProgress() override { ++progress_ends; }
  IQrnClassFactory* GetClassFactory() override { return class_factory; }
  DCanvasManager* GetCanvasManager() override { return canvas_manager; }
  // The platform library's class factory the binding hands out (inflating streams); none
  // unless a test sets one.
  IQrnClassFactory* class_factory = nullptr;
  // The view's canvas manager the binding hands out; none unless a view test sets one.
  DCanvasManager* canvas_manager = nullptr;
  // Progress of long operations: each begin's show flag, each step's percent; a stop asked
  // at that step (counted from 1; 0: never).
  std::vector<uint8_t> progress_shown;
  std::vector<uint32_t> progress_steps;
  uint32_t progress_ends = 0;
  uint32_t stop_at_step = 0;

  const std::filesystem::path& session_folder() const { return session_folder_; }
  std::filesystem::path SessionFile(const std::string& name) const {
    return session_folder_ / name;
  }
  bool keeps_files = false;

 private:
  std::filesystem::path session_folder_;
  DListenerRegistry registry_;
  DEditSettings settings_;
};

// fc/lcb pairs by kind, with a spare pair for the level cache (kind 95).
class TestFib : public IFib, public IListener {
 public:
  static constexpr uint32_t kPairCount = 120;
  TestFib();
  // Reads a Word 97-2003 FIB: lengths and every fc/lcb pair the file has.
  bool ReadFrom(const std::vector<uint8_t>& word_document);

  uint32_t GetMainTextLength() override { return lengths[0]; }
  uint32_t GetFootnoteLength() override { return lengths[1]; }
  uint32_t GetHeaderLength() override { return lengths[2]; }
  uint32_t GetAnnotationLength() override { return lengths[3]; }
  uint32_t GetEndnoteLength() override { return lengths[4]; }
  uint32_t GetTextBoxLength() override { return lengths[5]; }
  uint32_t GetHeaderTextBoxLength() override { return lengths[6]; }
  uint32_t GetTotalLength() override;
  void AddToMainTextLength(int32_t n) override { lengths[0] += n; }
  void AddToFootnoteLength(int32_t n) override { lengths[1] += n; }
  void AddToHeaderLength(int32_t n) override { lengths[2] += n; }
  void AddToAnnotationLength(int32_t n) override { lengths[3] += n; }
  void AddToEndnoteLength(int32_t n) override { lengths[4] += n; }
  void AddToTextBoxLength(int32_t n) override { lengths[5] += n; }
  void AddToHeaderTextBoxLength(int32_t n) override { lengths[6] += n; }
  uint32_t GetFc(uint32_t kind) override { return kind < kPairCount ? fc[kind] : 0; }
  uint32_t GetLcb(uint32_t kind) override { return kind < kPairCount ? lcb[kind] : 0; }
  void SetFc(uint32_t kind, uint32_t offset) override {
    if (kind < kPairCount) fc[kind] = offset;
  }
  void SetLcb(uint32_t kind, uint32_t length) override {
    if (kind < kPairCount) lcb[kind] = length;
  }
  bool HasSubStories() override;
  QRESULT Receive(uint32_t channel, IMessage* message) override;

  uint32_t fc[kPairCount];
  uint32_t lcb[kPairCount];
  // Story lengths in story order: main, footnotes, headers, annotations, endnotes, text
  // boxes, header text boxes.
  uint32_t lengths[7];
  uint32_t pair_count = 0;
  uint32_t nfib = 0;
  bool encrypted = false;
  bool table1 = false;
};

std::vector<uint8_t> ReadHostFile(const std::filesystem::path& path);

}  // namespace testsupport
}  // namespace word
