// Editing operations of the package model: replace all as one undo group, the word range of a
// position, and the messages the views get for an edit, an edit that renumbers paragraphs,
// indenting, and undo and redo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/IListener.h"
#include "common/VString.h"
#include "slides/app/IFindEngine.h"
#include "slides/app/ModelMessages.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/tests/PackageModelSupport.h"
#include "slides/pptx/tests/SyntheticPackage.h"

namespace slides {
namespace {

using pptxtest::OpenedPackage;
using pptxtest::Para;
using pptxtest::Package;
using pptxtest::SlideXml;
using pptxtest::Sp;

// Numbered paragraphs depend on their neighbours: a break, or a paragraph becoming empty or
// filled, can change the numbers of others. Edits here therefore may need the whole block drawn
// again.
constexpr char kNumbered[] = "<a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";

// folder must stay declared before opened: the constructor writes the package into folder's path
// while it initializes opened.
struct Deck {
  explicit Deck(const std::vector<std::string>& slides)
      : opened(Package(slides).Write(folder.path())) {}
  // Blocks count the shapes of a slide from 0, so in these decks the title is block 0 and the body
  // block 1. Paragraphs are joined by a carriage return, which takes one position in every offset
  // used below.
  std::u16string Text(uint16_t slide_index, uint32_t block) {
    return pptxtest::BlockText(opened.model, slide_index, block);
  }
  testbinding::TempFolder folder{"pptx_model_edit"};
  OpenedPackage opened;
};

// A selection inside one block; with start equal to end it is a caret.
DPresSelection Range(int16_t slide, int16_t block, int32_t start, int32_t end) {
  return DPresSelection{slide, block, start, slide, block, end};
}

// Finds the next occurrence of a text in the blocks of slide 0 after the selection's end and
// selects it, as the views' find engine does.
class BlockFinder : public IFindEngine {
 public:
  BlockFinder(Deck* deck, std::u16string needle) : deck_(deck), needle_(std::move(needle)) {}
  // Answers one match per call by selecting it, and keeps no position of its own: the next call
  // goes on from wherever the model's selection then ends. Without a selection the search starts
  // at the top of the slide.
  QRESULT Find(const DFindRequest*, uint8_t* stop) override {
    DPresSelection now{};
    deck_->opened.model->GetSelection(&now);
    int16_t block = now.IsSet() ? now.anchor_block : 0;
    // The anchor may lie behind the active end when a selection was made backwards, so the larger
    // offset is its end.
    size_t from = now.IsSet() ? size_t(std::max(now.anchor_offset, now.active_offset)) : 0;
    // Only the first block is searched from the middle; the loop step sets from back to 0 for the
    // blocks after it. The bound of 4 covers the shapes of the decks in these tests.
    for (; block < 4; ++block, from = 0) {
      const std::u16string text = deck_->Text(0, uint32_t(block));
      const size_t at = text.find(needle_, from);
      if (at == std::u16string::npos) continue;
      *stop = 0;
      return deck_->opened.model->SetSelection(
          Range(0, block, int32_t(at), int32_t(at + needle_.size())));
    }
    *stop = 1;
    return kOk;
  }

