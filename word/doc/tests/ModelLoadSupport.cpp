/*
 * Loads binary documents through IModel::Load for the tests, reads them back in several ways and
 * prepares altered copies to load. A LoadedModel keeps its own session folder, binding, password
 * listener and model together, and its result must be kOk before the model is queried. Some
 * readers go through the model's queries, while PieceText opens the file again in a separate
 * session, which gives a second text to compare. The stream helpers read a compound file's stream
 * whole, let a callback change the bytes and write them back.
 */
#include "word/doc/tests/ModelLoadSupport.h"

#include <fstream>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/DPasswordMessage.h"
#include "common/GeneralErrors.h"
#include "common/IQrnClassFactory.h"
#include "common/VFileStream.h"
#include "common/Ole.h"
#include "common/tests/OleTestSupport.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "word/doc/DTextEdit.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/DSttbf.h"
#include "word/model/ModelMessages.h"
#include "platformlib/VZlibStream.h"

namespace word {
namespace doctest {

namespace {

// The platform library's streams, statically linked: what the binding's file and inflating
// streams come from in the tests.
class StreamClassFactory : public IQrnClassFactory {
 public:
  // The out pointer is cleared first, so an unknown class code leaves it null. Each object is cast
  // to its interface before it is stored as void*, because a caller can only safely turn the
  // pointer back into the type it was stored as.
  QRESULT CreateInstance(uint32_t class_code, void** object) override {
    if (object == nullptr) return generalErrInvalidParameter;
    *object = nullptr;
    if (class_code == kClassFileStream) {
      *object = static_cast<IQrnFileStream*>(new (std::nothrow) VFileStream());
    } else if (class_code == kClassZlibStream) {
      *object = static_cast<IQrnInflateStream*>(new (std::nothrow) platformlib::VZlibStream());
    } else {
      return generalErrUnknownProc;
    }
    // The nothrow new gives null when memory runs out, and the casts keep null as null, so one
    // test here serves both classes.
    return *object != nullptr ? kOk : generalErrMemoryError;
  }
  QRESULT CreateCanvas(ICanvas**, uint32_t, const QRect*) override { return generalErrNotImplemented; }
  uint32_t GetInterfaceVersion() override { return 16; }
  QRESULT SetHost(HWND) override { return kOk; }
  void SetDisplayDpi(uint32_t) override {}
};

}  // namespace

IQrnClassFactory* TestStreamFactory() {
  // One factory, built at the first call, serves every binding and lives until the program ends.
  // Callers get its address and must not delete it.
  static StreamClassFactory factory;
  return &factory;
}

QRESULT PasswordAnswer::Receive(uint32_t, IMessage* message) {
  auto* request = static_cast<DPasswordMessage*>(message);
  // The counter goes up on each request, answered or not, so a test can read how often a password
  // was asked for. The old value is compared, so only the request that finds 0 can get an answer.
  // With an empty password the request returns kOk with its answered flag untouched.
  if (asked++ != 0 || password_.empty()) return kOk;
  *request->answered = 1;
  return request->password->SetWide(password_.data(), static_cast<uint32_t>(password_.size()),
                                    kVStringUtf16LE);
}

// The members are built in the order the header declares them, and binding needs folder's path, so
// folder must stay declared before it. The listener and the stream factory are put in place before
// Load, which may call on both. A failure of SetPath or Load is kept in result, not thrown.
LoadedModel::LoadedModel(const std::filesystem::path& document, const std::u16string& password)
    : path(document), folder("wordload"), binding(folder.path()), answer(password),
      model(new DWordModel()) {
  binding.GetListenerRegistry()->Add(kPasswordChannel, &answer);
  binding.class_factory = TestStreamFactory();
  VFile file;
  std::u16string wide = OleWidePath(document.string());
  result = file.SetPath(wide.c_str());
  if (result == kOk) result = model->Load(&file, &binding, 0, 1, nullptr, nullptr, 0);
}

// Close is called only after a load that succeeded. The model is destroyed while its listener is
// still registered, and the listener is removed before the answer member it points to goes away.
LoadedModel::~LoadedModel() {
  if (result == kOk) model->Close();
  model.reset();
  binding.GetListenerRegistry()->Remove(kPasswordChannel, &answer);
}

QRESULT LoadedModel::StoryText(uint32_t story, std::u16string* text) {
  text->clear();
  VString got;
  // The end asked for lies past any real story, so GetText is relied on to cut the range at the
  // story's end.
  QRESULT r = model->GetText(story, 0, 0xFFFFFFFF, &got);
  if (r != kOk) return r;
  text->assign(got.GetWide(), got.GetLength());
  return kOk;
}

// Walks the story in ranges of equal visibility instead of single characters: each answer covers p
// up to e, and the next query starts at e.
QRESULT LoadedModel::VisibleText(uint32_t story, std::u16string* text, uint32_t ignored) {
  text->clear();
  std::u16string raw;
  QRESULT r = StoryText(story, &raw);
  if (r != kOk) return r;
  const uint32_t length = static_cast<uint32_t>(raw.size());
  for (uint32_t p = 0; p < length;) {
    uint32_t s = 0, e = 0, shown = 0, reasons = 0;
    r = model->GetVisibilityAt(story, p, &s, &e, &shown, &reasons);
    if (r != kOk) return r;
    // The range must hold p and end after it. An end at or before p would keep the loop in place
    // for ever, so it is returned as an error.
    if (s > p || e <= p) return 0x073703FF;
    const uint32_t last = e < length ? e : length;
    // Hidden text is kept when it has at least one reason and the mask covers all of them. With
    // ignored 5, reasons 4 leaves 4 & ~5 = 0 and the text is kept; reasons 6 leaves 2 and it stays
    // hidden. Hidden text with reasons 0 is left out whatever the mask.
    if (shown || (reasons != 0 && (reasons & ~ignored) == 0)) text->append(raw, p, last - p);
    p = last;
  }
  return kOk;
}

// A failure to open or load gives an empty string, which a caller cannot tell from an empty story.
std::u16string LoadedModel::PieceText(uint32_t story) {
  Session session;
  std::u16string out;
  if (OpenDocument(&session, path, {u"tika"}) != kOk) return out;
  LoadedText loaded;
  Load(&session, &loaded);
  if (loaded.result != kOk) return out;
  DStoryMap stories(session.model->GetFib());
  uint32_t start = 0;
  // The stories lie one after another in the document's character positions, so a story starts at
  // the sum of the lengths before it. With lengths 100, 20 and 30, story 2 runs from 120 to 150.
  for (uint32_t s = 0; s < story; ++s) start += stories.LengthOf(s);
  ReadRange(&loaded, start, start + stories.LengthOf(story), &out);
  return out;
}

QRESULT QueryEverywhere(IModel* model, uint32_t limit) {
  QRESULT first = kOk;
  auto must = [&first](QRESULT r) {
    // Keeps the first failure and lets the walk go on, so later queries still run after one has
    // failed.
    if (first == kOk && r != kOk) first = r;
  };
  for (uint32_t story = 0; story < 7; ++story) {
    uint32_t start = 0, end = 0;
    if (model->GetStoryRange(story, &start, &end) != kOk) continue;
    VString all;
    // Asks for one position past the story's end, so the cut at the end is exercised too. The
    // limit does not apply to this read.
    must(model->GetText(story, 0, end + 1, &all));
    // The length is compared before limit is added, so start + limit cannot pass end or wrap
    // round. A story from 0 to 500 with limit 100 is walked from 0 to 99.
    const uint32_t last = end - start > limit ? start + limit : end;
    for (uint32_t p = start; p < last; ++p) {
      VString text;
      uint32_t s = 0, e = 0, a = 0, b = 0;
      must(model->GetText(story, p, 3, &text));
      must(model->GetVisibilityAt(story, p, &s, &e, &a, &b));
      model->GetFieldExtentAt(story, p, &s, &e, &a);
      must(model->GetCharKindAt(story, p, &a, &b));
      ChpRecord chp;
      PapRecord pap;
      TapRecord tap;
      must(model->GetRunAt(story, p, &s, &e, &chp));
      uint32_t paragraph_start = 0;
      must(model->GetParagraphAt(story, p, &paragraph_start, &e, &pap));
      // The test uses the start that GetParagraphAt has just returned, so that query must come
      // before it. The story's first position is taken in any case.
      if (p == start || p == paragraph_start) {
        // The block and table queries, as the view asks them: once a paragraph (the model
        // base's block query walks the paragraph's whole level run).
        for (uint32_t level = 1; level <= 2; ++level) {
          model->GetTableRowAt(story, p, level, &s, &e, &tap);
          model->GetTableCellAt(story, p, level, &s, &e);
          model->GetCellIndexAt(story, p, level, &a);
        }
        model->GetBlockAt(story, p, 0, &s, &e, &a);
        model->GetDisplayParagraphAt(story, p, &s, &e);
      }
      model->GetWordRange(story, p, 1, &s, &e);
      DLinkTarget link;
      model->GetLinkAt(story, p, &link);
      VString mark;
      model->GetFootnoteMarkText(story, p, &mark);
      model->GetEndnoteMarkText(story, p, &mark);
      model->GetCommentMarkText(story, p, &mark);
      model->GetFootnoteTextRange(story, p, &s, &e);
      model->GetEndnoteTextRange(story, p, &s, &e);
      model->GetCommentTextRange(story, p, &s, &e);
      model->GetFootnoteReference(story, p, &a);
      model->GetEndnoteReference(story, p, &a);
      model->GetCommentReference(story, p, &a);
      uint16_t font = 0;
      model->GetRunFontName(story, p, &mark, &font);
      // Inline and floating pictures, their streams read through (at most 1 MB each).
      for (uint32_t floating = 0; floating < 2; ++floating) {
        // Zeroed for each query, so a refusal that writes nothing leaves a null stream and the
        // position is skipped.
        DPictureRecord picture{};
        model->GetPictureAt(story, p, floating, &picture);
        if (picture.stream == nullptr) continue;
        uint8_t buffer[4096];
        uint32_t read = 0;
        // Stops at the end of the stream, at a failed read or at 1 MB, which is 256 full buffers
        // of 4,096 bytes.
        for (uint32_t total = 0; total < (1u << 20); total += read) {
          if (picture.stream->Read(sizeof(buffer), buffer, &read) != kOk || read == 0) break;
        }
        // The stream comes with a reference that the caller must give back, also when reading
        // stopped early.
        picture.stream->Release();
      }
      model->GetListNumberRunProperties(story, p, 0, &chp);
    }
  }
  uint32_t fonts = 0;
  model->GetFontCount(&fonts);
  // The index runs one past the last font, so an index out of range is asked for as well. The
  // bookmark loop below does the same, up to 4,096 queries.
  for (uint32_t f = 0; f <= fonts; ++f) {
    DFontFamily family;
    model->GetFontFamily(f, &family);
  }
  uint32_t bookmarks = 0;
  model->GetBookmarkCount(&bookmarks);
  for (uint32_t i = 0; i <= bookmarks && i < 4096; ++i) {
    uint32_t story = 0, s = 0, e = 0, flags = 0;
    VString name;
    model->GetBookmarkRange(i, &story, &s, &e);
    model->GetBookmarkName(i, &name, &flags);
  }
  return first;
}

QRESULT ListNumbersOfMainStory(LoadedModel* loaded, std::vector<NumberedParagraph>* paragraphs) {
  paragraphs->clear();
  std::u16string story;
  QRESULT r = loaded->StoryText(kStoryMain, &story);
  for (uint32_t p = 0; r == kOk && p < story.size();) {
    NumberedParagraph paragraph;
    r = loaded->model->GetParagraphAt(kStoryMain, p, &paragraph.start, &paragraph.end,
                                      &paragraph.properties);
    if (r != kOk) break;
    // As in VisibleText, a paragraph that does not end after p is an error, since the loop could
    // not move on.
    if (paragraph.end <= p) return 0x073703FF;
    p = paragraph.end;
    VString number;
    r = loaded->model->GetListNumberText(kStoryMain, paragraph.start, &number, nullptr, nullptr);
    // If the number query failed, this loop does not run, the paragraph is still added with an
    // empty number, and the outer loop then ends with that code.
    for (uint32_t i = 0; r == kOk && i < number.GetLength(); ++i) {
      paragraph.number.push_back(static_cast<char16_t>(number.GetCharAt(i)));
    }
    paragraphs->push_back(std::move(paragraph));
  }
  return r;
}

std::vector<PatchedDocument> ReadPatchedDocuments(const char* fixture) {
  std::vector<PatchedDocument> documents;
  for (const std::vector<std::string>& f : ReadOracleRows(fixture)) {
    if (f.size() < 4 || f[1] != "X") continue;
    // Only neighbouring rows of one name are joined. A name that comes back after another one
    // starts a new entry, so a document's rows must stand together in the table.
    if (documents.empty() || documents.back().name != f[0]) documents.push_back({f[0], "", {}, {}});
    PatchedDocument& d = documents.back();
    if (f[2] == "base") {
      d.base = f[3];
    } else if (f[2] == "patch" && f.size() >= 5) {
      std::vector<uint8_t> bytes;
      // Two hex digits make a byte: "0AFF" gives 10 and 255. The offset in the field before is
      // read as decimal.
      for (size_t i = 0; i + 1 < f[4].size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(f[4].substr(i, 2), nullptr, 16)));
      }
      d.patches.emplace_back(std::stoull(f[3]), std::move(bytes));
    } else if (f[2] == "piece") {
      d.pieces.emplace_back(f.begin() + 3, f.end());
    }
  }
  return documents;
}

