// DXmlPowerPointFile: the document model of the presentation program for Open XML packages
// (.pptx, .pptm, .ppsx, .ppsm).  It reads the package through the zip layer straight from the
// document file, keeps every opened part in the part store, and answers the views through
// IModel: the slide list, slide objects (with their layouts, masters, notes and themes),
// fonts, pictures, the show settings and the selection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/ZipFileAccess.h"
#include "slides/app/IModel.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/ppt/DXmlGenericChange.h"
#include "slides/pptx/DXmlContentTypesPart.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlPartStore.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlRelationshipPart.h"
#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/DXmlTextFlattener.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"

class DListenerRegistry;

namespace qrnzip {
struct UnzHandle;
}

namespace slides {

class DXmlContentTypesPart;
class DXmlPartStore;
class DXmlPowerPointSlide;

class DXmlPowerPointFile : public IModel, public IXmlPowerPointParentFile, public IXmlTitleCache {
 public:
  static constexpr uint32_t kCacheSize = 5;

  DXmlPowerPointFile();
  ~DXmlPowerPointFile() override;

  // 1: a zip package whose "_rels/.rels" names a presentation part; 2: an encrypted package
  // (a compound file with "EncryptionInfo" and "EncryptedPackage"); else 0x07372C01.
  static QRESULT ProbePackage(VFile* file, uint32_t* kind);
  // The session's check value of a package: a digest of every entry's name, CRC-32 and sizes.
  static QRESULT ComputePackageDigest(qrnzip::UnzHandle* zip, uint32_t* digest);
  static QRESULT FileDigest(VFile* file, uint32_t* digest);

  // IModel
  QRESULT SetSelection(const DPresSelection& selection) override;
  QRESULT GetSelection(DPresSelection* selection) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  QRESULT GetSlideCount(int16_t* count) override;
  QRESULT GetSlideIdAt(uint32_t index, int32_t* id) override;
  QRESULT GetSlide(int32_t id, ISlide** slide) override;
  QRESULT GetSlideTitle(int32_t id, VString* title) override;
  QRESULT GetAdvanceTime(int32_t id, int32_t* milliseconds) override;
  QRESULT GetShowRange(int16_t* first, int16_t* last) override;
  uint32_t UsesTimings() override;
  QRESULT GetFontEntity(uint32_t index, int16_t* charset, int16_t* pitch, int16_t* family,
                        char16_t* face, uint16_t bytes) override;
  QRESULT GetPicture(uint32_t index, uint16_t* kind, IQrnStream** stream) override;
  QRESULT GetWordRange(uint16_t slide, uint16_t block, uint32_t offset, uint8_t trailing_spaces,
                       uint32_t* start, uint32_t* end) override;
  QRESULT GetSlidePlainText(DItemList* list) override;
  QRESULT GetNotesPlainText(DItemList* list) override;
  QRESULT Open(VFile* file, IPlatformExtender* platform, uint32_t flag) override;
  QRESULT Close() override;
  QRESULT Suspend(DViewPosition* position) override;
  QRESULT Resume(VFile* file, IPlatformExtender* platform, const int32_t ids[2],
                 DViewPosition* position, uint8_t* handled) override;
  QRESULT DeleteSessionFiles(IPlatformExtender* platform, const int32_t ids[2]) override;
  QRESULT GetSessionIds(int32_t ids[2]) override;
  QRESULT LoadFromFile(VFile* file) override;
  QRESULT Save() override;
  QRESULT SaveAs(VFile* file, uint8_t delete_old) override;
  QRESULT SaveTo(VFile* file) override;
  QRESULT HasPendingChanges(uint8_t* pending) override;
  QRESULT GetCommandState(uint32_t asked, uint32_t* bits) override;
  QRESULT InsertText(const char16_t* text, uint32_t count, uint32_t flags) override;
  QRESULT InsertNewSlide() override;
  QRESULT DuplicateSlide() override;
  QRESULT DeleteSlide() override;
  QRESULT ReorderSlides(const int32_t* ids) override;
  QRESULT IndentParagraphs() override;
  QRESULT OutdentParagraphs() override;
  QRESULT Cut(VFile* clipboard) override;
  QRESULT Copy(VFile* clipboard) override;
  QRESULT Paste(VFile* clipboard) override;
  QRESULT ReplaceSelection(const VString& replacement) override;
  QRESULT ReplaceAll(IFindEngine* engine, const DFindRequest* request, const VString& replacement,
                     int16_t* count) override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT CanEditSelection(uint8_t* editable, uint8_t tell_user) override;

