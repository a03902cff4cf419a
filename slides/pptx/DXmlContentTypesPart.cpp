/*
 * Adds Override elements to the content types part by editing its text in place. Both public
 * methods first call FindTypes, which scans from the start for the Types tag and gives the offset
 * where a new element goes. CopyOverride then goes on with the same tokenizer to find the element
 * whose type it copies.
 */
#include "slides/pptx/DXmlContentTypesPart.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/GeneralErrors.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/XmlPartNames.h"

namespace slides {

QRESULT DXmlContentTypesPart::FindTypes(uint32_t* end) {
  if (part_buffer_ == nullptr) return generalErrNotInitialized;
  QRESULT rc = part_buffer_->Seek(0, 0);
  if (rc == kOk) rc = StartTokenizer();
  DXmlToken token{};
  while (rc == kOk && (rc = tokenizer_.NextToken(&token)) == kOk) {
    if (token.kind == xmlKindStartTag && TokenNameIs(token, "Types")) {
      *end = token.end;
      return kOk;
    }
  }
  // Running out of input without a Types start tag means this is not a content types part, so the
  // end of input is turned into an error here.
  return rc == xmlResultEndOfInput ? lndmErrFileNotRecognized : rc;
}

QRESULT DXmlContentTypesPart::InsertOverride(uint32_t at, const char* part_name,
                                             const char* content_type,
                                             uint32_t content_type_length) {
  char* fragment = nullptr;
  QRESULT rc = JoinText({"<Override PartName=\"/", part_name, "\" ContentType=\"",
                         std::string_view(content_type, content_type_length), "\" />"},
                        &fragment);
  if (rc != kOk) return rc;
  // InsertBytes takes no offset, so the part buffer must be positioned first.
  rc = part_buffer_->Seek(0, int32_t(at));
  if (rc == kOk) rc = InsertBytes(fragment, uint32_t(std::strlen(fragment)));
  std::free(fragment);
  return rc;
}

QRESULT DXmlContentTypesPart::AddOverride(const char* part_name, const char* content_type) {
  if (part_name == nullptr || content_type == nullptr) return generalErrInvalidParameter;
  uint32_t end = 0;
  QRESULT rc = FindTypes(&end);
  return rc == kOk ? InsertOverride(end, part_name, content_type,
                                    uint32_t(std::strlen(content_type)))
                   : rc;
}

QRESULT DXmlContentTypesPart::CopyOverride(const char* existing_name, const char* new_name) {
  if (existing_name == nullptr || new_name == nullptr) return generalErrInvalidParameter;
  uint32_t types_end = 0;
  QRESULT rc = FindTypes(&types_end);
  if (rc != kOk) return rc;
  DXmlToken token{};
  while ((rc = tokenizer_.NextToken(&token)) == kOk) {
    if (token.kind == xmlKindEndTag && TokenNameIs(token, "Types")) return kOk;
    if (token.kind != xmlKindEmptyTag || !TokenNameIs(token, "Override")) continue;
    const DXmlAttribute* name = FindXmlAttributeEntry(&token, "PartName");
    // The attribute's value has a leading slash and existing_name does not: "/ppt/a.xml" matches
    // "ppt/a.xml". Values are compared by length.
    if (name == nullptr || name->valueLength == 0 || name->value[0] != '/' ||
        std::string_view(name->value + 1, name->valueLength - 1) != existing_name) {
      continue;
    }
    const DXmlAttribute* type = FindXmlAttributeEntry(&token, "ContentType");
    if (type == nullptr) return kOk;
    // The fragment is made before the insert moves the part's bytes under the tokenizer.
    rc = InsertOverride(types_end, new_name, type->value, type->valueLength);
    return rc;
  }
  // Reaching the end without a match is no error: the part is left unchanged.
  return rc == xmlResultEndOfInput ? kOk : rc;
}

}  // namespace slides
