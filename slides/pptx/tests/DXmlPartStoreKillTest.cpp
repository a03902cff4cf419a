// The part store killed (SIGKILL) at seeded points of a session of edits, compactions and
// suspensions: a session that was suspended resumes with every part as it was at suspension;
// any other state resumes with result codes, never a crash. Killed at seeded bytes of a
// compaction's writes, "archive.qrn" is a whole archive with what it held before or after.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "common/tests/ZipCorpusListing.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/pptx/DXmlPartStore.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/tests/PptxTestSupport.h"
#include "slides/pptx/tests/ZipfileContents.h"

using namespace slides;
using namespace pptxtest;
using ziptest::Quote;
using ziptest::RunCommand;

namespace {

const char* const kParts[] = {"ppt/presentation.xml", "ppt/slides/slide1.xml",
                              "ppt/slides/slide2.xml", "ppt/slides/_rels/slide1.xml.rels"};

std::string Original(size_t i) {
  return "<part" + std::to_string(i) + ">" + std::string(3000 + i * 997, 'a' + i) + "</part>";
}

std::string WritePackage(const std::filesystem::path& folder) {
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (size_t i = 0; i < std::size(kParts); ++i)
    script += "z.writestr('" + std::string(kParts[i]) + "', '" + Original(i) + "')\n";
  script += "z.close()\n";
  std::string path = (folder / "deck.pptx").string();
  int status = 0;
  RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path), &status);
  return status == 0 ? path : "";
}

std::string Serialize(const std::map<std::string, std::string>& model) {
  std::string out;
  for (const auto& [name, bytes] : model) out += name + "\t" + ziptest::Hex(bytes) + "\n";
  return out;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a child session (which never returns) in a process of its own; it must end killed or
// with status 0.
template <typename Child>
void RunChild(Child child, uint32_t seed, bool* killed) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) child();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << "seed " << seed << " status " << status;
  *killed = WIFSIGNALED(status);
}

// The store as the next start of the program resumes it from the session files.
struct ResumedStore {
  ResumedStore(const std::filesystem::path& application_data, const std::string& package)
      : platform{application_data}, document(package) {
    opened = saved.Open(&platform, "1", 0, 0);
    if (opened == kOk)
      resumed = store.InitResume(&platform, &document.table.file, document.reader, &saved, "1");
  }
  InflatingPlatform platform;
  ArchiveReader document;
  DPptSavedState saved;
  DXmlPartStore store;
  QRESULT opened = kOk;
  QRESULT resumed = kOk;
};

// The child: seeded edits, compactions and suspensions; it kills itself at point kill_at.
// After each completed suspension the parts' contents go to the marker file (written beside
// and renamed); a resumption removes the marker first, since it discards the entry table.
[[noreturn]] void RunSession(uint32_t seed, const std::string& package,
                             const std::filesystem::path& folder, const std::string& marker) {
  std::mt19937 random(seed);
  uint32_t kill_at = random() % 60, point = 0;
  auto Point = [&] {
    if (point++ == kill_at) ::kill(::getpid(), SIGKILL);
  };
  InflatingPlatform platform{folder};
  ArchiveReader document(package);
  DPptSavedState saved;
  if (document.reader == nullptr || saved.Open(&platform, "1", 1, 1) != kOk) ::_exit(2);
  auto store = std::make_unique<DXmlPartStore>();
  if (store->InitFresh(&platform, &document.table.file, document.reader, &saved, "1") != kOk)
    ::_exit(3);
  std::map<std::string, std::string> model;
  for (size_t i = 0; i < std::size(kParts); ++i) model[kParts[i]] = Original(i);
  for (int step = 0; step < 40; ++step) {
    Point();
    uint32_t op = random() % 5;
    if (op <= 2) {
      const char* name = kParts[random() % std::size(kParts)];
      DXmlStream* stream = nullptr;
      if (store->OpenPart(name, 1, &stream) != kOk) ::_exit(4);
      std::string& bytes = model[name];
      uint32_t at = random() % (bytes.size() + 1);
      std::string text = "<e" + std::to_string(step) + "/>";
      if (random() % 3 == 0 && bytes.size() > at + 5) {
        if (stream->Seek(static_cast<int32_t>(at), 0) != kOk || stream->Delete(5) != kOk) ::_exit(5);
        bytes.erase(at, 5);
      } else {
        if (stream->Seek(static_cast<int32_t>(at), 0) != kOk ||
            stream->Insert(static_cast<uint32_t>(text.size()), text.data()) != kOk)
          ::_exit(5);
        bytes.insert(at, text);
      }
      Point();
      if (store->ReleasePart(stream) != kOk) ::_exit(6);
    } else if (op == 3) {
      if (store->Compact() != kOk) ::_exit(7);
    } else {
      if (store->WriteTempFileCache() != kOk) ::_exit(8);
      Point();
      if (store->FlushAll(1, 0) != kOk) ::_exit(9);
      {
        std::ofstream out(marker + ".new", std::ios::binary);
        out << Serialize(model);
      }
      std::filesystem::rename(marker + ".new", marker);
      // Half the suspensions end the process here, the way a suspended program is ended.
      if (random() % 2 == 0) ::kill(::getpid(), SIGKILL);
      Point();
      std::filesystem::remove(marker);
      store = std::make_unique<DXmlPartStore>();
      if (store->InitResume(&platform, &document.table.file, document.reader, &saved, "1") != kOk)
        ::_exit(10);
    }
  }
  ::_exit(0);
}

