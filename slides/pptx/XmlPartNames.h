// Names of package parts: the relationships part of a part, the folder a relationships part
// speaks for, relationship targets resolved against it and made relative to it.  Results are
// heap text (malloc) that the caller frees, sized to the text.
#pragma once

#include <initializer_list>
#include <string_view>

#include "common/ResultCode.h"

namespace slides {

// The pieces joined into one zero-terminated heap text.
QRESULT JoinText(std::initializer_list<std::string_view> pieces, char** out);

// "ppt/slides/slide3.xml" gives "ppt/slides/_rels/slide3.xml.rels"; "" gives "".
QRESULT RelsPathOf(const char* part_name, char** rels_name);
// "ppt/_rels/presentation.xml.rels" gives "ppt/"; "_rels/.rels" gives "".
QRESULT FolderOfRelsPath(const char* rels_name, char** folder);
// "ppt/slides/_rels/slide3.xml.rels" gives "ppt/slides/slide3.xml", the part it speaks for;
// "_rels/.rels" (the package's own) and names of no relationships part give "".
QRESULT SourceOfRelsPath(const char* rels_name, char** source);
// The part a target names: leading "../" groups climb out of the folder (never above the
// package root); a target starting with "/" is taken from the package root whatever the
// folder.  lndmErrXmlRelationshipNotFound without a target.
QRESULT ResolveTarget(const char* folder, const char* target, char** part_name);
// The target by which `source` (a part name or a folder ending in "/") names `target`.
QRESULT RelativeTarget(const char* source, const char* target, char** relative);

}  // namespace slides
