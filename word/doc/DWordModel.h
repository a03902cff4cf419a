// DWordModel: the Word 97-2003 document model.  The open hooks (the file check, its protection,
// the RC4 password check and the session copies of its three streams, decrypted on the way, fresh
// or reopened from an earlier session), the record objects bound to the tables of the session
// copies and the preparation after loading (DWordModelLoad.cpp), and the queries the view asks
// through IModel (DWordModelQueries.cpp).  Operations the model does not carry yet answer
// 0x73700FE (DWordModelEdits.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/MD5.h"
#include "common/Ole.h"
#include "common/RC4.h"
#include "common/ResultCode.h"
#include "common/VFile.h"
#include "word/doc/DFib.h"
#include "word/doc/DPropertyRecords.h"
#include "word/doc/DSprm.h"
#include "word/model/DPictureRecord.h"
#include "word/model/DStream.h"
#include "word/model/DWordModelBase.h"
#include "word/model/DWordState.h"
#include "word/model/TextQueries.h"

namespace word {

class IPlatformModelExtender;

// Protection flags.
enum : uint32_t {
  kProtectEncrypted = 0x1,
  kProtectWriteReserved = 0x2,
  kProtectReadOnlyRecommended = 0x100,
};

// Open flags.
enum : uint32_t {
  kOpenEncrypted = 0x1,
  kOpenAlways = 0x2,
  kOpenSaveAfterLoad = 0x4,
  kOpenRecovered = 0x8,
};  // 0x10 recover and 0x20 discard: the model base's kOpenFlagRecover and kOpenFlagDiscard

// What an open does with the session it was given.
enum class OpenChoice {
  kFresh,          // delete the old session files, copy the streams again
  kFreshKeepData,  // the same, keeping the old files as recovered data
  kReopen,         // reopen the session copies
  kReopenAndSave,  // reopen them and save them over the changed file after loading
  kRecover,        // replay the journalled edits
  kAskSame,        // 0x737032E: recover or discard
  kAskChanged,     // 0x737032F: recover or discard
};

// The choice for a session of a state and saved-edit count; same: the file's checksum is the
// session's.
OpenChoice ChooseOpen(bool same, uint32_t state, uint32_t saved_edits, uint32_t open_flags);

// A stream or storage of that name, compared without regard to case (some writers store the
// names in lower case).
QRESULT OpenStreamNoCase(OleStorage storage, const char* name, OleStream* stream);
bool HasEntryNoCase(OleStorage storage, const char* name);
// The size of that stream; 0 when there is none.
uint32_t StreamSizeNoCase(OleStorage storage, const char* name);
// The name that stream is stored under (at most 31 characters and the end), or the name given
// when there is none.
void StoredStreamName(OleStorage storage, const char* name, char (*stored)[32]);

// MD5 of a whole message, padded as RFC 1321 pads it; the digest is left in the context.
void Digest(MD5Context* context, const uint8_t* bytes, uint32_t count);

constexpr uint32_t kSessionFileCount = 49;
extern const char* const kSessionFileNames[kSessionFileCount];

// FNV-1a of bytes, continued from hash (the document checksum's digest).
uint32_t HashStreamBytes(uint32_t hash, const uint8_t* bytes, uint32_t count);

// The running RC4 state of a stream: the bytes done (16 bits) and the 512-byte block reached.
struct RC4Cursor {
  RC4State state;
  uint16_t count;
  uint32_t block;
};

struct EncryptionHeader {
  uint8_t version[4];
  uint8_t salt[16];
  uint8_t verifier[16];
  uint8_t verifier_hash[16];
};

class DPieceTable;
struct DPcd;
class DChpx;
class DPapx;
class DLvcx;
class DTextObject;
class DStsh;
class DFld;
class DFndRef;
class DAndRef;
class DSed;
class DHdd;
class DLst;
class DLvl;
class DLfo;
class DDop;
class DSttbf;
class DSttbfffn;
class DRangePlex;
class DPointPlex;
class DPx;
class DShapeMgr;
class DDeleteQueue;
struct DTextEditObjects;
class DWordModelSprmInfoProvider;
class DWordModelListInfoProvider;
class IShapeAnchors;

// The record objects of a loaded document, in the order the data messenger drives them.
constexpr uint32_t kRecordObjectCount = 34;
constexpr uint32_t kShapeManagerSlot = 18;

// ReplaceRange: the caller trims the range and does the tidying after it.
constexpr uint32_t kReplaceCallerTidies = 0x8;
// DeleteRange: the header story's plex of header ranges keeps its entries.
constexpr uint32_t kDeleteKeepHeaders = 0x8;

// The field marks of one story's field plex, in document positions.
class DStoryFieldMarks : public IFieldMarks {
 public:
  void Bind(DPointPlex* plex, uint32_t story_start) {
    plex_ = plex;
    start_ = story_start;
  }
  uint32_t GetMarkCount() override;
  QRESULT GetMark(uint32_t index, uint32_t* position, uint8_t element[2]) override;

