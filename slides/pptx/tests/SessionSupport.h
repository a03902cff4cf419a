// What the session tests share: small decks with one text box per slide, a model opened or
// resumed over the test binding, typing as the program types, and the slides' texts as the
// model and as python read them.
#pragma once

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/tests/PptxTestSupport.h"
#include "slides/pptx/tests/SyntheticPackage.h"

namespace slides {
namespace sessiontest {

inline std::string SlideWithText(const std::string& text) {
  return pptxtest::SlideXml(pptxtest::Sp(5, "", "<a:lstStyle/><a:p><a:r><a:t>" + text +
                                                    "</a:t></a:r></a:p>",
                                         pptxtest::Xfrm(0, 0, 914400, 914400), " txBox=\"1\""));
}

// n slides, slide i with the text "s<i>".
inline std::vector<std::string> Slides(int n) {
  std::vector<std::string> slides;
  for (int i = 0; i < n; ++i) slides.push_back(SlideWithText("s" + std::to_string(i)));
  return slides;
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline bool Bind(VFile* file, const std::string& path) {
  std::u16string device;
  return host::ToDevicePath(path, &device) && file->SetPath(device.c_str()) == kOk;
}

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

inline bool UnzipTests(const std::string& path) {
  return std::system(("unzip -tqq " + Quoted(path) + " >/dev/null 2>&1").c_str()) == 0;
}

// The texts of ppt/slides/slide1.xml, slide2.xml, ... as python's zipfile and ElementTree
// read them (every a:t of a slide joined); one "!" when the package or a part does not read.
inline std::vector<std::string> PythonSlideTexts(const std::string& path) {
  const std::string script =
      "import sys, zipfile, re, xml.etree.ElementTree as E\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "names = sorted((n for n in z.namelist() if re.fullmatch(r'ppt/slides/slide\\d+\\.xml', n)),"
      " key=lambda n: int(re.findall(r'\\d+', n)[0]))\n"
      "for n in names:\n"
      "  t = E.fromstring(z.read(n))\n"
      "  print(''.join(e.text or '' for e in t.iter('{http://schemas.openxmlformats.org/drawingml/2006/main}t')))\n";
  std::string out;
  int status = 0;
  out = ziptest::RunCommand("/usr/bin/python3 -c " + ziptest::Quote(script) + " " +
                                ziptest::Quote(path) + " 2>/dev/null",
                            &status);
  if (status != 0) return {"!"};
  return ziptest::Lines(out);
}

inline QRESULT Type(IModel* model, int16_t slide, const std::u16string& text) {
  QRESULT rc = model->SetSelection(DPresSelection{slide, 0, 0, slide, 0, 0});
  if (rc == kOk) rc = model->InsertText(text.data(), uint32_t(text.size()), 0);
  DPresSelection unset{};
  unset.Clear();
  // A new selection ends the typing's change.
  if (rc == kOk) rc = model->SetSelection(unset);
  return rc;
}

inline std::vector<std::string> ModelSlideTexts(IModel* model) {
  std::vector<std::string> texts;
  int16_t count = 0;
  model->GetSlideCount(&count);
  for (int16_t i = 0; i < count; ++i) {
    int32_t id = 0;
    ISlide* slide = nullptr;
    std::string text = "!";
    if (model->GetSlideIdAt(uint32_t(i), &id) == kOk && model->GetSlide(id, &slide) == kOk) {
      char16_t* units = nullptr;
      uint32_t n = 0;
      if (slide->GetText(0, &units, &n) == kOk) {
        text.clear();
        for (uint32_t k = 0; k < n; ++k)
          if (units[k] != 13) text += char(units[k]);
      }
      delete[] units;
      slide->Release();
    }
    texts.push_back(text);
  }
  return texts;
}

inline std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += t + " ";
  return out;
}

inline std::vector<std::string> SlideBytes(IModel* model) {
  std::vector<std::string> out;
  int16_t count = 0;
  model->GetSlideCount(&count);
  for (int16_t i = 0; i < count; ++i) {
    int32_t id = 0;
    ISlide* slide = nullptr;
    std::string bytes = "!";
    if (model->GetSlideIdAt(uint32_t(i), &id) == kOk && model->GetSlide(id, &slide) == kOk) {
      DXmlSlidePart* part = static_cast<DXmlPowerPointSlide*>(slide)->slide_part();
      bytes.clear();
      char block[4096];
      part->Seek(0, 0);
      for (uint32_t got = 0; part->Read(block, sizeof block, &got) == kOk && got != 0;)
        bytes.append(block, got);
      slide->Release();
    }
    out.push_back(bytes);
  }
  return out;
}

inline QRESULT DXmlPowerPointFileDigest(const std::string& path, uint32_t* digest) {
  VFile file;
  if (!Bind(&file, path)) return 0x7FFFFFFF;
  return DXmlPowerPointFile::FileDigest(&file, digest);
}

// Files a save may have left in a folder: copies of the host's or of an older save.
inline std::string LeftoversIn(const std::filesystem::path& folder) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && (name.find('~') != std::string::npos || name[0] == '.'))
      names += name + " ";
  }
  return names;
}

inline void WriteIds(const std::string& path, IModel* model) {
  int32_t ids[2] = {};
  model->GetSessionIds(ids);
  {
    std::ofstream out(path + ".new");
    out << ids[0] << " " << uint32_t(ids[1]) << "\n";
  }
  std::filesystem::rename(path + ".new", path);
}

inline std::array<int32_t, 2> ReadIds(const std::string& path) {
  std::istringstream in(FileText(path));
  int32_t id = 0;
  uint32_t checksum = 0;
  in >> id >> checksum;
  return {id, int32_t(checksum)};
}

// A model over the test binding: opened on a package, or made for a resume.
struct Session {
  explicit Session(const std::filesystem::path& application_data, const std::string& path = "")
      : platform(application_data) {
    model = new DXmlPowerPointFile();
    if (!path.empty()) opened = Bind(&file, path) ? model->Open(&file, &platform, 0) : 0x7FFFFFFF;
  }
  QRESULT Resume(const std::string& path, const int32_t ids[2], DViewPosition* position,
                 uint8_t* handled) {
    if (!Bind(&file, path)) return 0x7FFFFFFF;
    return model->Resume(&file, &platform, ids, position, handled);
  }
  // After a suspension or a refused resume: the model goes without closing the session.
  void Forget() {
    model->Release();
    model = nullptr;
  }
  ~Session() {
    if (model != nullptr) {
      model->Close();
      model->Release();
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pptxtest::InflatingPlatform platform;
  VFile file;
  DXmlPowerPointFile* model = nullptr;
  QRESULT opened = 0x7FFFFFFF;
};

}  // namespace sessiontest
}  // namespace slides
