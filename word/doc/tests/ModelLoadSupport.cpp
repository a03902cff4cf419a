#include "word/doc/tests/ModelLoadSupport.h"

#include "common/DListenerRegistry.h"
#include "common/DPasswordMessage.h"
#include "common/Ole.h"
#include "common/tests/OleTestSupport.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelMessages.h"

namespace word {
namespace doctest {

QRESULT PasswordAnswer::Receive(uint32_t, IMessage* message) {
  auto* request = static_cast<DPasswordMessage*>(message);
  if (asked++ != 0 || password_.empty()) return kOk;
  *request->answered = 1;
  return request->password->SetWide(password_.data(), static_cast<uint32_t>(password_.size()),
                                    kVStringUtf16LE);
}

LoadedModel::LoadedModel(const std::filesystem::path& document, const std::u16string& password)
    : path(document), folder("wordload"), binding(folder.path()), answer(password),
      model(new DWordModel()) {
  binding.GetListenerRegistry()->Add(kPasswordChannel, &answer);
  VFile file;
  std::u16string wide = OleWidePath(document.string());
  result = file.SetPath(wide.c_str());
  if (result == kOk) result = model->Load(&file, &binding, 0, 1, nullptr, nullptr, 0);
}

LoadedModel::~LoadedModel() {
  if (result == kOk) model->Close();
  model.reset();
  binding.GetListenerRegistry()->Remove(kPasswordChannel, &answer);
}

QRESULT LoadedModel::StoryText(uint32_t story, std::u16string* text) {
  text->clear();
  VString got;
  QRESULT r = model->GetText(story, 0, 0xFFFFFFFF, &got);
  if (r != kOk) return r;
  for (uint32_t i = 0; i < got.GetLength(); ++i) text->push_back(static_cast<char16_t>(got.GetCharAt(i)));
  return kOk;
}

QRESULT LoadedModel::VisibleText(uint32_t story, std::u16string* text, uint32_t ignored) {
  text->clear();
  std::u16string raw;
  QRESULT r = StoryText(story, &raw);
  if (r != kOk) return r;
  const uint32_t length = static_cast<uint32_t>(raw.size());
  for (uint32_t p = 0; p < length;) {
    uint32_t s = 0, e = 0, shown = 0, reasons = 0;
    r = model->GetVisibilityAt(story, p, &s, &e, &shown, &reasons);
    if (r != kOk) return r;
    if (s > p || e <= p) return 0x073703FF;
    const uint32_t last = e < length ? e : length;
    if (shown || (reasons != 0 && (reasons & ~ignored) == 0)) text->append(raw, p, last - p);
    p = last;
  }
  return kOk;
}

std::u16string LoadedModel::PieceText(uint32_t story) {
  Session session;
  std::u16string out;
  if (OpenDocument(&session, path, {u"tika"}) != kOk) return out;
  LoadedText loaded;
  Load(&session, &loaded);
  if (loaded.result != kOk) return out;
  DStoryMap stories(session.model->GetFib());
  uint32_t start = 0;
  for (uint32_t s = 0; s < story; ++s) start += stories.LengthOf(s);
  ReadRange(&loaded, start, start + stories.LengthOf(story), &out);
  return out;
}

}  // namespace doctest
}  // namespace word
