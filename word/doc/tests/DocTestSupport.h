// Support of the binary model's tests: corpus documents, a session folder and its binding, the
// stream table the oracles wrote, and MD5 of files as the tables give it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPx.h"
#include "word/doc/DSectionPlexes.h"
#include "word/doc/DSprm.h"
#include "word/doc/DTextEdit.h"
#include "word/doc/DTextObject.h"
#include "word/doc/DWordModel.h"
#include "word/model/DStoryMap.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace doctest {

// The .doc files of the corpus's document folder, sorted; empty when the corpus is absent.
std::vector<std::filesystem::path> CorpusDocuments();
std::filesystem::path CorpusDocument(const char* name);
std::filesystem::path FixturePath(const char* name);
// Builds name.doc in the folder with DWordBuilder from the single-byte text (none: an empty
// document), the text written beside it as name.txt.
QRESULT BuildDocument(const std::filesystem::path& folder, const std::string& name,
                      const std::string* text);

// file -> stream name -> (size, md5) as python3-olefile (and msoffcrypto-tool) read them.
using StreamTable = std::map<std::string, std::map<std::string, std::pair<uint32_t, std::string>>>;
const StreamTable& OracleStreams();

// file -> the tab-separated fields after the name that tests/doc_tables.py printed (style
// count, names, PLC counts, list counts).
using TablesOracle = std::map<std::string, std::vector<std::string>>;
const TablesOracle& OracleTables();

// The tab-separated fields of each line of a committed oracle table.
std::vector<std::vector<std::string>> ReadOracleRows(const char* name);

std::string Md5Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadWhole(VFile* file);

// A model over a fresh session folder.
struct Session {
  Session();
  testsupport::TempFolder folder;
  testsupport::TestBinding binding;
  std::unique_ptr<DWordModel> model;
};

// A table's context over an opened document: its FIB, table stream and registry.
DDataObjectContext TableContext(Session* session);

// The open hooks in the driver's order, up to the session copies and the FIB: file check,
// protection, the password loop over passwords (a prompt cancelled when they run out:
// 0x7370302), the open decision and the FIB.  asked: the passwords tried.
QRESULT OpenDocument(Session* session, const std::filesystem::path& path,
                     const std::vector<std::u16string>& passwords = {}, int* asked = nullptr);

// The piece table and text object of an opened document.
struct LoadedText {
  DPieceTable pieces;
  DTextObject text;
  QRESULT result = kOk;
};
void Load(Session* session, LoadedText* loaded);
// The text of cps [from, to) through the pieces.
QRESULT ReadRange(LoadedText* loaded, uint32_t from, uint32_t to, std::u16string* out);

// An opened document with its piece table, text object, property pages and the plexes that
// hold positions (main fields, sections, note and comment references), the FIB following the
// table stream's shifts; typing and deleting in the main text go through the model's text edit
// (DTextEdit.h).  Bookmarks, drawings and the paragraph cache are not loaded.
class EditedDocument {
 public:
  EditedDocument();
  ~EditedDocument();
  EditedDocument(const EditedDocument&) = delete;
  EditedDocument& operator=(const EditedDocument&) = delete;
  QRESULT Open(const std::filesystem::path& path, const std::vector<std::u16string>& passwords = {});
  uint32_t MainLength() const { return fib->GetMainTextLength(); }
  // Typed text (16-bit) at cp of the main text, and a deletion of [from, to).
  QRESULT Type(uint32_t cp, const std::u16string& typed);
  QRESULT Delete(uint32_t from, uint32_t to);
  QRESULT Flush();
  QRESULT MainText(std::u16string* out);
  // Flushes and saves the session copies into the file.
  QRESULT SaveTo(const std::filesystem::path& target, uint32_t* checksum = nullptr);

  Session session;
  LoadedText loaded;
  DFib* fib = nullptr;
  bool registered = false;
  // The record objects beside the pieces and the text.
  struct Objects {
    DChpx chpx;
    DPapx papx;
    DFld fields;
    DHdd headers;
    DSed sections;
    DFndRef footnotes;
    DFndRef endnotes;
    DAndRef comments;
    std::unique_ptr<DStoryMap> stories;
    DTextEditObjects edit;
    std::vector<DDataObject*> loaded;
  };
  std::unique_ptr<Objects> objects;

 private:
  // The edit's start and end as the model's change bracket tells every data object.
  QRESULT Bracket(bool start);
};

// A temporary stream holding the bytes; DropStream deletes its file and releases it.
DStream* MakeStream(const std::vector<uint8_t>& bytes);
void DropStream(DStream* stream);

// A made-up table stream over a fresh session folder, with a FIB of made-up pairs and a table
// context over both (registry, binding, session prefix "7").
struct TableFixture {
  explicit TableFixture(const std::vector<uint8_t>& table, const char* tag = "tables");
  ~TableFixture();
  TableFixture(const TableFixture&) = delete;
  TableFixture& operator=(const TableFixture&) = delete;
  std::vector<uint8_t> Bytes();
  testsupport::TempFolder folder;
  testsupport::TestBinding binding;
  testsupport::TestFib fib;
  DStream* stream;
  DDataObjectContext context;
};

// The three property records as the model starts them (fonts 0).
struct FreshRecords {
  FreshRecords();
  PapRecord pap;
  ChpRecord chp;
  TapRecord tap;
};

// The interpreter's view of a document: its Data stream and fixed style and list counts.
class DocumentProvider : public ISprmInfoProvider {
 public:
  DocumentProvider(IQrnStream* data, uint32_t styles, uint32_t overrides)
      : data_(data), styles_(styles), overrides_(overrides) {}
  IQrnStream* GetDataStream() override { return data_; }
  IQrnStream* FindDataStream() override { return data_; }
  uint32_t GetListOverrideCount() override { return overrides_; }
  uint32_t GetStyleCount() override { return styles_; }
  QRESULT GetFontIndex(const VString&, uint16_t* index) override {
    *index = 0;
    return kOk;
  }

 private:
  IQrnStream* data_;
  uint32_t styles_, overrides_;
};

}  // namespace doctest
}  // namespace word
