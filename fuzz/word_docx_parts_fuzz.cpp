// The package model's part readers over outside XML: the first byte chooses the font table, the
// relationships, the styles (every style resolved, its next style found) or a run's and a
// paragraph's properties; the rest is the part.  Edits in a change bracket are undone and
// redone over the part as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/DXmlTokenizer.h"
#include "common/VString.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/tests/MemoryInput.h"
#include "word/model/tests/StoreSession.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::testsupport::StoreSession;
using word::testsupport::TempFolder;
using word::testsupport::TestFib;

// The readers share this loop's tokenizer, so tokens they take are not seen here again. Any start
// tag other than w:pPr goes to the run reader, a root element or w:p included.
void Properties(const uint8_t* data, size_t size, const word::DXmlStylesPart* styles,
                const word::DXmlFontsPart* fonts) {
  std::string input(reinterpret_cast<const char*>(data), size);
  DXmlTokenizer tokenizer;
  if (tokenizer.Start(word::ReadMemory, &input) != kOk) return;
  DXmlToken token;
  // These stay outside the loop, so properties and masks carry over from one element to the next,
  // and both readers write the same chp.
  word::PapRecord pap = {};
  word::PapRecord pap_mask = {};
  word::ChpRecord chp = {};
  word::ChpRecord chp_mask = {};
  while (tokenizer.NextToken(&token) == kOk) {
    if (token.kind != xmlKindStartTag) continue;
    // The length is compared first, so memcmp stays within the token and a longer name such as
    // w:pPrChange does not match.
    QRESULT result = token.textLength == 5 && std::memcmp(token.text, "w:pPr", 5) == 0
                         ? word::ReadParagraphProperties(&tokenizer, styles, fonts, &pap, &pap_mask, &chp, &chp_mask)
                         : word::ReadRunProperties(&tokenizer, styles, fonts, &chp, &chp_mask);
    if (result != kOk) break;
    // The merge targets start zeroed for each element and are then dropped: only the merging
    // itself is exercised.
    word::PapRecord target = {};
    word::MergeParagraphProperties(&target, pap, pap_mask);
    word::ChpRecord run = {};
    word::MergeRunProperties(&run, chp, chp_mask);
  }
}

}  // namespace

// The remainder by 4 makes every first byte a valid choice: '<' is 60 and picks the font table.
// The folder is static and serves all runs in the process, while the session is made anew for
// each.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static TempFolder folder("parts_fuzz");
  const uint8_t choice = data[0] % 4;
  std::vector<uint8_t> part(data + 1, data + size);
  TestFib fib;
  StoreSession session(folder.path(), fib, part);
  if (session.status() != kOk) return 0;
  // Declared after the session, the parts are destroyed before it.
  word::DXmlFontsPart fonts;
  word::DXmlStylesPart styles;
  word::DXmlRelationshipPart relationships;
  if (choice == 0) {
    fonts.Open(&session.context, "Cambria", "Calibri");
    VString name;
    // The bound is inclusive, so one index past the last font is asked for as well: with 3 fonts,
    // 0 to 3.
    for (uint32_t i = 0; i <= fonts.GetFontCount(); ++i) fonts.GetFont(i, nullptr, &name);
  } else if (choice == 1) {
    relationships.Open(&session.context, "word/", 4);
    // Starts null so that the free below is harmless if no target is set.
    char* target = nullptr;
    relationships.GetTarget("rId1", &target, true);
    std::free(target);
    relationships.AddRelationship("type", "numbering.xml");
  } else if (choice == 2) {
    styles.Load(&session.context, nullptr);
    // The session is given the styles before the change bracket opens, and its list is emptied
    // again after their storage is closed, while `styles` still exists.
    session.SetObjects({&styles});
    for (uint32_t i = 0; i < styles.GetStyleCount(); ++i) {
      word::PapRecord pap = {};
      word::ChpRecord chp = {};
      styles.GetStyleProperties(i, &pap, &chp);
      uint32_t next = 0;
      styles.GetNextStyle(i, &next);
    }
    // An edit of the part undone and redone.
    session.BeginChange(1);
    // For a 1000-byte part this seeks to 500, deletes 250 bytes and inserts 300. The inserted
    // bytes come from the whole input, so they begin with the choice byte.
    if (styles.GetCache()->Seek(0, static_cast<int32_t>(part.size() / 2)) == kOk) {
      styles.DeleteBytes(static_cast<uint32_t>(part.size() / 4));
      styles.InsertBytes(data, static_cast<uint32_t>(size < 300 ? size : 300));
    }
    // The bracket is closed before Undo, and also when the seek failed and nothing was edited.
    session.EndChange();
    session.Undo();
    session.Redo();
    styles.CloseStorage(1);
    session.SetObjects({});
  } else {
    // This choice runs the property readers with no styles or fonts to look anything up in.
    Properties(part.data(), part.size(), nullptr, nullptr);
  }
  return 0;
}