 private:
  DPointPlex* plex_ = nullptr;
  uint32_t start_ = 0;
};

class DWordModel : public DWordModelBase {
 public:
  DWordModel();
  explicit DWordModel(IPlatformModelExtender* platform);
  ~DWordModel() override;
  DWordModel(const DWordModel&) = delete;
  DWordModel& operator=(const DWordModel&) = delete;

  // ---- The open hooks as they are called one by one (the tests of the open path).
  QRESULT CheckFile(const WCHAR* path);
  QRESULT CheckProtection(uint32_t* flags) override;
  // Passwords of more than 15 characters do not fit the scheme's one block and are refused.
  bool VerifyPassword(const char16_t* password);
  // state and saved_edits: the session's saved state as the model base read it.
  QRESULT OpenDocumentFile(uint32_t state, uint32_t* saved_edits, uint32_t* open_flags,
                           uint8_t* fresh);
  QRESULT OpenSessionFiles(uint8_t* exists);
  QRESULT DeleteSessionFiles() { return DeleteSessionFiles(0); }
  QRESULT CloseSessionFiles(uint32_t delete_files) override;
  QRESULT ReadFileInfo();
  // Closes the document's storage (at the end of loading).
  void CloseDocumentFile();

  QRESULT ProbeStreams();
  QRESULT ReadEncryptionHeader(OleStream stream);
  void MakeBlockKey(uint32_t block, RC4State* state) const;
  // A 32-bit digest of the whole WordDocument stream of the file, 0 replaced by 1.
  QRESULT ReadDocumentChecksum(uint32_t* checksum);
  QRESULT CopyStream(VFile* target, const char* name, uint8_t* buffer, uint32_t buffer_size);
  QRESULT CopyStreamsToSession();
  QRESULT ReopenSessionCopies();

  void SetSession(const char* prefix, uint32_t checksum);
  const char* GetSessionPrefix() const { return prefix_; }
  uint32_t GetChecksum() const { return checksum_; }
  DStream* GetWordDocumentStream() { return streams_[0]; }
  DStream* GetTableStream() { return streams_[1]; }
  DStream* GetDataStream() { return streams_[2]; }
  // The Data copy, an empty "Data.qrn" made first for a document without one; null when that
  // fails.
  DStream* OpenDataStream();
  DFib* GetFib() override { return fib_; }
  uint8_t GetTableSelector() const { return table_selector_; }
  uint8_t HasData() const { return has_data_; }
  bool IsEncrypted() const;

  // ---- Saving.  The session copies go into the target's compound file in place of its
  // "WordDocument", table and "Data" streams (encrypted again when the document is); every other
  // stream and storage of the file stays as it was.  The file is rebuilt beside the target and
  // put in its place only when whole, so a failure at any point leaves the target as it was.
  // checksum: the new file's, as OpenDocumentFile computes it (none: not wanted).
  QRESULT SaveToFile(VFile* target, uint32_t flag, uint32_t* checksum) override;
  // Under another name: the write reservation (FIB flag 0x800) leaves the model's FIB.
  QRESULT ClearWriteReservation() override;
  // A compound file of the three session copies alone (the document's other streams went
  // with its file), built beside the target and put in its place when whole.
  QRESULT WriteSessionDocument(VFile* target) override;
  QRESULT FlushSessionCopies() override;
  // Tidies the story text left without notes or comments before the flush of a save, and
  // gives text typed after the last paragraph mark a paragraph run.
  QRESULT PrepareSave() override;
  // 0x7370327 when the storage cannot take the streams' growth plus 1024 bytes.
  QRESULT CheckSaveSpace(OleStorage storage, uint8_t table_selector, uint8_t has_data);
  // Writes a session copy as the named stream of the storage (encrypted through a temporary
  // file when the document is); hash: FNV-1a of the stored bytes, or none.
  QRESULT WriteStream(OleStorage storage, const char* name, DStream* copy, uint32_t* hash);
  QRESULT RemoveOrphanStoryText();
  QRESULT CopyFinalMarkProperties();
  QRESULT TrimTextAfterStories();
  QRESULT CoverTextAfterParagraphRuns();

