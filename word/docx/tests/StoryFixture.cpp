/*
 * Builds small XML parts for tests and loads them through the readers into fresh model tables. A
 * StoryPart first loads the styles, relationships and fonts it was given, then sets up a second
 * session for the tables, binds the main part to both sessions and reads the story into them. The
 * first failure stays in result and stops the reading, so a test looks at result before the text
 * or the tables. Notes parts are read later into the tables of the StoryPart they are given, which
 * must outlive them.
 */
#include "word/docx/tests/StoryFixture.h"

#include <cstdio>

#include "common/DXmlTokenizer.h"
#include "common/VString.h"
#include "word/docx/XmlText.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/model/DStoryMap.h"

namespace word {
namespace testsupport {

std::string MainDocument(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>";
}

std::string RunXml(const std::string& inner) { return "<w:r>" + inner + "</w:r>"; }

std::string FieldCharXml(const char* type) { return RunXml(std::string("<w:fldChar w:fldCharType=\"") + type + "\"/>"); }

std::string BoldRunXml(const std::string& text) { return RunXml("<w:rPr><w:b/></w:rPr><w:t>" + text + "</w:t>"); }

// The bytes go through a temporary file because the parser runs as a separate process. False can
// also mean that the file could not be written, not just that the XML is malformed.
bool ParsesAsXml(const std::string& bytes) {
  TempFolder folder("xml");
  const std::string path = (folder.path() / "part.xml").string();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // own result counts too, since buffered bytes may only reach the disk at that point.
  if (std::fclose(file) != 0 || !written) return false;
  std::string out;
  return RunCommand("/usr/bin/python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' " + Quote(path), &out);
}

std::string Utf8Of(const VString& text) {
  VString copy;
  if (copy.Assign(text) != kOk || copy.ConvertTo(kVStringUtf8) != kOk || copy.GetNarrow() == nullptr) return "";
  return std::string(copy.GetNarrow(), copy.GetByteLength());
}

StoryPart::StoryPart(const std::string& bytes, const char* container, uint32_t limit, const std::string& styles_part,
                     const std::string& relationships_part, const std::string& fonts_part)
    : store(bytes, "story"),
      styles_store(styles_part, "styles"),
      relationships_store(relationships_part, "rels"),
      fonts_store(fonts_part, "fonts") {
  with_styles = !styles_part.empty();
  if (with_styles) {
    result = styles.Load(&styles_store.session->context, nullptr);
    styles_store.session->SetObjects({&styles});
  }
  if (!relationships_part.empty()) {
    if (result == kOk) result = relationships.Open(&relationships_store.session->context, "word/", 4);
    relationships_store.session->SetObjects({&relationships});
  }
  if (!fonts_part.empty()) {
    if (result == kOk) result = fonts.Open(&fonts_store.session->context, nullptr, nullptr);
    fonts_store.session->SetObjects({&fonts});
  }
  // These entries are set before the session is built from fib, and the kinds passed to the loads
  // below are among them. Their size of 0 makes the tables start empty.
  for (uint32_t kind : {96u, 97u, 98u, 99u, 100u, 101u, 102u, 103u, 104u, 105u, 106u, 107u, 108u, 109u, 110u, 111u,
                        112u, 117u}) {
    fib.fc[kind] = 8;
    fib.lcb[kind] = 0;
  }
  tables.reset(new StoreSession(tables_folder.path(), fib, std::vector<uint8_t>(16, 0)));
  const DDataObjectContext* context = &tables->context;
  // The loads run in the order listed, even after one has failed. Starting the list with result
  // lets an earlier styles, relationships or fonts error win over a later one.
  QRESULT loaded[] = {result,
                      lvc.Load(context, 96),
                      offsets.Load(context),
                      footnotes.Load(context, 98),
                      endnotes.Load(context, 100),
                      comments.Init(context, 1),
                      fields.Load(context, 112),
                      bookmarks.Load(context, nullptr, 1),
                      structure.Load(context, 97),
                      text_boxes.Load(context, 106),
                      text_box_stories.Load(context, 107),
                      footnote_texts.Load(context, 99),
                      endnote_texts.Load(context, 101),
                      comment_texts.Load(context, 103)};
  for (QRESULT r : loaded) {
    if (result == kOk) result = r;
  }
  tables->SetObjects({&lvc, &offsets, &footnotes, &endnotes, &comments, &text_boxes, &text_box_stories,
                      &footnote_texts, &endnote_texts, &comment_texts, &fields, &bookmarks, &structure});
  DXmlDomainHandles handles{&lvc, nullptr, context->story_map, &text_boxes, &text_box_stories};
  if (result == kOk) {
    result = part.Init(handles, &store.session->context, 0, with_styles ? &styles : nullptr,
                       fonts_part.empty() ? nullptr : &fonts, nullptr,
                       relationships_part.empty() ? nullptr : &relationships, &offsets, 0);
  }
  store.session->SetObjects({&part});
  // The targets hold addresses of this object's own members, so a StoryPart has to stay where it
  // was built.
  targets.fib = context->fib;
  targets.paragraphs = &lvc;
  targets.offsets = &offsets;
  targets.story_map = context->story_map;
  targets.text_box_anchors = &text_boxes;
  targets.text_box_stories = &text_box_stories;
  targets.footnote_texts = &footnote_texts;
  targets.endnote_texts = &endnote_texts;
  targets.comment_texts = &comment_texts;
  targets.footnote_references = &footnotes;
  targets.endnote_references = &endnotes;
  targets.comments = &comments;
  targets.comment_ranges = &comments;
  targets.fields = &fields;
  targets.bookmarks = &bookmarks;
  targets.structure = &structure;
  targets.bookmark_ids = &bookmark_ids;
  targets.comment_range_ids = &comment_range_ids;
  targets.list_indexes = &list_indexes;
  targets.footnote_ids = &footnote_ids;
  targets.endnote_ids = &endnote_ids;
  targets.comment_ids = &comment_ids;
  if (result != kOk) return;
  if (container == nullptr) {
    result = part.ReadStory(&targets, limit, &reached_end, 0);
    stop_offset = part.GetResumeOffset();
  } else {
    result = part.StartReading(0);
    DXmlToken token;
    // Tokens are skipped up to the first start tag of the container. If there is none, the
    // tokenizer's own result ends the loop and becomes the result.
    while (result == kOk) {
      result = part.GetTokenizer()->NextToken(&token);
      if (result == kOk && XmlTokenIs(&token, xmlKindStartTag, container)) break;
    }
    if (result == kOk) {
      // The qualified name calls the base class's ReadStory directly, which takes the container
      // and reports the stop offset itself.
      result = part.DXmlDomainPart::ReadStory(0, 0, limit, container, &targets, &reached_end, &stop_offset);
    }
  }
  targets.story_map->SetStory(0, nullptr);
}

StoryPart::~StoryPart() {
  FreeMarkerIds(&bookmark_ids);
  FreeMarkerIds(&comment_range_ids);
  // Members are destroyed in reverse order, so the loaded objects go before the sessions declared
  // ahead of them. Emptying the object lists first keeps the sessions from holding pointers to
  // destroyed objects.
  store.session->SetObjects({});
  styles_store.session->SetObjects({});
  relationships_store.session->SetObjects({});
  fonts_store.session->SetObjects({});
  tables->SetObjects({});
}

StoryPart::Notes::Notes(StoryPart* main, const std::string& bytes, uint32_t story, uint8_t reorder)
    : store(bytes, "notes") {
  DXmlDomainHandles handles{&main->lvc, nullptr, main->targets.story_map, &main->text_boxes, &main->text_box_stories};
  // Story 1 is passed as part kind 1, story 4 as kind 2 and anything else, such as story 3, as
  // kind 3.
  result = part.Init(handles, &store.session->context, story == 1 ? 1 : story == 4 ? 2 : 3,
                     main->with_styles ? &main->styles : nullptr, nullptr, nullptr, nullptr, &main->offsets, story);
  store.session->SetObjects({&part});
  if (result == kOk) result = part.ReadStory(&main->targets, 0, nullptr, story, reorder);
}

StoryPart::Notes::~Notes() { store.session->SetObjects({}); }

std::u16string StoryPart::Text() {
  std::u16string text(Length(), u'\0');
  if (part.GetText(0, Length(), text.data()) != kOk) text.clear();
  return text;
}

std::vector<StoryPart::Entry> StoryPart::Entries() {
  std::vector<Entry> entries;
  // The paragraph table and the offset table run in parallel, so one index serves both. A failed
  // read gives a shorter list, not an error, which is why tests check its size.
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
