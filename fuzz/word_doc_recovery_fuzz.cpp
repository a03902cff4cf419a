// The recovery of a Word 97-2003 session over hostile session files: a fixture is loaded and
// edited through IModel and the process's session is left as a kill leaves it; then one of
// its session files (the first byte picks it) is replaced by the rest of the input and the
// document is opened with recovery.  An open that succeeds is queried, walked back and forth
// and closed; one that fails answers a code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"
#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/SavedFileChecks.h"
#include "word/model/tests/StoreTestSupport.h"

using namespace word;

namespace {

QRESULT Bind(VFile* file, const std::filesystem::path& path) {
  const std::u16string wide = OleWidePath(path.string());
  return file->SetPath(wide.c_str());
}

// The session a killed editing process left, made once in a child: the document and the
// session folder under the template folder, and the session's record.
struct Template {
  testsupport::TempFolder folder{"docrecoverytemplate"};
  DSessionRecord session{};
  bool made = false;
  Template() {
    const auto path = doctest::CopyIn(doctest::FixturePath("commands.doc"), folder.path());
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      testsupport::TestBinding binding(folder.path());
      DWordModel model(&binding);
      VFile file;
      if (Bind(&file, path) != kOk || model.Load(&file, &binding, 0, 1, nullptr, nullptr, 0) != kOk) _exit(1);
      edittest::Select(&model, 0, {{3, 3}});
      edittest::Type(&model, u"Quill\rwort");
      edittest::Select(&model, 0, {{1, 4}});
      edittest::Type(&model, u"");
      edittest::Select(&model, 0, {{0, 0}});
      DSessionRecord record{};
      model.GetSession(&record);
      std::ofstream(folder.path() / "record") << record.number << " " << record.checksum;
      // Ended as a kill ends it: no close.
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    made = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           static_cast<bool>(std::ifstream(folder.path() / "record") >> session.number >> session.checksum);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kFiles[] = {"SavedState.qrn", "GChange.qrn", "SelChange.qrn", "RSelChange.qrn",
                                       "PTChange.qrn", "WdDoc.qrn", "Table.qrn", "recovery.qrn"};
  static Template made;
  if (!made.made) return 0;
  testsupport::TempFolder folder("docrecoveryfuzz");
  std::filesystem::copy(made.folder.path(), folder.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const auto path = folder.path() / "commands.doc";
  DSessionRecord session = made.session;
  testsupport::TestBinding binding(folder.path());
  const auto target = binding.SessionFile(std::to_string(session.number) + kFiles[data[0] % 8]);
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  DWordModel model(&binding);
  VFile file;
  if (Bind(&file, path) != kOk) return 0;
  if (model.Open(&file, &binding, &session, nullptr, kOpenRecover) != kOk) return 0;
  edittest::EditedStories(&model);
  for (int i = 0; i < 4; ++i) model.Undo();
  for (int i = 0; i < 4; ++i) model.Redo();
  edittest::EditedStories(&model);
  model.Close();
  return 0;
}