TEST(PartStoreKillTest, SuspendedSessionsSurviveSigkill) {
  uint32_t checked = 0, killed = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    testbinding::TempFolder folder{"pptx_kill"};
    std::string package = WritePackage(folder.path());
    ASSERT_FALSE(package.empty());
    std::filesystem::path application_data = folder.path() / "appdata";
    std::string marker = (folder.path() / "suspended").string();
    bool was_killed = false;
    ASSERT_NO_FATAL_FAILURE(RunChild(
        [&] { RunSession(seed, package, application_data, marker); }, seed, &was_killed));
    killed += was_killed;

    // Resume as the program would after the kill.
    ResumedStore resumed(application_data, package);
    ASSERT_EQ(resumed.opened, kOk) << seed;
    DXmlPartStore& store = resumed.store;
    if (!std::filesystem::exists(marker)) continue;  // no suspension to resume from
    ASSERT_EQ(resumed.resumed, kOk) << "seed " << seed;
    for (const std::string& line : ziptest::Lines(ReadText(marker))) {
      size_t tab = line.find('\t');
      std::string name = line.substr(0, tab);
      DXmlStream* stream = nullptr;
      ASSERT_EQ(store.OpenPart(name.c_str(), 0, &stream), kOk) << seed << " " << name;
      ASSERT_EQ(stream->Seek(0, 0), kOk);
      EXPECT_EQ(ReadRest(stream, 60000), ziptest::Unhex(line.substr(tab + 1)))
          << "seed " << seed << " " << name;
      ASSERT_EQ(store.ReleasePart(stream), kOk);
    }
    ++checked;
  }
  std::printf("%u sessions killed, %u resumed from their suspension and checked\n", killed, checked);
  EXPECT_GT(checked, 0u);
}

// The archive as python's zipfile reads it, one line per entry; a damaged archive reads as "!".
std::string ArchiveListing(const std::string& path) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size == 0) return "";
  if (!ziptest::UnzipTestPasses(path)) return "!";
  return Serialize(ZipfileContents(path));
}

void WriteMarker(const std::string& marker, const std::string& text) {
  {
    std::ofstream out(marker + ".new", std::ios::binary);
    out << text;
  }
  std::filesystem::rename(marker + ".new", marker);
}

// Letters the deflater cannot shrink much, so that a compaction writes many bytes.
std::string Noise(std::mt19937* random, size_t n) {
  std::string text(n, 'a');
  for (char& c : text) c = static_cast<char>('a' + (*random)() % 26);
  return text;
}

extern "C" void KillOnFileLimit(int) { ::kill(::getpid(), SIGKILL); }

