// The comments part of a worksheet: each comment's cell and text into the sheet's notes.
#include <cstdlib>
#include <cstring>

#include "sheet/formats/xlsx_read.h"
#include "sheet/formats/xlsx_xml.h"

namespace sheet {

// Gathers the contents of the t elements, directly under text or inside r runs, in the package's
// sst_text buffer and returns a heap copy that the caller frees. An empty text element succeeds
// with *out null, so null alone does not mean failure.
code_t xlsx_read_comment_text(xlsx_package* p, const DXmlToken* text_tag, wchar** out) {
  *out = nullptr;
  if (text_tag->kind == xmlKindEmptyTag) return kOk;
  p->sst_text.length = 0;
  // Room for the terminator is reserved first, because the loop may end without having met any
  // text.
  code_t rc = bytebuf_reserve(&p->sst_text, 1);
  if (rc != kOk) return rc;
  bool in_t = false;
  DXmlToken t{};
  for (;;) {
    rc = code_t(p->tokenizer->NextToken(&t));
    if (rc != kOk) return rc;
    if (t.kind == xmlKindEndTag && xml_name_is(&t, "text")) break;
    if (t.kind == xmlKindStartTag && xml_name_is(&t, "t")) {
      in_t = true;
    } else if (t.kind == xmlKindEndTag && xml_name_is(&t, "t")) {
      in_t = false;
    } else if (t.kind == xmlKindText && in_t) {
      rc = bytebuf_reserve(&p->sst_text, t.textLength + 1);
      if (rc != kOk) return rc;
      char* at = reinterpret_cast<char*>(p->sst_text.data) + p->sst_text.length;
      xml_decode_text(t.text, t.textLength, at, 0);
      // The length grows by what the decoder wrote, not by textLength, which counts the undecoded
      // bytes. Runs "Ab" and "cd" take it from 0 to 2 to 4 and give "Abcd".
      p->sst_text.length += uint32_t(std::strlen(at));
    } else if (t.kind == xmlKindStartTag && !xml_name_is(&t, "r")) {
      // Run properties and phonetic runs add nothing.
      rc = xml_skip_element(p->tokenizer, nullptr, nullptr);
      if (rc != kOk) return rc;
    }
  }
  p->sst_text.data[p->sst_text.length] = 0;
  *out = wstr_from_utf8_dup(reinterpret_cast<char*>(p->sst_text.data));
  return *out != nullptr ? kOk : kErrMemory;
}

// Adds one note per comment in document order. A sheet without a comments part, or a part without
// comments, succeeds and leaves the notes as they were; after a later failure the notes already
// added stay.
code_t xlsx_read_comments(xlsx_part_rec* part, chunk_array* notes) {
  if (part == nullptr || part->comments_name == nullptr) return kOk;
  xlsx_package* p = part->package;
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(p, &stream, part->comments_name);
  if (rc != kOk) return rc;
  DXmlToken t{};
  rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/comments/commentList/comment");
  if (rc == kErrNotFound) return kOk;
  while (rc == kOk) {
    const char* ref = FindXmlAttribute(&t, "ref");
    if (ref == nullptr) return kErrNotFound;
    // The row still holding UINT32_MAX after the parse is how an unreadable reference is
    // recognised.
    uint32_t range[4] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    xlsx_cell_ref_parse(ref, range);
    if (range[kRefFirstRow] == UINT32_MAX) return kErrNotFound;
    if (range[kRefFirstCol] >= kEngineColumns || range[kRefFirstRow] >= kEngineRows) return kSheetErrPackageLimits;
    if (t.kind == xmlKindEmptyTag) return kErrNotFound;
    rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "text");
    if (rc != kOk) return rc;
    note_entry e{range[kRefFirstCol], range[kRefFirstRow], nullptr, {range[kRefFirstCol], range[kRefFirstRow]}};
    rc = xlsx_read_comment_text(p, &t, &e.text);
    // The tokenizer has to pass the comment's end tag before the next search, which looks for a
    // sibling comment.
    if (rc == kOk) rc = xml_leave_path(nullptr, p->tokenizer, &t, "comment");
    if (rc == kOk) rc = chunk_array_push(notes, &e);
    if (rc != kOk) {
      // The text belongs to this function until the push succeeds, so both failures end here.
      std::free(e.text);
      return rc;
    }
    rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "comment");
  }
  return rc == kErrNotFound ? kOk : rc;
}

}  // namespace sheet