  // ---- Recovery of a session that ended without saving: fresh copies from the file, the
  // text the lost session appended kept at its offsets, and the journalled edits replayed.
  QRESULT RecoverSession(OleStorage storage, uint8_t table_selector, uint8_t has_data,
                         uint32_t* open_flags);
  // word_document_size: the size of the file's "WordDocument" stream; kept: the file that
  // receives the appended bytes ("recovery.qrn").
  QRESULT PrepareRecoveryCopies(OleStorage storage, uint8_t table_selector, uint8_t has_data,
                                uint32_t* word_document_size, VFile* kept);
  // Whether the session file is on storage, and its size (of another session's with prefix).
  QRESULT SessionFileSize(const char* name, uint8_t* exists, uint32_t* size,
                          const char* prefix = nullptr);
  // Temporary files a save makes beside the document, noted in the session's "SaveFiles.qrn"
  // as soon as they exist; a later open removes those of a save cut short.
  QRESULT NoteSaveTemporary(const WCHAR* path);
  QRESULT ForgetSaveTemporaries();
  QRESULT RemoveSaveTemporaries(const char* prefix);
  // Removes the files of sessions that no process holds and that hold nothing to bring back.
  QRESULT SweepUnownedSessions();
  bool CheckSessionOnly();
  bool SessionHasWork(const char* prefix);
  // Copies count bytes of the lost copy from offset from into the kept text, which takes its
  // name ("recovery.qrn") only when whole.
  QRESULT WriteKeptText(VFile* session, uint32_t from, uint32_t count, VFile* kept);
  // Appends the kept text to the copy after skipping its first skip bytes; the kept-text file
  // is deleted when the append succeeded.
  QRESULT AppendKeptText(DStream* copy, VFile* kept, uint32_t skip);
  // The model base's part of a recovery: the document set up over the fresh copies as an open
  // sets it up (InitDocument), the journalled edits that the lost session had applied redone in
  // order (IModel::Redo), and every journal cut at its position (TruncateJournals).
  virtual QRESULT SetUpRecoveredDocument();
  virtual QRESULT ReplayJournalledEdits();
  virtual QRESULT CutJournals();
  // RC4 over bytes in 16-byte pieces, the key of the next block taken at each 512 bytes.
  void CryptPieces(uint8_t* bytes, uint32_t count, RC4Cursor* cursor) const;

  // ---- The same hooks as the model base's open driver calls them.
  QRESULT CheckFile(VFile* file, uint32_t value) override;
  QRESULT OpenSessionFiles(IPlatformModelExtender* platform, uint32_t* present) override;
  QRESULT DeleteSessionFiles(uint32_t keep) override;
  uint32_t VerifyPassword(const VString& password) override;
  QRESULT OpenDocumentFile(uint32_t* resume_edit_count, uint32_t* flags,
                           uint32_t* fresh) override;
  QRESULT ReadFileInfo(IFib** fib, uint32_t reserved) override;

