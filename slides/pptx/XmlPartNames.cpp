/*
 * Takes package part names apart and puts them together as plain text; no part is opened and no
 * name is checked for existence. Apart from RelativeTarget, which sizes its own block, the
 * functions cut views out of their arguments and leave allocation to JoinText. The output pointer
 * is written only on success.
 */
#include "slides/pptx/XmlPartNames.h"

#include <cstdlib>
#include <cstring>

#include "common/GeneralErrors.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/XmlPartErrors.h"

namespace slides {

// The pieces are measured first and copied second, so they must stay valid for the whole call. No
// pieces, or only empty ones, still give a one-byte block holding the terminator, never a null
// pointer.
QRESULT JoinText(std::initializer_list<std::string_view> pieces, char** out) {
  if (out == nullptr) return generalErrInvalidParameter;
  size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  char* text = static_cast<char*>(std::malloc(length + 1));
  if (text == nullptr) return lndmErrMemoryError;
  size_t at = 0;
  for (std::string_view piece : pieces) {
    // An empty view may have a null data pointer, which memcpy must not be given even for a size
    // of 0.
    if (!piece.empty()) std::memcpy(text + at, piece.data(), piece.size());
    at += piece.size();
  }
  text[at] = 0;
  *out = text;
  return kOk;
}

QRESULT RelsPathOf(const char* part_name, char** rels_name) {
  if (part_name == nullptr) return generalErrInvalidParameter;
  const std::string_view name(part_name);
  // Without this case an empty name would give "_rels/.rels", the package's own relationships
  // part.
  if (name.empty()) return JoinText({}, rels_name);
  const size_t slash = name.rfind('/');
  const size_t split = slash == std::string_view::npos ? 0 : slash + 1;
  return JoinText({name.substr(0, split), "_rels/", name.substr(split), ".rels"}, rels_name);
}

QRESULT FolderOfRelsPath(const char* rels_name, char** folder) {
  if (rels_name == nullptr) return generalErrInvalidParameter;
  const std::string_view name(rels_name);
  const size_t slash = name.rfind('/');
  constexpr size_t kRels = 5;  // "_rels"
  // In "ppt/_rels/presentation.xml.rels" the last slash is at 9, so the first 4 characters remain,
  // "ppt/" with its slash. The five characters before the slash are dropped unread; the caller
  // must pass a relationships path.
  const size_t end = slash == std::string_view::npos || slash < kRels ? 0 : slash - kRels;
  return JoinText({name.substr(0, end)}, folder);
}

QRESULT SourceOfRelsPath(const char* rels_name, char** source) {
  if (rels_name == nullptr || source == nullptr) return generalErrInvalidParameter;
  const std::string_view name(rels_name);
  const size_t slash = name.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? "" : name.substr(0, slash + 1);
  const std::string_view file = name.substr(folder.size());
  // The size test turns away a bare ".rels", which names no source part.
  if (!folder.ends_with("_rels/") || !file.ends_with(".rels") || file.size() <= 5) {
    return JoinText({}, source);
  }
  return JoinText({folder.substr(0, folder.size() - 6), file.substr(0, file.size() - 5)}, source);
}

QRESULT ResolveTarget(const char* folder, const char* target, char** part_name) {
  if (target == nullptr) return lndmErrXmlRelationshipNotFound;
  std::string_view rest(target);
  // A package-absolute target: the folder does not count.
  if (!rest.empty() && rest.front() == '/') return JoinText({rest.substr(1)}, part_name);
  int climbs = 0;
  while (rest.substr(0, 3) == "../") {
    rest.remove_prefix(3);
    ++climbs;
  }
  if (folder == nullptr) return JoinText({rest}, part_name);
  std::string_view base(folder);
  // With the slash left on, the first climb would remove only that slash and not a folder.
  if (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Folder "ppt/slides/" with "../media/image1.png" climbs once to "ppt" and gives
  // "ppt/media/image1.png". Climbs left over at the root are dropped.
  for (; climbs > 0 && !base.empty(); --climbs) {
    const size_t slash = base.rfind('/');
    base = slash == std::string_view::npos ? std::string_view() : base.substr(0, slash);
  }
  if (base.empty()) return JoinText({rest}, part_name);
  return JoinText({base, "/", rest}, part_name);
}

QRESULT RelativeTarget(const char* source, const char* target, char** relative) {
  if (source == nullptr || target == nullptr || relative == nullptr) {
    return generalErrInvalidParameter;
  }
  const std::string_view from(source), to(target);
  size_t differ = 0;
  while (differ < from.size() && differ < to.size() && from[differ] == to[differ]) ++differ;
  // The common prefix can end inside a name, so the cut goes back to the last shared slash. For
  // "ppt/slides/slide3.xml" and "ppt/slideLayouts/a.xml" the texts differ at 9, but keep is 4.
  const size_t shared = to.substr(0, differ).rfind('/');
  const size_t keep = shared == std::string_view::npos ? 0 : shared + 1;
  size_t climbs = 0;
  // Each slash left in the source is one folder to leave; here one, giving
  // "../slideLayouts/a.xml".
  for (size_t i = differ; i < from.size(); ++i) climbs += from[i] == '/';
  char* text = static_cast<char*>(std::malloc(climbs * 3 + (to.size() - keep) + 1));
  if (text == nullptr) return lndmErrMemoryError;
  char* at = text;
  for (size_t i = 0; i < climbs; ++i, at += 3) std::memcpy(at, "../", 3);
  std::memcpy(at, to.data() + keep, to.size() - keep);
  at[to.size() - keep] = 0;
  *relative = text;
  return kOk;
}

}  // namespace slides
