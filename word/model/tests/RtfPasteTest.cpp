// The RTF paste on the editing scripted model, through a small token reader standing in for the
// format model's: group formats, paragraph marks and indents, fonts and colours from the
// tables, progress of a long paste and its cancel, nesting and unknown table entries refused.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/IRtfReader.h"
#include "word/model/ModelErrors.h"
#include "word/model/tests/EditingModel.h"
#include "word/model/tests/ModelFixture.h"

namespace word {
namespace testsupport {
namespace {

// Reads the control words the paste knows from narrow RTF; fonts and colours are kept in
// their tables.  Not a full reader: enough for the paste's own tests.
class TokenReader : public IRtfReader {
 public:
  // Loads the whole file and starts at its first byte; later calls just move at_ through bytes_.
  // The font and colour tables are not cleared, so a reader serves one file.
  QRESULT Open(VFile* file) override {
    uint32_t size = 0;
    QRESULT result = file->GetSize(&size);
    if (result == kOk) result = file->SeekTo(0);
    bytes_.resize(size);
    uint32_t got = 0;
    if (result == kOk && size != 0) result = file->Read(size, bytes_.data(), &got);
    at_ = 0;
    return result;
  }
  // Gives one token per call: a brace, a control word or symbol, or a run of plain text, the one
  // case that fills text. Both pointers are reset first so that nothing of the previous token
  // remains.
  QRESULT ReadToken(uint32_t* kind, std::unique_ptr<VString>* text,
                    std::unique_ptr<int32_t>* number, uint32_t* progress) override {
    text->reset();
    number->reset();
    // Has to come before the percentage, which divides by the size: an empty file ends here.
    if (at_ >= bytes_.size()) return vfileErrEOF;
    *progress = static_cast<uint32_t>(uint64_t{at_} * 100 / bytes_.size());
    const char c = bytes_[at_];
    if (c == '{' || c == '}') {
      ++at_;
      *kind = c == '{' ? 9 : 10;
      return kOk;
    }
    if (c == '\\') {
      ++at_;
      // A backslash before a non-letter is a one-character symbol; escaped braces get 7 and 8, the
      // kinds of startbrace and endbrace. A backslash as the last byte falls through with an empty
      // word and becomes kind 1.
      if (at_ < bytes_.size() && !std::isalpha(static_cast<unsigned char>(bytes_[at_]))) {
        const char e = bytes_[at_++];
        *kind = e == '\\' ? 4 : e == '{' ? 7 : e == '}' ? 8 : 1;
        return kOk;
      }
      std::string word;
      while (at_ < bytes_.size() && std::isalpha(static_cast<unsigned char>(bytes_[at_])))
        word += bytes_[at_++];
      std::string digits;
      while (at_ < bytes_.size() && (std::isdigit(static_cast<unsigned char>(bytes_[at_])) ||
                                     (digits.empty() && bytes_[at_] == '-')))
        digits += bytes_[at_++];
      if (at_ < bytes_.size() && bytes_[at_] == ' ') ++at_;
      // Without digits number stays null, which keeps \b apart from \b0.
      if (!digits.empty()) number->reset(new int32_t(std::stoi(digits)));
      *kind = KindOf(word);
      return kOk;
    }
    std::string run;
    while (at_ < bytes_.size() && bytes_[at_] != '\\' && bytes_[at_] != '{' && bytes_[at_] != '}')
      run += bytes_[at_++];
    text->reset(new VString());
    (*text)->SetNarrow(run.c_str(), static_cast<uint32_t>(run.size()), kVStringWindows1252);
    *kind = 0;
    return kOk;
  }
  // Begins just after fonttbl and stops at the brace that closes the table without taking it, so
  // the next ReadToken reports the end of the group. In {\f0 Arial;} it skips \f0 and its space
  // and stores Arial at the semicolon. The number is dropped: a font's index is its order in the
  // table.
  QRESULT ReadFontTable() override {
    int depth = 0;
    std::string name;
    while (at_ < bytes_.size()) {
      const char c = bytes_[at_];
      if (c == '}' && depth == 0) return kOk;
      ++at_;
      if (c == '{') ++depth;
      if (c == '}') --depth;
      if (c == '\\') {
        while (at_ < bytes_.size() && std::isalnum(static_cast<unsigned char>(bytes_[at_]))) ++at_;
        if (at_ < bytes_.size() && bytes_[at_] == ' ') ++at_;
      } else if (c == ';') {
        fonts_.push_back(name);
        name.clear();
      } else if (c != '{' && c != '}') {
        name += c;
      }
    }
    return vfileErrEOF;
  }
  // 0x7FFF7FFF marks an entry without components. In ;\red255\green0\blue0; the first semicolon
  // stores that marker as entry 0 and the second stores 0xFF0000 as entry 1. The closing brace is
  // left for ReadToken; running out of bytes gives kOk, unlike in ReadFontTable.
  QRESULT ReadColourTable() override {
    uint32_t colour = 0x7FFF7FFF;
    while (at_ < bytes_.size() && bytes_[at_] != '}') {
      // Must be tested before ReadToken, which would take the semicolon as the start of a text
      // run.
      if (bytes_[at_] == ';') {
        colours_.push_back(colour);
        colour = 0x7FFF7FFF;
        ++at_;
        continue;
      }
      std::unique_ptr<VString> text;
      std::unique_ptr<int32_t> number;
      uint32_t kind = 0, progress = 0;
      QRESULT result = ReadToken(&kind, &text, &number, &progress);
      if (result != kOk) return result;
      if (kind >= 41 && kind <= 43 && number != nullptr) {
        if (colour == 0x7FFF7FFF) colour = 0;
        // Red is kind 41 and shifts by 16, green by 8 and blue by 0.
        colour |= static_cast<uint32_t>(*number & 0xFF) << (8 * (43 - kind));
      }
    }
    return kOk;
  }
  QRESULT GetFontName(uint32_t index, VString* name) override {
    if (index >= fonts_.size()) return generalErrIndexOutOfRange;
    return name->SetNarrow(fonts_[index].c_str(), static_cast<uint32_t>(fonts_[index].size()),
                           kVStringWindows1252);
  }
  QRESULT GetColour(uint32_t index, uint32_t* colour) override {
    if (index >= colours_.size()) return generalErrIndexOutOfRange;
    *colour = colours_[index];
    return kOk;
  }