  // ---- Record objects and load-time preparation (DWordModelLoad.cpp).
  QRESULT CreateDataObjects() override;
  QRESULT RegisterListeners() override;
  // Creates the record objects and loads them over the session copies.
  QRESULT CreateStoredObjects(uint32_t resume_edit_count, uint32_t fresh) override;
  // Refuses what the model does not handle, folds piece modifiers, builds the paragraph cache,
  // turns revision marking off and closes the document file.
  QRESULT CreateRecordObjects(uint32_t resume_edit_count, uint32_t fresh) override;
  QRESULT CloseStorage(uint32_t delete_files) override;
  QRESULT LoadFieldPlexes(const DDataObjectContext& context);
  QRESULT SelectFieldPlex(uint32_t story);
  QRESULT CheckSupportedFeatures();
  QRESULT FixUpAfterLoad();
  QRESULT FoldPieceProperties();
  // Piece i (sharing bytes with an earlier piece) copied to the end of the WordDocument copy
  // with its character and paragraph runs (DFastSaveFold.cpp).
  QRESULT UnsharePiece(uint32_t i);
  QRESULT FoldIntoParagraphs(uint32_t fc_start, uint32_t fc_end,
                             const std::vector<uint8_t>& modifiers);
  QRESULT FoldIntoCharacters(uint32_t fc_start, uint32_t fc_end,
                             const std::vector<uint8_t>& modifiers);
  QRESULT BuildParagraphCache();
  // The 8-byte paragraph-cache element of a paragraph's properties; last_mark: the paragraph
  // is a bare mark ending the document's last section.
  QRESULT UpdateParagraphCacheEntry(const PapRecord& pap, bool last_mark, uint8_t element[8]);
  // The position after the mark of the paragraph holding cp (text end for none).
  QRESULT FindParagraphEndSimple(uint32_t cp, uint32_t* end);
  QRESULT FindParagraphEndComplex(uint32_t cp, uint32_t* end);
  QRESULT FindParagraphEndAt(uint32_t cp, uint32_t* end);
  // The character run holding cp, as stream offsets and as cps clipped to its piece.
  QRESULT FindCharacterRun(uint32_t cp, uint32_t* fc_start, uint32_t* fc_end, uint32_t* cp_start,
                           uint32_t* cp_end);