 private:
  Deck* deck_;
  std::u16string needle_;
};

// A replacement text as the find dialog hands it over.
struct Wide {
  explicit Wide(std::u16string text) {
    text.push_back(0);
    value.SetWideZ(text.c_str(), kVStringUtf16LE);
  }
  // Lets Wide(u"dog") stand directly where a VString is expected. The temporary lives until the
  // end of the full call expression, so the reference is good for the duration of the call.
  operator const VString&() const { return value; }
  VString value;
};

TEST(ModelEdit, ReplaceAllIsOneUndoStep) {
  Deck deck({SlideXml(Sp(2, " type=\"title\"", Para("cat and cat")) +
                      Sp(3, " idx=\"1\"", Para("no match") + Para("a cat")))});
  ASSERT_EQ(deck.opened.Result(), kOk);
  DXmlPowerPointFile* model = deck.opened.model;
  // A typing change before the replacements stays when they are undone.
  ASSERT_EQ(model->SetSelection(Range(0, 1, 0, 0)), kOk);
  ASSERT_EQ(model->InsertText(u">", 1, 0), kOk);
  // The typing left the caret in block 1, and the finder starts from the selection; without this
  // step it would miss both matches in the title.
  ASSERT_EQ(model->SetSelection(Range(0, 0, 0, 0)), kOk);
  BlockFinder finder(&deck, u"cat");
  DFindRequest request{nullptr, 0};
  int16_t count = 0;
  ASSERT_EQ(model->ReplaceAll(&finder, &request, Wide(u"dog"), &count), kOk);
  // Two matches in the title and one in the second paragraph of the body, so the group spans two
  // blocks and a single Undo has to restore both.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(deck.Text(0, 0), u"dog and dog");
  EXPECT_EQ(deck.Text(0, 1), u">no match\ra dog");
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Text(0, 0), u"cat and cat");
  EXPECT_EQ(deck.Text(0, 1), u">no match\ra cat");
  ASSERT_EQ(model->Redo(), kOk);
  EXPECT_EQ(deck.Text(0, 0), u"dog and dog");
  EXPECT_EQ(deck.Text(0, 1), u">no match\ra dog");
  uint32_t bits = 0;
  ASSERT_EQ(model->GetCommandState(kCommandRedo, &bits), kOk);
  EXPECT_EQ(bits, 0u) << "the whole group was redone";
  // A single match is a whole group of its own.
  ASSERT_EQ(model->SetSelection(Range(0, 0, 0, 0)), kOk);
  // "and" occurs once, at offset 4 of the title. The group must start and end with this one edit,
  // so that Undo does not run on into the three replacements before it.
  BlockFinder once(&deck, u"and");
  ASSERT_EQ(model->ReplaceAll(&once, &request, Wide(u"or"), &count), kOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(deck.Text(0, 0), u"dog or dog");
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Text(0, 0), u"dog and dog");
  ASSERT_EQ(model->Redo(), kOk);
  EXPECT_EQ(deck.Text(0, 0), u"dog or dog");
  // The first Undo takes back "or", the second all three replacements; the typed ">" stays.
  ASSERT_EQ(model->Undo(), kOk);
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Text(0, 0), u"cat and cat") << "the first group undone whole";
  EXPECT_EQ(deck.Text(0, 1), u">no match\ra cat");
  // Nothing found: no change.
  BlockFinder none(&deck, u"zebra");
  ASSERT_EQ(model->ReplaceAll(&none, &request, Wide(u"x"), &count), kOk);
  // count still held 1 from the call before, so 0 shows that it is written even when nothing is
  // found.
  EXPECT_EQ(count, 0);
  // If the fruitless search had left an empty group behind, this Undo would be spent on it and the
  // ">" would remain.
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Text(0, 1), u"no match\ra cat") << "the next undo takes the typing";
}

TEST(ModelEdit, WordRanges) {
  Deck deck({SlideXml(Sp(2, " type=\"title\"", Para("Hello, wide  world")))});
  ASSERT_EQ(deck.opened.Result(), kOk);
  // spaces asks for the blanks behind the word as well: offset 7 gives 7 to 11 without it and 7 to
  // 13 with it. The comma forms a range of its own, 5 to 6.
  struct Case {
    uint32_t offset;
    uint8_t spaces;
    uint32_t start, end;
  };
  // "Hello, wide  world": H0 ,5 space6 w7 e10 spaces 11-12 w13 d17, 18 characters.
  const Case cases[] = {
      {0, 0, 0, 5},   {3, 0, 0, 5},   {5, 0, 5, 6},    {7, 0, 7, 11},  {7, 1, 7, 13},
      {11, 0, 7, 12}, {12, 1, 7, 13}, {15, 0, 13, 18}, {17, 0, 13, 18}, {18, 0, 13, 19},
      {40, 0, 13, 41},
  };
  // The end is always at least one past the offset, even on a blank or beyond the text: offset 11
  // gives 7 to 12, and offset 40 gives 13 to 41 although the text has 18 characters. The end is
  // therefore not a valid index into the text by itself.
  for (const Case& c : cases) {
    uint32_t start = 0, end = 0;
    ASSERT_EQ(deck.opened.model->GetWordRange(0, 0, c.offset, c.spaces, &start, &end), kOk);
    EXPECT_EQ(start, c.start) << "offset " << c.offset;
    EXPECT_EQ(end, c.end) << "offset " << c.offset << " spaces " << int(c.spaces);
  }
  uint32_t start = 0, end = 0;
  // For the whole slide there is no word to look for, so the range is just the given position, 4
  // to 5.
  ASSERT_EQ(deck.opened.model->GetWordRange(0, uint16_t(kWholeSlideBlock), 4, 0, &start, &end), kOk);
  EXPECT_EQ(start, 4u);
  EXPECT_EQ(end, 5u);
  ASSERT_EQ(deck.opened.model->GetWordRange(0, uint16_t(kNotesTextBlock), 2, 0, &start, &end), kOk);
  EXPECT_EQ(start, 2u) << "no notes: the one position";
  EXPECT_EQ(end, 3u);
}