std::filesystem::path WritePatchedCopy(const PatchedDocument& document,
                                       const std::filesystem::path& folder) {
  const std::filesystem::path source = CorpusDocument(document.base.c_str());
  if (!std::filesystem::exists(source)) return {};
  const std::filesystem::path target = folder / document.name;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  // The copy takes over the source's permissions, so a read-only corpus file would give a copy
  // that cannot be opened for writing.
  std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // Opening for both reading and writing keeps the existing bytes, where out alone would empty the
  // file. Binary mode stops line ends from being translated, which would shift the patches.
  std::fstream file(target, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [offset, bytes] : document.patches) {
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A failed open, seek or write leaves the stream in a failed state, so one test after the loop
  // covers them. The file is closed on return, before the caller can use the path.
  return file ? target : std::filesystem::path{};
}

std::vector<uint8_t> ReadFileStream(const std::filesystem::path& path, const char* name) {
  VFile file;
  OleStorage storage = nullptr;
  std::vector<uint8_t> bytes;
  if (file.SetPath(OleWidePath(path.string()).c_str()) != kOk ||
      OleOpenStorage(&file, 0, &storage) != kOk) {
    return bytes;
  }
  OleStream stream = nullptr;
  if (OpenStreamNoCase(storage, name, &stream) == kOk) {
    bytes.resize(OleGetStreamSize(stream));
    uint32_t read = 0;
    // The stream is returned whole or not at all: a short read clears the buffer. An empty stream
    // skips the read, and both paths go on to close the stream before its storage.
    if (bytes.empty() ||
        OleReadStream(stream, static_cast<uint32_t>(bytes.size()), bytes.data(), &read) != kOk ||
        read != bytes.size()) {
      bytes.clear();
    }
    OleCloseStream(stream);
  }
  OleCloseStorage(storage);
  return bytes;
}

QRESULT RewriteFileStream(const std::filesystem::path& path, const char* name, const char* new_name,
                          const std::function<void(std::vector<uint8_t>*)>& edit) {
  std::vector<uint8_t> bytes = ReadFileStream(path, name);
  // A stream of no bytes is refused just like a missing one, as ReadFileStream returns the same
  // for both.
  if (bytes.empty()) return docErrNotSupported;
  edit(&bytes);
  VFile file, content;
  OleStorage storage = nullptr;
  QRESULT result = file.SetPath(OleWidePath(path.string()).c_str());
  if (result == kOk) result = OleOpenStorage(&file, 1, &storage);
  if (result != kOk) return result;
  // The old stream is deleted first, so the new one can have another size or name. The edited
  // bytes then pass through a temporary file, because the writer takes its content from a file.
  result = OleDeleteStream(storage, name);
  if (result == kOk) {
    result = OleTempFileWith(&content, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  if (result == kOk) {
    result = OleWriteStreamFromFile(storage, new_name != nullptr ? new_name : name, &content);
  }
  // The storage is closed after a failed step too. Its own code is returned only if the steps
  // before succeeded, so the first failure is the one reported.
  const QRESULT closed = OleCloseStorage(storage);
  return result != kOk ? result : closed;
}

QRESULT WriteCopyWithStream(const std::filesystem::path& source, const std::filesystem::path& target,
                            const char* name, const std::function<void(std::vector<uint8_t>*)>& edit) {
  std::error_code error;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return QRESULT{ERROR_GEN_FAILURE};
  std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, error);
  return RewriteFileStream(target, name, nullptr, edit);
}

// Typed text in the main story of a model loaded through IModel::Load, inside the model base's
// change bracket, through the model's own record objects.
QRESULT TypeThroughModel(DWordModel* m, uint32_t cp, const std::u16string& text) {
  DTextEditObjects edit;
  edit.pieces = m->GetPieceTable();
  edit.text = m->GetTextObject();
  edit.chpx = m->GetChpx();
  edit.papx = m->GetPapx();
  edit.journal = m->GetChangeJournal();
  edit.stories = m->GetStoryMap();
  // The plexes have different types, so each is cast to the common base to share one list. A plex
  // the model does not have is null and is left out.
  for (DPlex* plex : {static_cast<DPlex*>(m->GetFootnoteReferences()),
                      static_cast<DPlex*>(m->GetEndnoteReferences()),
                      static_cast<DPlex*>(m->GetCommentReferences()),
                      static_cast<DPlex*>(m->GetSections()),
                      static_cast<DPlex*>(m->GetLevelCache())}) {
    if (plex != nullptr) edit.document_plexes.push_back(plex);
  }
  if (m->GetFieldPlex(0) != nullptr) edit.story_plexes.push_back(m->GetFieldPlex(0));
  uint32_t fc = 0;
  // Each step runs only if the one before succeeded. The file position for cp is looked up before
  // the change opens, while the piece table still describes the text without the insertion.
  QRESULT result = m->SelectStory(0);
  if (result == kOk) result = edit.pieces->CpToFc(cp, &fc);
  if (result == kOk) result = m->BeginChange(kEditText, 1);
  if (result == kOk) result = InsertTextRun(&edit, cp, cp, text, fc, fc, nullptr);
  if (result == kOk) result = m->EndChange();
  return result;
}

}  // namespace doctest
}  // namespace word
