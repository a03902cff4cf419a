// DXmlWordModel: the word processor's document model for word-processing packages (.docx,
// .docm).  The open hooks work over the session copies of DXmlWordSession (the package check,
// the fresh-or-resume choice, extraction); the record objects are the part objects over those
// copies and the plexes and tables of the session's table stream (DXmlWordModelLoad.cpp); the
// queries the view asks through IModel are answered from the paragraph table, the plexes and
// the part objects, which read the XML again at a paragraph's stored offset
// (DXmlWordModelQueries.cpp); saving builds a new package (DXmlWordModelSave.cpp); the edits
// are written into the parts' XML (DXmlWordModelEdit*.cpp); find, replace and the word-by-word
// search are the model base's.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "word/doc/DWordModel.h"
#include "word/docx/DXmlPackage.h"
#include "word/docx/DXmlWordSession.h"
#include "word/model/DCharFormat.h"
#include "word/model/DDataObject.h"
#include "word/model/DWordModelBase.h"

namespace word {

class DAndRef;
class DBkmkMgr;
class DDataMessenger;
class DDeleteQueue;
class DFld;
class DFndRef;
class DLvc;
class DRangePlex;
class DWordState;
class DXmlByteCache;
class DXmlDomainPart;
class DXmlEditablePlex;
class DXmlFib;
class DXmlFontsPart;
class DXmlMainDocPart;
class DXmlNumbersPart;
class DXmlRefDocPart;
class DXmlRelationshipPart;
class DXmlStylesPart;

// The record objects in the data messenger's order.
constexpr uint32_t kXmlRecordObjectCount = 29;

// Settings of the package the model keeps: note numbering, 0 decimal to 5 ordinal.
enum : uint16_t {
  kNoteFormatDecimal = 0,
  kNoteFormatUpperRoman = 1,
  kNoteFormatLowerRoman = 2,
  kNoteFormatUpperLetter = 3,
  kNoteFormatLowerLetter = 4,
  kNoteFormatOrdinal = 5,
};

// The note numbering of a settings part ("w:footnotePr" and "w:endnotePr" of "w:settings"):
// numbering[0] and [1] the footnote and endnote start numbers, [2] and [3] their formats.
// The end of input is success.
QRESULT ReadSettingsNumbering(qrnzip::UnzHandle* archive, const char* name, uint16_t numbering[4]);
// The major and minor Latin typefaces of a theme's font scheme (new[] each; null when the
// theme names none).  The end of input is success.
QRESULT ReadThemeTypefaces(qrnzip::UnzHandle* archive, const char* name, char** major, char** minor);

class DXmlWordModel : public DWordModelBase {
 public:
  DXmlWordModel();
  ~DXmlWordModel() override;
  DXmlWordModel(const DXmlWordModel&) = delete;
  DXmlWordModel& operator=(const DXmlWordModel&) = delete;

  // ---- The open hooks (DXmlWordModel.cpp).
  QRESULT CheckFile(VFile* file, uint32_t value) override;
  QRESULT OpenSessionFiles(IPlatformModelExtender* platform, uint32_t* present) override;
  QRESULT DeleteSessionFiles(uint32_t keep) override;
  // Packages carry no protection flags and no password.
  QRESULT CheckProtection(uint32_t* flags) override;
  uint32_t VerifyPassword(const VString&) override { return 0; }
  QRESULT OpenDocumentFile(uint32_t* resume_edit_count, uint32_t* flags,
                           uint32_t* fresh) override;
  QRESULT CloseSessionFiles(uint32_t delete_files) override;

  // ---- The record objects (DXmlWordModelLoad.cpp).
  QRESULT CreateDataObjects() override;
  QRESULT ReadFileInfo(IFib** fib, uint32_t reserved) override;
  QRESULT RegisterListeners() override;
  // Creates the 29 objects and loads them over the session copies and the table stream.
  QRESULT CreateStoredObjects(uint32_t resume_edit_count, uint32_t fresh) override;
  // A new session's stories read out of the XML; in every session the plexes' ends settled.
  QRESULT CreateRecordObjects(uint32_t resume_edit_count, uint32_t fresh) override;
  QRESULT CloseStorage(uint32_t delete_files) override;

