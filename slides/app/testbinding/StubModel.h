// Models and slides for tests whose every operation answers lndmErrNotImplemented (counts: 0)
// until a test overrides the ones it needs.
#pragma once

#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {
namespace testbinding {

// Derive from this and override just the calls a test expects: any other QRESULT call fails with a
// nonzero code, so a caller that checks results takes its error path instead of working on made-up
// data. The out parameters are never written, so a caller's variable keeps its earlier value and
// only the result tells that nothing came back.
class StubModel : public IModel {
 public:
  // Nothing is stored, so a test that needs GetSelection to return what was set must override
  // both.
  QRESULT SetSelection(const DPresSelection& /*selection*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetSelection(DPresSelection* /*selection*/) override { return lndmErrNotImplemented; }
  // Counting works without an override: from the initial 1, AddRef answers 2 and the next Release
  // answers 1.
  uint32_t AddRef() override { return ++ref_count; }
  // Reaching 0 does not delete the object; its creator destroys it, so it may live on the stack.
  // One Release more would wrap the unsigned count to 0xFFFFFFFF.
  uint32_t Release() override { return --ref_count; }
  // Fails instead of reporting an empty presentation; a test of the empty case must override it
  // and write 0.
  QRESULT GetSlideCount(int16_t* /*count*/) override { return lndmErrNotImplemented; }
  QRESULT GetSlideIdAt(uint32_t /*index*/, int32_t* /*id*/) override {
    return lndmErrNotImplemented;
  }
  // No slide is handed out and no reference taken; an override can return a StubSlide here.
  QRESULT GetSlide(int32_t /*id*/, ISlide** /*slide*/) override { return lndmErrNotImplemented; }
  QRESULT GetSlideTitle(int32_t /*id*/, VString* /*title*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetAdvanceTime(int32_t /*id*/, int32_t* /*milliseconds*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetShowRange(int16_t* /*first*/, int16_t* /*last*/) override {
    return lndmErrNotImplemented;
  }
  // Returns a plain value and not a QRESULT, so it cannot report a failure: 0 reads as no.
  uint32_t UsesTimings() override { return 0; }
  // The face buffer gets no terminator here, so a caller must not read it as text after this call.
  QRESULT GetFontEntity(uint32_t /*index*/, int16_t* /*charset*/, int16_t* /*pitch*/,
                        int16_t* /*family*/, char16_t* /*face*/, uint16_t /*bytes*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetPicture(uint32_t /*index*/, uint16_t* /*kind*/, IQrnStream** /*stream*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetWordRange(uint16_t /*slide*/, uint16_t /*block*/, uint32_t /*offset*/,
                       uint8_t /*trailing_spaces*/, uint32_t* /*start*/,
                       uint32_t* /*end*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetSlidePlainText(DItemList* /*list*/) override { return lndmErrNotImplemented; }
  QRESULT GetNotesPlainText(DItemList* /*list*/) override { return lndmErrNotImplemented; }
  // Neither the file nor the platform is kept, so later calls have nothing from Open to work with.
  QRESULT Open(VFile* /*file*/, IPlatformExtender* /*platform*/, uint32_t /*flag*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT Close() override { return lndmErrNotImplemented; }
  QRESULT Suspend(DViewPosition* /*position*/) override { return lndmErrNotImplemented; }
  // To the compiler ids is a plain const int32_t pointer; the [2] states the expected length but
  // does not enforce it.
  QRESULT Resume(VFile* /*file*/, IPlatformExtender* /*platform*/, const int32_t /*ids*/[2],
                 DViewPosition* /*position*/, uint8_t* /*handled*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT DeleteSessionFiles(IPlatformExtender* /*platform*/, const int32_t /*ids*/[2]) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetSessionIds(int32_t /*ids*/[2]) override { return lndmErrNotImplemented; }
  QRESULT LoadFromFile(VFile* /*file*/) override { return lndmErrNotImplemented; }
  QRESULT Save() override { return lndmErrNotImplemented; }
  QRESULT SaveAs(VFile* /*file*/, uint8_t /*delete_old*/) override { return lndmErrNotImplemented; }
  QRESULT SaveTo(VFile* /*file*/) override { return lndmErrNotImplemented; }
  // This is a failure, not an answer of no: pending stays as the caller left it.
  QRESULT HasPendingChanges(uint8_t* /*pending*/) override { return lndmErrNotImplemented; }
  QRESULT GetCommandState(uint32_t /*asked*/, uint32_t* /*bits*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT InsertText(const char16_t* /*text*/, uint32_t /*count*/, uint32_t /*flags*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT InsertNewSlide() override { return lndmErrNotImplemented; }
  QRESULT DuplicateSlide() override { return lndmErrNotImplemented; }
  QRESULT DeleteSlide() override { return lndmErrNotImplemented; }
  QRESULT ReorderSlides(const int32_t* /*ids*/) override { return lndmErrNotImplemented; }
  QRESULT IndentParagraphs() override { return lndmErrNotImplemented; }
  QRESULT OutdentParagraphs() override { return lndmErrNotImplemented; }
  QRESULT Cut(VFile* /*clipboard*/) override { return lndmErrNotImplemented; }
  QRESULT Copy(VFile* /*clipboard*/) override { return lndmErrNotImplemented; }
  QRESULT Paste(VFile* /*clipboard*/) override { return lndmErrNotImplemented; }
  QRESULT ReplaceSelection(const VString& /*replacement*/) override {
    return lndmErrNotImplemented;
  }
  // The engine is never asked and count is not set to 0, so no total may be taken from it.
  QRESULT ReplaceAll(IFindEngine* /*engine*/, const DFindRequest* /*request*/,
                     const VString& /*replacement*/, int16_t* /*count*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT Undo() override { return lndmErrNotImplemented; }
  QRESULT Redo() override { return lndmErrNotImplemented; }
  QRESULT CanEditSelection(uint8_t* /*editable*/, uint8_t /*tell_user*/) override {
    return lndmErrNotImplemented;
  }
  // Public, so a test can read it to check that AddRef and Release calls balance: 1 again means
  // that only the creator's reference is left.
  uint32_t ref_count = 1;
};

// Follows the same rules as StubModel but keeps its own count. StubModel does not create or hold
// one, so a test that needs slides makes them and hands them out from its own GetSlide.
class StubSlide : public ISlide {
 public:
  uint32_t AddRef() override { return ++ref_count; }
  // Here too 0 does not delete the object, so a slide released by the code under test stays valid
  // for the test.
  uint32_t Release() override { return --ref_count; }
  QRESULT GetId(int32_t* /*id*/) override { return lndmErrNotImplemented; }
  QRESULT GetMasterId(int32_t* /*id*/) override { return lndmErrNotImplemented; }
  QRESULT GetTitleBlockIndex(int32_t* /*index*/) override { return lndmErrNotImplemented; }
  QRESULT GetTextBlockCount(int32_t* /*count*/) override { return lndmErrNotImplemented; }
  QRESULT GetTextType(uint32_t /*block*/, int32_t* /*type*/) override {
    return lndmErrNotImplemented;
  }
  // No text buffer is passed out, so the caller has nothing to read.
  QRESULT GetText(uint32_t /*block*/, char16_t** /*text*/, uint32_t* /*count*/) override {
    return lndmErrNotImplemented;
  }
  // The run's length stays unwritten too, so a loop that steps by it must stop on the result.
  QRESULT GetParagraphFormat(uint32_t /*block*/, int32_t /*type*/, uint32_t /*run*/,
                             uint32_t* /*length*/, uint16_t* /*level*/,
                             DPresParaFormat* /*format*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetRunFormat(uint32_t /*block*/, int32_t /*type*/, uint32_t /*run*/, uint32_t* /*length*/,
                       DPresRunFormat* /*format*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetBulletText(uint32_t /*block*/, int32_t /*type*/, uint32_t /*offset*/,
                        VString* /*text*/, uint8_t* /*is_character*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetTextBlockFlags(uint32_t /*block*/, int32_t* /*flags*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetNotesParagraphRange(uint32_t /*block*/, uint32_t /*offset*/, uint32_t* /*start*/,
                                 uint32_t* /*end*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetLayout(int32_t* /*layout*/) override { return lndmErrNotImplemented; }
  QRESULT GetPlaceholderId(uint32_t /*position*/, int32_t* /*type*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT PrepareShapes() override { return lndmErrNotImplemented; }
  QRESULT HasNotesText(uint8_t* /*has*/) override { return lndmErrNotImplemented; }
  QRESULT GetNotesText(char16_t** /*text*/, uint32_t* /*count*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetSize(int32_t* /*width*/, int32_t* /*height*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT FollowsMasterBackground(uint8_t* /*follows*/) override { return lndmErrNotImplemented; }
  QRESULT Refresh() override { return lndmErrNotImplemented; }
  QRESULT HasDrawing(uint8_t* /*has*/) override { return lndmErrNotImplemented; }
  QRESULT ResolveColor(uint32_t /*value*/, uint8_t* /*flag*/, uint8_t* /*red*/, uint8_t* /*green*/,
                       uint8_t* /*blue*/) override {
    return lndmErrNotImplemented;
  }
  QRESULT DrawBackground(IPowerPointModelDrawCallback* /*callback*/) override {
    return lndmErrNotImplemented;
  }
  // The callback is never called, so a test that counts drawing calls sees none.
  QRESULT Draw(IPowerPointModelDrawCallback* /*callback*/, uint32_t /*mode*/) override {
    return lndmErrNotImplemented;
  }
  uint32_t ref_count = 1;
};

}  // namespace testbinding
}  // namespace slides