  // ---- Queries (DWordModelQueries.cpp).
  QRESULT GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) override;
  QRESULT GetText(uint32_t story, uint32_t position, uint32_t count, VString* text) override;
  QRESULT GetVisibilityAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                          uint32_t* visible, uint32_t* reasons) override;
  QRESULT GetFieldExtentAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                           uint32_t* plain) override;
  QRESULT GetWordRange(uint32_t story, uint32_t position, uint32_t include_spaces,
                       uint32_t* start, uint32_t* end) override;
  QRESULT GetCharKindAt(uint32_t story, uint32_t position, uint32_t* kind,
                        uint32_t* flags) override;
  QRESULT GetCellIndexAt(uint32_t story, uint32_t position, uint32_t level,
                         uint32_t* index) override;
  QRESULT GetFontCount(uint32_t* count) override;
  QRESULT GetFontFamily(uint32_t font, DFontFamily* family) override;
  // The font's family and name (the font table's record).
  QRESULT GetFontRecord(uint32_t font, uint32_t* family, VString* name);
  QRESULT GetLinkAt(uint32_t story, uint32_t position, DLinkTarget* link) override;
  QRESULT GetShapeKindAt(uint32_t story, uint32_t position, uint32_t* kind) override;
  QRESULT GetShapeTextRange(uint32_t story, uint32_t position, uint32_t* start,
                            uint32_t* end) override;
  QRESULT GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* start,
                          uint32_t* end) override;
  QRESULT GetTextBoxValue(uint32_t story, uint32_t position, uint32_t* value) override;
  QRESULT GetLinkedTextRange(uint32_t story, uint32_t position, uint32_t* start,
                             uint32_t* end) override;
  QRESULT HasTextBoxText(uint32_t story, uint32_t position, uint32_t* flag) override;
  QRESULT GetListNumberRunProperties(uint32_t story, uint32_t position, uint32_t level,
                                     ChpRecord* properties) override;
  QRESULT CreateListManager(DListManagerBase** manager) override;
  // The clipboard's RTF, read by the binary format's reader.
  QRESULT CreateRtfReader(std::unique_ptr<IRtfReader>* reader) override;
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
  // The symbol of a symbol character (its high byte 0xF0 cleared) and its font.
  QRESULT GetRunFontName(uint32_t story, uint32_t position, VString* name,
                         uint16_t* value) override;
  // Positional tabs: none (0 and 0).
  QRESULT QueryRunValues(uint32_t story, uint32_t position, uint32_t* first,
                         uint32_t* second) override;
  QRESULT GetPictureAt(uint32_t story, uint32_t position, uint32_t flag,
                       DPictureRecord* picture) override;
  // The picture record, with its stream only when asked (DWordModelLinks.cpp).
  QRESULT FindPicture(uint32_t story, uint32_t position, uint32_t flag, bool with_stream,
                      DPictureRecord* picture);
  // The kind of the OfficeArt BLIP at an offset of a session copy and, when asked, a stream over
  // its picture data (inflated for deflated metafiles), bounded by end.
  QRESULT ReadBlip(DStream* source, uint32_t at, uint64_t end, bool with_stream,
                   DPictureRecord* picture);
  QRESULT OpenPictureStream(DStream* source, uint32_t start, uint32_t end, bool inflate,
                            IQrnStream** stream);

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
  DLvc* GetLevelCache() override { return lvc_; }
  DBkmkMgr* GetBookmarkManager() override { return bookmarks_; }
  QRESULT GetNextStyle(uint32_t style, uint32_t* next) override;
  QRESULT GetListFormat(uint32_t list_index, uint32_t reserved, uint32_t level, uint32_t one,
                        DParaFormat* format) override;
  QRESULT GetStoryUnitRange(uint32_t position, uint32_t* start, uint32_t* end) override;
  QRESULT ForgetCachedRanges() override;
  QRESULT GetFibValue(uint32_t* value) override;
  // Unsets the text (0x1), run-display (0x2), run-properties (0x4) and paragraph-properties
  // (0x8) caches.
  void ForgetCaches(uint32_t mask);

  // The character and paragraph records of a document position, without the caches.
  QRESULT ReadParagraphRecord(uint32_t mark_cp, PapRecord* pap);
  void ResetCharacterRecord(ChpRecord* chp) const;
  // The resolved properties of a style (the stylesheet's cache, else its base chain).
  QRESULT GetStyleParagraph(uint32_t istd, PapRecord* pap);
  QRESULT GetStyleCharacter(uint32_t istd, ChpRecord* chp);

  // The record objects (null before loading).
  DPieceTable* GetPieceTable() const { return pieces_; }
  DChpx* GetChpx() const { return chpx_; }
  DPapx* GetPapx() const { return papx_; }
  DTextObject* GetTextObject() const { return text_; }
  DStsh* GetStylesheet() const { return stsh_; }
  DFld* GetFieldPlex(uint32_t story) const { return story < 7 ? fields_[story] : nullptr; }
  DFndRef* GetFootnoteReferences() const { return footnote_refs_; }
  DFndRef* GetEndnoteReferences() const { return endnote_refs_; }
  DAndRef* GetCommentReferences() const { return comment_refs_; }
  DRangePlex* GetFootnoteTexts() const { return footnote_texts_; }
  DRangePlex* GetEndnoteTexts() const { return endnote_texts_; }
  DRangePlex* GetCommentTexts() const { return comment_texts_; }
  DHdd* GetHeaders() const { return headers_; }
  DSed* GetSections() const { return sections_; }
  DSttbfffn* GetFontTable() const { return fonts_; }
  DLst* GetLists() const { return lists_; }
  DLvl* GetLevels() const { return levels_; }
  DLfo* GetOverrides() const { return overrides_; }
  DDop* GetDocumentProperties() const { return dop_; }
  ISprmInfoProvider* GetSprmInfoProvider() const;
  DWordModelListInfoProvider* GetListInfoProvider() const { return list_provider_; }
  // The shape manager's anchors (none until one is bound: documents load without their
  // drawings' queries then).
  void SetShapeAnchors(IShapeAnchors* anchors) { shape_anchors_ = anchors; }
  IShapeAnchors* GetShapeAnchors() const { return shape_anchors_; }

  // ---- Document commands (DWordModelCommands.cpp): which commands can run, replacements as
  // the dialog runs them (the model base's), the notice of an unavailable feature.
  QRESULT IsCommandAvailable(uint32_t command, uint32_t* flag) override;
  QRESULT ShowUnavailable() override;
  QRESULT ShowUnavailable(uint32_t unused) override;
  QRESULT ReplaceNext(const VString& text, const VString& replacement, uint32_t options,
                      IFindProgress* progress, uint32_t* status, QRESULT* posted) override;
  QRESULT ReplaceAll(const VString& text, const VString& replacement, uint32_t options,
                     IFindProgress* progress, uint32_t* status, QRESULT* posted) override;
  QRESULT EndReplace() override;

  // ---- Formatting, single runs, rows, bookmarks and lists (DWordModelEditFormat.cpp;
  // document positions).
  QRESULT ApplyCharFormat(const DCharFormat& format, const DSelectionPair& range) override;
  // cache_argument: passed on with every paragraph-cache element updated; out_of_table: a
  // style leaves the paragraph one table level shallower.
  QRESULT ApplyParaFormat(const DParaFormat& format, const DSelectionPair& range,
                          uint32_t cache_argument, uint32_t out_of_table) override;
  // The character modifiers before the range (a list of 255 bytes the caller frees).
  QRESULT GetParagraphInsertInfo(const DSelectionPair& range, uint32_t* flag, uint8_t** buffer,
                                 uint32_t* length) override;
  // The character at the position gets the character modifiers when they differ.
  QRESULT InsertTextAt(uint32_t position, const uint8_t* buffer, uint32_t length) override;
  // The paragraph holding the position gets the paragraph modifiers (istd first) and its mark
  // the character modifiers, each when they differ; flag: either changed.
  QRESULT FinishInsert(uint32_t position, const uint8_t* first, uint32_t first_length,
                       const uint8_t* second, uint32_t second_length, uint32_t* flag) override;
  QRESULT SetRowProperties(uint32_t position, uint32_t level, const TapRecord& row) override;
  QRESULT AddBookmarkEntry(uint32_t start, uint32_t end, const VString& name) override;
  QRESULT RenameBookmarkEntry(uint32_t index, const VString& name) override;
  QRESULT RemoveBookmarkEntry(uint32_t index) override;
  // A list format (a DListFormatWord) as a new list and override; list_index: the override's.
  QRESULT AddList(IListFormat* definition, uint32_t* list_index) override;
  // A link's text and an RTF paste need nothing of a .doc document.
  QRESULT SaveLinkTextFormat(uint32_t position, uint8_t** buffer, uint32_t* length) override;
  QRESULT RestoreLinkTextFormat(uint32_t start, uint32_t end, const uint8_t* buffer,
                                uint32_t length) override;
  QRESULT PrepareRtfPaste() override;
  QRESULT CheckDataObjects() override;
  // Hyperlinks (DWordModelEditFields.cpp): the range becomes a HYPERLINK field, with flag its
  // shown text blue and underlined; a field goes with its shown text kept, with unformat
  // without the link's underline and colour (removed: the characters taken out).
  QRESULT InsertHyperlink(uint32_t start, uint32_t end, const VString& address,
                          uint32_t flag) override;
  QRESULT RemoveFieldAt(uint32_t begin, uint32_t unformat, uint32_t reserved,
                        uint32_t* removed) override;
  // The character gets the special-character modifier beside its own.
  QRESULT MarkSpecialCharacter(uint32_t position);
  // The stream offset of a character and its width (1 or 2 bytes).
  QRESULT GetStreamOffset(uint32_t cp, uint32_t* fc, uint32_t* unit);
  // The stored CHPX of a character (none: length 0) and the PAPX (istd first) of a mark.
  QRESULT ReadCharModifiers(uint32_t cp, uint8_t* grpprl, uint32_t* length);
  QRESULT ReadParagraphModifiers(uint32_t mark, uint8_t* papx, uint32_t* length, uint32_t* fc);
  // [start, end) run by run: the modifiers merged into each run's (removals dropped first),
  // or with replace given as they are.
  QRESULT WriteCharModifiers(uint32_t start, uint32_t end, const uint8_t* added,
                             uint32_t added_length, const uint16_t* removals,
                             uint16_t removal_count, bool replace);
  // A mark's PAPX, moved to the Data stream when too large for a page.
  QRESULT WriteParagraphModifiers(uint32_t fc, const uint8_t* papx, uint32_t length);
  // A PAPX that names a block of the Data stream becomes the istd and that block.
  QRESULT ExpandHugeModifiers(uint8_t* papx, uint32_t* length, uint32_t capacity);
  QRESULT RefreshParagraphCacheEntry(uint32_t index, uint32_t mark, uint32_t argument);

  // ---- Text edits (DWordModelEditText.cpp).  Document positions unless named story ones.
  // Deletes the range's text (trimmed as typing and deleting ask, cells emptied rather than
  // removed) and inserts the text at its start; the announced texts of removed notes,
  // comments and text boxes go with it.
  QRESULT ReplaceRange(DSelectionPair* document_range, DSelectionPair* story_range,
                       const VString* text, DDataChangeMessage* message,
                       uint32_t flags) override;
  // A story range of the current story, inside the replacement in progress (flags: 0x8 keeps
  // the header ranges).
  QRESULT DeleteRange(const DSelectionPair& story_range, uint32_t flags, uint32_t) override;
  // Drops every queued deletion announcement.
  QRESULT ProcessQueuedMessages() override;
  // What a paragraph joined by replacing the range keeps: the properties of its first
  // paragraph's mark with the table placement of its last (flag set, both lists handed out).
  QRESULT PrepareInsert(const DSelectionPair& range, uint32_t* flag, uint8_t** first,
                        uint32_t* first_length, uint8_t** second,
                        uint32_t* second_length) override;
  // Text at a position with the character properties at char_fc and, after a mark, the
  // paragraph properties of the mark at para_fc; a list paragraph whose mark changes marks
  // the edit as a paragraph change.
  QRESULT InsertTextRun(uint32_t position, const std::u16string& text, uint32_t char_fc,
                        uint32_t para_fc, DDataChangeMessage* message);
  // The open change record goes on where the last change ended; else a new one starts.
  QRESULT ContinueOrStartRecord(uint32_t position);
  QRESULT DeleteTextRange(uint32_t start, uint32_t end, uint32_t story_start, uint32_t story_end,
                          DDataChangeMessage* message, uint32_t flags);
  // Whether the character properties of the mark of the list paragraph at position differ
  // from those of the mark of the paragraph at position + length (false outside lists).
  QRESULT CompareMarkCharacterProperties(uint32_t position, uint32_t length, bool* differ);
  // Whether two paragraph marks differ in paragraph or character properties.
  QRESULT CompareMarkParagraphProperties(uint32_t first_mark, uint32_t second_mark,
                                         bool* differ);
  // Applies every queued deletion announcement in its story.
  QRESULT ProcessDeletionQueue();
  DDeleteQueue* GetDeleteQueue() const { return delete_queue_.get(); }
  DShapeMgr* GetShapeManager() const;

  // ---- Tables (DWordModelTables.cpp).  A new table of rows (at least 1) and columns (1 to
  // 63) at the selection's start, one level deeper than the paragraph there; rows copied from
  // the first selected row, or with the flag from the last and put after it, once for each
  // selected row, and selected.
  QRESULT EditOutsideTable(uint32_t rows, uint32_t columns) override;
  QRESULT EditInsideTable(uint32_t* after_flag) override;

  // The stubs of the operations not carried yet (DWordModelEdits.cpp).
