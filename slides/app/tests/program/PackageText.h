// Which slide of a presentation package first holds a text, as python's zipfile and ElementTree
// read it: the slides in the order of presentation.xml's slide list, each paragraph's a:t texts
// joined, ASCII case ignored. The tests check the program's find against it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace packagetext {

// The slide's number (from 1), 0 when no slide holds the text, -1 when python could not read the
// package. scratch is a file the answer goes through.
inline int SlideHolding(const std::string& package, const std::string& text, const std::string& scratch) {
  const std::string program = scratch + ".py";
  std::ofstream(program) << R"(import sys, zipfile, posixpath
import xml.etree.ElementTree as ET
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
package = zipfile.ZipFile(sys.argv[1])
word = sys.argv[2].lower()
rels = ET.fromstring(package.read('ppt/_rels/presentation.xml.rels'))
targets = {r.get('Id'): r.get('Target') for r in rels}
answer = 0
slides = ET.fromstring(package.read('ppt/presentation.xml')).iter(P + 'sldId')
for number, slide in enumerate(slides, 1):
    target = targets[slide.get(R + 'id')]
    name = target[1:] if target.startswith('/') else posixpath.normpath('ppt/' + target)
    tree = ET.fromstring(package.read(name))
    if any(word in ''.join(t.text or '' for t in p.iter(A + 't')).lower() for p in tree.iter(A + 'p')):
        answer = number
        break
print(answer)
)";
  const std::string command = "python3 '" + program + "' '" + package + "' '" + text + "' >'" + scratch + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream answer(scratch);
  int number = -1;
  answer >> number;
  return number;
}

}  // namespace packagetext
