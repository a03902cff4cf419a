// Drawing records and the shape manager: the record tree over made-up drawing blocks (stray
// bytes, the depth table, groups found as themselves, blip stores), blocks cut short or with
// records past their end refused, kinds, sizes, blips and text boxes at the anchors, anchors
// and text boxes following edits of their own stories only, text box deletions announced and
// merged, and every corpus drawing read as the python reader of the same records reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "common/IListener.h"
#include "word/doc/DDrawingRecords.h"
#include "word/doc/DSectionPlexes.h"
#include "word/doc/DShapeMgr.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, low byte first, as the record headers and the position tables are laid out:
// 0xF006 becomes 06 F0.
void Put16(Bytes* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
// The same order for four bytes: the loop shifts by 0, 8, 16 and 24, so 0x2222 becomes 22 22 00
// 00. Signed values are cast before the call and keep their bit pattern.
void Put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One record: header (version 0xF for containers, the instance, the type) and data.
Bytes Record(uint16_t type, uint16_t instance, const Bytes& data) {
  Bytes b;
  // The version is chosen by comparing type numbers, so it relies on the container types being
  // numbered up to kRecordSpContainer and the data records above it. Calling this with a data type
  // below that bound would mark it as a container.
  const uint16_t version = type <= kRecordSpContainer ? 0xF : 0;
  // The version takes the low four bits and the instance the twelve above them. The shift binds
  // tighter than the or: a container of instance 0 gives 0x000F, and the Sp record of instance 1
  // gives 0x0010.
  Put16(&b, static_cast<uint16_t>(version | instance << 4));
  Put16(&b, type);
  // The length counts the data only, not the eight header bytes, so a record ends at its start + 8
  // + length.
  Put32(&b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes Join(const std::vector<Bytes>& parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// The children are joined without padding, so the container's length is the sum of its children's
// full sizes, headers included.
Bytes Container(uint16_t type, const std::vector<Bytes>& children) {
  return Record(type, 0, Join(children));
}
// Eight bytes of data with the shape id in the first four, which is where GetShapeId has to find
// it.
Bytes Sp(uint32_t id) {
  Bytes d;
  Put32(&d, id);
  Put32(&d, 0xA00);
  return Record(kRecordSp, 1, d);
}
// Each property takes six bytes, a 16-bit id and a 32-bit value, and the record's instance carries
// their number. A reader therefore has two sources for the count, the instance and the record's
// length; PropertiesPastTheirRecordAreNotRead makes them disagree.
Bytes Opt(const std::vector<std::pair<uint16_t, uint32_t>>& properties) {
  Bytes d;
  for (const auto& [id, value] : properties) {
    Put16(&d, id);
    Put32(&d, value);
  }
  return Record(kRecordOpt, static_cast<uint16_t>(properties.size()), d);
}
// The edges are written in the order left, top, right, bottom. They are edges and not sizes: 10,
// 20, 110, 220 is a rectangle 100 wide and 200 high.
Bytes ChildAnchor(int32_t l, int32_t t, int32_t r, int32_t b) {
  Bytes d;
  for (int32_t v : {l, t, r, b}) Put32(&d, static_cast<uint32_t>(v));
  return Record(kRecordChildAnchor, 0, d);
}
Bytes Textbox() { return Record(kRecordClientTextbox, 0, {0, 0, 1, 0}); }
Bytes Bse(uint32_t delay) {
  // Everything is zero but the four bytes at offsets 28 to 31, which hold the blip's offset that
  // GetBlipOffset returns. An entry shorter than 32 bytes cannot hold it.
  Bytes d(36, 0);
  for (int i = 0; i < 4; ++i) d[28 + i] = static_cast<uint8_t>(delay >> (8 * i));
  return Record(kRecordBse, 5, d);
}
Bytes Shape(uint32_t id, const std::vector<Bytes>& more = {}) {
  // The Sp record goes first and the properties, anchor or text box after it, so the id precedes
  // whatever is looked up by it.
  std::vector<Bytes> parts{Sp(id)};
  parts.insert(parts.end(), more.begin(), more.end());
  return Container(kRecordSpContainer, parts);
}

// The blocks' shape ids.
enum : uint32_t {
  kPatriarch = 1024,
  kPicture = 1025,
  kTextboxShape = 1026,
  // A group record carries no id. This one sits on the group's first shape, and looking it up
  // gives the group container instead of that shape.
  kGroup = 1030,
  kGroupPicture = 1031,
  kGroupTextbox = 1032,
  kPlain = 1040,
  // Used by no record of the block; an anchor and several lookups use it to reach the not-found
  // paths.
  kMissing = 2000,
};

// A Word drawing block: the drawing group with two blips, then one drawing (behind its one-byte
// label, a stray byte to the parser) with a picture, a text box, a group of a picture and a
// text box, and a shape of neither.
Bytes DrawingBlock() {
  // Blips are numbered from 1 in store order: index 1 has offset 0x1111 and index 2 has 0x2222.
  // Index 0 is left to mean that a shape has no blip.
  Bytes dgg = Container(kRecordDggContainer,
                        {Record(0xF006, 0, Bytes(16, 0)),
                         Container(kRecordBstoreContainer, {Bse(0x1111), Bse(0x2222)})});
  // The first shape only names the group. The second uses blip 1 and has the child anchor that
  // gives the group's picture rectangle, and the third is the single text box that makes this a
  // text box group.
  Bytes group = Container(
      kRecordSpgrContainer,
      {Shape(kGroup), Shape(kGroupPicture, {Opt({{0x4104, 1}}), ChildAnchor(10, 20, 110, 220)}),
       Shape(kGroupTextbox, {Textbox()})});
  // The picture's blip property 0x4104 stands behind another property, so a lookup that reads only
  // the first entry misses it. The plain shape has properties too, but neither a blip nor a text
  // box.
  Bytes patriarch = Container(
      kRecordSpgrContainer, {Shape(kPatriarch), Shape(kPicture, {Opt({{0x007F, 9}, {0x4104, 2}})}),
                             Shape(kTextboxShape, {Opt({{0x0080, 3}}), Textbox()}), group,
                             Shape(kPlain, {Opt({{0x0181, 0xFFFFFF}})})});
  Bytes dg = Container(kRecordDgContainer, {Record(0xF008, 1, Bytes(8, 0)), patriarch});
  Bytes block = dgg;
  block.push_back(0);  // the drawing's label
  block.insert(block.end(), dg.begin(), dg.end());
  return block;
}

// A record tree over a block in a stream of its own.
struct Tree {
  explicit Tree(const Bytes& block, uint32_t limit = DByteCache::kOpen)
      : stream(doctest::MakeStream(block)) {
    // Left at its default, the limit becomes the block's real size. An explicit limit lets a test
    // claim a region longer than the stream behind it.
    const uint32_t length =
        limit == DByteCache::kOpen ? static_cast<uint32_t>(block.size()) : limit;
    // The layer reads through the cache, so it is set up only when the cache was. The first
    // failing code stays in init for the test to check, because a constructor cannot return it.
    init = cache.Init(stream, &registry, kDrawingCacheOwner, 0, length, DByteCache::kOpen, 90);
    if (init == kOk) init = layer.Init(&cache, 0, 0, 0, length);
  }
  ~Tree() { doctest::DropStream(stream); }
  DListenerRegistry registry;
  DStream* stream;
  DByteCache cache;
  DEscherLayer layer;
  QRESULT init = kOk;
};

TEST(DrawingRecordsTest, ShapesAreFoundByIdAndAGroupByItsFirstShape) {
  Tree tree(DrawingBlock());
  ASSERT_EQ(kOk, tree.init);
  ASSERT_EQ(2u, tree.layer.GetChildCount());  // the label byte was stepped over
  EXPECT_EQ(kRecordDggContainer, tree.layer.GetChild(0)->GetType());
  EXPECT_EQ(kRecordDgContainer, tree.layer.GetChild(1)->GetType());
  // The expected type tells the two kinds of answer apart: the group's id must give the group
  // container, while the shapes inside the group give their own shape containers.
  struct Case {
    uint32_t id;
    uint16_t type;
  } cases[] = {{kPicture, kRecordSpContainer},      {kTextboxShape, kRecordSpContainer},
               {kGroup, kRecordSpgrContainer},      {kGroupPicture, kRecordSpContainer},
               {kGroupTextbox, kRecordSpContainer}, {kPlain, kRecordSpContainer}};
  for (const Case& c : cases) {
    DContainer* found = nullptr;
    ASSERT_EQ(kOk, tree.layer.FindShape(c.id, &found)) << c.id;
    ASSERT_NE(nullptr, found) << c.id;
    EXPECT_EQ(c.type, found->GetType()) << c.id;
    // Only a shape container may be cast to DSpContainer and asked for its id; the group is a
    // different class, so its type alone is checked.
    if (c.type == kRecordSpContainer) {
      uint32_t id = 0;
      EXPECT_EQ(kOk, static_cast<DSpContainer*>(found)->GetShapeId(&id));
      EXPECT_EQ(c.id, id);
    }
  }
  DContainer* found = nullptr;
  // The pointer was null before the call and must still be null after it, so a caller cannot pick
  // up a shape along with the error code.
  EXPECT_EQ(docErrNoShape, tree.layer.FindShape(kMissing, &found));
  EXPECT_EQ(nullptr, found);
  // The patriarch's own id names the drawing's top group.
  ASSERT_EQ(kOk, tree.layer.FindShape(kPatriarch, &found));
  EXPECT_EQ(kRecordSpgrContainer, found->GetType());
}

TEST(DrawingRecordsTest, BlipsTextboxesAndAnchors) {
  Tree tree(DrawingBlock());
  ASSERT_EQ(kOk, tree.init);
  // The group has no blip property of its own and reports the one of the picture inside it. Shapes
  // without a blip give index 0, which the store answers with kNotSet.
  struct Case {
    uint32_t id;
    uint32_t blip_index;
    uint32_t offset;
  } cases[] = {{kPicture, 2, 0x2222},
               {kGroup, 1, 0x1111},
               {kGroupPicture, 1, 0x1111},
               {kTextboxShape, 0, kNotSet},
               {kPlain, 0, kNotSet}};
  for (const Case& c : cases) {
    // Starts at a value that is no valid answer, so that the 0 expected for a shape without a blip
    // proves the call wrote it.
    uint32_t index = 99;
    ASSERT_EQ(kOk, tree.layer.GetBlipIndexOfShape(c.id, &index)) << c.id;
    EXPECT_EQ(c.blip_index, index) << c.id;
    uint32_t offset = 0;
    EXPECT_EQ(kOk, tree.layer.GetBlipOffset(index, &offset));
    EXPECT_EQ(c.offset, offset) << c.id;
  }
  uint32_t offset = 0;
  // An index beyond the two entries is no error: the call succeeds and gives kNotSet, just as for
  // index 0.
  EXPECT_EQ(kOk, tree.layer.GetBlipOffset(3, &offset));  // past the store
  EXPECT_EQ(kNotSet, offset);

  DContainer* group = nullptr;
  ASSERT_EQ(kOk, tree.layer.FindShape(kGroup, &group));
  auto* g = static_cast<DSpgrContainer*>(group);
  uint8_t flag = 0;
  EXPECT_EQ(kOk, g->IsTextboxGroup(&flag));
  EXPECT_EQ(1, flag);
  uint32_t id = 0;
  EXPECT_EQ(kOk, g->GetTextboxShapeId(&id));
  EXPECT_EQ(kGroupTextbox, id);
  DRect32 rect;
  // Taken from the child anchor inside the group, 10, 20, 110, 220: the width is 110 - 10 = 100
  // and the height 220 - 20 = 200.
  EXPECT_EQ(kOk, g->GetPictureAnchor(&rect));
  EXPECT_EQ(10, rect.x);
  EXPECT_EQ(20, rect.y);
  EXPECT_EQ(100, rect.width);
  EXPECT_EQ(200, rect.height);
  // A group's rectangle is its picture's; a shape's is the document anchor's own.
  DShapeAnchor anchor;
  anchor.shape_id = kGroup;
  anchor.left = 1000;
  anchor.top = 2000;
  anchor.right = 4000;
  anchor.bottom = 3000;
  // The document anchor is 3000 wide here, so a width of 100 shows that the rectangle came from
  // the group's picture.
  EXPECT_EQ(kOk, tree.layer.GetAnchorRect(anchor, &rect));
  EXPECT_EQ(100, rect.width);
  anchor.shape_id = kPicture;
  // The same anchor with a single shape's id is used as it stands: 4000 - 1000 = 3000 wide and
  // 3000 - 2000 = 1000 high.
  EXPECT_EQ(kOk, tree.layer.GetAnchorRect(anchor, &rect));
  EXPECT_EQ(1000, rect.x);
  EXPECT_EQ(3000, rect.width);
  EXPECT_EQ(1000, rect.height);

  DContainer* shape = nullptr;
  ASSERT_EQ(kOk, tree.layer.FindShape(kTextboxShape, &shape));
  EXPECT_EQ(kOk, static_cast<DSpContainer*>(shape)->HasTextbox(&flag));
  EXPECT_EQ(1, flag);
  ASSERT_EQ(kOk, tree.layer.FindShape(kPicture, &shape));
  EXPECT_EQ(kOk, static_cast<DSpContainer*>(shape)->HasTextbox(&flag));
  EXPECT_EQ(0, flag);
  // This picture lies outside any inner group and has no child anchor record, which is reported as
  // an error and not as an empty rectangle.
  EXPECT_EQ(docErrNoShape, static_cast<DSpContainer*>(shape)->GetChildAnchor(&rect));
  // Starts at 1 so that the 0 below shows the call wrote its result even though it found nothing.
  uint32_t word = 1;
  EXPECT_EQ(kOk, tree.layer.FindEmbeddedBlipHeader(&word));
  EXPECT_EQ(0u, word);
}

TEST(DrawingRecordsTest, ContainersDeeperThanTheirDepthsAreSkippedWithTheirContents) {
  // A drawing inside a drawing, and a group inside a group inside the patriarch.
  Bytes inner_dg = Container(kRecordDgContainer, {Container(kRecordSpgrContainer, {Shape(7)})});
  Bytes deep_group = Container(kRecordSpgrContainer, {Shape(8), Shape(9)});
  // Shape 6 follows the group that is too deep. Finding it shows that parsing goes on right behind
  // the skipped record and does not give up the rest of the parent.
  Bytes group = Container(kRecordSpgrContainer, {Shape(5), deep_group, Shape(6)});
  Bytes block =
      Container(kRecordDgContainer, {inner_dg, Container(kRecordSpgrContainer, {Shape(4), group})});
  Tree tree(block);
  ASSERT_EQ(kOk, tree.init);
  DContainer* found = nullptr;
  for (uint32_t id : {4u, 5u, 6u}) {
    EXPECT_EQ(kOk, tree.layer.FindShape(id, &found)) << id;
  }
  // Skipping takes the contents along: these shapes must not turn up as children of the container
  // around the skipped one either.
  for (uint32_t id : {7u, 8u, 9u}) {
    EXPECT_EQ(docErrNoShape, tree.layer.FindShape(id, &found)) << id;
  }
  ASSERT_EQ(1u, tree.layer.GetChildCount());
  // The inner drawing is not kept even as an empty node; the patriarch is the only child left.
  EXPECT_EQ(1u, static_cast<DContainer*>(tree.layer.GetChild(0))->GetChildCount());
}

TEST(DrawingRecordsTest, StrayBytesBetweenRecordsAreSteppedOverOneByOne) {
  Bytes dg =
      Container(kRecordDgContainer, {Container(kRecordSpgrContainer, {Shape(1), Shape(77)})});
  // Up to nine bytes, one more than a header, so the first read sees a header that is partly stray
  // and also one that is wholly stray. With one stray byte it sees 5A 0F 00 02, and the real
  // header begins one byte further on.
  for (size_t stray = 1; stray <= 9; ++stray) {
    Bytes block(stray, 0x5A);  // 0x5A5A... reads as no header
    block.insert(block.end(), dg.begin(), dg.end());
    Tree tree(block);
    ASSERT_EQ(kOk, tree.init) << stray;
    DContainer* found = nullptr;
    EXPECT_EQ(kOk, tree.layer.FindShape(77, &found)) << stray;
  }
}

TEST(DrawingRecordsTest, RecordsPastTheStreamAreRefusedAtEveryCut) {
  const Bytes block = DrawingBlock();
  // The block cut at every length: what is read stays inside it; a record that no longer
  // fits is 0x7370325, and a cut that leaves only whole records parses them.
  int refused = 0;
  // The bound is inclusive: cut 0 gives an empty stream and the last cut the whole block.
  for (size_t cut = 0; cut <= block.size(); ++cut) {
    Bytes part(block.begin(), block.begin() + static_cast<long>(cut));
    Tree tree(part);
    EXPECT_TRUE(tree.init == kOk || tree.init == docErrNoShape) << cut << " " << tree.init;
    if (tree.init == docErrNoShape) ++refused;
    DContainer* found = nullptr;
    // The lookup also runs on trees whose set-up was refused. It may find nothing, but it has to
    // return one of the two codes on a partly built tree.
    QRESULT r = tree.layer.FindShape(kGroupPicture, &found);
    EXPECT_TRUE(r == kOk || r == docErrNoShape) << cut;
  }
  // Without this the loop would also pass if no cut were ever refused.
  EXPECT_GT(refused, 0);
  // A length that would wrap past 4 GB.
  Bytes huge = Record(kRecordDgContainer, 0, {});
  // The length becomes 0xFFFFFFFF. Added to the eight header bytes in 32 bits it wraps to 7, an
  // end that seems to lie inside the 16-byte stream, so a plain comparison of the wrapped end
  // would accept the record.
  huge[4] = huge[5] = huge[6] = 0xFF;
  huge[7] = 0xFF;
  huge.resize(huge.size() + 8, 0);
  Tree wrapped(huge);
  EXPECT_EQ(docErrNoShape, wrapped.init);
  // A region that claims more than the stream holds: the stream's own code.
  Tree claimed(block, static_cast<uint32_t>(block.size() + 100));
  // Only success is ruled out, because the code comes from the stream and not from the record
  // parser.
  EXPECT_NE(kOk, claimed.init);
}

TEST(DrawingRecordsTest, BlipStoresNestedWithoutEndAreBounded) {
  Bytes nested = Bse(0x4444);
  // Each round wraps the store in another one, so the only blip ends up under 1500 levels. The
  // parse has to succeed without following them all, and the blip is then simply not found.
  for (int i = 0; i < 1500; ++i) nested = Container(kRecordBstoreContainer, {nested});
  Tree tree(Container(kRecordDggContainer, {nested}));
  ASSERT_EQ(kOk, tree.init);
  uint32_t offset = 0;
  EXPECT_EQ(kOk, tree.layer.GetBlipOffset(1, &offset));
  EXPECT_EQ(kNotSet, offset);
}

TEST(DrawingRecordsTest, PropertiesPastTheirRecordAreNotRead) {
  // An OPT that claims 40 entries but holds 1; a BSE of 20 bytes.
  Bytes opt = Opt({{0x4104, 3}});
  // Rewrites the header word to 0x0280, that is version 0 and instance 40, while the length still
  // says six bytes. The reader must take the smaller of the two and find the one property that is
  // really there.
  opt[0] = static_cast<uint8_t>(40 << 4);
  opt[1] = static_cast<uint8_t>(40 >> 4);
  // Twenty bytes end before offset 28, where the blip's offset is stored.
  Bytes short_bse = Record(kRecordBse, 0, Bytes(20, 0));
  Bytes block =
      Join({Container(kRecordDggContainer, {Container(kRecordBstoreContainer, {short_bse})}),
            Container(kRecordDgContainer,
                      {Container(kRecordSpgrContainer, {Shape(1), Shape(2, {opt})})})});
  Tree tree(block);
  ASSERT_EQ(kOk, tree.init);
  uint32_t index = 0;
  EXPECT_EQ(kOk, tree.layer.GetBlipIndexOfShape(2, &index));
  EXPECT_EQ(3u, index);
  uint32_t offset = 0;
  // An entry that exists but is too short is an error, unlike an index past the store, which
  // succeeds with kNotSet.
  EXPECT_EQ(docErrNoShape, tree.layer.GetBlipOffset(1, &offset));
}

// ---- The shape manager ----

Bytes Plc(const std::vector<uint32_t>& positions, const Bytes& elements) {
  // All positions come first and then all elements, with one position more than there are
  // elements: five anchors need six positions, the last one closing the final range.
  Bytes b;
  for (uint32_t p : positions) Put32(&b, p);
  b.insert(b.end(), elements.begin(), elements.end());
  return b;
}
Bytes Fspa(uint32_t id, int32_t l, int32_t t, int32_t r, int32_t b) {
  // 26 bytes per anchor: the shape id, the four edges and six zero bytes. The edges are taken as
  // given, so a test may pass a right edge smaller than the left one.
  Bytes e;
  for (uint32_t v : {id, static_cast<uint32_t>(l), static_cast<uint32_t>(t),
                     static_cast<uint32_t>(r), static_cast<uint32_t>(b)}) {
    Put32(&e, v);
  }
  Put16(&e, 0);
  Put32(&e, 0);
  return e;
}
Bytes Ftxbxs(int32_t count, uint16_t reusable, uint32_t id, uint32_t undo) {
  // 22 bytes per entry, with the shape id at offset 14 and the undo id at offset 18. The shape id
  // is what ties a range of text box text to its shape.
  Bytes e;
  Put32(&e, static_cast<uint32_t>(count));
  Put32(&e, 0);
  Put16(&e, reusable);
  Put32(&e, 0);
  Put32(&e, id);
  Put32(&e, undo);
  return e;
}

struct DeletionLog : IListener {
  QRESULT Receive(uint32_t channel, IMessage* message) override {
    // The kind is checked before the cast, since only this message class has a list of shape ids.
    if (message->GetType() == kDeleteTxbxMessageKind) {
      auto* m = static_cast<DDeleteTxbxMessage*>(message);
      // The ids are copied out, so the log stays valid after the message has been released.
      std::vector<uint32_t> ids;
      for (uint32_t i = 0; i < m->shape_ids.Count(); ++i) {
        uintptr_t id = 0;
        m->shape_ids.GetAt(i, &id);
        ids.push_back(static_cast<uint32_t>(id));
      }
      seen.push_back({channel, m->story, ids});
    }
    return kOk;
  }
  struct Seen {
    uint32_t channel, story;
    std::vector<uint32_t> ids;
  };
  std::vector<Seen> seen;
};

// Anchor cps of the main text: picture 3, text box 10, group 20, plain 30, missing 40; the
// header's: the text box at 5.  Two main text boxes (cps 0-6 and 6-12, then the extra entry).
struct Shapes : doctest::TableFixture {
  // The table stream is built by the base class before any member of this one exists, which is why
  // Table and Tables are static. The map then takes the base's FIB, whose lengths are filled in
  // below.
  explicit Shapes(bool drawing = true)
      : doctest::TableFixture(Table(drawing), "shapes"), map(&fib) {
    // Starts behind the eight filler bytes that Table writes first, and walks the tables in the
    // same order. The main anchors lie at 8 and take 6 * 4 + 5 * 26 = 154 bytes, so the header's
    // anchors start at 162 and the text box table at 162 + 34 = 196.
    uint32_t at = 8;
    for (const auto& [pair, bytes] : Tables(drawing)) {
      fib.fc[pair] = at;
      fib.lcb[pair] = static_cast<uint32_t>(bytes.size());
      at += static_cast<uint32_t>(bytes.size());
    }
    // Indexed by the story numbers that SetStory takes: main text 0, headers 2, text boxes 5. The
    // closing positions 101 and 21 of the anchor tables lie one past the first two lengths.
    fib.lengths[0] = 100;
    fib.lengths[2] = 20;
    fib.lengths[5] = 13;
    context.story_map = &map;
    map.SetStory(0, nullptr);
    binding.GetListenerRegistry()->Add(kDeleteChannel, &log);
    binding.GetListenerRegistry()->Add(kStoreChannel, &fib);
    // Loaded last, when the FIB pairs, the lengths, the story map and the listeners are in place.
    // The result is kept for each test to assert, as ASSERT macros cannot be used in a
    // constructor.
    load = manager.Load(&context);
  }
  ~Shapes() {
    // The registry belongs to the base's binding and outlives this struct's members, so the log
    // has to be taken out before it is destroyed.
    binding.GetListenerRegistry()->Remove(kDeleteChannel, &log);
    binding.GetListenerRegistry()->Remove(kStoreChannel, &fib);
  }
  static std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Tables(bool drawing) {
    // Two main anchors are given with their edges swapped: the text box runs from 100 to 50 and
    // from 100 to 40, the plain shape from 500 to 100 and from 600 to 200. Their sizes must still
    // come out positive.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> t = {
        {kFibPlcfSpaMom,
         Plc({3, 10, 20, 30, 40, 101},
             Join({Fspa(kPicture, 0, 0, 1440, 720), Fspa(kTextboxShape, 100, 100, 50, 40),
                   Fspa(kGroup, 0, 0, 5000, 5000), Fspa(kPlain, 500, 600, 100, 200),
                   Fspa(kMissing, 0, 0, 10, 10)}))},
        {kFibPlcfSpaHdr, Plc({5, 21}, Fspa(kTextboxShape, 0, 0, 30, 30))},
        {kFibPlcftxbxTxt,
         Plc({0, 6, 12, 13}, Join({Ftxbxs(1, 0, kTextboxShape, 41), Ftxbxs(1, 0, kGroupTextbox, 42),
                                   Ftxbxs(0, 0, 0, 0)}))},
        {kFibPlcfTxbxBkd, Plc({0, 6, 12, 13}, std::vector<uint8_t>(18, 0))},
    };
    // Appended last, so leaving the drawing out moves none of the other tables.
    if (drawing) t.push_back({kFibDggInfo, DrawingBlock()});
    return t;
  }
  static std::vector<uint8_t> Table(bool drawing) {
    std::vector<uint8_t> b(8, 0xEE);
    for (const auto& t : Tables(drawing)) b.insert(b.end(), t.second.begin(), t.second.end());
    // Filler on both sides makes a region that starts too early or runs too far pick up 0xEE bytes
    // instead of zeros.
    b.insert(b.end(), 8, 0xEE);
    return b;
  }
  std::vector<uint32_t> Anchors() {
    std::vector<uint32_t> cps;
    DSpa* anchors = manager.GetAnchors(false);
    for (uint32_t i = 0; i < anchors->GetCount(); ++i) {
      uint32_t cp = 0;
      anchors->GetAt(i, &cp, nullptr);
      cps.push_back(cp);
    }
    return cps;
  }
  DStoryMap map;
  DeletionLog log;
  DShapeMgr manager;
  QRESULT load;
};

TEST(ShapeMgrTest, KindsSizesAndBlipsAtTheAnchors) {
  Shapes s;
  ASSERT_EQ(kOk, s.load);
  ASSERT_NE(nullptr, s.manager.GetLayer());
  // Sizes are the distances between the anchor's edges whatever their order: |50 - 100| = 50 and
  // |40 - 100| = 60 for the text box. The group keeps its anchor's 5000 by 5000 here, although the
  // layer's rectangle for it is the picture's. Plain and missing shapes are both objects and
  // report id 0.
  struct Case {
    uint32_t cp, kind, id;
    int32_t width, height;
    uint32_t offset;
  } cases[] = {{3, kShapePicture, kPicture, 1440, 720, 0x2222},
               {10, kShapeTextbox, kTextboxShape, 50, 60, kNotSet},
               {20, kShapeTextboxGroup, kGroup, 5000, 5000, 0x1111},
               {30, kShapeObject, 0, 400, 400, kNotSet},
               {40, kShapeObject, 0, 10, 10, kNotSet}};
  for (const Case& c : cases) {
    uint32_t kind = 99, id = 0;
    ASSERT_EQ(kOk, s.manager.GetShapeKindAt(0, c.cp, &kind, &id)) << c.cp;
    EXPECT_EQ(c.kind, kind) << c.cp;
    EXPECT_EQ(c.id, id) << c.cp;
    // The text box story gives the same answers as the main text, so it is served from the same
    // anchors.
    EXPECT_EQ(kOk, s.manager.GetShapeKindAt(5, c.cp, &kind, nullptr)) << c.cp;
    EXPECT_EQ(c.kind, kind) << c.cp;
    int32_t w = 0, h = 0;
    EXPECT_EQ(kOk, s.manager.GetShapeSizeAt(0, c.cp, &w, &h)) << c.cp;
    EXPECT_EQ(c.width, w) << c.cp;
    EXPECT_EQ(c.height, h) << c.cp;
    uint32_t offset = 0;
    EXPECT_EQ(kOk, s.manager.GetBlipOffsetAt(0, c.cp, &offset)) << c.cp;
    EXPECT_EQ(c.offset, offset) << c.cp;
  }
  // The document model's view of the same anchors.
  IShapeAnchors* anchors = &s.manager;
  EXPECT_EQ(kOk, anchors->CheckAnchors());
  EXPECT_TRUE(anchors->HasAnchorAt(0, 3));
  EXPECT_FALSE(anchors->HasAnchorAt(0, 4));
  // Story 2 is looked up in the header's own table, which has its single anchor at 5.
  EXPECT_TRUE(anchors->HasAnchorAt(2, 5));
  uint32_t offset = 0;
  int32_t w = 0, h = 0;
  EXPECT_EQ(kOk, anchors->GetPictureAt(0, 3, &offset, &w, &h));
  EXPECT_EQ(0x2222u, offset);
  EXPECT_EQ(1440, w);
  EXPECT_EQ(720, h);
  EXPECT_EQ(docErrNoShape, anchors->GetPictureAt(0, 10, &offset, &w, &h));  // a text box
  uint32_t kind = 0;
  EXPECT_EQ(kOk, anchors->GetShapeKindAt(0, 20, &kind));
  EXPECT_EQ(kShapeTextboxGroup, kind);
  // No anchor stands at cp 4. The call fails but still sets the kind, which held the text box
  // group from the check before.
  EXPECT_EQ(modelErrNotInTable, s.manager.GetShapeKindAt(0, 4, &kind, nullptr));
  EXPECT_EQ(kShapeObject, kind);
  EXPECT_EQ(kOk, s.manager.GetShapeKindAt(2, 5, &kind, nullptr));
  EXPECT_EQ(kShapeTextbox, kind);
}

TEST(ShapeMgrTest, TextboxRangesByShapeAnchorAndPosition) {
  Shapes s;
  ASSERT_EQ(kOk, s.load);
  uint32_t start = 9, end = 9;
  // The anchor gives the shape and the shape its entry, whose range is 0 to 6; the end returned is
  // one less.
  EXPECT_EQ(kOk, s.manager.GetTextboxRangeOfAnchor(0, 10, &start, &end));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(5u, end);  // the final mark left out
  EXPECT_EQ(kOk, s.manager.GetTextboxRangeOfAnchor(0, 20, &start, &end));  // the group's box
  EXPECT_EQ(6u, start);
  EXPECT_EQ(11u, end);
  // A shape that has no text box is no error: the call succeeds with an empty range and overwrites
  // the 6 and 11 left from the group.
  EXPECT_EQ(kOk, s.manager.GetTextboxRangeOfShape(5, kPicture, &start, &end));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(0u, end);
  EXPECT_EQ(kOk, s.manager.GetTextboxRangeOfShape(5, kMissing, &start, &end));
  EXPECT_EQ(0u, end);
  // Position 8 lies inside the second box's range of 6 to 12, so the range and the undo id below
  // are both those of the second entry.
  EXPECT_EQ(kOk, s.manager.GetTextboxRangeAt(5, 8, &start, &end));
  EXPECT_EQ(6u, start);
  EXPECT_EQ(11u, end);
  uint32_t undo = 0;
  EXPECT_EQ(kOk, s.manager.GetTextboxUndoIdAt(5, 8, &undo));
  EXPECT_EQ(42u, undo);
  uint8_t flag = 0;
  EXPECT_EQ(kOk, s.manager.HasTextboxes(&flag));
  EXPECT_EQ(1, flag);  // entries of one text box each count as in use
}

TEST(ShapeMgrTest, WithoutADrawingBlockEveryAnchorIsAnObject) {
  Shapes s(false);
  ASSERT_EQ(kOk, s.load);
  // A document without a drawing block loads successfully, just without a record tree; callers
  // have to expect the null layer.
  EXPECT_EQ(nullptr, s.manager.GetLayer());
  for (uint32_t cp : {3u, 10u, 20u, 30u, 40u}) {
    uint32_t kind = 99;
    EXPECT_EQ(kOk, s.manager.GetShapeKindAt(0, cp, &kind, nullptr));
    EXPECT_EQ(kShapeObject, kind);
    uint32_t start = 1, end = 1;
    // The text box table still has an entry for the shape anchored at cp 10, yet without the tree
    // the anchor is not known to be a text box and its range stays empty.
    EXPECT_EQ(kOk, s.manager.GetTextboxRangeOfAnchor(0, cp, &start, &end));
    EXPECT_EQ(0u, start);
    EXPECT_EQ(0u, end);
  }
}

TEST(ShapeMgrTest, EditsMoveOnlyTheirOwnStorysAnchors) {
  Shapes s;
  ASSERT_EQ(kOk, s.load);
  const std::vector<uint32_t> loaded = {3, 10, 20, 30, 40};
  // Inserting and deleting in the footnotes, the headers, the comments and the text boxes
  // leaves the main-text anchors where they are.
  for (uint32_t story : {1u, 2u, 3u, 4u, 5u, 6u}) {
    // The manager is not told the story in the edit calls; it takes the current one from the map.
    // The story therefore has to be set before each shift or deletion.
    s.map.SetStory(story, nullptr);
    ASSERT_EQ(kOk, s.manager.ShiftFrom(0, 4)) << story;
    ASSERT_EQ(kOk, s.manager.DeleteRange(0, 2)) << story;
    EXPECT_EQ(loaded, s.Anchors()) << story;
  }
  // The header's anchor followed the header edit: +4, then 0..2 deleted.
  uint32_t cp = 0;
  ASSERT_EQ(kOk, s.manager.GetAnchors(true)->GetAt(0, &cp, nullptr));
  // The anchor went from 5 to 9 with the insertion and back to 7 with the deletion. The edits of
  // the other five stories left it alone.
  EXPECT_EQ(7u, cp);
  // Set by the edits above, which included the text box story; PrepareSave relies on such a change
  // when it flags the breaks.
  EXPECT_TRUE(s.manager.MainTextboxesChanged());
  // A main-text deletion that holds no anchor changes only the main-text anchors.
  s.map.SetStory(0, nullptr);
  ASSERT_EQ(kOk, s.manager.DeleteRange(4, 8));
  // Four positions were removed, so each anchor behind them drops by four: 10 becomes 6 and 40
  // becomes 36. The one at 3 lies before the deletion and stays.
  EXPECT_EQ((std::vector<uint32_t>{3, 6, 16, 26, 36}), s.Anchors());
  ASSERT_EQ(kOk, s.manager.GetAnchors(true)->GetAt(0, &cp, nullptr));
  EXPECT_EQ(7u, cp);
  EXPECT_TRUE(s.log.seen.empty());
}

TEST(ShapeMgrTest, RemovingTextboxAnchorsAnnouncesThemAndTheQueueMergesThem) {
  Shapes s;
  ASSERT_EQ(kOk, s.load);
  DDeleteQueue queue;
  // The queue listens beside the log on the same channel, so both get the same messages: the log
  // shows them one by one and the queue what they merge into.
  s.binding.GetListenerRegistry()->Add(kDeleteChannel, &queue);
  s.map.SetStory(0, nullptr);
  // Cps 2..25: the picture (no message), the text box and the group.
  ASSERT_EQ(kOk, s.manager.DeleteRange(2, 25));
  // The deletion takes 23 positions, so the anchors at 30 and 40 move to 7 and 17.
  EXPECT_EQ((std::vector<uint32_t>{7, 17}), s.Anchors());
  ASSERT_EQ(2u, s.log.seen.size());
  for (const auto& seen : s.log.seen) {
    EXPECT_EQ(kDeleteChannel, seen.channel);
    // The message names the story that holds the boxes' text, not the main text in which the
    // anchors were deleted.
    EXPECT_EQ(5u, seen.story);
    EXPECT_EQ(1u, seen.ids.size());
  }
  EXPECT_EQ(kGroup, s.log.seen[0].ids[0]);  // removed from the last one back
  EXPECT_EQ(kTextboxShape, s.log.seen[1].ids[0]);
  uint32_t channel = 0;
  IMessage* message = nullptr;
  ASSERT_EQ(kOk, queue.Pop(&channel, &message));
  auto* merged = static_cast<DDeleteTxbxMessage*>(message);
  // The second message was folded into the first by appending its id, so the list keeps the order
  // of arrival: the group, then the text box.
  ASSERT_EQ(2u, merged->shape_ids.Count());
  uintptr_t id = 0;
  merged->shape_ids.GetAt(1, &id);
  EXPECT_EQ(kTextboxShape, id);
  // A popped message belongs to the caller, who has to release it.
  message->Release();
  EXPECT_TRUE(queue.IsEmpty());
  // The queue is a local that is destroyed before the fixture, so it must leave the registry
  // first.
  s.binding.GetListenerRegistry()->Remove(kDeleteChannel, &queue);
}

TEST(ShapeMgrTest, DeletingATextboxsTextButItsMarkMakesItReusable) {
  Shapes s;
  ASSERT_EQ(kOk, s.load);
  s.map.SetStory(5, nullptr);
  // The first box covers 0 to 6. Deleting 0 to 5 leaves only its final mark, a range of 0 to 1,
  // which is the case that frees the entry for another box.
  ASSERT_EQ(kOk, s.manager.DeleteRange(0, 5));
  uint32_t start = 0, end = 0;
  uint8_t element[kTextboxEntryMemorySize] = {};
  ASSERT_EQ(kOk, s.manager.GetTextboxTexts(false)->GetAt(0, &start, &end, element));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(1u, end);
  DTextboxEntry entry;
  ReadTextboxEntry(element, &entry);
  // The freed entry stays in the table, but its shape id is cleared, so a lookup by shape no
  // longer finds it.
  EXPECT_EQ(-1, entry.next_reuse);
  EXPECT_EQ(1, entry.reusable);
  EXPECT_EQ(-1, entry.reserved);
  EXPECT_EQ(0, entry.shape_id);
  // The second box is untouched and moved back.
  ASSERT_EQ(kOk, s.manager.GetTextboxTexts(false)->GetAt(1, &start, &end, element));
  ReadTextboxEntry(element, &entry);
  EXPECT_EQ(1u, start);
  EXPECT_EQ(static_cast<int32_t>(kGroupTextbox), entry.shape_id);
  // A deletion that leaves more than the mark keeps the entry.
  ASSERT_EQ(kOk, s.manager.DeleteRange(1, 3));
  ASSERT_EQ(kOk, s.manager.GetTextboxTexts(false)->GetAt(1, nullptr, nullptr, element));
  ReadTextboxEntry(element, &entry);
  EXPECT_EQ(0, entry.reusable);
  // Saving stretches the last range to the story's end and flags the changed story's breaks.
  ASSERT_EQ(kOk, s.manager.PrepareSave(20));
  DRangePlex* texts = s.manager.GetTextboxTexts(false);
  ASSERT_EQ(kOk, texts->GetAt(texts->GetCount() - 1, nullptr, &end, nullptr));
  EXPECT_EQ(21u, end);
  DRangePlex* breaks = s.manager.GetTextboxBreaks(false);
  for (uint32_t i = 0; i < breaks->GetCount(); ++i) {
    uint8_t b[kTextboxBreakSize] = {};
    ASSERT_EQ(kOk, breaks->GetAt(i, nullptr, nullptr, b));
    // The flags are the 16-bit word at bytes 4 and 5 of the break, low byte first. They were all
    // zero in the fixture's table, so each flag seen here was set by the save.
    EXPECT_EQ(kTextboxBreakChanged, static_cast<uint16_t>(b[4] | b[5] << 8)) << i;
  }
}

TEST(ShapeMgrTest, AnchorsSharingAPositionAnnounceOnlyTheirOwnTextbox) {
  // A picture and a text box anchored at cp 4: removing both announces the text box once.
  std::vector<uint8_t> spa =
      Plc({4, 4, 9}, Join({Fspa(kPicture, 0, 0, 10, 10), Fspa(kTextboxShape, 0, 0, 10, 10)}));
  std::vector<uint8_t> block = DrawingBlock();
  // Eight filler bytes, then the anchors of 3 * 4 + 2 * 26 = 64 bytes, then the drawing block at
  // 72; the pairs below repeat this layout.
  std::vector<uint8_t> table = Join({Bytes(8, 0xEE), spa, block});
  doctest::TableFixture f(table, "shared");
  f.fib.fc[kFibPlcfSpaMom] = 8;
  f.fib.lcb[kFibPlcfSpaMom] = static_cast<uint32_t>(spa.size());
  f.fib.fc[kFibDggInfo] = 8 + static_cast<uint32_t>(spa.size());
  f.fib.lcb[kFibDggInfo] = static_cast<uint32_t>(block.size());
  f.fib.lengths[0] = 9;
  DStoryMap map(&f.fib);
  map.SetStory(0, nullptr);
  f.context.story_map = &map;
  DeletionLog log;
  f.binding.GetListenerRegistry()->Add(kDeleteChannel, &log);
  DShapeMgr manager;
  ASSERT_EQ(kOk, manager.Load(&f.context));
  // Both anchors go in one deletion. Looking the shape up again by its position would give the
  // same shape for both, so each removal has to use the id of its own entry.
  ASSERT_EQ(kOk, manager.DeleteRange(3, 6));
  EXPECT_EQ(0u, manager.GetAnchors(false)->GetCount());
  ASSERT_EQ(1u, log.seen.size());
  EXPECT_EQ(std::vector<uint32_t>{kTextboxShape}, log.seen[0].ids);
  f.binding.GetListenerRegistry()->Remove(kDeleteChannel, &log);
}

TEST(ShapeMgrTest, TablesFollowAShiftOfTheTableStream) {
  Shapes s;
  ASSERT_EQ(kOk, s.load);
  // Sixteen bytes inserted at the stream's start move every table's region.
  const uint8_t filler[16] = {};
  ASSERT_EQ(kOk, s.stream->Seek(0, 0));
  ASSERT_EQ(kOk, s.stream->Insert(16, filler));
  // Inserting into the stream does not by itself inform the manager in this test, so it is told
  // what moved: 16 bytes from offset 0 on. The lookups after it would otherwise read 16 bytes too
  // early.
  ASSERT_EQ(kOk, s.manager.OnShift(0, 16, s.stream));
  uint32_t kind = 99, offset = 0;
  ASSERT_EQ(kOk, s.manager.GetShapeKindAt(0, 20, &kind, nullptr));
  EXPECT_EQ(kShapeTextboxGroup, kind);
  ASSERT_EQ(kOk, s.manager.GetBlipOffsetAt(0, 3, &offset));
  EXPECT_EQ(0x2222u, offset);
  // The second manager reads the stream and not the first one's memory, so whatever is still held
  // back must be written before it loads.
  ASSERT_EQ(kOk, s.manager.Flush());
  // The shifted drawing block reads the same in a fresh manager over the moved FIB pairs.
  for (uint32_t pair : {kFibPlcfSpaMom, kFibPlcfSpaHdr, kFibPlcftxbxTxt, kFibPlcfTxbxBkd, kFibDggInfo}) {
    // The pairs still give the old offsets; the first manager follows the shift by itself, but a
    // fresh one starts from the FIB.
    s.fib.fc[pair] += 16;
  }
  DShapeMgr fresh;
  ASSERT_EQ(kOk, fresh.Load(&s.context));
  ASSERT_EQ(kOk, fresh.GetShapeKindAt(0, 10, &kind, nullptr));
  EXPECT_EQ(kShapeTextbox, kind);
}

TEST(ShapeMgrTest, AHostileDrawingBlockGivesACode) {
  // A drawing block whose first record claims more than the block.
  Bytes table(8, 0xEE);
  Bytes dg = Container(kRecordDgContainer, {Shape(1)});
  // Changes the low byte of the length from 24 to 240, while the whole block is only 32 bytes
  // long.
  dg[4] = 0xF0;
  table.insert(table.end(), dg.begin(), dg.end());
  doctest::TableFixture f(table, "hostile");
  DStoryMap map(&f.fib);
  f.context.story_map = &map;
  f.fib.fc[kFibDggInfo] = 8;
  f.fib.lcb[kFibDggInfo] = static_cast<uint32_t>(dg.size());
  DShapeMgr manager;
  EXPECT_EQ(docErrNoShape, manager.Load(&f.context));
  // A block past the table stream.
  f.fib.lcb[kFibDggInfo] = 4096;
  DShapeMgr past;
  EXPECT_EQ(docErrNoShape, past.Load(&f.context));
}

TEST(DeleteQueueTest, RangesOfOneStoryMergeAndHeaderGroupsCount) {
  DDeleteQueue queue;
  // The poster gives up its own reference right after posting, so a message that waits in the
  // queue is kept alive by the queue's reference alone.
  auto post = [&](DMessage* m) {
    EXPECT_EQ(kOk, queue.Receive(kDeleteChannel, m));
    m->Release();
  };
  // Story 1 starts as 10 to 20, is extended down to 5 by the fourth post's predecessor and up to
  // 30 by the one after it. The message of story 3 in between neither joins in nor stops the
  // merge.
  post(new DDeleteMessage(kDeleteMessageKind, 1, 10, 20));
  post(new DDeleteMessage(kDeleteMessageKind, 3, 0, 4));
  post(new DDeleteMessage(kDeleteMessageKind, 1, 5, 10));   // ends where the queued starts
  post(new DDeleteMessage(kDeleteMessageKind, 1, 20, 30));  // anything else moves the end
  // Header deletions merge by the same range rule and also count: 40 to 50, 30 to 40 and 50 to 60
  // become 30 to 60 with count 3. The section follows the start, so it ends as 2, the one posted
  // with 30.
  post(new DDeleteHeaderMessage(40, 50, 3));
  post(new DDeleteHeaderMessage(30, 40, 2));
  post(new DDeleteHeaderMessage(50, 60, 4));
  auto* box = new DDeleteTxbxMessage(5);
  box->shape_ids.Append(7);
  post(box);
  post(new DDeleteTxbxMessage(5));  // an empty list adds 0
  // Merged messages keep the place of the first one posted for them. Text box messages carry no
  // range, so their start and end stay kNone.
  struct Expected {
    uint32_t kind, story, start, end;
  } expected[] = {{kDeleteMessageKind, 1, 5, 30},
                  {kDeleteMessageKind, 3, 0, 4},
                  {kDeleteHeaderMessageKind, 2, 30, 60},
                  {kDeleteTxbxMessageKind, 5, kNone, kNone}};
  for (const Expected& e : expected) {
    IMessage* m = nullptr;
    // The channel is optional; a null pointer is accepted when the caller does not need it.
    ASSERT_EQ(kOk, queue.Pop(nullptr, &m));
    auto* d = static_cast<DDeleteMessage*>(m);
    EXPECT_EQ(e.kind, m->GetType());
    EXPECT_EQ(e.story, d->story);
    EXPECT_EQ(e.start, d->start);
    EXPECT_EQ(e.end, d->end);
    if (e.kind == kDeleteHeaderMessageKind) {
      EXPECT_EQ(2u, static_cast<DDeleteHeaderMessage*>(m)->section);
      EXPECT_EQ(3u, static_cast<DDeleteHeaderMessage*>(m)->count);
    }
    if (e.kind == kDeleteTxbxMessageKind) {
      auto* t = static_cast<DDeleteTxbxMessage*>(m);
      ASSERT_EQ(2u, t->shape_ids.Count());
      uintptr_t id = 9;
      t->shape_ids.GetAt(1, &id);
      EXPECT_EQ(0u, id);
    }
    m->Release();
  }
  EXPECT_TRUE(queue.IsEmpty());
}

// file -> lines of the python reader (anchor rows, the "*" count row).
std::map<std::string, std::vector<std::vector<std::string>>> OracleDrawings() {
  std::map<std::string, std::vector<std::vector<std::string>>> t;
  for (auto& fields : doctest::ReadOracleRows("doc_drawings.txt")) {
    // Rows are grouped by file in the order of the table. Shorter lines are dropped, since the
    // second and third field are read for the count row.
    if (fields.size() >= 3) t[fields[0]].push_back(fields);
  }
  return t;
}

uint32_t CountShapeContainers(DContainer* c) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < c->GetChildCount(); ++i) {
    DShape* child = c->GetChild(i);
    if (child->GetType() == kRecordSpContainer) ++n;
    // Only types in this range are containers, so the cast is made for them alone. Other records,
    // such as properties, have no children to visit.
    if (child->GetType() >= kRecordDggContainer && child->GetType() <= kRecordSpContainer) {
      n += CountShapeContainers(static_cast<DContainer*>(child));
    }
  }
  return n;
}

TEST(ShapeMgrTest, EveryCorpusDrawingReadsAsThePythonReaderReadsIt) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  const auto oracle = OracleDrawings();
  int drawings = 0, anchors = 0;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    doctest::Session session;
    // A document that does not open is passed over here, as this test is about drawings and not
    // about opening.
    if (doctest::OpenDocument(&session, path) != kOk) continue;
    DDataObjectContext context = doctest::TableContext(&session);
    DStoryMap map(context.fib);
    map.SetStory(0, nullptr);
    context.story_map = &map;
    DShapeMgr manager;
    QRESULT result = manager.Load(&context);
    auto row = oracle.find(name);
    if (row == oracle.end()) {
      // No drawing block the python reader could walk: no tree, or a refusal with a code.
      EXPECT_TRUE(result != kOk || manager.GetLayer() == nullptr) << name;
      continue;
    }
    // A file whose first row has an exclamation mark is one where a refusal is expected, so
    // loading must fail with the parser's code.
    if (row->second[0][1] == "!") {
      EXPECT_EQ(docErrNoShape, result) << name;
      continue;
    }
    ASSERT_EQ(kOk, result) << name;
    ASSERT_NE(nullptr, manager.GetLayer()) << name;
    ++drawings;
    for (const auto& fields : row->second) {
      // The count row compares the whole tree, so shapes that no anchor refers to are checked as
      // well.
      if (fields[1] == "*") {
        EXPECT_EQ(fields[2], std::to_string(CountShapeContainers(manager.GetLayer()))) << name;
        continue;
      }
      const uint32_t cp = static_cast<uint32_t>(std::stoul(fields[1]));
      uint32_t kind = 99, id = 0;
      ASSERT_EQ(kOk, manager.GetShapeKindAt(0, cp, &kind, &id)) << name << " " << cp;
      EXPECT_EQ(fields[3], std::to_string(kind)) << name << " " << cp;
      uint32_t offset = 0;
      EXPECT_EQ(kOk, manager.GetBlipOffsetAt(0, cp, &offset)) << name;
      // The table writes a dash where a shape has no blip, which matches kNotSet here.
      EXPECT_EQ(fields[5], offset == kNotSet ? std::string("-") : std::to_string(offset))
          << name << " " << cp;
      int32_t w = 0, h = 0;
      // Only success is required; the values themselves are compared with another reader in the
      // later test.
      EXPECT_EQ(kOk, manager.GetShapeSizeAt(0, cp, &w, &h)) << name;
      ++anchors;
    }
    uint8_t has = 0;
    EXPECT_EQ(kOk, manager.HasTextboxes(&has)) << name;
    if (name == "Bug46817.doc" || name == "saved-by-table.doc") {
      EXPECT_EQ(1, has) << name;
    }
  }
  // Lower bounds, so that an empty table or a corpus in which nothing opens cannot pass as
  // agreement.
  EXPECT_GT(drawings, 50);
  EXPECT_GT(anchors, 50);
}

}  // namespace
}  // namespace word

