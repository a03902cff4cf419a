// The tests' independent readers: ppt_walk.py over python3-olefile (user edits, slides,
// streams) and LibreOffice Impress converting a presentation to PDF.
#pragma once

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace slides {
namespace testsupport {

inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return out;
}

inline bool HaveOlefile() {
  int status = 0;
  RunCommand("/usr/bin/python3 -c 'import olefile' 2>/dev/null", &status);
  return status == 0;
}

inline bool HaveImpress() {
  return std::filesystem::exists("/usr/lib/libreoffice/program/libsdlo.so");
}

struct UserEdit {
  uint32_t offset, previous, directory, document_id, seed;
};

// The user edits of a presentation, newest first, as ppt_walk.py reads them; empty on failure.
inline std::vector<UserEdit> WalkUserEdits(const std::filesystem::path& file) {
  std::string out =
      RunCommand("/usr/bin/python3 " + std::string(QRN_SOURCE_DIR) +
                 "/slides/ppt/tests/data/ppt_walk.py edits '" + file.string() + "' 2>/dev/null");
  std::vector<UserEdit> edits;
  std::istringstream lines(out);
  UserEdit e;
  while (lines >> e.offset >> e.previous >> e.directory >> e.document_id >> e.seed) {
    edits.push_back(e);
  }
  return edits;
}

inline std::string WalkStreams(const std::filesystem::path& file) {
  return RunCommand("/usr/bin/python3 " + std::string(QRN_SOURCE_DIR) +
                    "/slides/ppt/tests/data/ppt_walk.py streams '" + file.string() +
                    "' 2>/dev/null");
}

// Every stream but the two the model writes, as name, size and CRC lines, by olefile.
inline std::string OtherStreams(const std::filesystem::path& file) {
  return RunCommand(
      "/usr/bin/python3 -c \"import olefile, sys, zlib\n"
      "o = olefile.OleFileIO(sys.argv[1])\n"
      "for e in sorted(o.listdir()):\n"
      "    n = '/'.join(e)\n"
      "    if n not in ('PowerPoint Document', 'Current User'):\n"
      "        d = o.openstream(e).read(); print(repr(n), len(d), zlib.crc32(d))\" '" +
      file.string() + "' 2>/dev/null");
}

// LibreOffice's PDF page count of a presentation, -1 when it does not convert.
inline int ImpressPageCount(const std::filesystem::path& file, const std::filesystem::path& work) {
  std::string profile = "file://" + (work / "profile").string();
  RunCommand("timeout 120 soffice -env:UserInstallation=" + profile +
             " --headless --convert-to pdf --outdir '" + work.string() + "' '" + file.string() +
             "' >/dev/null 2>&1");
  std::filesystem::path pdf = work / (file.stem().string() + ".pdf");
  if (!std::filesystem::exists(pdf)) return -1;
  std::string info = RunCommand("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// LibreOffice's PDF of a presentation, made in the folder "lo" beside it: its page count
// (-1 when it does not convert), and what pdftotext reads on one page of it (0: every page).
inline int ImpressPages(const std::filesystem::path& file) {
  const std::filesystem::path work = file.parent_path() / "lo";
  std::filesystem::create_directories(work);
  return ImpressPageCount(file, work);
}
inline std::string ImpressPageText(const std::filesystem::path& file, int page) {
  const std::filesystem::path pdf = file.parent_path() / "lo" / (file.stem().string() + ".pdf");
  const std::string range =
      page > 0 ? "-f " + std::to_string(page) + " -l " + std::to_string(page) + " " : "";
  return RunCommand("pdftotext " + range + "'" + pdf.string() + "' - 2>/dev/null");
}

// The XML of the parts of LibreOffice's .pptx conversion of a presentation (made in the folder
// "lo" beside it) whose names start with `prefix` and end with ".xml", one after the other.
inline std::string ImpressPptxParts(const std::filesystem::path& file, const std::string& prefix) {
  const std::filesystem::path work = file.parent_path() / "lo";
  std::filesystem::create_directories(work);
  RunCommand("timeout 120 soffice -env:UserInstallation=file://" + (work / "profile").string() +
             " --headless --convert-to pptx --outdir '" + work.string() + "' '" + file.string() +
             "' >/dev/null 2>&1");
  return RunCommand(
      "/usr/bin/python3 -c \"import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1])\n"
      "print(''.join(z.read(n).decode() for n in z.namelist() if n.startswith(sys.argv[2])"
      " and n.endswith('.xml')))\" '" +
      (work / (file.stem().string() + ".pptx")).string() + "' '" + prefix + "' 2>&1");
}

}  // namespace testsupport
}  // namespace slides
