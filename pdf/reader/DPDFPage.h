// DPDFPage: the current page: its dictionary found by number in the page tree, its inherited
// attributes, its content streams joined and decoded into one temporary file, and what the
// content parser keeps on it (loaded fonts, operand stack, alerts already shown).
#pragma once

#include <cstdint>
#include <vector>

#include "common/DGrowArray.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "pdf/reader/DPDFPageResources.h"

class DListenerRegistry;
class IQrnClassFactory;

namespace pdf {

class DDictionary;
class DPDFFileStream;
class DPDFParser;
class DPDFXRefManager;
class IObject;
class IPDFCMapFactory;

class DPDFPage {
 public:
  // Page-tree walks (down /Kids, up /Parent) deeper than this are taken for cycles.
  static constexpr int32_t kMaxTreeDepth = 256;
  // A walk to a page reads at most this many nodes.
  static constexpr int32_t kMaxWalkSteps = 1 << 20;
  static constexpr uint32_t kStackCapacity = 10;
  static constexpr uint32_t kStackStep = 10;

  DPDFPage();
  ~DPDFPage();
  DPDFPage(const DPDFPage&) = delete;
  DPDFPage& operator=(const DPDFPage&) = delete;

  // found: the page's dictionary when the caller has it; otherwise FindPage walks to it.
  // ancestors: the nodes above the page, nearest first, kept by the caller while the page is
  // loaded, where inherited attributes are looked up; without them the walk follows /Parent.
  QRESULT Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* xref,
               DPDFParser* parser, DDictionary* root, uint32_t page_number,
               DListenerRegistry* registry, IPDFCMapFactory* cmaps,
               DDictionary* found = nullptr,
               const std::vector<DDictionary*>* ancestors = nullptr);
  // Gives back what the loaded page holds; the alert flags stay for the whole document.
  void Release();
  QRESULT FindPage(DDictionary* root, uint32_t page_number);
  // The key's value in the page or the nearest ancestor that has it; null and 0 when none.
  QRESULT GetInheritedAttribute(const char* key, IObject** value);
  QRESULT GetPageBox(QRect* box);
  QRESULT GetBox(const char* key, QRect* box, uint8_t* found);
  static void NormalizeBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, QRect* box);
  QRESULT GetUserUnit(float* inches);
  QRESULT GetRotation(int32_t* degrees);
  QRESULT PrepareContent();
  uint32_t GetContentSize() const;
  uint32_t GetContentPosition() const;
  void SetContentPosition(uint32_t position) { content_position_ = position; }
  void Rewind() { content_position_ = 0; }

  // Borrowed views for the content and resource readers.
  DDictionary* GetPageDictionary() const { return page_; }
  DDictionary* GetResources() const { return resources_; }
  DPDFFileStream* GetContentStream() const { return content_; }
  DListenerRegistry* GetRegistry() const { return registry_; }
  IPDFCMapFactory* GetCMapFactory() const { return cmaps_; }
  DPDFPageResources* GetPageResources() { return &page_resources_; }
  // IObject* operands, one reference each, emptied after every operator.
  DGrowArray* GetOperandStack() { return &operands_; }
  void ClearOperands();

 private:
  IQrnClassFactory* factory_;
  DPDFFileStream* file_;
  DPDFXRefManager* xref_;
  DPDFParser* parser_;
  DDictionary* page_;
  DDictionary* resources_;
  DPDFFileStream* content_;
  uint32_t content_position_;
  DListenerRegistry* registry_;
  // The font list and the alert-shown flags.
  DPDFPageResources page_resources_;
  DGrowArray operands_;
  IPDFCMapFactory* cmaps_;
  const std::vector<DDictionary*>* ancestors_ = nullptr;
};

}  // namespace pdf