  // IXmlPowerPointParentFile
  IPlatformExtender* GetPlatformExtender() override { return platform_; }
  DListenerRegistry* GetModelRegistry() override { return nullptr; }
  const char* GetSessionPrefix() override { return prefix_; }
  DXmlFontTable* GetFontTable() override { return &fonts_; }
  DXmlPictureRegistry* GetPictureTable() override { return &pictures_; }
  DXmlPresentationPart* GetPresentationPart() override { return presentation_.get(); }
  QRESULT GetCurrentSlideId(int32_t* id) override;
  QRESULT GetSlideSize(int32_t* width, int32_t* height) override;
  QRESULT GetPartObject(const char* name, DXmlPowerPointSlide** layout) override;
  QRESULT GetSlideByPartName(const char* name, DXmlPowerPointSlide** master) override;
  QRESULT GetThemePart(const char* name, DXmlThemePart** theme) override;
  QRESULT GetTableStylePart(DXmlTableStylePart** styles) override;
  QRESULT OpenPart(const char* name, uint8_t relationships_required, uint32_t mode,
                   DXmlStream** part, DXmlStream** relationships) override;
  QRESULT ReleaseParts(DXmlStream** first, DXmlStream** second) override;
  QRESULT OpenRelationshipPart(const char* part_name, DXmlStream* stream,
                               DXmlRelationshipPart** part) override;
  QRESULT GetPartContext(DXmlStream* stream, const char* name, DXmlPartDescriptor* descriptor,
                         DXmlLoadContext* context) override;
  QRESULT CreateNotesPart(const char* slide_name, char** notes_name) override;
  QRESULT BeginChange() override;
  QRESULT EndChange() override;

  // IXmlTitleCache
  QRESULT SetTitle(uint32_t id, const std::u16string& text) override;
  QRESULT FindTitle(uint32_t id, const std::u16string** text) override;

  const std::string& main_part_name() const { return main_part_; }
  const std::vector<DXmlPowerPointSlide*>& slide_cache() const { return slides_; }
  const std::vector<DXmlPowerPointSlide*>& master_cache() const { return masters_; }

 private:
  struct ThemeEntry {
    std::string name;
    DXmlStream* stream;
    DXmlStream* relationships_stream = nullptr;
    std::unique_ptr<DXmlRelationshipPart> relationships;  // the pictures its fills name
    std::unique_ptr<DXmlThemePart> part;
  };

  // The change bracket: every loaded part takes each step of a change (kinds 200 begin,
  // 201 end, 202 flush, 203 reset, 204 drop redo, 205 undo, 206 redo).
  QRESULT BeginChange(uint8_t kind);
  QRESULT EndOpenChange();
  QRESULT BroadcastChange(uint32_t kind);
  QRESULT Replay(bool undo);
  // Ends an open change and writes every loaded part's buffered bytes to its stream.
  QRESULT FlushParts();
  QRESULT FlushSlideObject(DXmlPowerPointSlide* slide);
  // Writes the package with the changed parts into target, a copy of the document file.
  QRESULT WriteSavedCopy(VFile* target);
  // Saving, suspending, resuming and recovering (DXmlPowerPointFileSave.cpp,
  // DXmlPowerPointFileSession.cpp).
  QRESULT CheckFreeStorage(VFile* target, const VFile& copy);
  QRESULT BuildSavedCopy(VFile* target, VFile* copy);
  QRESULT EndSuccessfulSave();
  QRESULT BindDocument(VFile* file);
  QRESULT DeleteSessionFiles(uint32_t last_number);
  QRESULT PrepareRecovery(uint16_t previous_state);
  QRESULT BuildChangeArchive(uint16_t previous_state);
  QRESULT ReplayRecovery();
  // The selection's slide object with a reference of the caller's, and its block's text type.
  QRESULT SelectedSlide(DXmlPowerPointSlide** slide, int32_t* text_type);
  QRESULT ReplaceAsChange(std::u16string text, uint32_t flags);
  // Indent (command kCommandIndent, direction 1) or outdent of the selected paragraphs.
  QRESULT ChangeParagraphLevels(uint32_t command, int32_t direction);
  QRESULT CopySelection(VFile* clipboard, bool* copied);
  QRESULT PostDataChange(const DPresSelection& old_range, uint32_t caret, uint32_t flags);
  // The whole block of the selection changed (value 0 after an undo or redo: the views show
  // the selection), or everything is to be drawn again.
  QRESULT PostBlockChange(const DPresSelection& selection, uint32_t value);
  // The title cache after an undo or redo of a text edit on the selection's block.
  QRESULT RetitleAfterReplay(const DPresSelection& edited);
  QRESULT PostDataRedraw();
  // Whether an edit of an auto-numbered paragraph changes the numbers after it, so that the
  // views take the whole block again.
  bool AdjustChangeForNumbering(DXmlPowerPointSlide* slide, const DPresSelection& range,
                                const char16_t* text, uint32_t count);