// The data messages of channel 2001, as the views get them.
struct Recorder : IListener {
  struct Got {
    uint32_t type, slide, block, constant, start, end, caret;
    // Compares all seven words, which lets a vector of expected messages be checked in one
    // EXPECT_EQ, including their number and order.
    bool operator==(const Got&) const = default;
  };
  // The cast relies on the message type, so it has to come after the check of GetType. A redraw is
  // recorded with zeros because it names no block; other types are dropped and do not show up in a
  // comparison.
  QRESULT Receive(uint32_t, IMessage* message) override {
    if (message->GetType() == kMsgDataRedraw) {
      got.push_back({kMsgDataRedraw, 0, 0, 0, 0, 0, 0});
    } else if (message->GetType() == kMsgDataChange) {
      auto* m = static_cast<DPowerPointDataChangeMessage*>(message);
      got.push_back({kMsgDataChange, m->slide, m->block, m->constant, m->start, m->end, m->caret});
    }
    return kOk;
  }
  // Hands over what has arrived and leaves the list empty, so each call sees only the messages
  // since the one before.
  std::vector<Got> Take() { return std::exchange(got, {}); }
  std::vector<Got> got;
};

// Has to stand in the namespace of Recorder for the test library to find it; failures then print
// the fields and not raw bytes.
std::ostream& operator<<(std::ostream& out, const Recorder::Got& g) {
  return out << "{" << g.type << " " << g.slide << "/" << g.block << " v" << g.constant << " "
             << g.start << "-" << g.end << " caret " << g.caret << "}";
}

// In start, end and caret this value means that no range is given and the whole block is to be
// drawn again.
constexpr uint32_t kU = kUnsetMessageWord;

