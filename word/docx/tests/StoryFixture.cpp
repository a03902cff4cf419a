#include "word/docx/tests/StoryFixture.h"

#include "common/DXmlTokenizer.h"
#include "word/docx/XmlText.h"
#include "word/model/DStoryMap.h"

namespace word {
namespace testsupport {

std::string MainDocument(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>";
}

StoryPart::StoryPart(const std::string& bytes, const char* container, uint32_t limit, const std::string& styles_part)
    : store(bytes, "story"), styles_store(styles_part, "styles") {
  const bool with_styles = !styles_part.empty();
  if (with_styles) {
    result = styles.Load(&styles_store.session->context, nullptr);
    styles_store.session->SetObjects({&styles});
  }
  for (uint32_t kind : {96u, 98u, 100u, 102u, 106u, 117u}) {
    fib.fc[kind] = 8;
    fib.lcb[kind] = 0;
  }
  tables.reset(new StoreSession(tables_folder.path(), fib, std::vector<uint8_t>(16, 0)));
  const DDataObjectContext* context = &tables->context;
  QRESULT loaded[] = {result,
                      lvc.Load(context, 96),
                      offsets.Load(context),
                      footnotes.Load(context, 98),
                      endnotes.Load(context, 100),
                      comments.Load(context, 102),
                      text_boxes.Load(context, 106)};
  for (QRESULT r : loaded) {
    if (result == kOk) result = r;
  }
  tables->SetObjects({&lvc, &offsets, &footnotes, &endnotes, &comments, &text_boxes});
  DXmlDomainHandles handles{&lvc, nullptr, context->story_map, &text_boxes, nullptr};
  if (result == kOk) result = part.Init(handles, &store.session->context, 0, with_styles ? &styles : nullptr, nullptr, nullptr, nullptr,
                     &offsets, 0);
  store.session->SetObjects({&part});
  targets.fib = context->fib;
  targets.paragraphs = &lvc;
  targets.offsets = &offsets;
  targets.story_map = context->story_map;
  targets.text_box_anchors = &text_boxes;
  targets.footnote_references = &footnotes;
  targets.endnote_references = &endnotes;
  targets.comments = &comments;
  targets.list_indexes = &list_indexes;
  targets.footnote_ids = &footnote_ids;
  targets.endnote_ids = &endnote_ids;
  targets.comment_ids = &comment_ids;
  if (result != kOk) return;
  result = part.StartReading(0);
  DXmlToken token;
  while (result == kOk) {
    result = part.GetTokenizer()->NextToken(&token);
    if (result == kOk && XmlTokenIs(&token, xmlKindStartTag, container)) break;
  }
  if (result == kOk) {
    result = part.ReadStory(0, 0, limit, container, &targets, &reached_end, &stop_offset);
  }
  targets.story_map->SetStory(0, nullptr);
}

StoryPart::~StoryPart() {
  store.session->SetObjects({});
  styles_store.session->SetObjects({});
  tables->SetObjects({});
}

std::u16string StoryPart::Text() {
  std::u16string text(Length(), u'\0');
  if (part.GetText(0, Length(), text.data()) != kOk) text.clear();
  return text;
}

std::vector<StoryPart::Entry> StoryPart::Entries() {
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < lvc.GetCount(); ++i) {
    Entry entry{};
    if (lvc.GetAt(i, &entry.start, &entry.end, reinterpret_cast<uint8_t*>(&entry.element)) != kOk ||
        offsets.GetAt(i, &entry.offset) != kOk) {
      break;
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace testsupport
}  // namespace word
