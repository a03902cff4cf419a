// The two interfaces through which the presentation program reaches a document: the model
// (44 operations) and its slides (26 operations), in the slot order both models keep.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "slides/app/DPresSelection.h"

// Lets the rest of the program read, edit and save a presentation without knowing which class
// holds it. A caller turns a position into a slide id with GetSlideIdAt, passes the id to GetSlide
// and reads text, formats and drawing through the ISlide it gets. Results mostly come back through
// pointer parameters, while the QRESULT tells whether the call worked. InsertText, Cut and
// ReplaceSelection take no position, so the selection has to be set first with SetSelection.
class DItemList;
class IQrnStream;
class VFile;
class VString;

namespace slides {

// These types belong to slides, unlike the four declared above. A forward declaration in the wrong
// namespace would name a new, unrelated type, and calls passing the real one would no longer
// compile.
class IFindEngine;
class IPlatformExtender;
class IPowerPointModelDrawCallback;
class ISlide;
struct DFindRequest;
struct DPresParaFormat;
struct DPresRunFormat;
class DViewPosition;

// Command-state bits of GetCommandState.
enum : uint32_t {
  // One bit per command, from the top down, so answers combine by OR: undo with cut and copy is
  // 0x84000000. The unsigned base type matters, since 0x80000000 does not fit in an int32_t.
  kCommandUndo = 0x80000000u,
  kCommandRedo = 0x40000000u,
  kCommandDeleteSlide = 0x20000000u,
  kCommandIndent = 0x10000000u,
  kCommandOutdent = 0x08000000u,
  kCommandCutCopy = 0x04000000u,
};

// Text types of text blocks.
enum : int32_t {
  // Plain codes, not bits, so compare them for equality. The value 3 has no name here, so a switch
  // over the type needs a default.
  kTextTypeTitle = 0,
  kTextTypeBody = 1,
  kTextTypeNotes = 2,
  kTextTypeOther = 4,
  kTextTypeCentreBody = 5,
  kTextTypeCentreTitle = 6,
  kTextTypeHalfBody = 7,
  kTextTypeQuarterBody = 8,
};

// Flags of InsertText.
enum : uint32_t {
  // Separate bits that may be joined: 0x11 is kInsertDeleteForward with kInsertFirstEdit.
  kInsertDeleteForward = 0x01,
  kInsertFirstEdit = 0x10,
  kInsertWholeReplacement = 0x20,
};

// The order of the virtual methods is part of the contract: a method added or moved in the middle
// shifts the slots after it, so every implementation and caller must be rebuilt together.
class IModel {
 public:
  virtual QRESULT SetSelection(const DPresSelection& selection) = 0;      // 0
  virtual QRESULT GetSelection(DPresSelection* selection) = 0;            // 1
  virtual uint32_t AddRef() = 0;                                          // 2
  virtual uint32_t Release() = 0;                                         // 3
  virtual QRESULT GetSlideCount(int16_t* count) = 0;                      // 4
  virtual QRESULT GetSlideIdAt(uint32_t index, int32_t* id) = 0;          // 5
  virtual QRESULT GetSlide(int32_t id, ISlide** slide) = 0;               // 6
  virtual QRESULT GetSlideTitle(int32_t id, VString* title) = 0;          // 7
  virtual QRESULT GetAdvanceTime(int32_t id, int32_t* milliseconds) = 0;  // 8
  virtual QRESULT GetShowRange(int16_t* first, int16_t* last) = 0;        // 9
  virtual uint32_t UsesTimings() = 0;                                     // 10
  virtual QRESULT GetFontEntity(uint32_t index, int16_t* charset, int16_t* pitch, int16_t* family,
                                char16_t* face, uint16_t bytes) = 0;                    // 11
  virtual QRESULT GetPicture(uint32_t index, uint16_t* kind, IQrnStream** stream) = 0;  // 12
  // slide and block are 16 bits wide here, while slide ids are int32_t. A larger argument is cut
  // without an error: 65537 would arrive as 1.
  virtual QRESULT GetWordRange(uint16_t slide, uint16_t block, uint32_t offset,
                               uint8_t trailing_spaces, uint32_t* start,
                               uint32_t* end) = 0;                                    // 13
  virtual QRESULT GetSlidePlainText(DItemList* list) = 0;                             // 14
  virtual QRESULT GetNotesPlainText(DItemList* list) = 0;                             // 15
  virtual QRESULT Open(VFile* file, IPlatformExtender* platform, uint32_t flag) = 0;  // 16
  virtual QRESULT Close() = 0;                                                        // 17
  virtual QRESULT Suspend(DViewPosition* position) = 0;                               // 18
  virtual QRESULT Resume(VFile* file, IPlatformExtender* platform, const int32_t ids[2],
                         DViewPosition* position, uint8_t* handled) = 0;  // 19
  virtual QRESULT DeleteSessionFiles(IPlatformExtender* platform,
                                     const int32_t ids[2]) = 0;                          // 20
  // The [2] is not checked, because an array parameter is really a pointer. The caller must supply
  // room for two int32_t values.
  virtual QRESULT GetSessionIds(int32_t ids[2]) = 0;                                     // 21
  virtual QRESULT LoadFromFile(VFile* file) = 0;                                         // 22
  virtual QRESULT Save() = 0;                                                            // 23
  virtual QRESULT SaveAs(VFile* file, uint8_t delete_old) = 0;                           // 24
  virtual QRESULT SaveTo(VFile* file) = 0;                                               // 25
  virtual QRESULT HasPendingChanges(uint8_t* pending) = 0;                               // 26
  virtual QRESULT GetCommandState(uint32_t asked, uint32_t* bits) = 0;                   // 27
  virtual QRESULT InsertText(const char16_t* text, uint32_t count, uint32_t flags) = 0;  // 28
  virtual QRESULT InsertNewSlide() = 0;                                                  // 29
  virtual QRESULT DuplicateSlide() = 0;                                                  // 30
  virtual QRESULT DeleteSlide() = 0;                                                     // 31
  // The array comes without a length, so the caller must pass as many ids as the model expects to
  // read.
  virtual QRESULT ReorderSlides(const int32_t* ids) = 0;                                 // 32
  virtual QRESULT IndentParagraphs() = 0;                                                // 33
  virtual QRESULT OutdentParagraphs() = 0;                                               // 34
  virtual QRESULT Cut(VFile* clipboard) = 0;                                             // 35
  virtual QRESULT Copy(VFile* clipboard) = 0;                                            // 36
  virtual QRESULT Paste(VFile* clipboard) = 0;                                           // 37
  virtual QRESULT ReplaceSelection(const VString& replacement) = 0;                      // 38
  // The engine makes each match the model's selection and reports through stop. Stop has to be
  // tested before replacing: when it is 1 the selection is still the earlier one, and replacing it
  // would change text that was not just found.
  virtual QRESULT ReplaceAll(IFindEngine* engine, const DFindRequest* request,
                             const VString& replacement, int16_t* count) = 0;  // 39
  virtual QRESULT Undo() = 0;                                                  // 40
  virtual QRESULT Redo() = 0;                                                  // 41
  virtual QRESULT CanEditSelection(uint8_t* editable, uint8_t tell_user) = 0;  // 42
  // Virtual and public, so deleting through an IModel pointer runs the implementation's
  // destructor. Standing last, it leaves the numbers of the other slots alone, even where a
  // compiler gives a destructor two entries.
  virtual ~IModel() = default;                                                 // 43
};

class ISlide {
 public:
  virtual uint32_t AddRef() = 0;                                                  // 0
  virtual uint32_t Release() = 0;                                                 // 1
  virtual QRESULT GetId(int32_t* id) = 0;                                         // 2
  virtual QRESULT GetMasterId(int32_t* id) = 0;                                   // 3
  // The index is signed, but the block parameters below are unsigned. A negative value passed on
  // unchecked would turn into a huge block number: -1 becomes 4294967295.
  virtual QRESULT GetTitleBlockIndex(int32_t* index) = 0;                         // 4
  virtual QRESULT GetTextBlockCount(int32_t* count) = 0;                          // 5
  virtual QRESULT GetTextType(uint32_t block, int32_t* type) = 0;                 // 6
  virtual QRESULT GetText(uint32_t block, char16_t** text, uint32_t* count) = 0;  // 7
  // The run is chosen by its number, not by a text offset, and its length comes back with the
  // format. GetBulletText differs: it takes an offset.
  virtual QRESULT GetParagraphFormat(uint32_t block, int32_t type, uint32_t run, uint32_t* length,
                                     uint16_t* level,
                                     DPresParaFormat* format) = 0;  // 8
  virtual QRESULT GetRunFormat(uint32_t block, int32_t type, uint32_t run, uint32_t* length,
                               DPresRunFormat* format) = 0;  // 9
  virtual QRESULT GetBulletText(uint32_t block, int32_t type, uint32_t offset, VString* text,
                                uint8_t* is_character) = 0;               // 10
  virtual QRESULT GetTextBlockFlags(uint32_t block, int32_t* flags) = 0;  // 11
  virtual QRESULT GetNotesParagraphRange(uint32_t block, uint32_t offset, uint32_t* start,
                                         uint32_t* end) = 0;               // 12
  virtual QRESULT GetLayout(int32_t* layout) = 0;                          // 13
  virtual QRESULT GetPlaceholderId(uint32_t position, int32_t* type) = 0;  // 14
  virtual QRESULT PrepareShapes() = 0;                                     // 15
  virtual QRESULT HasNotesText(uint8_t* has) = 0;                          // 16
  virtual QRESULT GetNotesText(char16_t** text, uint32_t* count) = 0;      // 17
  virtual QRESULT GetSize(int32_t* width, int32_t* height) = 0;            // 18
  virtual QRESULT FollowsMasterBackground(uint8_t* follows) = 0;           // 19
  virtual QRESULT Refresh() = 0;                                           // 20
  virtual QRESULT HasDrawing(uint8_t* has) = 0;                            // 21
  virtual QRESULT ResolveColor(uint32_t value, uint8_t* flag, uint8_t* red, uint8_t* green,
                               uint8_t* blue) = 0;                                  // 22
  virtual QRESULT DrawBackground(IPowerPointModelDrawCallback* callback) = 0;       // 23
  virtual QRESULT Draw(IPowerPointModelDrawCallback* callback, uint32_t mode) = 0;  // 24
  virtual ~ISlide() = default;                                                      // 25
};

}  // namespace slides