#define QRN_DOC_STUB(type, name, parameters) type name parameters override;
#include "word/doc/DWordModelEdits.inc"
#undef QRN_DOC_STUB

 private:
  QRESULT NewStream(int index);
  void ReleaseStreams(uint8_t delete_files);
  void SyncPrefixFromBase();
  void ForgetRecordObjects();
  QRESULT DrawSessionNumber(uint32_t* number);
  QRESULT FindParagraphEnd(uint32_t cp, bool complex, uint32_t* end);
  QRESULT ComputeRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                               ChpRecord* chp, bool pending);
  QRESULT ComputeStyle(uint32_t istd, PapRecord* pap, ChpRecord* chp);
  QRESULT ReadAddressAt(uint32_t picture, VString* address);
  // The property modifiers a piece's prm names (a Prc entry of the CLX, or one sprm), split
  // into the character and picture ones and the paragraph and table ones.
  QRESULT PieceModifiers(const DPcd& pcd, std::vector<uint8_t>* characters,
                         std::vector<uint8_t>* paragraphs);
  bool ParagraphEndsCell(uint32_t index, uint32_t depth);
  QRESULT NoteMarkText(uint32_t story, uint32_t position, bool endnote, VString* text);
  // Table edits (the bracket is the model base's): a cell or row mark (by the depth) at a
  // document position with the pending paragraph properties, its cache element updated.
  QRESULT InsertMark(uint32_t position, uint32_t depth);
  void ClearMarkProperties();
  DRangePlex* GetStoryTextPlex(uint32_t story) const;
  void FillTextEdit(DTextEditObjects* edit, uint32_t flags);
  QRESULT ReadMarkProperties(DPx* table, uint32_t mark, uint8_t* bytes, uint32_t* length);
  QRESULT FormatSourcePosition(uint32_t start, uint32_t end, uint32_t* position);
  QRESULT ClearCells(const DSelectionPair& range, uint32_t depth, bool has_text,
                     uint32_t* para_fc);
  QRESULT DeleteAnnouncedRange(uint32_t story, uint32_t start, uint32_t end, uint32_t flags);

  IPlatformModelExtender* platform_;
  VFile document_file_;
  OleStorage storage_;
  uint8_t table_selector_;
  uint8_t has_data_;
  DStream* streams_[3];
  EncryptionHeader header_;
  RC4State block0_;
  MD5Context key_hash_;  // digest: H1 of the accepted password
  char prefix_[12];
  uint32_t checksum_;
  DFib* fib_;
  VFile* save_target_ = nullptr;  // during SaveToFile: where temporary files go
  // Opened from its session alone (the document's file is gone), with the copy's FIB flags.
  bool session_only_ = false;
  uint16_t session_flags_ = 0;

  // Data objects, providers and work buffers.
  DDataMessenger* messenger_ = nullptr;
  DWordModelSprmInfoProvider* sprm_provider_ = nullptr;
  DWordModelListInfoProvider* list_provider_ = nullptr;
  bool listening_ = false;
  bool fresh_ = true;
  DDataObjectContext context_;
  DDataObject* objects_[kRecordObjectCount] = {};
  DPieceTable* pieces_ = nullptr;
  DChpx* chpx_ = nullptr;
  DPapx* papx_ = nullptr;
  DLvcx* lvcx_ = nullptr;
  DTextObject* text_ = nullptr;
  DLvc* lvc_ = nullptr;
  DStsh* stsh_ = nullptr;
  DFld* fields_[7] = {};
  DFndRef* footnote_refs_ = nullptr;
  DAndRef* comment_refs_ = nullptr;
  DFndRef* endnote_refs_ = nullptr;
  DBkmkMgr* bookmarks_ = nullptr;
  DSed* sections_ = nullptr;
  DRangePlex* spelling_ = nullptr;
  DRangePlex* grammar_ = nullptr;
  DRangePlex* summary_ = nullptr;
  DSttbfffn* fonts_ = nullptr;
  DHdd* headers_ = nullptr;
  DRangePlex* footnote_texts_ = nullptr;
  DRangePlex* endnote_texts_ = nullptr;
  DRangePlex* comment_texts_ = nullptr;
  DLst* lists_ = nullptr;
  DLvl* levels_ = nullptr;
  DLfo* overrides_ = nullptr;
  DDop* dop_ = nullptr;
  DSttbf* list_names_ = nullptr;
  DWordState* state_ = nullptr;
  IShapeAnchors* shape_anchors_ = nullptr;
  DStoryFieldMarks field_marks_;
  uint32_t field_story_ = kStoryNone;
  ChpRecord default_chp_{};
  // The deletion announcements of channel 2001, and the change message of the replacement in
  // progress; where the last typed bytes ended in the WordDocument copy.
  std::unique_ptr<DDeleteQueue> delete_queue_;
  DDataChangeMessage* replace_message_ = nullptr;
  uint32_t last_insert_end_ = kNone;
  // The edits a recovered session had applied, as its saved state counts them.
  uint32_t recovered_edits_ = 0;
  // During a recovery's set-up: the copies were made from the file again.
  bool fresh_copies_ = false;
  // The Prc entries of a fast-saved document's CLX while they are folded: offset of each
  // grpprl from the CLX's start, and its length.  The CLX moves while the folding splits
  // property pages (the bin tables before it grow), so its start is the FIB's at each read.
  std::vector<std::pair<uint32_t, uint32_t>> prc_entries_;

  // Caches (story positions for text and run display, document positions for the others).
  std::u16string text_cache_;
  uint32_t text_cache_start_ = kNone;
  uint32_t text_cache_end_ = kNone;
  uint32_t display_start_ = kNone, display_end_ = kNone, display_shown_ = 0, display_reasons_ = 0;
  uint32_t run_start_ = kNone, run_end_ = kNone;
  ChpRecord run_record_{};
  uint32_t paragraph_start_ = kNone, paragraph_end_ = kNone;
  PapRecord paragraph_record_{};
};

}  // namespace word