  static QRESULT CheckPackage(qrnzip::UnzHandle* zip, std::string* main_part);
  QRESULT OpenDocumentZip();
  // mode 0 a fresh session, 1 a suspended one resumed, 2 an interrupted one recovered (its
  // saved state was left in previous_state).
  QRESULT OpenSession(uint32_t mode = 0, uint16_t previous_state = 0);
  QRESULT ReadPartGraph();
  QRESULT ReadPresentationProperties();
  QRESULT AddToCache(std::vector<DXmlPowerPointSlide*>* cache, DXmlPowerPointSlide* object);
  QRESULT ApplySelection(const DPresSelection& selection);
  QRESULT PostSelectionChange(const DPresSelection& from, const DPresSelection& to);
  QRESULT PostCursorChange(uint32_t state);
  QRESULT UpdateTitle(int32_t id, ISlide* slide);
  void ReleaseAll();

  // The slide list: a new or copied slide after the selected one, the parts behind it.
  QRESULT AddSlideAfter(bool copy);
  QRESULT SelectedSlideIndex(int16_t* index);
  QRESULT SlideObjectAt(int16_t index, DXmlPowerPointSlide** slide);
  // Both ends of the selection on the slide: its notes, its first text block, or the slide.
  QRESULT SelectSlide(int16_t index, bool notes);
  QRESULT GetContentLayoutTarget(DXmlPowerPointSlide* slide, std::string* layout);
  QRESULT CreateSlidePart(int16_t index, std::string* name);
  QRESULT CopySlidePart(int16_t index, std::string* name);
  // A copy of the part and of the parts it owns; copied_notes names the copy of its notes page.
  QRESULT CopyPart(const std::string& name, std::string* copy, uint32_t depth,
                   std::string* copied_notes);
  QRESULT CopyOwnedTargets(const std::string& original, const std::string& copy, DXmlStream* rels,
                           uint32_t depth, std::string* copied_notes);
  QRESULT RelinkCopiedNotes(const std::string& notes, const std::string& slide);
  // A new part with the bytes, named after the template (or as name says when it is set).
  QRESULT WritePart(const std::string& bytes, const char* template_name, std::string* name);

  // The outline (notes: false) or notes list of every slide, read from the parts.
  QRESULT FlattenSlides(DItemList* list, bool notes);
  // The notes part a slide part's relationships name; empty when none.
  QRESULT FindNotesPartName(const char* slide_name, std::string* notes);

  uint32_t references_ = 1;
  VFile document_;
  qrnzip::UnzHandle* zip_ = nullptr;
  qrnzip::ZipVFileContext zip_context_{};
  qrnzip::ZipFileFuncs zip_funcs_{};
  std::string main_part_;
  DXmlStream* main_stream_ = nullptr;
  DXmlStream* main_relationships_stream_ = nullptr;
  char prefix_[12] = {};
  uint32_t checksum_ = 0;
  std::unique_ptr<DXmlRelationshipPart> presentation_relationships_;
  std::unique_ptr<DXmlPresentationPart> presentation_;
  DXmlStream* content_types_stream_ = nullptr;
  std::unique_ptr<DXmlContentTypesPart> content_types_;
  DPptSavedState saved_state_;
  DXmlGenericChange generic_change_;
  bool generic_open_ = false;
  DListenerRegistry* registry_ = nullptr;
  IPlatformExtender* platform_ = nullptr;
  DPresSelection selection_{};
  int32_t show_first_ = 0x7FFE7FFE;
  int32_t show_last_ = 0x7FFE7FFE;
  uint32_t show_flags_ = 1;
  DXmlFontTable fonts_;
  DXmlPictureRegistry pictures_;
  std::vector<DXmlPowerPointSlide*> slides_;
  std::vector<DXmlPowerPointSlide*> masters_;
  std::unique_ptr<DXmlPartStore> store_;
  std::vector<std::unique_ptr<ThemeEntry>> themes_;
  std::map<uint32_t, std::u16string> titles_;
  uint8_t has_table_styles_ = 0;
  std::string table_styles_name_;
  DXmlStream* table_styles_stream_ = nullptr;
  std::unique_ptr<DXmlTableStylePart> table_styles_;
  uint8_t table_styles_read_ = 0;
  VFile change_archive_;  // "changeArchive.qrn" while recovering
};

}  // namespace slides
