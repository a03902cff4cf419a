/*
 * Builds the inputs of the part and package tests and reads back what they compare: a store
 * session over a part's bytes, packages zipped from strings, and expected values computed by a
 * Python script. Packages are written as loose files in a folder and packed by the zip command,
 * and the script's output is parsed from text into fields by package. Failures are not thrown: a
 * package that could not be made comes back as an empty path and a failed script as an empty map,
 * so callers have to check. The folder given for a package should be absolute, since the command
 * changes directory before it uses the path.
 */
#include "word/docx/tests/PartFixture.h"

#include <algorithm>
#include <cstdio>

#include "word/docx/XmlText.h"
#include "word/docx/tests/CorpusPackages.h"

namespace word {
namespace testsupport {

// The folder is made in the initializer list because the session needs its path. No part is opened
// or registered here.
PartStore::PartStore(const std::string& bytes, const char* tag) : folder(tag) {
  session.reset(new StoreSession(folder.path(), fib, std::vector<uint8_t>(bytes.begin(), bytes.end())));
}

// Drops the session's pointers to the registered objects before the members are destroyed.
PartStore::~PartStore() { session->SetObjects({}); }

std::string PartStore::Bytes() {
  // The stream holds only flushed bytes, so the objects' changes are written out first.
  session->FlushAll();
  std::vector<uint8_t> all = session->StreamBytes();
  return std::string(all.begin(), all.end());
}

namespace {

// Turns the script's two-character escapes back into tab, line feed and carriage return; any other
// escaped character stands for itself. Pairs are taken from left to right, so an escaped backslash
// followed by t gives a backslash and a t, not a tab. A lone backslash at the end is kept.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

}  // namespace

// Each output line that starts with "= " names a group, and the lines after it are that group's
// rows of tab-separated fields.
std::map<std::string, std::vector<std::vector<std::string>>> OracleLines(
    const std::string& mode, const std::vector<std::filesystem::path>& packages, const std::string& script) {
  std::map<std::string, std::vector<std::vector<std::string>>> lines;
  std::string command = "/usr/bin/python3 " + Quote(std::string(QRN_SOURCE_DIR) + "/word/docx/tests/data/" + script) +
                        " " + mode;
  for (const auto& package : packages) command += " " + Quote(package.string());
  std::string out;
  if (!RunCommand(command, &out)) return lines;
  std::string current;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (line.rfind("= ", 0) == 0) {
      current = line.substr(2);
      // Creates the entry even if no rows follow, so a caller can tell a package without rows from
      // one the script did not report.
      lines[current];
      continue;
    }
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
      size_t tab = line.find('\t', from);
      // Splitting comes before unescaping; the other way round, a tab inside a field would divide
      // it. A tab at the end of the line yields a last, empty field.
      fields.push_back(Unescape(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from)));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    lines[current].push_back(fields);
  }
  return lines;
}

namespace {

bool PutFile(const std::filesystem::path& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The file is closed even after a short write, and the close counts as well, because buffered
  // bytes may fail to reach the disk only then.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

// Makes a minimal document around body. With an empty numbering string the numbering part, its
// content type and its relationship are all left out, so nothing refers to a part that is not
// there.
std::string MakePackage(const std::filesystem::path& folder, const std::string& body, const std::string& numbering) {
  const std::filesystem::path root = folder / "package";
  // Clears what an earlier call in the same folder left, such as a numbering part this package
  // should not have.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "_rels");
  std::filesystem::create_directories(root / "word" / "_rels");
  const char* kMain = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
  const char* kNumbering = "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" ContentType=\"" +
      std::string(kMain) + "\"/>";
  // The default for the xml extension is only the general type, so the part needs an override to
  // be known as numbering.
  if (!numbering.empty()) types += "<Override PartName=\"/word/numbering.xml\" ContentType=\"" + std::string(kNumbering) + "\"/>";
  types += "</Types>";
  const std::string rels_head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  bool ok = PutFile(root / "[Content_Types].xml", types) &&
            PutFile(root / "_rels" / ".rels", rels_head + "<Relationship Id=\"rId1\" Type=\"" + relationships +
                                                  "officeDocument\" Target=\"word/document.xml\"/></Relationships>") &&
            PutFile(root / "word" / "document.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
                        "</w:body></w:document>");
  if (ok && !numbering.empty()) {
    ok = PutFile(root / "word" / "numbering.xml", numbering) &&
         PutFile(root / "word" / "_rels" / "document.xml.rels",
                 rels_head + "<Relationship Id=\"rId1\" Type=\"" + relationships +
                     "numbering\" Target=\"numbering.xml\"/></Relationships>");
  }
  const std::string package = (folder / "made.docx").string();
  // zip updates an archive that already exists, so old entries would otherwise stay in it.
  std::filesystem::remove(package);
  // The content types are named first to be the first entry, and quoted because the shell treats
  // square brackets as a pattern.
  if (!ok || !RunCommand("cd " + Quote(root.string()) + " && zip -qX -r " + Quote(package) + " '[Content_Types].xml' _rels word",
                         nullptr)) {
    return "";
  }
  return package;
}

// The keys of parts are paths inside the package, and the bytes are written unchanged. No content
// types or relationships are added, so the caller supplies those it needs.
std::string ZipParts(const std::filesystem::path& folder, const std::map<std::string, std::string>& parts,
                     const std::string& name) {
  const std::filesystem::path source = folder / ("src-" + name);
  std::filesystem::remove_all(source);
  for (const auto& [part, bytes] : parts) {
    std::filesystem::create_directories((source / part).parent_path());
    if (!PutFile(source / part, bytes)) return "";
  }
  const std::filesystem::path zip = folder / name;
  std::filesystem::remove(zip);
  // Zipping from inside the source folder makes the entry names relative to the package root.
  if (!RunCommand("cd " + Quote(source.string()) + " && zip -q -X -r " + Quote(zip.string()) + " .", nullptr)) {
    return "";
  }
  return zip.string();
}

std::vector<std::string> SessionFileNames(const TestBinding& binding) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(binding.session_folder())) return names;
  for (const auto& entry : std::filesystem::directory_iterator(binding.session_folder())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted to be comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Encodes code points up to U+FFFF in one to three bytes. U+20AC takes the last branch: 0xE0 | 2,
// 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string DecodeXmlText(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] != '&') {
      out += raw[i++];
      continue;
    }
    char16_t c = 0;
    uint32_t used = DecodeXmlEntity(reinterpret_cast<const uint8_t*>(raw.data() + i),
                                    static_cast<uint32_t>(raw.size() - i), &c);
    out += Utf8(c);
    // Moves on by at least one byte, so the loop ends even when the decoder reports that it used
    // none.
    i += used != 0 ? used : 1;
  }
  return out;
}

}  // namespace testsupport
}  // namespace word