namespace word {
namespace {

// Where our answer at an anchor differs from LibreOffice's, and why: the kinds of the whole
// file, or the sizes of the listed pictures.
struct Difference {
  // Printed when a listed difference is no longer seen, so that whoever meets the failure knows
  // which entry to reconsider.
  const char* reason;
  // Switches off the comparison of kinds anchor by anchor for the file, but demands that at least
  // one kind differs.
  bool kinds;
  // Indexes of main-text anchors in table order, counted from 0 over all shapes and not over
  // pictures only.
  std::vector<size_t> sizes;
};
const std::map<std::string, Difference>& LibreOfficeDifferences() {
  static const char* kGroupOfTextboxes =
      "a group holding more than one text box: a text box group holds exactly one, so the "
      "group is an object; LibreOffice keeps a group of text boxes";
  static const char* kRotated =
      "the first two pictures are rotated (property 4: -25.4 and 18.5 degrees): LibreOffice "
      "gives the rotated bounding box, the model the picture's own frame";
  static const std::map<std::string, Difference> differences = {
      {"Bug41898.doc", {kGroupOfTextboxes, true, {}}},
      {"saved-by-table.doc", {kGroupOfTextboxes, true, {}}},
      {"testPictures.doc",
       {"a group of three drawn shapes without a picture or a text box is an object; "
        "LibreOffice makes a text frame of it",
        true,
        {}}},
      {"FloatingPictures.doc", {kRotated, false, {0, 1}}},
      {"Fuzzed.doc", {kRotated, false, {0, 1}}},
      {"clusterfuzz-testcase-minimized-POIHWPFFuzzer-4892412469968896.doc",
       {kRotated, false, {0, 1}}},
  };
  return differences;
}

// Kinds at every anchor agree; the sizes of pictures agree within LibreOffice's rounding
// through EMUs.  (Text boxes and other shapes: LibreOffice gives the frame less its insets or
// its line's length, so their sizes are not compared.)
TEST(ShapeMgrTest, PictureKindsAndSizesAreLibreOfficesAtEveryAnchor) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  std::map<std::string, std::vector<std::vector<std::string>>> oracle;
  for (auto& fields : doctest::ReadOracleRows("lo_shapes.txt")) {
    // A row is the file, the kind, the width and the height. Rows are matched to anchors by their
    // order alone, so the table must list them as the document does.
    if (fields.size() == 4) oracle[fields[0]].push_back(fields);
  }
  int pictures = 0;
  for (const auto& [name, shapes] : oracle) {
    doctest::Session session;
    // Unlike in the corpus test, a file that does not open is a failure: the table lists it, so an
    // answer is expected.
    ASSERT_EQ(kOk, doctest::OpenDocument(&session, doctest::CorpusDocument(name.c_str()))) << name;
    DDataObjectContext context = doctest::TableContext(&session);
    DStoryMap map(context.fib);
    map.SetStory(0, nullptr);
    context.story_map = &map;
    DShapeMgr manager;
    ASSERT_EQ(kOk, manager.Load(&context)) << name;
    DSpa* anchors = manager.GetAnchors(false);
    // Has to stop the test when it fails, because the loop uses the anchor's index to pick the
    // row.
    ASSERT_EQ(shapes.size(), anchors->GetCount()) << name;
    auto listed = LibreOfficeDifferences().find(name);
    const Difference* difference =
        listed != LibreOfficeDifferences().end() ? &listed->second : nullptr;
    bool kinds_agree = true;
    for (uint32_t i = 0; i < anchors->GetCount(); ++i) {
      uint32_t cp = 0, kind = 0;
      int32_t w = 0, h = 0;
      ASSERT_EQ(kOk, anchors->GetAt(i, &cp, nullptr));
      ASSERT_EQ(kOk, manager.GetShapeKindAt(0, cp, &kind, nullptr));
      ASSERT_EQ(kOk, manager.GetShapeSizeAt(0, cp, &w, &h));
      kinds_agree = kinds_agree && std::to_string(kind) == shapes[i][1];
      if (difference == nullptr || !difference->kinds) {
        EXPECT_EQ(shapes[i][1], std::to_string(kind)) << name << " " << i;
      }
      if (kind != kShapePicture) continue;
      ++pictures;
      const bool sizes_differ =
          difference != nullptr &&
          std::count(difference->sizes.begin(), difference->sizes.end(), i) != 0;
      const int32_t lo_w = std::stoi(shapes[i][2]), lo_h = std::stoi(shapes[i][3]);
      if (sizes_differ) {
        // Agreement allows 2 in each direction, at most 4 together, so a sum above 4 cannot be
        // mere rounding. A listed picture that starts to agree fails here, which keeps the list
        // from going stale.
        EXPECT_GT(std::abs(lo_w - w) + std::abs(lo_h - h), 4)
            << name << " " << i << ": " << difference->reason;
      } else {
        EXPECT_LE(std::abs(lo_w - w), 2) << name << " " << i;
        EXPECT_LE(std::abs(lo_h - h), 2) << name << " " << i;
      }
    }
    if (difference != nullptr && difference->kinds) {
      // The same guard for kinds: if all of them match, the file no longer belongs in the list.
      EXPECT_FALSE(kinds_agree) << name << ": " << difference->reason;
    }
  }
  // Makes sure that sizes were really compared and that the table did not come back nearly empty.
  EXPECT_GT(pictures, 15);
}

}  // namespace
}  // namespace word
