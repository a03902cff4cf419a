// DXmlWordModel: the record objects of an open package (the part objects over the session
// copies, the plexes and tables over the table stream), the settings and theme read straight
// from the package, and the stories of a new session read out of the XML.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/DGrowArray.h"
#include "common/DListenerRegistry.h"
#include "common/DXmlTokenizer.h"
#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VFileStream.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DShapeMgr.h"
#include "word/docx/DPZFile.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlFib.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlIds.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlText.h"
#include "word/model/DBkmk.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DLvc.h"
#include "word/model/DRangePlex.h"
#include "word/model/DStoryMap.h"
#include "word/model/DStream.h"
#include "word/model/DWordState.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

// The parts a package lacks are made empty; each root is written with a start and an end tag
// so that a relationship, a font or a list can be written inside it later.
constexpr char kEmptyRelationships[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
constexpr char kEmptyFonts[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:fonts "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"></w:fonts>";
constexpr char kEmptyNumbering[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:numbering "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"></w:numbering>";
constexpr char kRelationshipTypeBase[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Slots of the data-object list.
enum : uint32_t {
  // The slot numbers fix the order of the list that CreateDataObjects hands to the messenger. A
  // slot that stands for several objects is followed by a gap: kSlotNoteParts covers 1 to 3,
  // kSlotRelationships 4 to 7 and kSlotFields 19 to 23, so one more object in such a group moves
  // all the slots after it.
  kSlotMainPart = 0,
  kSlotNoteParts = 1,       // footnotes, endnotes, comments
  kSlotRelationships = 4,   // main, footnotes, endnotes, comments
  kSlotTextBoxAnchors = 8,
  kSlotFootnoteRefs = 9,
  kSlotEndnoteRefs = 10,
  kSlotCommentRefs = 11,
  kSlotTextBoxTexts = 12,
  kSlotFootnoteTexts = 13,
  kSlotEndnoteTexts = 14,
  kSlotCommentTexts = 15,
  kSlotFonts = 16,
  kSlotStyles = 17,
  kSlotNumbering = 18,
  kSlotFields = 19,         // main, text boxes, footnotes, endnotes, comments
  kSlotParagraphs = 24,
  kSlotBookmarks = 25,
  kSlotEditable = 26,
  kSlotOffsets = 27,
  kSlotState = 28,
};

// Part journal indexes (the part objects' change files).
enum : uint32_t {
  // The first four also index relationships_ and select the story in LoadStoryPart. The
  // relationships of a story part are numbered kJournalMainRelationships plus the part's own
  // index, so those of the endnotes (2) get 6, and 5 to 7 are taken although they have no name
  // here.
  kJournalMain = 0,
  kJournalFootnotes = 1,
  kJournalEndnotes = 2,
  kJournalComments = 3,
  kJournalMainRelationships = 4,
};

// The field plexes' kinds, by the field slot: main text, text boxes, footnotes, endnotes,
// comments.
constexpr int32_t kFieldKinds[5] = {112, 113, 114, 115, 116};

// Compares by the counted length of the value, so a name that only begins alike does not match. A
// null attribute matches nothing, which lets callers pass the result of a lookup unchecked.
bool ValueIs(const DXmlAttribute* attribute, const char* text) {
  const size_t length = std::strlen(text);
  return attribute != nullptr && attribute->valueLength == length &&
         std::memcmp(attribute->value, text, length) == 0;
}

// The end of input is the normal end of a part read straight from the package.
QRESULT EndIsSuccess(QRESULT result) { return result == xmlResultEndOfInput ? kOk : result; }

// "w:numFmt" and "w:numStart" up to the end of the note properties element.
QRESULT ReadNoteProperties(DXmlTokenizer* tokenizer, const char* element, uint16_t* format,
                           uint16_t* start) {
  // The index of a name is the format number stored for the notes and later given to
  // FormatListNumber: "decimal" is 0, "lowerRoman" 2, "ordinal" 5. Reordering the list changes the
  // meaning of the stored numbers, and a name not in it leaves *format as it was.
  static const char* const kFormats[] = {"decimal",     "upperRoman",  "lowerRoman",
                                         "upperLetter", "lowerLetter", "ordinal"};
  DXmlToken token;
  QRESULT result;
  while ((result = tokenizer->NextToken(&token)) == kOk) {
    if (XmlTokenIs(&token, xmlKindEndTag, element)) return kOk;
    if (XmlTokenIs(&token, xmlKindEmptyTag, "w:numFmt")) {
      const DXmlAttribute* value = FindXmlAttributeEntry(&token, "w:val");
      for (uint16_t i = 0; i < 6; ++i) {
        if (ValueIs(value, kFormats[i])) *format = i;
      }
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:numStart")) {
      const DXmlAttribute* value = FindXmlAttributeEntry(&token, "w:val");
      // The start is the number of the first note: NoteMarkText adds the zero-based index of a
      // note to it, so with a start of 5 the third note gets 7.
      if (value != nullptr) *start = static_cast<uint16_t>(ParseXmlDecimal(value->value, value->valueLength));
    }
  }
  return result;
}

// The "typeface" of "a:latin" up to the end of the element (new[]).
QRESULT ReadThemeLatinTypeface(DXmlTokenizer* tokenizer, const char* element, char** typeface) {
  // Frees an earlier typeface, so an element that occurs twice does not leak. *typeface must
  // therefore be null or come from new[] on entry, and the caller owns what is left there.
  delete[] *typeface;
  *typeface = nullptr;
  DXmlToken token;
  QRESULT result;
  while ((result = tokenizer->NextToken(&token)) == kOk) {
    if (XmlTokenIs(&token, xmlKindEndTag, element)) return kOk;
    if (!XmlTokenIs(&token, xmlKindEmptyTag, "a:latin")) continue;
    const DXmlAttribute* value = FindXmlAttributeEntry(&token, "typeface");
    if (value == nullptr) continue;
    // With several "a:latin" tags the last one that has a typeface wins. The value is counted, so
    // the copy gets one more char for its closing zero.
    delete[] *typeface;
    *typeface = new (std::nothrow) char[value->valueLength + 1];
    if (*typeface == nullptr) return docxErrOutOfMemory;
    std::memcpy(*typeface, value->value, value->valueLength);
    (*typeface)[value->valueLength] = 0;
  }
  return result;
}

// Skips start tags until one of the name; an end tag of parent (or the input's end) first
// gives xmlResultEndOfInput.
QRESULT EnterElement(DXmlTokenizer* tokenizer, const char* name, const char* parent) {
  // Start tags of other names are skipped together with their content, so an element of the wanted
  // name deeper down is not taken. On success the tokenizer stands just inside the element.
  DXmlToken token;
  QRESULT result;
  while ((result = tokenizer->NextToken(&token)) == kOk) {
    if (parent != nullptr && XmlTokenIs(&token, xmlKindEndTag, parent)) return xmlResultEndOfInput;
    if (token.kind != xmlKindStartTag) continue;
    if (XmlTokenIs(&token, xmlKindStartTag, name)) return kOk;
    if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
  }
  return result;
}

}  // namespace

// Fills numbering as {footnote start, endnote start, footnote format, endnote format}, the layout
// NoteMarkText reads. Entries the settings do not name, or a package without this entry, keep the
// caller's values, so the array has to hold its defaults before the call.
QRESULT ReadSettingsNumbering(qrnzip::UnzHandle* archive, const char* name, uint16_t numbering[4]) {
  DXmlTokenizer tokenizer;
  QRESULT result = StartEntryTokenizer(archive, name, &tokenizer);
  if (result == docxErrNoEntry) return kOk;
  if (result != kOk) return result;
  DXmlToken token;
  while ((result = tokenizer.NextToken(&token)) == kOk) {
    if (XmlTokenIs(&token, xmlKindStartTag, "w:footnotePr")) {
      result = ReadNoteProperties(&tokenizer, "w:footnotePr", &numbering[2], &numbering[0]);
    } else if (XmlTokenIs(&token, xmlKindStartTag, "w:endnotePr")) {
      result = ReadNoteProperties(&tokenizer, "w:endnotePr", &numbering[3], &numbering[1]);
    } else if (XmlTokenIs(&token, xmlKindStartTag, "w:rsids")) {
      result = tokenizer.SkipElement(nullptr, nullptr);
    }
    // Leaves before NextToken in the loop condition can overwrite a failure from a nested read.
    if (result != kOk) break;
  }
  // Reached after errors too, since the archive has a single current entry and the next read has
  // to open its own.
  CloseEntry(archive);
  return EndIsSuccess(result);
}

// Walks down "a:theme", "a:themeElements" and "a:fontScheme", then takes the latin typefaces of
// the major and the minor font. Both results start as null and are new[] strings the caller frees,
// also after a failure in one font when the other is already set.
QRESULT ReadThemeTypefaces(qrnzip::UnzHandle* archive, const char* name, char** major, char** minor) {
  *major = *minor = nullptr;
  DXmlTokenizer tokenizer;
  QRESULT result = StartEntryTokenizer(archive, name, &tokenizer);
  if (result == docxErrNoEntry) return kOk;
  if (result != kOk) return result;
  result = EnterElement(&tokenizer, "a:theme", nullptr);
  if (result == kOk) result = EnterElement(&tokenizer, "a:themeElements", "a:theme");
  if (result == kOk) result = EnterElement(&tokenizer, "a:fontScheme", "a:themeElements");
  DXmlToken token;
  while (result == kOk && (result = tokenizer.NextToken(&token)) == kOk) {
    if (XmlTokenIs(&token, xmlKindEndTag, "a:fontScheme")) break;
    if (XmlTokenIs(&token, xmlKindStartTag, "a:majorFont")) {
      result = ReadThemeLatinTypeface(&tokenizer, "a:majorFont", major);
    } else if (XmlTokenIs(&token, xmlKindStartTag, "a:minorFont")) {
      result = ReadThemeLatinTypeface(&tokenizer, "a:minorFont", minor);
    } else if (token.kind == xmlKindStartTag) {
      // The two font readers consume their own end tags and other children are skipped whole, so
      // the loop always stands directly inside "a:fontScheme".
      result = tokenizer.SkipElement(nullptr, nullptr);
    }
  }
  CloseEntry(archive);
  // A theme without one of the three enclosing elements ends in xmlResultEndOfInput, which becomes
  // success here with the typefaces still null.
  return EndIsSuccess(result);
}

// The messenger is given the list here, and CreateStoredObjects puts the objects into its slots. A
// repeated call keeps the messenger and hands it the list once more.
QRESULT DXmlWordModel::CreateDataObjects() {
  if (messenger_ == nullptr) messenger_ = new (std::nothrow) DDataMessenger();
  if (messenger_ == nullptr) return docxErrOutOfMemory;
  messenger_->SetObjects(objects_, kXmlRecordObjectCount);
  return kOk;
}

// Needs the session's table stream. The object is made once and initialised again on each call,
// and *fib is set only after Init succeeded. RegisterListeners, CreateStoredObjects and SettleEnds
// rely on fib_, so this has to run before them.
QRESULT DXmlWordModel::ReadFileInfo(IFib** fib, uint32_t) {
  if (fib != nullptr) *fib = nullptr;
  DStream* table = session_.GetTableStream();
  if (table == nullptr) return generalErrNotInitialized;
  if (fib_ == nullptr) fib_ = new (std::nothrow) DXmlFib();
  if (fib_ == nullptr) return docxErrOutOfMemory;
  QRESULT result = fib_->Init(table);
  if (result == kOk && fib != nullptr) *fib = fib_;
  return result;
}

IFib* DXmlWordModel::GetFib() { return fib_; }

// Expects ReadFileInfo and CreateDataObjects to have run, as it registers the objects they make.
// Once listening_ is set a further call does nothing, so that no object is put on a channel twice.
QRESULT DXmlWordModel::RegisterListeners() {
  if (listening_) return kOk;
  DListenerRegistry* registry = GetListenerRegistry();
  if (registry == nullptr || fib_ == nullptr || messenger_ == nullptr) return generalErrNULLPointer;
  if (delete_queue_ == nullptr) delete_queue_ = new (std::nothrow) DDeleteQueue();
  if (delete_queue_ == nullptr) return docxErrOutOfMemory;
  QRESULT result = registry->Add(kStoreChannel, fib_);
  if (result == kOk) result = registry->Add(kDeleteChannel, delete_queue_);
  if (result == kOk) result = registry->Add(kStoreChannel, messenger_);
  if (result == kOk) result = registry->Add(kModelChannel, messenger_);
  listening_ = true;
  return result;
}

// Makes a session file that holds text and opens it as the stream of a part. The new stream goes
// to the session before the file exists, and no error path below deletes it. A short write counts
// as a failure even if Write itself succeeds.
QRESULT DXmlWordModel::CreatePartCopy(const char* copy_name, const char* text, uint32_t stream) {
  auto* made = new (std::nothrow) VFileStream;
  if (made == nullptr) return docxErrOutOfMemory;
  session_.SetPartStream(stream, made);
  VFile file;
  QRESULT result = CreateSessionTempFile(GetPlatform(), &file, copy_name, GetSessionPrefix());
  if (result == kOk) result = made->Open(&file, 1);
  uint32_t written = 0;
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  if (result == kOk) result = made->Write(length, text, &written);
  if (result == kOk && written != length) result = docxErrOutOfMemory;
  return result;
}

// Gives the package a part it lacks, in three steps: a name in the session, a session file with
// the empty root, and a relationship from the main document. A part that already has a stream is
// left alone.
QRESULT DXmlWordModel::MakeMissingPart(uint32_t part, uint32_t stream, const char* copy_name,
                                       const char* file_name, const char* text, const char* type) {
  if (session_.GetPartStream(stream) != nullptr) return kOk;
  std::unique_ptr<char[]> name(session_.MakeSiblingPartName(file_name));
  if (name == nullptr) return docxErrOutOfMemory;
  session_.SetPartName(part, name.release());
  QRESULT result = CreatePartCopy(copy_name, text, stream);
  // CreateStoredObjects makes missing parts after the story parts, so LoadStoryPart has dealt with
  // the main relationships before one is added to them.
  if (result != kOk || relationships_[0] == nullptr) return result;
  // The full type is the base and the short name. sizeof counts the closing zero of the base, so 1
  // is taken off; strcpy below writes the zero for which the buffer has its extra char.
  const size_t base = sizeof(kRelationshipTypeBase) - 1;
  std::unique_ptr<char[]> full(new (std::nothrow) char[base + std::strlen(type) + 1]);
  if (full == nullptr) return docxErrOutOfMemory;
  std::memcpy(full.get(), kRelationshipTypeBase, base);
  std::strcpy(full.get() + base, type);
  return relationships_[0]->AddRelationship(full.get(), file_name);
}

// Opens the relationships of a story part and then binds the part. Both get their bytes through
// context_.part_stream, so that field is switched between the two calls, and the relationships
// come first because the part is given them in Init.
QRESULT DXmlWordModel::LoadStoryPart(const char* part_name, IQrnShiftStream* stream,
                                     IQrnShiftStream* relationships_stream, DXmlDomainPart* part,
                                     uint32_t part_kind, DXmlRelationshipPart* relationships,
                                     uint32_t relationships_kind) {
  QRESULT result = kOk;
  // Without a name or a relationships stream the relationships object stays unopened but is still
  // passed to the part.
  if (relationships_stream != nullptr && part_name != nullptr) {
    std::unique_ptr<char[]> relationships_name(MakeRelationshipsPartName(part_name));
    std::unique_ptr<char[]> folder(relationships_name != nullptr
                                       ? GetRelationshipsSourceFolder(relationships_name.get())
                                       : nullptr);
    if (folder == nullptr) return docxErrOutOfMemory;
    context_.part_stream = relationships_stream;
    // Opening reads the relationships.
    result = relationships->Open(&context_, folder.get(), relationships_kind);
    if (result != kOk) return result;
  }
  context_.part_stream = stream;
  DXmlDomainHandles handles{lvc_, this, GetStoryMap(), text_box_refs_, text_box_texts_};
  // A part the package lacks is still bound, over no stream: its story stays empty.
  if (stream == nullptr) {
    // A copy is cleared instead of context_, whose table stream the parts and tables loaded after
    // this one still need.
    DDataObjectContext empty = context_;
    empty.table_stream = nullptr;
    empty.part_stream = nullptr;
    return part->Init(handles, &empty, part_kind, styles_, fonts_, numbers_, relationships, offsets_,
                      part_kind == kJournalMain ? kStoryMain : part_kind == kJournalFootnotes ? kStoryFootnotes
                                           : part_kind == kJournalEndnotes ? kStoryEndnotes
                                                                            : kStoryAnnotations);
  }
  const uint32_t story = part_kind == kJournalMain        ? kStoryMain
                         : part_kind == kJournalFootnotes ? kStoryFootnotes
                         : part_kind == kJournalEndnotes  ? kStoryEndnotes
                                                          : kStoryAnnotations;
  return part->Init(handles, &context_, part_kind, styles_, fonts_, numbers_, relationships, offsets_, story);
}

// Makes the objects, binds them to the session's streams and loads them; reading the stories is
// left to CreateRecordObjects. The steps depend on each other in the order shown, and a failure
// returns at once with the objects made so far still in objects_.
QRESULT DXmlWordModel::CreateStoredObjects(uint32_t resume_edit_count, uint32_t fresh) {
  DStream* table = session_.GetTableStream();
  if (fib_ == nullptr || table == nullptr) return generalErrNotInitialized;

  // 1. Every object in the messenger's order; the ones made stay in the list for the close.
  objects_[kSlotMainPart] = main_part_ = new (std::nothrow) DXmlMainDocPart();
  for (uint32_t i = 0; i < 3; ++i) objects_[kSlotNoteParts + i] = note_parts_[i] = new (std::nothrow) DXmlRefDocPart();
  for (uint32_t i = 0; i < 4; ++i) {
    objects_[kSlotRelationships + i] = relationships_[i] = new (std::nothrow) DXmlRelationshipPart();
  }
  objects_[kSlotTextBoxAnchors] = text_box_refs_ = new (std::nothrow) DFndRef();
  objects_[kSlotFootnoteRefs] = footnote_refs_ = new (std::nothrow) DFndRef();
  objects_[kSlotEndnoteRefs] = endnote_refs_ = new (std::nothrow) DFndRef();
  objects_[kSlotCommentRefs] = comment_refs_ = new (std::nothrow) DAndRef();
  objects_[kSlotTextBoxTexts] = text_box_texts_ = new (std::nothrow) DRangePlex();
  objects_[kSlotFootnoteTexts] = footnote_texts_ = new (std::nothrow) DRangePlex();
  objects_[kSlotEndnoteTexts] = endnote_texts_ = new (std::nothrow) DRangePlex();
  objects_[kSlotCommentTexts] = comment_texts_ = new (std::nothrow) DRangePlex();
  objects_[kSlotFonts] = fonts_ = new (std::nothrow) DXmlFontsPart();
  objects_[kSlotStyles] = styles_ = new (std::nothrow) DXmlStylesPart();
  objects_[kSlotNumbering] = numbers_ = new (std::nothrow) DXmlNumbersPart();
  for (uint32_t i = 0; i < 5; ++i) objects_[kSlotFields + i] = fields_[i] = new (std::nothrow) DFld();
  objects_[kSlotParagraphs] = lvc_ = new (std::nothrow) DLvc();
  objects_[kSlotBookmarks] = bookmarks_ = new (std::nothrow) DBkmkMgr();
  objects_[kSlotEditable] = editable_ = new (std::nothrow) DXmlEditablePlex();
  objects_[kSlotOffsets] = offsets_ = new (std::nothrow) DXmlByteCache();
  objects_[kSlotState] = state_ = new (std::nothrow) DWordState();
  // new (std::nothrow) gives null on failure. The check comes after the slots are filled and
  // before an object is used, so the steps below need no null tests.
  for (DDataObject* object : objects_) {
    if (object == nullptr) return docxErrOutOfMemory;
  }

  // 2. The load context.
  context_ = DDataObjectContext();
  context_.fib = fib_;
  context_.registry = GetListenerRegistry();
  context_.story_map = GetStoryMap();
  context_.change_journal = GetChangeJournal();
  context_.platform = GetPlatform();
  context_.table_stream = table;
  context_.session_prefix = GetSessionPrefix();
  context_.resume_edit_number = resume_edit_count;
  context_.change_message = GetChangeMessage();
  context_.fresh = static_cast<uint8_t>(fresh != 0);
  context_.new_session = IsNewSession(GetPlatform(), fresh);

  // 3. An empty main relationships part for a package without one.
  QRESULT result = kOk;
  // Has to precede step 6, which opens these relationships, and steps 7 to 11, which add the font
  // table and the numbering to them if those are missing.
  if (session_.GetPartStream(kStreamMainRelationships) == nullptr) {
    result = CreatePartCopy("XMLMainDocRelPart.xml", kEmptyRelationships, kStreamMainRelationships);
    if (result != kOk) return result;
  }

  // 4. The saved state; a new state file is a new session.
  result = state_->Load(&context_, GetSelectionList());
  // State 0 becomes 5, the value that makes CreateRecordObjects read the stories from the XML and
  // carry on the bookmark ids.
  if (result == kOk && state_->GetState() == 0) result = state_->SetState(5);
  if (result != kOk) return result;

  // 5. Note numbering and the theme's typefaces, straight from the package.
  std::unique_ptr<char[]> major;
  std::unique_ptr<char[]> minor;
  // The archive must still be open at this point; CreateRecordObjects closes the reader later. The
  // numbers stay in the session for the note marks.
  if (reader_.archive != nullptr && session_.GetPartName(kPartSettings) != nullptr) {
    result = ReadSettingsNumbering(reader_.archive, session_.GetPartName(kPartSettings), session_.note_numbering);
    if (result != kOk) return result;
  }
  if (reader_.archive != nullptr && session_.GetPartName(kPartTheme) != nullptr) {
    char* major_face = nullptr;
    char* minor_face = nullptr;
    result = ReadThemeTypefaces(reader_.archive, session_.GetPartName(kPartTheme), &major_face, &minor_face);
    // Taken over before the result is tested, so a typeface read before a failure is freed as
    // well.
    major.reset(major_face);
    minor.reset(minor_face);
    if (result != kOk) return result;
  }

  // 6. The story parts with their relationships.  Their styles, fonts and numbering are bound
  // now and loaded below: nothing is read from them before the stories are.
  struct StoryPartLoad {
    // One row for each story part. kind does triple duty: it is the part's journal index, the
    // index of its relationships object, and the offset of that object's own journal index.
    DXmlDomainPart* part;
    uint32_t name;
    uint32_t stream;
    uint32_t relationships_stream;
    uint32_t kind;
  };
  const StoryPartLoad loads[] = {
      {main_part_, kPartMainDocument, kPartStreamCount, kStreamMainRelationships, kJournalMain},
      {note_parts_[0], kPartFootnotes, kStreamFootnotes, kStreamFootnotesRelationships, kJournalFootnotes},
      {note_parts_[1], kPartEndnotes, kStreamEndnotes, kStreamEndnotesRelationships, kJournalEndnotes},
      {note_parts_[2], kPartComments, kStreamComments, kStreamCommentsRelationships, kJournalComments}};
  for (const StoryPartLoad& load : loads) {
    // kPartStreamCount stands for no part stream: the main document is read from the package
    // store, while the notes have part streams that may be null.
    IQrnShiftStream* stream = load.stream == kPartStreamCount
                                  ? static_cast<IQrnShiftStream*>(session_.GetPackageStore())
                                  : session_.GetPartStream(load.stream);
    result = LoadStoryPart(session_.GetPartName(load.name), stream, session_.GetPartStream(load.relationships_stream),
                           load.part, load.kind, relationships_[load.kind], kJournalMainRelationships + load.kind);
    if (result != kOk) return result;
  }

  // 7-11. The font table, styles and numbering; a missing font table or numbering is made.
  result = MakeMissingPart(kPartFontTable, kStreamFontTable, "XMLFontsPart.xml", "fontTable.xml", kEmptyFonts,
                           "fontTable");
  if (result != kOk) return result;
  context_.part_stream = session_.GetPartStream(kStreamFontTable);
  result = fonts_->Open(&context_, major.get(), minor.get());
  if (result != kOk) return result;
  {
    // A copy again, because table_stream may be cleared in it, and the numbering and the tables of
    // step 12 load from context_.
    DDataObjectContext styles_context = context_;
    styles_context.part_stream = session_.GetPartStream(kStreamStyles);
    // Without a styles part the styles object holds the built-in defaults over no bytes.
    if (styles_context.part_stream == nullptr) styles_context.table_stream = nullptr;
    // The fonts are open before the styles, and both before the numbering, because each is handed
    // on to the next.
    result = styles_->Load(&styles_context, fonts_);
    if (result != kOk) return result;
  }
  result = MakeMissingPart(kPartNumbering, kStreamNumbering, "XMLNumbersPart.xml", "numbering.xml", kEmptyNumbering,
                           "numbering");
  if (result != kOk) return result;
  context_.part_stream = session_.GetPartStream(kStreamNumbering);
  result = numbers_->Open(&context_, styles_, fonts_);
  context_.part_stream = nullptr;
  if (result != kOk) return result;

  // 12. The tables of the table stream.
  if (result == kOk) result = lvc_->Load(&context_, 96);
  if (result == kOk) result = offsets_->Load(&context_);
  if (result == kOk) result = bookmarks_->Load(&context_, GetTextBoxHelper(), 1);
  if (result == kOk) result = footnote_texts_->Load(&context_, 99);
  if (result == kOk) result = footnote_refs_->Load(&context_, 98);
  if (result == kOk) result = endnote_texts_->Load(&context_, 101);
  if (result == kOk) result = endnote_refs_->Load(&context_, 100);
  if (result == kOk) result = comment_texts_->Load(&context_, 103);
  if (result == kOk) result = comment_refs_->Init(&context_, 1);
  if (result == kOk) result = text_box_texts_->Load(&context_, 107);
  if (result == kOk) result = text_box_refs_->Load(&context_, 106);
  if (result == kOk) result = editable_->Load(&context_, 97);
  for (uint32_t i = 0; i < 5 && result == kOk; ++i) result = fields_[i]->Load(&context_, kFieldKinds[i]);
  if (result != kOk) return result;

  // 13. Each reference plex with its text plex.
  footnote_refs_->SetTextPlex(footnote_texts_);
  // Connected only now, when both plexes of a pair are loaded. The pairing is by index: entry i of
  // the references belongs to entry i of the texts, as the note queries assume.
  endnote_refs_->SetTextPlex(endnote_texts_);
  comment_refs_->SetTextPlex(comment_texts_);
  text_box_refs_->SetTextPlex(text_box_texts_);
  return kOk;
}

// Reads the stories out of the XML into the tables: the main text, the notes and comments, then
// the text boxes. One set of targets and id lists serves all the reads; only the field plex
// changes from story to story.
QRESULT DXmlWordModel::ReadStories(bool new_session) {
  DGrowArray list_indexes{1, 0};
  DGrowArray footnote_ids{1, 0};
  DGrowArray endnote_ids{1, 0};
  DGrowArray comment_ids{1, 0};
  DGrowArray comment_range_ids{1, 0};
  DGrowArray bookmark_ids{1, 0};
  // The ids of starts no end paired (the reader frees those it pairs) go with the arrays.
  struct FreeIds {
    // Declared after the arrays, so its destructor runs before theirs and can still read them, on
    // an early return too. The ids are C strings released with std::free, not delete[].
    DGrowArray* arrays[2];
    ~FreeIds() {
      for (DGrowArray* ids : arrays) {
        for (uint32_t i = 0; i < ids->Count(); ++i) {
          uintptr_t value = 0;
          ids->GetAt(i, &value);
          std::free(reinterpret_cast<char*>(value));
        }
      }
    }
  } free_ids{{&comment_range_ids, &bookmark_ids}};
  DXmlStoryTargets targets{};
  targets.fib = fib_;
  targets.paragraphs = lvc_;
  targets.offsets = offsets_;
  targets.story_map = GetStoryMap();
  targets.structure = editable_;
  targets.bookmarks = bookmarks_;
  targets.text_box_anchors = text_box_refs_;
  targets.text_box_stories = text_box_texts_;
  targets.footnote_references = footnote_refs_;
  targets.endnote_references = endnote_refs_;
  targets.comments = comment_refs_;
  targets.list_indexes = &list_indexes;
  targets.footnote_ids = &footnote_ids;
  targets.endnote_ids = &endnote_ids;
  targets.comment_ids = &comment_ids;
  targets.comment_range_ids = &comment_range_ids;
  targets.bookmark_ids = &bookmark_ids;
  targets.footnote_texts = footnote_texts_;
  targets.endnote_texts = endnote_texts_;
  targets.comment_texts = comment_texts_;
  // The comment ranges are the bookmarks of the comment plex, paired with their comments by id.
  targets.comment_ranges = comment_refs_;

  targets.fields = fields_[0];
  QRESULT result = main_part_->ReadStory(&targets, 0, nullptr, kStoryMain);
  struct NoteStory {
    uint32_t stream;
    DXmlRefDocPart* part;
    uint32_t story;
    DFld* fields;
  };
  // The reading order is footnotes, comments, endnotes. It differs from the order in note_parts_
  // and fields_, where the endnotes precede the comments, so each row names its part and plex
  // itself.
  for (const NoteStory& note : {NoteStory{kStreamFootnotes, note_parts_[0], kStoryFootnotes, fields_[2]},
                                NoteStory{kStreamComments, note_parts_[2], kStoryAnnotations, fields_[4]},
                                NoteStory{kStreamEndnotes, note_parts_[1], kStoryEndnotes, fields_[3]}}) {
    if (result != kOk) break;
    if (session_.GetPartStream(note.stream) == nullptr) continue;
    targets.fields = note.fields;
    result = note.part->ReadStory(&targets, 0, nullptr, note.story, 1);
  }
  if (result == kOk) {
    // The text boxes have no part of their own: their text lies in the main document's XML, which
    // is read a second time for it.
    targets.fields = fields_[1];
    result = main_part_->ReadStory(&targets, 0, nullptr, kStoryTextBoxes);
  }
  GetStoryMap()->SetStory(kStoryMain, nullptr);
  // In a new session the highest bookmark id goes on to the bookmarks made later.  The
  // collected ids are texts; the reader spends those it pairs with an end, so what is left
  // here are the ids of starts without an end, and the first new bookmark also reads the ids
  // of the paired ones from their markers.
  for (uint32_t i = 0; new_session && i < bookmark_ids.Count() && result == kOk; ++i) {
    uintptr_t value = 0;
    bookmark_ids.GetAt(i, &value);
    result = KeepLargestDecimalId(reinterpret_cast<const char*>(value), &bookmark_id_);
  }
  return result;
}

// Closes the tables over the whole document. end is one past the total length: with a total of 50
// it is 51, and the last position, 50, has to be covered by a paragraph and by an editable range.
QRESULT DXmlWordModel::SettleEnds() {
  const uint32_t end = fib_->GetTotalLength() + 1;
  QRESULT result = text_box_refs_->SetEndPosition(end);
  if (result == kOk) result = footnote_refs_->SetEndPosition(end);
  if (result == kOk) result = endnote_refs_->SetEndPosition(end);
  if (result == kOk) result = comment_refs_->RemoveUnmatchedBookmarks();
  if (result == kOk) result = bookmarks_->DropUnmatched(end);
  if (result == kOk) result = bookmarks_->FixUpAfterLoad();
  for (uint32_t i = 0; i < 5 && result == kOk; ++i) result = fields_[i]->SetEndPosition(end);
  if (result != kOk) return result;

  // A last story that does not end with a mark gets a final paragraph over the last position.
  uint32_t last_end = 0;
  // With no entries count - 1 would wrap round, so the last paragraph is looked up only if there
  // is one.
  const uint32_t count = lvc_->GetCount();
  if (count != 0 && (result = lvc_->GetAt(count - 1, nullptr, &last_end, nullptr)) != kOk) return result;
  // With end 51, a last paragraph that ends at 50 is followed by a new one over 50 to 51; one that
  // ends at 51 needs nothing.
  if (count == 0 || last_end != end) {
    uint32_t positions[2] = {end - 1, end};
    DLvcElement element{};
    result = lvc_->AppendEntries(1, positions, reinterpret_cast<uint8_t*>(&element));
    // The offsets get an entry along with the new paragraph, so that the two tables grow together.
    if (result == kOk) result = offsets_->Append(0);
    if (result != kOk) return result;
  }

  // The editable stretches reach the end, the last position a range of its own.
  uint32_t editable_end = 0;
  if (editable_->GetCount() != 0) {
    result = editable_->GetAt(editable_->GetCount() - 1, nullptr, &editable_end, nullptr);
    if (result != kOk) return result;
  }
  if (editable_end < end) {
    const uint16_t elements[2] = {DXmlEditablePlex::kEditable, DXmlEditablePlex::kEditable};
    // With end 51 and ranges up to 30, the ranges 30 to 50 and 50 to 51 are added. With ranges up
    // to 50 the first of these would be empty, so only 50 to 51 is added, using the first element
    // alone.
    if (editable_end < end - 1) {
      uint32_t positions[3] = {editable_end, end - 1, end};
      result = editable_->AppendEntries(2, positions, reinterpret_cast<const uint8_t*>(elements));
    } else {
      uint32_t positions[2] = {end - 1, end};
      result = editable_->AppendEntries(1, positions, reinterpret_cast<const uint8_t*>(elements));
    }
  }
  return result;
}

// Runs after CreateStoredObjects, whose objects and state it uses. The order is fixed: the stories
// fill the tables, SettleEnds closes them, and only then is a story selected.
QRESULT DXmlWordModel::CreateRecordObjects(uint32_t, uint32_t) {
  QRESULT result = kOk;
  const uint16_t state = state_ != nullptr ? state_->GetState() : 0;
  // In other states the tables are used as they came from the table stream. States 5 and 4 both
  // read the stories from the XML, but only 5 also carries the bookmark ids on.
  if (state == 5 || state == 4) result = ReadStories(state == 5);
  if (result == kOk) result = SettleEnds();
  if (result == kOk) result = SelectStory(kStoryMain);
  // The package is not read again while the document is open; it stays held for a save that
  // finds its file gone.
  reader_.Close();
  if (result == kOk) HoldPackage();
  return result;
}

// Clears pointers and frees nothing: CloseStorage calls it after the base class has closed its
// storage. fib_, messenger_ and delete_queue_ are not touched.
void DXmlWordModel::ForgetRecordObjects() {
  main_part_ = nullptr;
  for (DXmlRefDocPart*& part : note_parts_) part = nullptr;
  for (DXmlRelationshipPart*& part : relationships_) part = nullptr;
  text_box_refs_ = footnote_refs_ = endnote_refs_ = nullptr;
  comment_refs_ = nullptr;
  text_box_texts_ = footnote_texts_ = endnote_texts_ = comment_texts_ = nullptr;
  fonts_ = nullptr;
  styles_ = nullptr;
  numbers_ = nullptr;
  for (DFld*& fields : fields_) fields = nullptr;
  lvc_ = nullptr;
  bookmarks_ = nullptr;
  editable_ = nullptr;
  offsets_ = nullptr;
  state_ = nullptr;
  // The story is reset together with the marks, because SelectFieldPlex returns early for the
  // story it already has and would leave the marks unbound after the next load.
  field_marks_.Bind(nullptr, 0);
  field_story_ = kStoryNone;
  SetCurrentFieldMarks(nullptr);
}

// The base class closes first, while the members still point to the record objects. Its result is
// kept and returned last, so the hold is closed and the pointers are cleared after a failure as
// well.
QRESULT DXmlWordModel::CloseStorage(uint32_t delete_files) {
  const QRESULT result = DWordModelBase::CloseStorage(delete_files);
  package_hold_.Close();
  ForgetRecordObjects();
  return result;
}

}  // namespace word