TEST(ModelEdit, TheViewsAreToldWhatToDrawAgain) {
  Deck deck({SlideXml(Sp(2, " type=\"title\"", Para("T")) +
                      Sp(3, " idx=\"1\"", Para("first", kNumbered) + Para("second", kNumbered) +
                                              Para("", kNumbered) + Para("plain")))});
  ASSERT_EQ(deck.opened.Result(), kOk);
  DXmlPowerPointFile* model = deck.opened.model;
  Recorder recorder;
  // The registry belongs to the deck, which outlives the recorder declared after it, so the
  // recorder has to be removed again before the test ends.
  ASSERT_EQ(deck.opened.platform.registry.Add(kDataChannel, &recorder), kOk);
  using Got = Recorder::Got;
  struct Step {
    const char* what;
    DPresSelection at;
    std::u16string typed;
    std::vector<Got> posted;
  };
  // "first\rsecond\r\rplain": paragraphs at 0, 6, 13 (empty) and 14; each step moves them.
  const Step steps[] = {
      {"a character inside a numbered paragraph", Range(0, 1, 2, 2), u"x",
       {{kMsgDataChange, 0, 1, 1, 2, 2, 3}}},
      {"a paragraph break in a numbered paragraph", Range(0, 1, 3, 3), u"\r",
       {{kMsgDataChange, 0, 1, 1, kU, kU, kU}}},
      {"two characters at once", Range(0, 1, 1, 1), u"ab", {{kMsgDataChange, 0, 1, 1, kU, kU, kU}}},
      {"the first character of an empty numbered paragraph", Range(0, 1, 17, 17), u"n",
       {{kMsgDataChange, 0, 1, 1, kU, kU, kU}}},
      {"a character in a plain paragraph", Range(0, 1, 19, 19), u"y",
       {{kMsgDataChange, 0, 1, 1, 19, 19, 20}}},
      {"a break in the title", Range(0, 0, 1, 1), u"\r", {{kMsgDataChange, 0, 0, 1, 1, 1, 2}}},
  };
  // The steps build on each other, so their order and offsets belong together. After the first
  // three the body is "fabix\rrst\rsecond\r\rplain": the empty paragraph has moved from 13 to 17,
  // and once "n" stands there, "plain" starts at 19.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(model->SetSelection(step.at), kOk);
    // Throws away whatever moving the selection posted, so that the comparison holds the messages
    // of the insert alone.
    recorder.Take();
    ASSERT_EQ(model->InsertText(step.typed.data(), uint32_t(step.typed.size()), 0), kOk);
    EXPECT_EQ(recorder.Take(), step.posted);
  }
  EXPECT_EQ(deck.Text(0, 1), u"fabix\rrst\rsecond\rn\ryplain");
  // Backspace that empties a numbered paragraph.
  ASSERT_EQ(model->SetSelection(Range(0, 1, 18, 18)), kOk);
  recorder.Take();
  // Inserting nothing at a caret acts as backspace: the caret at 18 stands behind the "n" at 17,
  // and removing it leaves the numbered paragraph empty.
  ASSERT_EQ(model->InsertText(nullptr, 0, 0), kOk);
  EXPECT_EQ(recorder.Take(), (std::vector<Got>{{kMsgDataChange, 0, 1, 1, kU, kU, kU}}));
  EXPECT_EQ(deck.Text(0, 1), u"fabix\rrst\rsecond\r\ryplain");
  // Indenting takes the whole block.
  ASSERT_EQ(model->SetSelection(Range(0, 1, 8, 8)), kOk);
  recorder.Take();
  ASSERT_EQ(model->IndentParagraphs(), kOk);
  EXPECT_EQ(recorder.Take(), (std::vector<Got>{{kMsgDataChange, 0, 1, 1, kU, kU, kU}}));
  // Undo and redo of a text edit: the block of the selection they leave, shown (value 0).
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(recorder.Take(), (std::vector<Got>{{kMsgDataChange, 0, 1, 0, kU, kU, kU}}));
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(recorder.Take(), (std::vector<Got>{{kMsgDataChange, 0, 1, 0, kU, kU, kU}}));
  ASSERT_EQ(model->Redo(), kOk);
  EXPECT_EQ(recorder.Take(), (std::vector<Got>{{kMsgDataChange, 0, 1, 0, kU, kU, kU}}));
  // A replace-all group is drawn again whole.
  ASSERT_EQ(model->SetSelection(Range(0, 0, 0, 0)), kOk);
  BlockFinder finder(&deck, u"second");
  DFindRequest request{nullptr, 0};
  int16_t count = 0;
  ASSERT_EQ(model->ReplaceAll(&finder, &request, Wide(u"2nd"), &count), kOk);
  ASSERT_EQ(count, 1);
  recorder.Take();
  ASSERT_EQ(model->Undo(), kOk);
  // Even a group of one replacement is answered with a redraw that names no block, since a group
  // may have touched several.
  EXPECT_EQ(recorder.Take(), (std::vector<Got>{{kMsgDataRedraw, 0, 0, 0, 0, 0, 0}}));
  ASSERT_EQ(deck.opened.platform.registry.Remove(kDataChannel, &recorder), kOk);
}

TEST(ModelEdit, UndoOfATitleEditRestoresTheCachedTitle) {
  Deck deck({SlideXml(Sp(2, " type=\"title\"", Para("Old")))});
  ASSERT_EQ(deck.opened.Result(), kOk);
  DXmlPowerPointFile* model = deck.opened.model;
  // Asks for the slide's title instead of the block's text: the text could be right after an undo
  // while the title kept apart from it is still the old one.
  auto title = [&] { return pptxtest::SlideTitle(model, 0); };
  ASSERT_EQ(model->SetSelection(Range(0, 0, 3, 3)), kOk);
  ASSERT_EQ(model->InsertText(u"er", 2, 0), kOk);
  EXPECT_EQ(title(), u"Older");
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(title(), u"Old");
  ASSERT_EQ(model->Redo(), kOk);
  EXPECT_EQ(title(), u"Older");
}

}  // namespace
}  // namespace slides
