/*
 * Finds the corpus and the oracles' data for the document tests, opens documents, and reads, edits
 * and saves their text. A Session goes through OpenDocument first; Load then builds the piece
 * table and text on its streams, and ReadRange turns character positions into text through both.
 * EditedDocument adds the formatting and plex objects, brackets each edit with change notices to
 * all of them, and flushes them before saving. TableFixture stands apart: it offers a table stream
 * made from given bytes, so one structure can be tested without a document.
 */
#include "word/doc/tests/DocTestSupport.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "common/MD5.h"
#include "common/tests/Corpus.h"
#include "common/tests/OleTestSupport.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DPx.h"
#include "word/doc/DSectionPlexes.h"
#include "word/doc/DTextEdit.h"
#include "word/doc/DWordBuilder.h"
#include "word/doc/DocErrors.h"
#include "word/model/DStoryMap.h"
#include "host/files/Files.h"

namespace word {
namespace doctest {

// A missing folder gives an empty list, which lets a test skip itself. The result is sorted
// because directory iteration has no fixed order.
std::vector<std::filesystem::path> CorpusDocuments() {
  std::vector<std::filesystem::path> found;
  std::filesystem::path folder = testcorpus::CorpusRoot() / "document";
  if (!std::filesystem::exists(folder)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string ext = entry.path().extension().string();
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char may hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() && ext == ".doc") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::filesystem::path CorpusDocument(const char* name) {
  return testcorpus::CorpusRoot() / "document" / name;
}

std::filesystem::path FixturePath(const char* name) {
  return std::filesystem::path(QRN_SOURCE_DIR) / "word" / "doc" / "tests" / "data" / name;
}

// With null text the builder gets no source at all; an empty string still writes and passes an
// empty source file.
QRESULT BuildDocument(const std::filesystem::path& folder, const std::string& name,
                      const std::string* text) {
  VFile output;
  VFile source;
  if (output.SetPath(host::DevicePath((folder / (name + ".doc")).string()).c_str()) != kOk) {
    return 1;
  }
  if (text != nullptr) {
    const std::filesystem::path input = folder / (name + ".txt");
    // The temporary stream is destroyed at the end of this statement, so the text is written out
    // and the file closed before Open reads it.
    std::ofstream(input, std::ios::binary) << *text;
    source.SetPath(host::DevicePath(input.string()).c_str());
    QRESULT result = source.Open(1);
    if (result != kOk) return result;
  }
  DWordBuilder builder;
  return builder.Build(&output, text != nullptr ? &source : nullptr);
}

// Read once, on the first call, and shared afterwards. Each row needs a number in its third field,
// because stoul throws on anything else.
const StreamTable& OracleStreams() {
  static StreamTable table = [] {
    StreamTable t;
    std::ifstream in(FixturePath("doc_streams.txt"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string file, stream, size, md5;
      std::getline(fields, file, '\t');
      std::getline(fields, stream, '\t');
      std::getline(fields, size, '\t');
      std::getline(fields, md5, '\t');
      t[file][stream] = {static_cast<uint32_t>(std::stoul(size)), md5};
    }
    return t;
  }();
  return table;
}

// Rows are kept as they stand: a blank line gives an empty row, and comment lines are not filtered
// out. An empty field after a final tab is dropped, so "a", tab, "b", tab gives two fields.
std::vector<std::vector<std::string>> ReadOracleRows(const char* name) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(FixturePath(name));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

const TablesOracle& OracleTables() {
  static TablesOracle table = [] {
    TablesOracle t;
    for (std::vector<std::string>& fields : ReadOracleRows("doc_tables.txt")) {
      if (fields.size() < 2) continue;
      std::string name = fields.front();
      fields.erase(fields.begin());
      // The name has been taken off, so the values start at index 0. A later row for the same name
      // replaces the earlier one.
      t[name] = fields;
    }
    return t;
  }();
  return table;
}

// The context points at the session's binding, so the session must outlive it. The session prefix
// is not set here; callers that need it add it themselves.
DDataObjectContext TableContext(Session* session) {
  DDataObjectContext context;
  context.fib = session->model->GetFib();
  context.registry = session->binding.GetListenerRegistry();
  context.table_stream = session->model->GetTableStream();
  context.platform = &session->binding;
  return context;
}

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  MD5Context context;
  Digest(&context, bytes.data(), static_cast<uint32_t>(bytes.size()));
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : context.digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// A failure and an empty file both come back as an empty vector, so a caller cannot tell them
// apart by the result.
std::vector<uint8_t> ReadWhole(VFile* file) {
  uint32_t size = 0;
  std::vector<uint8_t> bytes;
  if (file->GetSize(&size) != kOk) return bytes;
  bytes.resize(size);
  uint32_t read = 0;
  if (file->SeekTo(0) != kOk || (size != 0 && file->Read(size, bytes.data(), &read) != kOk)) {
    bytes.clear();
  }
  return bytes;
}

// Each member is built from the one before it, so the class must declare folder, binding and model
// in this order: members are initialised in declaration order, not in the order written here.
Session::Session() : folder("worddoc"), binding(folder.path()), model(new DWordModel(&binding)) {}

// Each step runs only while the result is kOk, so the first error is the one returned. Passwords
// are tried in order until one fits, and asked counts the tries including the successful one: when
// the second of three fits, it ends at 2.
QRESULT OpenDocument(Session* session, const std::filesystem::path& path,
                     const std::vector<std::u16string>& passwords, int* asked) {
  DWordModel* model = session->model.get();
  std::u16string wide = OleWidePath(path.string());
  uint8_t exists = 0;
  QRESULT result = model->OpenSessionFiles(&exists);
  if (result == kOk) result = model->CheckFile(wide.c_str());
  uint32_t protection = 0;
  if (result == kOk) result = model->CheckProtection(&protection);
  if (asked != nullptr) *asked = 0;
  if (result == kOk && (protection & kProtectEncrypted)) {
    bool accepted = false;
    for (const std::u16string& password : passwords) {
      if (asked != nullptr) ++*asked;
      if (model->VerifyPassword(password.c_str())) {
        accepted = true;
        break;
      }
    }
    // An encrypted document that no given password fits, or for which none was given, stops here
    // and is never opened.
    if (!accepted) result = docErrPasswordCancelled;
  }
  uint32_t saved = 0;
  uint32_t flags = kOpenAlways | ((protection & kProtectEncrypted) ? static_cast<uint32_t>(kOpenEncrypted) : 0u);
  uint8_t fresh = 0;
  if (result == kOk) result = model->OpenDocumentFile(kStateOpen, &saved, &flags, &fresh);
  if (result == kOk) result = model->ReadFileInfo();
  return result;
}

// The outcome is left in loaded->result, which callers must check. The text is set up only after
// the pieces succeed, over the range fcMin to fcMac from the FIB.
void Load(Session* session, LoadedText* loaded) {
  DWordModel* model = session->model.get();
  DDataObjectContext context;
  context.fib = model->GetFib();
  context.registry = session->binding.GetListenerRegistry();
  context.platform = &session->binding;
  context.table_stream = model->GetTableStream();
  context.session_prefix = model->GetSessionPrefix();
  loaded->result = loaded->pieces.Init(context);
  FibRecord* r = model->GetFib()->GetRecord();
  if (loaded->result == kOk) {
    loaded->result = loaded->text.Init(context, model->GetWordDocumentStream(), r->fcMin, r->fcMac);
  }
}

// Reads the characters from "from" up to but not including "to", one piece at a time; an empty
// range gives an empty string and kOk. On an error, out keeps what was read before it.
QRESULT ReadRange(LoadedText* loaded, uint32_t from, uint32_t to, std::u16string* out) {
  out->clear();
  uint32_t cp = from;
  while (cp < to) {
    uint32_t start = 0, end = 0, fc = 0;
    DPcd pcd{};
    QRESULT result = loaded->pieces.ReadPieceAt(cp, &start, &end, &fc, nullptr, &pcd);
    if (result != kOk) return result;
    uint32_t last = end < to ? end : to;
    // File positions count bytes and cp counts characters. In a Unicode piece starting at cp 100
    // and fc 2048, cp 110 lies at 2048 + 10 * 2 = 2068; in a one-byte piece it would be 2058.
    uint32_t unit = IsPieceUnicode(pcd) ? 2 : 1;
    std::u16string part;
    result = loaded->text.ReadText(fc + (cp - start) * unit, (last - cp) * unit,
                                   IsPieceUnicode(pcd), &part);
    if (result != kOk) return result;
    *out += part;
    cp = last;
  }
  return kOk;
}

namespace {
// Add in Open and Remove in the destructor must name the same channel.
constexpr uint32_t kShiftChannel = 2002;
}  // namespace

EditedDocument::EditedDocument() : objects(new Objects()) {}

QRESULT EditedDocument::Open(const std::filesystem::path& path,
                             const std::vector<std::u16string>& passwords) {
  QRESULT result = OpenDocument(&session, path, passwords);
  if (result != kOk) return result;
  fib = session.model->GetFib();
  session.binding.GetListenerRegistry()->Add(kShiftChannel, fib);
  // Set at once, so the destructor removes the FIB even when a later step of Open fails, and does
  // not when Open never got this far.
  registered = true;
  Load(&session, &loaded);
  if (loaded.result != kOk) return loaded.result;
  Objects& o = *objects;
  DDataObjectContext context = TableContext(&session);
  context.session_prefix = session.model->GetSessionPrefix();
  DStream* document = session.model->GetWordDocumentStream();
  result = o.chpx.Init(context, document, session.model->GetDataStream());
  if (result == kOk) result = o.papx.Init(context, document, session.model->GetDataStream());
  if (result != kOk) return result;
  // The edit record holds plain pointers into loaded and objects, so both must stay in place for
  // as long as edits are made.
  o.edit.pieces = &loaded.pieces;
  o.edit.text = &loaded.text;
  o.edit.chpx = &o.chpx;
  o.edit.papx = &o.papx;
  o.stories.reset(new DStoryMap(fib));
  uint8_t changed = 0;
  o.stories->SetStory(0, &changed);
  o.edit.stories = o.stories.get();
  // The plexes a document has; one it lacks is left out.
  o.sections.SetHeaders(&o.headers);
  // The headers go only into the loaded list: they are bracketed and flushed with the others, but
  // are not among the plexes handed to the edit functions.
  if (o.headers.Load(&context, 11) == kOk) o.loaded.push_back(&o.headers);
  struct {
    DPlex* plex;
    int32_t kind;
    bool story;
  } plexes[] = {{&o.footnotes, 2, false}, {&o.endnotes, 46, false}, {&o.sections, 6, false},
                {&o.fields, 16, true}};
  // Only the fields plex goes with the story plexes; the other three go with the document's. A
  // plex that fails to load joins no list, so later steps never touch it.
  for (const auto& p : plexes) {
    if (p.plex->Load(&context, p.kind) != kOk) continue;
    p.plex->FixUpAfterLoad();
    o.loaded.push_back(p.plex);
    (p.story ? o.edit.story_plexes : o.edit.document_plexes).push_back(p.plex);
  }
  if (o.comments.Init(&context, 0) == kOk) {
    o.comments.FixUpAfterLoad();
    o.loaded.push_back(&o.comments);
    o.edit.document_plexes.push_back(&o.comments);
  }
  return kOk;
}

EditedDocument::~EditedDocument() {
  if (registered) session.binding.GetListenerRegistry()->Remove(kShiftChannel, fib);
}

QRESULT EditedDocument::Type(uint32_t cp, const std::u16string& typed) {
  // The new text takes the character properties of the character before it (at a paragraph's
  // start, of the one after it) and, with a mark, the paragraph properties of its paragraph.
  std::u16string before;
  if (cp > 0 && ReadRange(&loaded, cp - 1, cp, &before) != kOk) before.clear();
  // Typing at cp 5 after a letter takes its properties from cp 4; after a paragraph mark, or when
  // the character before cannot be read, from cp 5.
  const uint32_t source = cp > 0 && !before.empty() && before[0] != 13 ? cp - 1 : cp;
  uint32_t char_fc = 0;
  // Typing at the very end after a mark would look one past the text, so the last character is
  // used instead. The main story must hold at least one character, or the subtraction wraps.
  QRESULT result = loaded.pieces.CpToFc(source < MainLength() ? source : MainLength() - 1, &char_fc);
  if (result != kOk) return result;
  std::u16string text;
  result = ReadRange(&loaded, cp, MainLength(), &text);
  if (result != kOk) return result;
  // The paragraph's properties are found through the mark that ends it, the first one at or after
  // cp. Without one, the character's position serves for both.
  const size_t mark = text.find(u'\r');
  uint32_t para_fc = char_fc;
  if (mark != std::u16string::npos) {
    result = loaded.pieces.CpToFc(cp + static_cast<uint32_t>(mark), &para_fc);
    if (result != kOk) return result;
  }
  result = Bracket(true);
  if (result == kOk) result = InsertTextRun(&objects->edit, cp, cp, typed, char_fc, para_fc, nullptr);
  return result == kOk ? Bracket(false) : result;
}

QRESULT EditedDocument::Delete(uint32_t from, uint32_t to) {
  QRESULT result = Bracket(true);
  if (result == kOk) result = DeleteTextRange(&objects->edit, from, to, from, to);
  return result == kOk ? Bracket(false) : result;
}

// Tells every object that a change begins or has ended, in the same order both times: pieces,
// character and paragraph formatting, then the loaded plexes. It stops at the first error, so the
// objects after it are not told.
QRESULT EditedDocument::Bracket(bool start) {
  std::vector<DDataObject*> all = {&loaded.pieces, &objects->chpx, &objects->papx};
  all.insert(all.end(), objects->loaded.begin(), objects->loaded.end());
  for (DDataObject* object : all) {
    const QRESULT result = start ? object->OnChangeStart() : object->OnChangeEnd();
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT EditedDocument::Flush() {
  QRESULT result = loaded.pieces.Flush();
  if (result == kOk) result = loaded.text.Flush();
  if (result == kOk) result = objects->chpx.Flush();
  if (result == kOk) result = objects->papx.Flush();
  for (DDataObject* object : objects->loaded) {
    if (result == kOk) result = object->Flush();
  }
  // The FIB is written last, so whatever the flushes before it set in its record is written too.
  if (result == kOk) result = fib->Write();
  return result;
}

QRESULT EditedDocument::MainText(std::u16string* out) {
  return ReadRange(&loaded, 0, MainLength(), out);
}

// The flush has to come first, because edits are held in the objects until then and the model
// saves from its streams.
QRESULT EditedDocument::SaveTo(const std::filesystem::path& target, uint32_t* checksum) {
  QRESULT result = Flush();
  VFile file;
  if (result == kOk) result = file.SetPath(OleWidePath(target.string()).c_str());
  if (result == kOk) result = session.model->SaveToFile(&file, 1, checksum);
  return result;
}

// The caller owns the stream and must hand it to DropStream, which also deletes its temporary
// file.
DStream* MakeStream(const std::vector<uint8_t>& bytes) {
  // A stream that cannot be made is caught by the first read of the test.
  DStream* stream = new DStream();
  uint32_t written = 0;
  if (stream->GetFile()->OpenTemp() == kOk) {
    stream->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), &written);
  }
  return stream;
}

void DropStream(DStream* stream) {
  stream->GetFile()->Close();
  stream->GetFile()->Delete();
  // Released last, since the file closed and deleted above is reached through the stream.
  stream->Release();
}

// The context points at the fixture's own fib, so a test sets fc and lcb there before it calls
// Init on the object under test.
TableFixture::TableFixture(const std::vector<uint8_t>& table, const char* tag)
    : folder(tag), binding(folder.path()), stream(MakeStream(table)) {
  context.fib = &fib;
  context.registry = binding.GetListenerRegistry();
  context.platform = &binding;
  context.table_stream = stream;
  context.session_prefix = "7";
}

TableFixture::~TableFixture() { DropStream(stream); }

std::vector<uint8_t> TableFixture::Bytes() {
  uint32_t size = 0;
  stream->GetSize(&size);
  std::vector<uint8_t> bytes(size);
  uint32_t read = 0;
  stream->Seek(0, 0);
  if (size != 0) stream->Read(size, bytes.data(), &read);
  // After a short read the vector is cut to the bytes that arrived, so a test sees a wrong size
  // rather than zeros.
  bytes.resize(read);
  return bytes;
}

// Puts the three records through the model's initialisers, so a test starts from their defaults
// and sets only the fields it is about.
FreshRecords::FreshRecords() {
  InitPapRecord(&pap);
  InitChpRecord(&chp, 0, 0, 0);
  InitTapRecord(&tap);
}

}  // namespace doctest
}  // namespace word