// The child: rounds of seeded edits, each ended by a compaction. Before a compaction the
// archive it must leave goes to "pending", after it to "archived"; one compaction of the run is
// killed when a file it writes passes a seeded size.
[[noreturn]] void RunCompactions(uint32_t seed, const std::string& package,
                                 const std::filesystem::path& folder, const std::string& archived,
                                 const std::string& pending) {
  std::mt19937 random(seed);
  InflatingPlatform platform{folder};
  ArchiveReader document(package);
  DPptSavedState saved;
  if (document.reader == nullptr || saved.Open(&platform, "1", 1, 1) != kOk) ::_exit(2);
  DXmlPartStore store;
  if (store.InitFresh(&platform, &document.table.file, document.reader, &saved, "1") != kOk)
    ::_exit(3);
  std::string archive = platform.SessionFile(std::string("1") + kArchiveName).string();
  std::signal(SIGXFSZ, KillOnFileLimit);
  std::map<std::string, std::string> parts, in_archive;
  for (size_t i = 0; i < std::size(kParts); ++i) parts[kParts[i]] = Original(i);
  uint32_t kill_round = random() % 8;
  for (uint32_t round = 0; round < 8; ++round) {
    std::map<std::string, std::string> edited;
    for (uint32_t k = 0, n = 1 + random() % 3; k < n; ++k) {
      const char* name = kParts[random() % std::size(kParts)];
      DXmlStream* stream = nullptr;
      if (store.OpenPart(name, 1, &stream) != kOk) ::_exit(4);
      in_archive.erase(name);  // a part taken back leaves the archive
      std::string& bytes = parts[name];
      std::string text = Noise(&random, 500 + random() % 4000);
      uint32_t at = random() % (bytes.size() + 1);
      if (stream->Seek(static_cast<int32_t>(at), 0) != kOk ||
          stream->Insert(static_cast<uint32_t>(text.size()), text.data()) != kOk)
        ::_exit(5);
      bytes.insert(at, text);
      edited[name] = bytes;
      if (store.ReleasePart(stream) != kOk) ::_exit(6);
    }
    WriteMarker(archived, Serialize(in_archive));
    for (const auto& [name, bytes] : edited) in_archive[name] = bytes;
    WriteMarker(pending, Serialize(in_archive));
    if (round == kill_round) {
      std::error_code ec;
      uintmax_t size = std::filesystem::file_size(archive, ec);
      uint64_t growth = 0;
      for (const auto& [name, bytes] : edited) growth += bytes.size();
      rlimit limit{static_cast<rlim_t>(random() % (size + growth + 1)), RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (store.Compact() != kOk) ::_exit(7);
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
  }
  WriteMarker(archived, Serialize(in_archive));
  ::_exit(0);
}

TEST(PartStoreKillTest, ArchiveWholeAfterKillInCompaction) {
  uint32_t killed = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    testbinding::TempFolder folder{"pptx_compaction_kill"};
    std::string package = WritePackage(folder.path());
    ASSERT_FALSE(package.empty());
    std::filesystem::path application_data = folder.path() / "appdata";
    std::string archived = (folder.path() / "archived").string();
    std::string pending = (folder.path() / "pending").string();
    bool was_killed = false;
    ASSERT_NO_FATAL_FAILURE(RunChild(
        [&] { RunCompactions(seed, package, application_data, archived, pending); }, seed,
        &was_killed));
    killed += was_killed;

    // What the next start of the store finds: its archives put in order first.
    ResumedStore resumed(application_data, package);
    ASSERT_EQ(resumed.opened, kOk) << seed;
    EXPECT_EQ(resumed.resumed, kOk) << seed;
    std::string listing =
        ArchiveListing(resumed.platform.SessionFile(std::string("1") + kArchiveName).string());
    std::string before = ReadText(archived), after = ReadText(pending);
    EXPECT_TRUE(listing == before || listing == after)
        << "seed " << seed << ": archive " << listing.substr(0, 80);
  }
  std::printf("%u compactions killed\n", killed);
  EXPECT_GT(killed, 0u);
}

}  // namespace
