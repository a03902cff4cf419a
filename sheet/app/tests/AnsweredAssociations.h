// The first start's question about the spreadsheet's file types, answered in a test's registry
// before the program starts: the set is released (its flag 0, as the file-types options leave
// it), so the start asks nothing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frame/FileAssociations.h"
#include "frame/Settings.h"

namespace tallyset_test {

// The registry keeps its database open by path, and a test may have deleted the file since it
// was opened: the flag is written through another spelling of the path (a "." folder between),
// which opens the file as it is now (a look through the plain path first, so that the other
// spelling is never the one kept open); the test's next look through the plain path opens the
// file anew too.
inline void AnswerAssociationQuestion(const std::string& registry) {
  const char* before = std::getenv("PENWICK_REGISTRY");
  std::string kept = before != nullptr ? before : "";
  std::filesystem::path path(registry);
  const std::string other = (path.parent_path() / "." / path.filename()).string();
  setenv("PENWICK_REGISTRY", registry.c_str(), 1);
  DWORD ignored = 0;
  ReadRegistryDword(HKEY_CURRENT_USER, kTallysetKey, u"AppIsDefFileHandler", &ignored);
  setenv("PENWICK_REGISTRY", other.c_str(), 1);
  SetProgramFlag(kTallysetKey, u"AppIsDefFileHandler", 0);
  if (before != nullptr) setenv("PENWICK_REGISTRY", kept.c_str(), 1);
  else unsetenv("PENWICK_REGISTRY");
}

}  // namespace tallyset_test
