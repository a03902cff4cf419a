// Small presentation packages written for the tests: one master, one layout and a theme, the
// slides and notes a test gives, zipped with python's zipfile.  Any part can be replaced.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/tests/ZipCorpusListing.h"
#include "common/tests/ZipTestSupport.h"

namespace pptxtest {

// Starts with a space so it can be joined straight onto an element name, as in "<p:sld" + kNs. The
// XML fragments built below use the a:, r: and p: prefixes without declaring them, so each root
// element has to carry this string.
constexpr char kNs[] =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Common front of the relationship types. It ends in a slash, so a row needs only the last word,
// such as "slide" or "theme".
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds a .rels part. Each row is {Id, last word of the type, Target} and must have at least
// three entries, since they are indexed unchecked. Values go in as given, so they must already be
// valid in an XML attribute. No rows gives an empty but well-formed list.
inline std::string Relationships(const std::vector<std::vector<std::string>>& rows) {
  std::string x = "<?xml version=\"1.0\"?><Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& r : rows)
    x += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRel + r[1] + "\" Target=\"" + r[2] + "\"/>";
  return x + "</Relationships>";
}

// A shape tree's p:sp: a placeholder when ph is not empty (the p:ph element's attributes).
inline std::string Sp(int id, const std::string& ph, const std::string& body,
                      const std::string& sppr = "", const std::string& extra = "") {
  // ph and extra are joined directly to their element names, so they need a leading space, as in "
  // type=\"title\"". sppr is raw XML for inside p:spPr. An empty body leaves out p:txBody
  // altogether, giving a shape with no text rather than one with empty text.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr" +
         extra + "/><p:nvPr>" + (ph.empty() ? "" : "<p:ph" + ph + "/>") +
         "</p:nvPr></p:nvSpPr><p:spPr>" + sppr + "</p:spPr>" +
         (body.empty() ? "" : "<p:txBody><a:bodyPr/>" + body + "</p:txBody>") + "</p:sp>";
}

// One paragraph of one run, with the paragraph's properties when given.
inline std::string Para(const std::string& text, const std::string& ppr = "") {
  // text is not escaped, so an ampersand has to be passed as an entity. ppr is a whole a:pPr
  // element and stands before the run because the schema wants it first.
  return "<a:p>" + ppr + "<a:r><a:t>" + text + "</a:t></a:r></a:p>";
}

// Position and size in EMU, 914400 to the inch, followed by a rectangle geometry. The result is
// meant for the sppr argument of Sp.
inline std::string Xfrm(int x, int y, int cx, int cy) {
  return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\"/><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"/>";
}

// Wraps the shapes in a complete slide part. Id 1 is taken by the tree's own group, so shapes
// should be numbered from 2. root_attributes needs a leading space; after_tree is raw XML placed
// between p:cSld and p:clrMapOvr.
inline std::string SlideXml(const std::string& shapes, const std::string& root_attributes = "",
                            const std::string& after_tree = "") {
  return std::string("<?xml version=\"1.0\"?><p:sld") + kNs + root_attributes +
         "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
         "</p:nvGrpSpPr><p:grpSpPr/>" +
         shapes + "</p:spTree></p:cSld>" + after_tree +
         "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

struct Package {
  // Part name to content, without a leading slash. Write reads the map when it is called, so a
  // test can replace, add or erase entries after construction and before that.
  std::map<std::string, std::string> parts;

  // The default package with the given slides (slide i is "ppt/slides/slide<i+1>.xml").
  explicit Package(const std::vector<std::string>& slides) {
    std::string overrides, slide_list, pres_rels;
    // rId1 is what the master list in presentation.xml refers to. Slide rows are added in the
    // loop, with ids from rId10 so they can't clash with these.
    std::vector<std::vector<std::string>> rels = {{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"},
                                                  {"rId2", "theme", "theme/theme1.xml"},
                                                  {"rId3", "tableStyles", "tableStyles.xml"}};
    for (size_t i = 0; i < slides.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      parts["ppt/slides/slide" + n + ".xml"] = slides[i];
      parts["ppt/slides/_rels/slide" + n + ".xml.rels"] =
          Relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}});
      // The same rId has to appear here and in the slide list below, as that is how a list entry
      // finds its part. The third slide (i = 2) is slide3.xml with rId12 and slide id 258; 256 is
      // the lowest slide id the schema allows.
      rels.push_back({"rId" + std::to_string(10 + i), "slide", "slides/slide" + n + ".xml"});
      slide_list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" +
                    std::to_string(10 + i) + "\"/>";
    }
    parts["[Content_Types].xml"] =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>";
    parts["_rels/.rels"] = Relationships({{"rId1", "officeDocument", "ppt/presentation.xml"}});
    // Slides appear in the order of slide_list, which is the order given to the constructor. The
    // page is 9144000 by 6858000 EMU, or 10 by 7.5 inches, and the default text size of 1800 is 18
    // points, in hundredths.
    parts["ppt/presentation.xml"] =
        std::string("<?xml version=\"1.0\"?><p:presentation") + kNs +
        "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
        "<p:sldIdLst>" + slide_list + "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/>"
        "<p:defaultTextStyle><a:lvl1pPr><a:defRPr sz=\"1800\"/></a:lvl1pPr></p:defaultTextStyle>"
        "</p:presentation>";
    // Has to come after the loop, which adds the slide rows to rels. Targets are relative to ppt/.
    parts["ppt/_rels/presentation.xml.rels"] = Relationships(rels);
    parts["ppt/tableStyles.xml"] = "<?xml version=\"1.0\"?><a:tblStyleLst " + std::string(kNs) +
                                   " def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"/>";
    // The two placeholders carry the positions that layout and slide placeholders inherit. Title
    // text is centred, 44 points, in tx1, which the colour map turns into the theme's dk1. Body
    // indents are negative so that the bullet hangs left of the text: level 2 has its text at
    // 742950 and its bullet at 742950 - 285750 = 457200.
    parts["ppt/slideMasters/slideMaster1.xml"] =
        std::string("<?xml version=\"1.0\"?><p:sldMaster") + kNs +
        "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
        "</p:nvGrpSpPr><p:grpSpPr/>" +
        Sp(2, " type=\"title\"", "<a:lstStyle/><a:p><a:r><a:t>t</a:t></a:r></a:p>",
           Xfrm(457200, 274638, 8229600, 1143000)) +
        Sp(3, " type=\"body\" idx=\"1\"", "<a:lstStyle/><a:p><a:r><a:t>b</a:t></a:r></a:p>",
           Xfrm(457200, 1600200, 8229600, 4525963)) +
        "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
        "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
        "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
        "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
        "<p:txStyles><p:titleStyle><a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"4400\"><a:solidFill>"
        "<a:schemeClr val=\"tx1\"/></a:solidFill></a:defRPr></a:lvl1pPr></p:titleStyle>"
        "<p:bodyStyle><a:lvl1pPr marL=\"342900\" indent=\"-342900\"><a:buChar char=\"&#8226;\"/>"
        "<a:defRPr sz=\"3200\"/></a:lvl1pPr><a:lvl2pPr marL=\"742950\" indent=\"-285750\">"
        "<a:buChar char=\"-\"/><a:defRPr sz=\"2800\"/></a:lvl2pPr></p:bodyStyle>"
        "<p:otherStyle/></p:txStyles></p:sldMaster>";
    // rId1 must stay the layout, because the master's layout list refers to it by that id.
    parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] =
        Relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                       {"rId2", "theme", "../theme/theme1.xml"}});
    // These placeholders give no position, so it comes from the master. Slides match them by
    // type="title" or idx="1"; a test that changes either one breaks that inheritance.
    parts["ppt/slideLayouts/slideLayout1.xml"] =
        std::string("<?xml version=\"1.0\"?><p:sldLayout") + kNs +
        " type=\"obj\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
        "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
        Sp(2, " type=\"title\"", "<a:lstStyle/><a:p><a:r><a:t>prompt</a:t></a:r></a:p>") +
        Sp(3, " idx=\"1\"", "<a:lstStyle/><a:p><a:r><a:t>prompt</a:t></a:r></a:p>") +
        "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
    parts["ppt/slideLayouts/_rels/slideLayout1.xml.rels"] =
        Relationships({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}});
    // phClr in the format scheme stands for the colour named by the shape's style reference, so it
    // has no fixed value here. The one line style is 9525 EMU wide, which is 0.75 points.
    parts["ppt/theme/theme1.xml"] =
        std::string("<?xml version=\"1.0\"?><a:theme") + kNs +
        " name=\"t\"><a:themeElements><a:clrScheme name=\"c\">"
        "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
        "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
        "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
        "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
        "<a:accent2><a:srgbClr val=\"AAAAAA\"/></a:accent2>"
        "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3>"
        "<a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
        "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5>"
        "<a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
        "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
        "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme>"
        "<a:fontScheme name=\"f\"><a:majorFont><a:latin typeface=\"Cambria\"/></a:majorFont>"
        "<a:minorFont><a:latin typeface=\"Calibri\"/></a:minorFont></a:fontScheme>"
        "<a:fmtScheme name=\"m\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/>"
        "</a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w=\"9525\"><a:solidFill>"
        "<a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst/>"
        "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
        "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
  }

  // Writes the package; the path, or "" when python could not.
  std::string Write(const std::filesystem::path& folder, const std::string& name = "deck.pptx") const {
    // With python -c, argv[0] is "-c", so the output path is argv[1].
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
    int n = 0;
    for (const auto& [part, text] : parts) {
      // Part names contain slashes, so each text goes to a flat numbered file (part0, part1, ...)
      // and gets its real name only inside the zip. These files stay in the folder, and a later
      // Write to the same folder reuses their names. Both names land unescaped in single-quoted
      // Python strings, so they must hold no quote or backslash.
      const std::string file = (folder / ("part" + std::to_string(n++))).string();
      ziptest::WriteAll(file, std::vector<uint8_t>(text.begin(), text.end()));
      script += "z.write('" + file + "', '" + part + "')\n";
    }
    script += "z.close()\n";
    const std::string path = (folder / name).string();
    int status = 0;
    ziptest::RunCommand("/usr/bin/python3 -c " + ziptest::Quote(script) + " " + ziptest::Quote(path),
                        &status);
    // An uncaught Python exception makes the exit status non-zero, which gives the empty result.
    return status == 0 ? path : "";
  }
};

}  // namespace pptxtest