 private:
  // A kind is the word's place plus 2, so the order and the empty entries must stay: they hold 4,
  // 9 and 10, which ReadToken assigns itself. Place 39, red, gives the 41 that ReadColourTable
  // expects.
  static uint32_t KindOf(const std::string& word) {
    static const char* const kWords[] = {
        "par",  "tab",    "",      "line",   "page",   "startbrace", "endbrace", "", "",
        "plain", "b",     "i",     "ul",     "f",      "fs",         "dn",       "up",
        "nosupersub", "caps", "scaps", "strike", "strikedl", "cf",   "cb",       "pard",
        "qc",   "ql",     "qr",    "qj",     "li",     "ri",         "fi",       "sb",
        "sa",   "sl",     "simult", "rtf",   "fonttbl", "colortbl",  "red",      "green",
        "blue"};
    for (uint32_t i = 0; i < sizeof(kWords) / sizeof(kWords[0]); ++i) {
      // Without the second test an empty word would match the first gap and pass as kind 4.
      if (word == kWords[i] && kWords[i][0] != 0) return i + 2;
    }
    return 1;
  }
  std::string bytes_;
  size_t at_ = 0;
  std::vector<std::string> fonts_;
  std::vector<uint32_t> colours_;
};

class RtfModel : public EditingWordModel {
 public:
  QRESULT CreateRtfReader(std::unique_ptr<IRtfReader>* reader) override {
    reader->reset(new TokenReader());
    return kOk;
  }
  QRESULT PrepareRtfPaste() override { return kOk; }
  // Notes by character position what was applied, then hands the call to the base class. The range
  // may run backwards, hence min and max. Later edits do not shift the maps, so an entry holds
  // just for text that has not moved since.
  QRESULT ApplyCharFormat(const DCharFormat& format, const DSelectionPair& range) override {
    for (uint32_t i = std::min(range.anchor, range.active); i < std::max(range.anchor, range.active); ++i) {
      if (format.IsSpecified(kCharFontName)) {
        VString name;
        name.Assign(format.font_name_);
        name.ConvertTo(kVStringWindows1252);
        const char* narrow = name.GetNarrow();
        fonts[i] = narrow == nullptr ? std::string() : std::string(narrow, name.GetByteLength());
      }
      if (format.IsSpecified(kCharColour)) colours[i] = format.colour_;
      if (format.IsSpecified(kCharItalic)) italic[i] = format.italic_;
    }
    return EditingWordModel::ApplyCharFormat(format, range);
  }
  std::map<uint32_t, std::string> fonts;
  std::map<uint32_t, uint32_t> colours;
  std::map<uint32_t, uint8_t> italic;
};

struct RtfFixture {
  explicit RtfFixture(const std::u16string& text = u"[]\r") : base(text, "rtfpaste") {
    EXPECT_EQ(kOk, model.Load(&base.document, &base.binding, 0, 0, nullptr, nullptr, 0));
    original = model.Snapshot();
  }
  // The model is closed while base, whose document and binding it was loaded with, still exists;
  // base is declared first and so destroyed last.
  ~RtfFixture() { model.Close(); }
  QRESULT Paste(const std::string& rtf) {
    const auto path = base.folder.path() / "clip.rtf";
    // The unnamed stream is destroyed at the end of this statement, so the bytes are written out
    // before VFile opens the path.
    std::ofstream(path, std::ios::binary).write(rtf.data(), static_cast<std::streamsize>(rtf.size()));
    VFile file;
    file.SetPath(host::DevicePath(path.string()).c_str());
    EXPECT_EQ(kOk, file.Open(1));
    const QRESULT result = model.Paste(DClipboardFile{kClipboardRtf, &file});
    file.Close();
    return result;
  }
  ModelFixture base;
  RtfModel model;
  EditingSnapshot original;
};

TEST(RtfPaste, GroupsKeepTheirFormatsAndTheTablesResolve) {
  RtfFixture t;
  ASSERT_EQ(kOk, t.model.Select(kStoryMain, {{1, 1}}));
  ASSERT_EQ(kOk, t.Paste("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
                         "{\\colortbl;\\red255\\green0\\blue0;}"
                         "{\\b bold}, then {\\i\\f1\\cf1 red} plain\\par\\pard\\li720 indented}"));
  // Positions for the checks below: bold is 1 to 4, red 12 to 14, plain starts at 16, the return
  // is 21, and 23 lies in the indented paragraph.
  EXPECT_EQ(t.model.StoryText(kStoryMain), u"[bold, then red plain\rindented]\r");
  for (uint32_t i = 1; i < 5; ++i) EXPECT_TRUE(t.model.BoldAt(i)) << i;
  for (uint32_t i = 5; i < 23; ++i) EXPECT_FALSE(t.model.BoldAt(i)) << i;
  EXPECT_EQ(t.model.fonts[12], "Courier New");
  EXPECT_EQ(t.model.colours[12], 0xFF0000u);
  EXPECT_EQ(t.model.italic[12], 1);
  EXPECT_EQ(t.model.italic[16], 0);  // the group's italic ended with it
  EXPECT_NE(t.model.fonts[16], "Courier New");  // and its font
  EXPECT_EQ(t.model.IndentAt(23), 720);
  EXPECT_FALSE(t.model.IsEditOpen());
  // One user action: undo gives the document back.
  ASSERT_EQ(kOk, t.model.Undo());
  EXPECT_TRUE(t.model.Snapshot() == t.original);
}

// What each data change of a paste names in the main story.
struct PastedRanges : IListener {
  QRESULT Receive(uint32_t channel, IMessage* message) override {
    if (channel != kDataChangeChannel || message == nullptr ||
        message->GetType() != kDataChangeMessageKind) {
      return kOk;
    }
    DStoryChangeRecord* record = static_cast<DDataChangeMessage*>(message)->GetRecord(kStoryMain);
    ++messages;
    // A message without a range is still counted above, so a failure can tell silence from
    // messages that name no text.
    if (record != nullptr && record->new_start != 0xFFFFFFFF) {
      ranges.emplace_back(record->new_start, record->new_end);
    }
    return kOk;
  }
  int messages = 0;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

// The change a paste posts covers the text it put in, so that the view lays it out at once.
TEST(RtfPaste, ThePostedChangeCoversThePastedText) {
  RtfFixture t;
  ASSERT_EQ(kOk, t.model.Select(kStoryMain, {{1, 1}}));
  PastedRanges seen;
  DListenerRegistry* registry = t.base.binding.GetListenerRegistry();
  registry->Add(kDataChangeChannel, &seen);
  const QRESULT pasted = t.Paste("{\\rtf1 {\\b one}\\par two}");
  // Removed before the first ASSERT that could leave the test, because seen is destroyed before
  // the fixture and the registry would still hold it.
  registry->Remove(kDataChangeChannel, &seen);
  ASSERT_EQ(kOk, pasted);
  ASSERT_EQ(t.model.StoryText(kStoryMain), u"[one\rtwo]\r");
  ASSERT_GE(seen.messages, 1);
  uint32_t low = 0xFFFFFFFF, high = 0;
  for (const auto& [start, end] : seen.ranges) {
    low = std::min(low, start);
    high = std::max(high, end);
  }
  ASSERT_FALSE(seen.ranges.empty()) << seen.messages << " messages, none with a range";
  EXPECT_LE(low, 1u);
  // The pasted text is 7 characters from position 1, so its end is 8.
  EXPECT_GE(high, 8u);
}

TEST(RtfPaste, SpecialTokensAndUnknownWords) {
  RtfFixture t;
  ASSERT_EQ(kOk, t.model.Select(kStoryMain, {{1, 1}}));
  // The rtf group is never closed here, and the paste still succeeds. The unknown word vanishes
  // together with its space.
  ASSERT_EQ(kOk, t.Paste("{\\rtf1 a\\tab b\\\\c\\{d\\}\\line e\\unknownword f\\startbrace\\endbrace"));
  // A control word takes the space after it as its delimiter.
  EXPECT_EQ(t.model.StoryText(kStoryMain), u"[a\tb\\c{d}\vef{}]\r");
}

TEST(RtfPaste, ALongPasteShowsProgressAndACancelTakesItBack) {
  // Grows by 10 bytes a round to 12008 in all. Each of the 1200 rounds pastes 5 characters, so
  // about 6000 arrive, well over the 4000 checked below.
  std::string rtf = "{\\rtf1 ";
  while (rtf.size() < 12000) rtf += "{\\b word} ";
  rtf += "}";
  {
    RtfFixture t;
    ASSERT_EQ(kOk, t.model.Select(kStoryMain, {{1, 1}}));
    ASSERT_EQ(kOk, t.Paste(rtf));
    EXPECT_EQ(t.base.binding.progress_shown, std::vector<uint8_t>{1});
    EXPECT_FALSE(t.base.binding.progress_steps.empty());
    EXPECT_EQ(1u, t.base.binding.progress_ends);
    EXPECT_GT(t.model.StoryText(kStoryMain).size(), 4000u);
  }
  RtfFixture t;
  t.base.binding.stop_at_step = 3;
  ASSERT_EQ(kOk, t.model.Select(kStoryMain, {{1, 1}}));
  // A cancel is not an error: the paste returns kOk, the third step is the last, and the document
  // is as it was.
  ASSERT_EQ(kOk, t.Paste(rtf));
  EXPECT_EQ(3u, t.base.binding.progress_steps.size());
  EXPECT_TRUE(t.model.Snapshot() == t.original);
  // A short paste shows none.
  RtfFixture s;
  ASSERT_EQ(kOk, s.model.Select(kStoryMain, {{1, 1}}));
  ASSERT_EQ(kOk, s.Paste("{\\rtf1 short}"));
  EXPECT_EQ(s.base.binding.progress_shown, std::vector<uint8_t>{0});
  EXPECT_TRUE(s.base.binding.progress_steps.empty());
}

TEST(RtfPaste, HostileNestingAndUnknownTableEntriesEndThePaste) {
  RtfFixture t;
  ASSERT_EQ(kOk, t.model.Select(kStoryMain, {{1, 1}}));
  // The error comes after x is already in the story, and unlike a cancel it does not take the text
  // back.
  EXPECT_EQ(modelErrBadData, t.Paste("{\\rtf1 x" + std::string(1000000, '{') + "y"));
  EXPECT_EQ(t.model.StoryText(kStoryMain), u"[x]\r");  // what came before stays
  RtfFixture u;
  ASSERT_EQ(kOk, u.model.Select(kStoryMain, {{1, 1}}));
  // The table holds one font, so index 7 fails in GetFontName and that error becomes the result of
  // the paste. The next paste has no colour table, so \cf3 fails in GetColour the same way.
  EXPECT_EQ(generalErrIndexOutOfRange, u.Paste("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f7 text}"));
  EXPECT_EQ(generalErrIndexOutOfRange, u.Paste("{\\rtf1 \\cf3 text}"));
  // A file that stops inside a group ends the paste normally.
  RtfFixture v;
  ASSERT_EQ(kOk, v.model.Select(kStoryMain, {{1, 1}}));
  // The end-of-file error from ReadToken counts as a normal end, even with two groups open.
  EXPECT_EQ(kOk, v.Paste("{\\rtf1 {\\b cut"));
  EXPECT_EQ(v.model.StoryText(kStoryMain), u"[cut]\r");
}

}  // namespace
}  // namespace testsupport
}  // namespace word
