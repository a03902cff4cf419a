// Typing in the outline view of a binary presentation and of a package on an input script,
// headless and in the desktop window under Xvfb, on both screens: a word into the first slide's
// title, one into its body and, after Enter, one into the body's new paragraph; Save, then Save
// As a new name. LibreOffice reads both saved files with every typed word, and Info-ZIP tests
// the saved packages.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "host/tests/DesktopScreen.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "slides/app/tests/program/DesktopDriving.h"

namespace {

using lanterndesk::Corpus;
using lanterndesk::OfficeText;

// The file typed into and the screen.
class LanternsetTypingSaved : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    if (!std::filesystem::exists(Corpus() + File())) GTEST_SKIP() << "the corpus is absent";
  }
  std::string File() const { return std::get<0>(GetParam()); }
  std::string Screen() const { return std::string("PENWICK_SCREEN=") + std::get<1>(GetParam()); }
  std::string Extension() const { return std::filesystem::path(File()).extension().string(); }
  // The edits: the view button goes from the slide to the notes and on to the outline; the
  // first slide's command puts the caret at the start of its title, a word is typed there and
  // Down goes on into the body at the caret's x (End moves nothing in the text views: they move
  // by the arrows), after "Subtitle of the". On the small screen the typed title takes two lines,
  // so it takes a second Down, and the caret lands one character further (Left brings it back).
  // Then Save, and Save As "Copy".
  std::string Script() const {
    const std::string window = "expect window Penwickia - Typed\n";
    const std::string to_body =
        Screen() == "PENWICK_SCREEN=240x320" ? "key Down\nkey Down\nkey Left\nkey End\n" : "key Down\nkey End\n";
    std::string script = "answer cancel\n" + window + "command 0xB0C4\ncommand 0xB0C4\n" + window;
    script += "command 50100\ntype Quillwort \n" + to_body + "type  Brackenfern\nkey Enter\ntype Marshwort\n";
    script += "command 0xE103\n" + window;
    return script + "command 0xE104\ntype Copy\nanswer 40005\nexpect window Penwickia - Copy\nquit\n";
  }
  // A copy of the corpus file, writable, for the program to open.
  std::string Show() {
    const std::string show = tmp_.Native("Typed" + Extension());
    std::filesystem::copy_file(Corpus() + File(), show);
    std::filesystem::permissions(show, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::filesystem::create_directories(tmp_.Native("Documents"));
    return show;
  }
  // The saved file and the copy hold every typed word, as LibreOffice reads them; the packages
  // pass Info-ZIP's test.
  void CheckSaved(const std::string& show, const std::string& log) {
    EXPECT_EQ(log.find("ERROR: AddressSanitizer"), std::string::npos) << log;
    const std::string copy = tmp_.Native("Documents/Copy" + Extension());
    ASSERT_TRUE(std::filesystem::exists(copy)) << log;
    if (Extension() == ".pptx" && std::system("command -v unzip >/dev/null") == 0) {
      for (const std::string& file : {show, copy})
        EXPECT_EQ(std::system(("unzip -tq '" + file + "' >/dev/null").c_str()), 0) << file;
      // Enter split the body's paragraph in two: python's zipfile reads the first slide's
      // paragraphs, one a line.
      const std::string paragraphs = tmp_.Native("paragraphs.txt");
      ASSERT_EQ(std::system(("python3 -c \"import zipfile,sys,re; x=zipfile.ZipFile(sys.argv[1]).read("
                             "'ppt/slides/slide1.xml').decode(); [print(''.join(re.findall(r'<a:t>([^<]*)</a:t>', p))) "
                             "for p in re.findall(r'<a:p[ >].*?</a:p>', x, re.S)]\" '" + copy + "' >'" + paragraphs + "'")
                                .c_str()),
                0);
      EXPECT_NE(ReadWholeFile(paragraphs).find("Quillwort Title of the first slide\nSubtitle of the Brackenfern\n"
                                       "Marshwort first slide\n"),
                std::string::npos)
          << ReadWholeFile(paragraphs);
    }
    if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
      GTEST_SKIP() << "LibreOffice or poppler is not installed: the saved files are not read back";
    for (const std::string& file : {show, copy}) {
      const std::string text = OfficeText(tmp_, file);
      ASSERT_FALSE(text.empty()) << "LibreOffice read nothing from " << file;
      // The typed words beside the text that was there, the body's last word a paragraph of its
      // own, and the slides after it as they were.
      for (const char* words : {"Quillwort Title of the first", "Subtitle of the Brackenfern\nMarshwort first slide",
                                "This is the second slide", "It has bullet points on it"})
        EXPECT_NE(text.find(words), std::string::npos) << words << " in " << file << ":\n" << text;
    }
  }

  TempFolder tmp_;
};

TEST_P(LanternsetTypingSaved, TitleAndBodyTypedInTheOutlineAreSavedAndSavedAs) {
  const std::string show = Show();
  std::string err;
  ASSERT_EQ(RunOnScript(tmp_, QRN_LANTERNSET, {show}, Script(),
                        {Screen(), "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")}, &err),
            0)
      << err;
  CheckSaved(show, err);
}

// The same script in the desktop window under Xvfb: the program ends by itself at its quit.
TEST_P(LanternsetTypingSaved, TheSameTypingInTheDesktopWindowIsSaved) {
  if (!desktoptest::MissingTool({"Xvfb"}).empty()) GTEST_SKIP() << "Xvfb is not installed: the window is not tested";
  desktoptest::XvfbDisplay xvfb;
  ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
  const std::string show = Show();
  std::ofstream(tmp_.Native("script.txt")) << Script();
  const std::string log = tmp_.Native("stderr.txt");
  pid_t program = desktoptest::Spawn(
      {QRN_LANTERNSET, show},
      {"DISPLAY=" + xvfb.Name(), Screen(), "PENWICK_INPUT=" + tmp_.Native("script.txt"),
       "PENWICK_RUNTIME_DIR=" + tmp_.Native(), "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
       "XDG_DATA_HOME=" + tmp_.Native(), "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")},
      log);
  ASSERT_GT(program, 0);
  const int status = desktoptest::Ended(&program, 120000);
  desktoptest::Stop(&program, SIGKILL);
  ASSERT_EQ(status, 0) << ReadWholeFile(log);
  CheckSaved(show, ReadWholeFile(log));
}

INSTANTIATE_TEST_SUITE_P(Files, LanternsetTypingSaved,
                         ::testing::Combine(::testing::Values("SampleShow.ppt", "SampleShow.pptx"),
                                            ::testing::Values("480x640", "240x320")),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, const char*>>& info) {
                           std::string name =
                               std::string(std::get<0>(info.param)).find(".pptx") != std::string::npos ? "Package"
                                                                                                       : "Binary";
                           return name + std::get<1>(info.param);
                         });

}  // namespace
