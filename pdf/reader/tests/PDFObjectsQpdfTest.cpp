// Every object of the fixtures (classic table, cross-reference and object streams, hybrid
// file) as the reader resolves it, against qpdf's view of the same object.
#include <gtest/gtest.h>

#include <sstream>

#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace {

using pdftest::DataPath;
using pdftest::Quote;
using pdftest::RunCommand;

// Runs once per fixture: qpdf's listing chooses the objects, the reader resolves each by number
// and generation, and its serialized form must equal qpdf's printout. Streams are compared a
// second time by their decoded bytes. The document stays open through the whole loop, because
// serializing a container reads its items from the file again.
class PDFObjectsQpdfTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PDFObjectsQpdfTest, ObjectsEqualQpdf) {
  if (!pdftest::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  auto path = DataPath(GetParam());
  pdftest::OpenedDocument opened(path);
  ASSERT_EQ(opened.Result(), kOk);
  auto* xref = opened.document->GetXRefManager();
  auto listing = RunCommand("qpdf --show-xref " + Quote(path));
  ASSERT_EQ(listing.status, 0);
  std::istringstream lines(listing.output);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    int number = 0;
    int generation = 0;
    // A line that starts like "7/0:" yields object 7, generation 0; lines that don't yield two
    // numbers are skipped.
    if (std::sscanf(line.c_str(), "%d/%d:", &number, &generation) != 2) continue;
    SCOPED_TRACE("object " + std::to_string(number));
    pdf::ObjectRef object;
    ASSERT_EQ(xref->LookUpObject(number, generation, object.Out(), 1), kOk);
    ASSERT_TRUE(object);
    std::string id = std::to_string(number) + "," + std::to_string(generation);
    auto expected = RunCommand("qpdf --show-object=" + id + " " + Quote(path));
    // The printout ends in a newline that Serialize doesn't add. The decoded stream data below is
    // compared untrimmed, since a newline there is data.
    std::string text = expected.output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(pdftest::Serialize(object.Get(), opened.document->GetParser()), text);
    if (object.Type() == pdf::kTypeStream) {
      auto filtered =
          RunCommand("qpdf --show-object=" + id + " --filtered-stream-data " + Quote(path));
      std::string decoded;
      EXPECT_EQ(pdftest::ReadDecoded(object.Get(), &decoded), kOk);
      EXPECT_EQ(decoded, filtered.output);
    }
    ++checked;
  }
  // Without a minimum, an empty or unparsable listing would pass with nothing compared.
  EXPECT_GE(checked, 10);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PDFObjectsQpdfTest,
                         ::testing::Values("base.pdf", "table.pdf", "objstm.pdf", "hybrid.pdf"));

}  // namespace
