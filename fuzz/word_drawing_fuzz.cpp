// The drawing readers over hostile input: the input is read as a drawing block (the record
// tree over it, every shape id of its shape records looked up, blips, anchors and text boxes
// asked), and, when it opens as a Word 97-2003 document, its shape manager is loaded and every
// main-text and header anchor asked its kind, size, blip and text box, then removed.  The
// input's halves are also folded as a stored grpprl and a piece's (the table operations on a
// row definition among them), and merged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/tests/TestFiles.h"
#include "word/doc/DDrawingRecords.h"
#include "word/doc/DShapeMgr.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DStoryMap.h"

using namespace word;

namespace {

void AskTree(DEscherLayer* layer, DContainer* container, int depth) {
  for (uint32_t i = 0; i < container->GetChildCount() && i < 4096; ++i) {
    DShape* child = container->GetChild(i);
    if (child->GetType() == kRecordSpContainer) {
      uint32_t id = 0, index = 0, offset = 0;
      if (static_cast<DSpContainer*>(child)->GetShapeId(&id) != kOk) continue;
      DContainer* found = nullptr;
      layer->FindShape(id, &found);
      if (layer->GetBlipIndexOfShape(id, &index) == kOk) layer->GetBlipOffset(index, &offset);
      DShapeAnchor anchor;
      anchor.shape_id = id;
      DRect32 rect;
      layer->GetAnchorRect(anchor, &rect);
    } else if (child->GetType() >= kRecordDggContainer && child->GetType() <= kRecordSpContainer &&
               depth < 32) {
      AskTree(layer, static_cast<DContainer*>(child), depth + 1);
    }
  }
}

void AskAnchors(DShapeMgr* manager, bool header) {
  DSpa* anchors = manager->GetAnchors(header);
  const uint32_t story = header ? 2 : 0;
  for (uint32_t i = 0; i < anchors->GetCount() && i < 1024; ++i) {
    uint32_t cp = 0, kind = 0, id = 0, offset = 0, start = 0, end = 0;
    if (anchors->GetAt(i, &cp, nullptr) != kOk) continue;
    int32_t w = 0, h = 0;
    manager->GetShapeKindAt(story, cp, &kind, &id);
    manager->GetShapeSizeAt(story, cp, &w, &h);
    manager->GetBlipOffsetAt(story, cp, &offset);
    manager->GetTextboxRangeOfAnchor(story, cp, &start, &end);
  }
}

void FoldHalves(const std::vector<uint8_t>& bytes) {
  if (bytes.size() > 4096) return;
  const uint16_t half = static_cast<uint16_t>(bytes.size() / 2);
  const uint16_t rest = static_cast<uint16_t>(bytes.size() - half);
  std::vector<uint8_t> out(8192);
  uint16_t length = 0;
  const uint16_t capacity = static_cast<uint16_t>(out.size());
  FoldParagraphSprms(bytes.data(), half, bytes.data() + half, rest, out.data(), &length, capacity);
  FoldCharacterSprms(bytes.data(), half, bytes.data() + half, rest, out.data(), &length, capacity);
  MergeGrpprl(bytes.data(), half, bytes.data() + half, rest, out.data(), &length, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  FoldHalves(bytes);
  {
    DListenerRegistry registry;
    DStream* stream = doctest::MakeStream(bytes);
    DByteCache cache;
    DEscherLayer layer;
    if (cache.Init(stream, &registry, kDrawingCacheOwner, 0, static_cast<uint32_t>(size),
                   DByteCache::kOpen, 90) == kOk) {
      layer.Init(&cache, 0, 0, 0, static_cast<uint32_t>(size));
      AskTree(&layer, &layer, 0);
    }
    doctest::DropStream(stream);
  }
  testfiles::TempFile file("drawfuzz");
  file.Write(bytes);
  doctest::Session session;
  if (doctest::OpenDocument(&session, file.native()) != kOk) return 0;
  DDataObjectContext context = doctest::TableContext(&session);
  session.binding.GetListenerRegistry()->Add(kStoreChannel, session.model->GetFib());
  DStoryMap map(context.fib);
  map.SetStory(0, nullptr);
  context.story_map = &map;
  DShapeMgr manager;
  if (manager.Load(&context) == kOk) {
    AskAnchors(&manager, false);
    AskAnchors(&manager, true);
    uint8_t has = 0;
    manager.HasTextboxes(&has);
    for (uint32_t story : {5u, 6u}) {
      uint32_t start = 0, end = 0, undo = 0;
      manager.GetTextboxRangeAt(story, 0, &start, &end);
      manager.GetTextboxUndoIdAt(story, 0, &undo);
    }
    DDeleteQueue queue;
    session.binding.GetListenerRegistry()->Add(kDeleteChannel, &queue);
    manager.DeleteRange(0, 0x7FFFFFFF);
    map.SetStory(2, nullptr);
    manager.DeleteRange(0, 0x7FFFFFFF);
    manager.PrepareSave(context.fib->GetTextBoxLength());
    session.binding.GetListenerRegistry()->Remove(kDeleteChannel, &queue);
  }
  session.binding.GetListenerRegistry()->Remove(kStoreChannel, session.model->GetFib());
  session.model->CloseSessionFiles(1);
  return 0;
}