  // ---- Saving while the package's file is gone (DXmlWordModelSave.cpp): the package is held
  // open for reading while the document is, so that the entries the model does not keep can
  // still be copied from it; a save re-holds the package it wrote.
  QRESULT SaveAs(VFile* target, uint32_t delete_old) override;
  QRESULT SaveDocument(VFile* target, uint32_t flag) override;
  QRESULT WriteSessionDocument(VFile* target) override;

  // ---- Queries (DXmlWordModelQueries.cpp; story positions unless named document ones).
  QRESULT GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) override;
  QRESULT GetText(uint32_t story, uint32_t position, uint32_t count, VString* text) override;
  QRESULT GetVisibilityAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                          uint32_t* visible, uint32_t* reasons) override;
  QRESULT GetFieldExtentAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                           uint32_t* plain) override;
  QRESULT GetCharKindAt(uint32_t story, uint32_t position, uint32_t* kind,
                        uint32_t* flags) override;
  QRESULT GetFontCount(uint32_t* count) override;
  QRESULT GetFontFamily(uint32_t font, DFontFamily* family) override;
  QRESULT GetLinkAt(uint32_t story, uint32_t position, DLinkTarget* link) override;
  // A package model has no drawing shapes.
  QRESULT GetShapeKindAt(uint32_t story, uint32_t position, uint32_t* kind) override;
  QRESULT GetShapeTextRange(uint32_t story, uint32_t position, uint32_t* start,
                            uint32_t* end) override;
  QRESULT GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* start,
                          uint32_t* end) override;
  QRESULT GetTextBoxValue(uint32_t story, uint32_t position, uint32_t* value) override;
  QRESULT GetLinkedTextRange(uint32_t story, uint32_t value, uint32_t* start,
                             uint32_t* end) override;
  QRESULT HasTextBoxText(uint32_t story, uint32_t value, uint32_t* flag) override;
  QRESULT GetListNumberRunProperties(uint32_t story, uint32_t position, uint32_t level,
                                     ChpRecord* properties) override;
  QRESULT CreateListManager(DListManagerBase** manager) override;
  QRESULT GetFootnoteMarkText(uint32_t story, uint32_t position, VString* text) override;
  QRESULT GetFootnoteTextRange(uint32_t story, uint32_t reference, uint32_t* start,
                               uint32_t* end) override;
  QRESULT GetFootnoteReference(uint32_t story, uint32_t position, uint32_t* reference) override;
  QRESULT GetEndnoteMarkText(uint32_t story, uint32_t position, VString* text) override;
  QRESULT GetEndnoteTextRange(uint32_t story, uint32_t reference, uint32_t* start,
                              uint32_t* end) override;
  QRESULT GetEndnoteReference(uint32_t story, uint32_t position, uint32_t* reference) override;
  QRESULT GetCommentMarkText(uint32_t story, uint32_t position, VString* text) override;
  QRESULT GetCommentTextRange(uint32_t story, uint32_t reference, uint32_t* start,
                              uint32_t* end) override;
  QRESULT GetCommentReference(uint32_t story, uint32_t position, uint32_t* reference) override;
  QRESULT GetRunFontName(uint32_t story, uint32_t position, VString* name,
                         uint16_t* value) override;
  QRESULT QueryRunValues(uint32_t story, uint32_t position, uint32_t* first,
                         uint32_t* second) override;
  QRESULT GetPictureAt(uint32_t story, uint32_t position, uint32_t flag,
                       DPictureRecord* picture) override;
  QRESULT IsCommandAvailable(uint32_t command, uint32_t* flag) override;
  QRESULT ShowUnavailable() override;
  QRESULT ShowUnavailable(uint32_t unused) override;

  QRESULT GetParagraphProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                 PapRecord* properties) override;
  QRESULT GetRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                           ChpRecord* properties, uint32_t flag) override;
  QRESULT GetRowProperties(uint32_t position, uint32_t level, uint32_t* start, uint32_t* end,
                           TapRecord* row) override;
  QRESULT GetCellRange(uint32_t position, uint32_t level, uint32_t* start,
                       uint32_t* end) override;
  QRESULT SelectStory(uint32_t story) override;
  QRESULT GetCharAt(uint32_t position, char16_t* character) override;
  QRESULT IsRowEndAt(uint32_t position, uint32_t* flag) override;
  QRESULT GetListLevelText(uint32_t list_index, uint32_t level, DListLevelProperties* properties,
                           char16_t** text, uint32_t* length, uint8_t* value) override;
  QRESULT GetListLevelEntry(uint32_t list_index, uint32_t level,
                            DListLevelEntry* entry) override;
  uint32_t GetLevelRestartLimit(uint32_t level, const DListLevelEntry& entry) override;
  QRESULT SetSelection(uint32_t count, const DSelectionPair* pairs, uint32_t flag) override;
  DWordState* GetWordState() override { return state_; }
  DDataMessenger* GetDataMessenger() override { return messenger_; }
  IFib* GetFib() override;
  DLvc* GetLevelCache() override { return lvc_; }
  DBkmkMgr* GetBookmarkManager() override { return bookmarks_; }
  QRESULT GetNextStyle(uint32_t style, uint32_t* next) override;
  QRESULT GetListFormat(uint32_t list_index, uint32_t reserved, uint32_t level, uint32_t one,
                        DParaFormat* format) override;
  QRESULT GetStoryUnitRange(uint32_t position, uint32_t* start, uint32_t* end) override;
  QRESULT ForgetCachedRanges() override;
  QRESULT GetFibValue(uint32_t* value) override;

  // The part holding a story's text: footnotes 1, comments 3, endnotes 4, else the main part.
  DXmlDomainPart* GetStoryPart(uint32_t story) const;

  // What the tests read.
  DXmlWordSession* GetSessionFiles() { return &session_; }
  const uint16_t* GetNoteNumbering() const { return session_.note_numbering; }
  DXmlFontsPart* GetFontsPart() const { return fonts_; }
  DXmlStylesPart* GetStylesPart() const { return styles_; }
  DXmlNumbersPart* GetNumbersPart() const { return numbers_; }
  DXmlRelationshipPart* GetRelationshipPart(uint32_t index) const {
    return index < 4 ? relationships_[index] : nullptr;
  }
  DFndRef* GetTextBoxAnchors() const { return text_box_refs_; }
  DFndRef* GetFootnoteReferences() const { return footnote_refs_; }
  DFndRef* GetEndnoteReferences() const { return endnote_refs_; }
  DAndRef* GetCommentReferences() const { return comment_refs_; }
  DRangePlex* GetTextBoxTexts() const { return text_box_texts_; }
  DRangePlex* GetFootnoteTexts() const { return footnote_texts_; }
  DRangePlex* GetEndnoteTexts() const { return endnote_texts_; }
  DRangePlex* GetCommentTexts() const { return comment_texts_; }
  DXmlEditablePlex* GetEditableRanges() const { return editable_; }
  DXmlByteCache* GetParagraphOffsets() const { return offsets_; }
  DFld* GetFieldPlex(uint32_t story) const;

  // ---- Saving (DXmlWordModelSave.cpp): a new package made whole beside the session and put in
  // the target's place in one step; saved is set to 1.
  QRESULT SaveToFile(VFile* target, uint32_t flag, uint32_t* saved) override;
  // Packages carry no write reservation, and nothing is prepared before the flush.
  QRESULT ClearWriteReservation() override { return kOk; }
  QRESULT PrepareSave() override { return kOk; }
  // The files of a save (the new package, the content-types copy) deleted.
  void DeleteSaveFiles();

  // Editing operations (DXmlWordModelEdit.cpp).
  QRESULT CheckDataObjects() override;
  QRESULT ProcessQueuedMessages() override;
  QRESULT AddBookmarkEntry(uint32_t start, uint32_t end, const VString& name) override;
  QRESULT RenameBookmarkEntry(uint32_t index, const VString& name) override;
  QRESULT RemoveBookmarkEntry(uint32_t index) override;

  // Text and formatting (DXmlWordModelEditText.cpp).
  QRESULT ReplaceRange(DSelectionPair* document_range, DSelectionPair* story_range, const VString* text,
                       DDataChangeMessage* message, uint32_t flags) override;
  QRESULT DeleteRange(const DSelectionPair& story_range, uint32_t flags, uint32_t) override;
  QRESULT GetParagraphInsertInfo(const DSelectionPair& range, uint32_t* flag, uint8_t** buffer,
                                 uint32_t* length) override;
  QRESULT InsertTextAt(uint32_t position, const uint8_t* buffer, uint32_t length) override;
  QRESULT PrepareInsert(const DSelectionPair& range, uint32_t* flag, uint8_t** first, uint32_t* first_length,
                        uint8_t** second, uint32_t* second_length) override;
  QRESULT FinishInsert(uint32_t position, const uint8_t* first, uint32_t first_length, const uint8_t* second,
                       uint32_t second_length, uint32_t* flag) override;
  QRESULT ApplyCharFormat(const DCharFormat& format, const DSelectionPair& range) override;
  QRESULT ApplyParaFormat(const DParaFormat& format, const DSelectionPair& range, uint32_t argument,
                          uint32_t out_of_table) override;
  // Hyperlinks, fields, lists, row merges (DXmlWordModelEditFields.cpp).
  QRESULT InsertHyperlink(uint32_t start, uint32_t end, const VString& address, uint32_t flag) override;
  QRESULT RemoveFieldAt(uint32_t position, uint32_t unformat, uint32_t, uint32_t* removed) override;
  QRESULT AddList(IListFormat* definition, uint32_t* list_index) override;
  QRESULT SetRowProperties(uint32_t position, uint32_t level, const TapRecord& row) override;
  QRESULT EditOutsideTable(uint32_t rows, uint32_t columns) override;
  QRESULT EditInsideTable(uint32_t* after_flag) override;
  QRESULT SaveLinkTextFormat(uint32_t position, uint8_t** buffer, uint32_t* length) override;
  QRESULT RestoreLinkTextFormat(uint32_t start, uint32_t end, const uint8_t* buffer, uint32_t length) override;
  QRESULT PrepareRtfPaste() override;
  // The paragraph-table entry of the paragraph at a document position made to follow its list
  // properties (a row mark's is left alone); changed tells whether it was replaced.
  QRESULT UpdateParagraphEntry(uint32_t position, uint8_t flags, bool* changed);

  // Replacements as the dialog runs them (the model base's).
  QRESULT ReplaceNext(const VString& text, const VString& replacement, uint32_t options,
                      IFindProgress* progress, uint32_t* status, QRESULT* posted) override;
  QRESULT ReplaceAll(const VString& text, const VString& replacement, uint32_t options,
                     IFindProgress* progress, uint32_t* status, QRESULT* posted) override;
  QRESULT EndReplace() override;

 private:
  // The copy of a part the package lacks, made in the session folder with its first text.
  QRESULT CreatePartCopy(const char* copy_name, const char* text, uint32_t stream);
  // The part's relationships (when it has some) and the part object over its copy.
  QRESULT LoadStoryPart(const char* part_name, IQrnShiftStream* stream,
                        IQrnShiftStream* relationships_stream, DXmlDomainPart* part,
                        uint32_t part_kind, DXmlRelationshipPart* relationships,
                        uint32_t relationships_kind);
  // A font table or numbering part the package lacks: an empty copy, its name next to the
  // main part, and a relationship of that type in the main relationships.
  QRESULT MakeMissingPart(uint32_t part, uint32_t stream, const char* copy_name, const char* file_name,
                          const char* text, const char* type);
  // new_session: the bookmark ids found are kept for the bookmarks made later.
  QRESULT ReadStories(bool new_session);
  QRESULT SettleEnds();
  void ForgetRecordObjects();
  QRESULT SelectFieldPlex(uint32_t story);
  // The index of the reference at a position of its story, or of the text holding a position
  // of the notes' own story.
  QRESULT NoteIndexAt(uint32_t story, uint32_t own_story, DPointPlex* references,
                      DRangePlex* texts, uint32_t position, uint32_t* index);
  QRESULT NoteMarkText(uint32_t story, uint32_t position, bool endnote, VString* text);
  QRESULT NoteTextRange(uint32_t story, uint32_t reference, DPointPlex* references,
                        DRangePlex* texts, uint32_t* start, uint32_t* end);
  QRESULT NoteReference(uint32_t story, uint32_t position, DPointPlex* references,
                        DRangePlex* texts, uint32_t* reference);
  // The text-box text holding a position of the current story: its index and range.
  QRESULT FindTextBox(uint32_t story, uint32_t position, uint32_t* index, uint32_t* start,
                      uint32_t* end);
  uint32_t TextBoxIdOf(uint32_t index);
  // The highest "w:id" of the bookmarks' start markers into bookmark_id_.
  QRESULT ScanBookmarkIds();
  // The bookmark's range, its story made current, and its name in UTF-8.
  QRESULT SelectBookmark(uint32_t index, uint32_t* first, uint32_t* last, VString* name);
  // A stream over the package entry's bytes as stored (through an inflater when deflated);
  // none when the entry or the platform's streams are missing.
  QRESULT OpenPackageEntry(const char* name, IQrnStream** stream);

  // Opens the document's file for reading into package_hold_ (an earlier hold let go).
  void HoldPackage();
  // Whether the package is held (file null), or held under the file's path.
  bool HoldsPackage(const VFile* file) const;
  // Closes a hold under the file's path while a file is there.
  void LetHoldGoFor(VFile* file);

  DXmlPackageReader reader_;
  VFile package_hold_;
  DXmlWordSession session_;
  DXmlFib* fib_ = nullptr;
  DDataMessenger* messenger_ = nullptr;
  DDeleteQueue* delete_queue_ = nullptr;
  bool listening_ = false;
  DDataObjectContext context_;
  DDataObject* objects_[kXmlRecordObjectCount] = {};
  DXmlMainDocPart* main_part_ = nullptr;
  DXmlRefDocPart* note_parts_[3] = {};  // footnotes, endnotes, comments
  DXmlRelationshipPart* relationships_[4] = {};
  DFndRef* text_box_refs_ = nullptr;
  DFndRef* footnote_refs_ = nullptr;
  DFndRef* endnote_refs_ = nullptr;
  DAndRef* comment_refs_ = nullptr;
  DRangePlex* text_box_texts_ = nullptr;
  DRangePlex* footnote_texts_ = nullptr;
  DRangePlex* endnote_texts_ = nullptr;
  DRangePlex* comment_texts_ = nullptr;
  DXmlFontsPart* fonts_ = nullptr;
  DXmlStylesPart* styles_ = nullptr;
  DXmlNumbersPart* numbers_ = nullptr;
  DFld* fields_[5] = {};  // main text, text boxes, footnotes, endnotes, comments
  DLvc* lvc_ = nullptr;
  DBkmkMgr* bookmarks_ = nullptr;
  DXmlEditablePlex* editable_ = nullptr;
  DXmlByteCache* offsets_ = nullptr;
  DWordState* state_ = nullptr;
  // The highest numeric bookmark "w:id" (a decimal text; null until first needed).
  char* bookmark_id_ = nullptr;
  // Whether bookmark_id_ has taken the ids of every bookmark's start marker.
  bool bookmark_ids_scanned_ = false;
  // Text inserted at a document position (the UTF-16 text), in a change record that continues
  // the open one where the typing goes on.
  QRESULT InsertTextAtPosition(uint32_t position, uint32_t story_position, const VString& text,
                               DDataChangeMessage* message);
  // A change record for an insertion at start or a deletion of [start, end) (document
  // positions): the open one when the change goes on from it, else a new one of its kind.
  QRESULT StartTextRecord(uint32_t start, uint32_t end, bool deleting);
  // The plexes over the current story moved by an insertion, or cut by a deletion.
  QRESULT ShiftStructures(uint32_t position, uint32_t story_position, int32_t count);
  // New table rows of count characters written at a position: the structures shifted, the
  // journal and the change message told (DXmlWordModelEditTables.cpp).
  QRESULT InsertedRows(uint32_t position, uint32_t story_position, uint32_t count);
  QRESULT DeleteFromStructures(uint32_t start, uint32_t end, uint32_t story_start, uint32_t story_end);
  // A field mark at a document position gone from the paragraph table, the story and the
  // structures (its XML already removed).
  QRESULT RemoveFieldMark(uint32_t position);
  // The texts of the notes and comments whose references a deletion removed.
  QRESULT ApplyQueuedDeletions();
  // The part of a note or comment story (none for the others).
  DXmlRefDocPart* NoteStoryPart(uint32_t story) const;
  // The text plex of a note, comment or text-box story (none for the others).
  DRangePlex* GetStoryTextPlex(uint32_t story) const;

  // A character format for text typed at a position (kNoPendingFormat: none).
  static constexpr uint32_t kNoPendingFormat = 0x7FFF7FFF;
  uint32_t pending_position_ = kNoPendingFormat;
  // The change message of the replacement in progress, which its deletions add to.
  DDataChangeMessage* replace_message_ = nullptr;
  DCharFormat pending_format_;
  DStoryFieldMarks field_marks_;
  uint32_t field_story_ = kStoryNone;
};

}  // namespace word
