#include "sheet/engine/tests/host/xlsx_test_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {

using namespace sheet;

namespace {

std::string Unescape(const std::string& field) {
  if (field == "-") return std::string();
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

uint32_t U(const std::string& s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 10)); }
int32_t I(const std::string& s) { return int32_t(std::strtol(s.c_str(), nullptr, 10)); }
double D(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

void ParseColor(const std::string& argb, uint8_t out[4]) {
  out[0] = 0xFF;
  out[1] = out[2] = out[3] = 0;
  if (argb.size() != 8) return;
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(std::strtoul(argb.substr(size_t(i) * 2, 2).c_str(), nullptr, 16));
}

DumpValue ParseValue(const std::string& kind, const std::string& value) {
  DumpValue v;
  v.kind = kind.empty() ? '-' : kind[0];
  if (v.kind == 'n' || v.kind == 'b' || v.kind == 'e') v.number = D(value);
  if (v.kind == 's') v.text = Unescape(value);
  return v;
}

}  // namespace

std::u16string U16(const std::string& utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  wstr_from_utf8(out.data(), utf8.c_str());
  out.resize(wstr_len(out.data()));
  return out;
}

// UTF-8 of a text, surrogate pairs joined (as openpyxl's texts are).
std::string U8(const char16_t* text) {
  std::string out;
  for (uint32_t i = 0; text != nullptr && text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool ParseCellName(const std::string& name, uint32_t* col, uint32_t* row) {
  size_t i = 0;
  uint32_t c = 0, r = 0;
  while (i < name.size() && name[i] == '$') ++i;
  size_t letters = i;
  while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z') c = c * 26 + uint32_t(name[i++] - 'A' + 1);
  if (i == letters) return false;
  while (i < name.size() && name[i] == '$') ++i;
  size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') r = r * 10 + uint32_t(name[i++] - '0');
  if (i == digits || i != name.size() || r == 0) return false;
  *col = c - 1;
  *row = r - 1;
  return true;
}

int RunDumper(const std::string& path, std::string* out) {
  std::string script = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xlsx_dump.py";
  if (const char* source = std::getenv("QRN_SOURCE_DIR"))
    script = std::string(source) + "/sheet/engine/tests/data/xlsx_dump.py";
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string command = "/usr/bin/python3 '" + script + "' " + quoted + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  out->clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ParseDump(const std::string& text, DumpBook* book, std::string* error) {
  std::istringstream in(text);
  std::string line;
  DumpSheet* sheet = nullptr;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Split(line);
    const std::string& tag = f[0];
    auto need = [&](size_t n) {
      if (f.size() >= n) return true;
      *error = "short line: " + line;
      return false;
    };
    if (tag == "book") {
      if (!need(2)) return false;
      book->date1904 = U(f[1]) != 0;
    } else if (tag == "font") {
      if (!need(10)) return false;
      DumpFont font{Unescape(f[2]), D(f[3]), U(f[4]) != 0, U(f[5]) != 0, U(f[7]) != 0, U(f[6]), U(f[9]),
                    Unescape(f[8])};
      book->fonts.push_back(font);
    } else if (tag == "fill") {
      if (!need(5)) return false;
      book->fills.push_back(DumpFill{U(f[2]), Unescape(f[3]), Unescape(f[4])});
    } else if (tag == "numfmt") {
      if (!need(3)) return false;
      book->numfmts.emplace_back(U(f[1]), Unescape(f[2]));
    } else if (tag == "xf") {
      if (!need(13)) return false;
      DumpXf x;
      x.numfmt = U(f[2]);
      x.font = U(f[3]);
      x.fill = U(f[4]);
      x.border = U(f[5]);
      x.horizontal = U(f[6]);
      x.vertical = U(f[7]);
      x.wrap = U(f[8]) != 0;
      x.rotation = U(f[9]);
      x.locked = U(f[10]) != 0;
      x.hidden = U(f[11]) != 0;
      x.quote = U(f[12]) != 0;
      book->xfs.push_back(x);
    } else if (tag == "name") {
      if (!need(4)) return false;
      book->names.push_back(DumpName{Unescape(f[1]), Unescape(f[3]), I(f[2])});
    } else if (tag == "sheet") {
      if (!need(11)) return false;
      book->sheets.emplace_back();
      sheet = &book->sheets.back();
      sheet->index = U(f[1]);
      sheet->name = Unescape(f[2]);
      sheet->type = U(f[3]);
      sheet->state = U(f[4]);
      sheet->default_width = U(f[5]);
      sheet->default_height = U(f[6]);
      for (int i = 0; i < 4; ++i) sheet->dim[i] = U(f[size_t(7 + i)]);
    } else if (sheet == nullptr) {
      *error = "line before any sheet: " + line;
      return false;
    } else if (tag == "col") {
      if (!need(7)) return false;
      sheet->cols.push_back(DumpCol{U(f[1]), U(f[2]), U(f[6]), D(f[3]), U(f[4]) != 0, U(f[5]) != 0});
    } else if (tag == "row") {
      if (!need(5)) return false;
      sheet->rows.push_back(DumpRow{U(f[1]), I(f[2]), U(f[3]) != 0, U(f[4]) != 0});
    } else if (tag == "merge") {
      if (!need(5)) return false;
      sheet->merges.push_back(merged_range{U(f[1]), U(f[2]), U(f[3]), U(f[4])});
    } else if (tag == "pane") {
      if (!need(7)) return false;
      sheet->has_pane = true;
      sheet->pane_x = U(f[1]);
      sheet->pane_y = U(f[2]);
      sheet->pane_top = U(f[3]);
      sheet->pane_left = U(f[4]);
      sheet->pane_state = Unescape(f[6]);
    } else if (tag == "array") {
      if (!need(2)) return false;
      sheet->arrays.push_back(Unescape(f[1]));
    } else if (tag == "cell") {
      if (!need(7)) return false;
      DumpCell c;
      c.col = U(f[1]);
      c.row = U(f[2]);
      c.xf = U(f[3]);
      c.value = ParseValue(f[4], f[5]);
      c.has_formula = f[6] != "-";
      c.formula = Unescape(f[6]);
      sheet->cells.push_back(c);
    } else if (tag == "note") {
      if (!need(4)) return false;
      sheet->notes.push_back(DumpNote{U(f[1]), U(f[2]), Unescape(f[3])});
    } else if (tag == "want") {
      if (!need(13)) return false;
      DumpWant w;
      w.col = U(f[1]);
      w.row = U(f[2]);
      w.numfmt = Unescape(f[3]);
      w.font_name = Unescape(f[4]);
      w.font_size = D(f[5]);
      w.bold = U(f[6]) != 0;
      w.italic = U(f[7]) != 0;
      w.underline = U(f[8]);
      w.font_color = Unescape(f[9]);
      w.fill_pattern = U(f[10]);
      w.fill_fg = Unescape(f[11]);
      w.fill_bg = Unescape(f[12]);
      sheet->wants.push_back(w);
    } else {
      *error = "unknown line: " + line;
      return false;
    }
  }
  return true;
}

// ---- loading

namespace {

struct LoadContext {
  const DumpBook* book;
  std::map<std::string, uint32_t> strings;  // text -> shared-string index
};

// The part record of a sheet: its dump and the loader's context.
struct SheetPart {
  const DumpSheet* sheet;
  LoadContext* context;
};

code_t ValueOf(const DumpValue& v, shrec_dest* dest, LoadContext* ctx, calc_value* out) {
  std::memset(out, 0, sizeof *out);
  switch (v.kind) {
    case 'n': out->kind = kValueNumber; out->u.d = v.number; return kOk;
    case 'b': out->kind = kValueBool; out->u.flag = v.number != 0; return kOk;
    case 'e': out->kind = kValueError; out->u.error = uint32_t(v.number); return kOk;
    case 's': {
      const wchar* text = nullptr;
      code_t rc = dest->shared_string(dest->document, ctx->strings.at(v.text), &text);
      if (rc != kOk) return rc;
      out->kind = kValueText;
      out->u.text = const_cast<wchar*>(text);
      return kOk;
    }
    default: return kOk;
  }
}

// A formula as the worksheet reader keeps it: "=" and the text through typed input at the cell;
// a text the parser refuses is kept as text with the file's value and goes on the calc list,
// as does a formula calling a function without implementation.
code_t KeepFormula(shrec_dest* dest, const DumpCell& c, const calc_value* cached, calc_operand* out,
                   bool* registered) {
  std::u16string text = u"=" + U16(c.formula);
  value_input in;
  code_t rc = value_parse_input(dest->sheet, c.col, c.row, nullptr, text.c_str(), uint32_t(text.size()), nullptr,
                                &in, nullptr);
  if (rc != kOk) return rc;
  std::free(in.format);
  if (in.report.kind != 0 || in.content.kind != kOperandFormula) {
    operand_free(&in.content);
    *registered = true;
    return operand_init_formula_text(out, cached, text.c_str(), kFormulaText) != nullptr ? kOk : kErrMemory;
  }
  *out = in.content;
  out->u.formula.cached = *cached;
  const formula& f = out->u.formula.f;
  *registered = formula_calls_unimplemented(&f, formula_root(&f));
  return kOk;
}

code_t LoadPart(void* part, shrec_dest* dest) {
  SheetPart* p = static_cast<SheetPart*>(part);
  const DumpSheet& s = *p->sheet;
  *dest->default_col_width = s.default_width;
  *dest->default_row_height = s.default_height;
  for (int i = 0; i < 4; ++i) *dest->dimension[i] = s.dim[i];
  if (s.has_pane) {
    dest->pane[0] = uint16_t(s.pane_x);
    dest->pane[1] = uint16_t(s.pane_y);
    dest->pane[2] = uint16_t(s.pane_top);
    dest->pane[3] = uint16_t(s.pane_left);
    if (s.pane_state == "frozen") dest->sheet->window[0] |= 0x08;
  }
  for (const DumpCol& c : s.cols) {
    col_info e{c.first, c.last, c.custom ? c.width : 0, c.xf, uint8_t(c.custom), uint8_t(c.hidden)};
    code_t rc = chunk_array_push(dest->columns, &e);
    if (rc != kOk) return rc;
  }
  for (const DumpRow& r : s.rows) {
    row_info e{r.row, r.height >= 0 ? uint32_t(r.height) : 0,
               uint8_t((r.hidden ? 1 : 0) | (r.custom ? 2 : 0) | (r.height >= 0 ? 4 : 0))};
    code_t rc = chunk_array_push(dest->rows, &e);
    if (rc != kOk) return rc;
  }
  for (const merged_range& m : s.merges) {
    code_t rc = chunk_array_push(dest->merged, &m);
    if (rc != kOk) return rc;
  }
  for (const DumpNote& n : s.notes) {
    note_entry e{n.col, n.row, wstr_from_utf8_dup(n.text.c_str()), {0, 0}};
    code_t rc = e.text != nullptr ? chunk_array_push(dest->notes, &e) : kErrMemory;
    if (rc != kOk) {
      std::free(e.text);
      return rc;
    }
  }
  // Array formulas: the range keeps the master text; shrec_load makes its cells members.
  std::map<std::pair<uint32_t, uint32_t>, const DumpCell*> by_position;
  for (const DumpCell& c : s.cells) by_position[{c.row, c.col}] = &c;
  for (const std::string& ref : s.arrays) {
    std::string first = ref.substr(0, ref.find(':'));
    std::string last = ref.find(':') == std::string::npos ? first : ref.substr(ref.find(':') + 1);
    formula_range fr{};
    if (!ParseCellName(first, &fr.first_col, &fr.first_row) || !ParseCellName(last, &fr.last_col, &fr.last_row))
      continue;
    fr.master_row = fr.first_row;
    fr.master_col = fr.first_col;
    fr.flags = 1;
    auto it = by_position.find({fr.first_row, fr.first_col});
    std::u16string master = U16(it != by_position.end() ? it->second->formula : std::string());
    parse_report report{};
    code_t parsed = formula_parse_text(master.c_str(), nullptr, dest->sheet, fr.master_col, fr.master_row, &report,
                                       &fr.master);
    if (parsed != kOk) return parsed;
    if (report.kind != 0) {
      // Held as text: "{=" and the text and "}".
      std::u16string held = u"{=" + master + u"}";
      fr.master = formula{};
      fr.master.flags = kFormulaText | kFormulaArrayMember;
      fr.master.text = wstr_dup(held.c_str());
      if (fr.master.text == nullptr) return kErrMemory;
    }
    code_t rc = chunk_array_push(dest->array_formulas, &fr);
    if (rc != kOk) {
      std::free(fr.master.text);
      return rc;
    }
  }
  for (const DumpCell& c : s.cells) {
    cell_rec rec{};
    rec.col = c.col;
    rec.row = c.row;
    rec.xf = uint16_t(c.xf);
    calc_value v;
    code_t rc = ValueOf(c.value, dest, p->context, &v);
    if (rc != kOk) return rc;
    bool registered = false;
    if (c.has_formula) {
      rc = KeepFormula(dest, c, &v, &rec.content, &registered);
      if (rc != kOk) return rc;
    } else {
      rec.content.kind = kOperandConstant;
      rec.content.u.value = v;
    }
    // Cells come in row-then-column order: each one is appended.
    rc = cell_list_insert(dest->cells, cell_list_count(dest->cells), &rec);
    if (rc != kOk) {
      operand_free(&rec.content);
      return rc;
    }
    if (registered) {
      calc_list_entry e{dest->sheet, c.row, c.col};
      void* data = *dest->calc_list_data;
      rc = grow_array_push(dest->calc_list, &data, &e);
      *dest->calc_list_data = data;
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

void FreePart(void** part) {
  delete static_cast<SheetPart*>(*part);
  *part = nullptr;
}

void FreeDocument(package_doc* doc) {
  LoadContext* ctx = static_cast<LoadContext*>(doc->context);
  wbrec_free(doc);
  DropPooledTextBook(doc);
  delete ctx;
  std::free(doc);
}

}  // namespace

namespace {

// The descriptor's loader: the format tables, shared strings, sheets and names of the dump.
code_t Loader(void* context, void* doc, const wbrec_loader_table* t) {
  LoadContext* ctx = static_cast<LoadContext*>(context);
  const DumpBook& book = *ctx->book;
  *t->pair->date1904 = book.date1904 ? 1 : 0;
  code_t rc = kOk;
  for (size_t i = 0; rc == kOk && i < book.fonts.size(); ++i) {
    const DumpFont& f = book.fonts[i];
    font_entry e{};
    e.style = (f.bold ? uint32_t(kFontBold) : 0u) | (f.italic ? uint32_t(kFontItalic) : 0u) |
              (f.strike ? uint32_t(kFontStrike) : 0u);
    e.family = f.family;
    e.name = wstr_from_utf8_dup(f.name.c_str());
    e.size = uint32_t(f.size);
    e.underline = f.underline;
    ParseColor(f.color, e.color);
    rc = e.name != nullptr ? chunk_array_push(t->fonts, &e) : kErrMemory;
    if (rc != kOk) std::free(e.name);
  }
  for (size_t i = 0; rc == kOk && i < book.fills.size(); ++i) {
    fill_entry e{};
    e.pattern = book.fills[i].pattern;
    ParseColor(book.fills[i].fg, e.color1);
    ParseColor(book.fills[i].bg, e.color2);
    rc = chunk_array_push(t->fills, &e);
  }
  for (size_t i = 0; rc == kOk && i < book.numfmts.size(); ++i) {
    numfmt_entry e{book.numfmts[i].first, wstr_from_utf8_dup(book.numfmts[i].second.c_str())};
    rc = e.text != nullptr ? chunk_array_push(t->numfmts, &e) : kErrMemory;
    if (rc != kOk) std::free(e.text);
  }
  for (size_t i = 0; rc == kOk && i < book.xfs.size(); ++i) {
    const DumpXf& x = book.xfs[i];
    xf_entry e{};
    e.numfmt = x.numfmt;
    e.font = x.font;
    e.fill = x.fill;
    e.border = x.border;
    e.horizontal = x.horizontal;
    e.vertical = x.vertical;
    e.text_options = x.wrap ? 1 : 0;
    e.rotation = x.rotation;
    // openpyxl resolves every part at the cell's format: each applies.
    e.flags = uint8_t((x.locked ? kXfLocked : 0) | (x.hidden ? kXfHidden : 0) | (x.quote ? kXfQuote : 0) |
                      kXfApplyFont | kXfApplyFill | kXfApplyBorder | kXfApplyAlign | kXfApplyProt);
    e.flags2 = kXf2ApplyNumfmt;
    rc = chunk_array_push(t->xfs, &e);
  }
  for (const DumpSheet& sh : book.sheets) {
    for (const DumpCell& c : sh.cells) {
      if (rc != kOk || c.value.kind != 's' || ctx->strings.count(c.value.text)) continue;
      uint32_t index = uint32_t(ctx->strings.size());
      rc = t->add_shared_string(doc, 0, c.value.text.c_str());
      ctx->strings[c.value.text] = index;
    }
  }
  for (size_t i = 0; rc == kOk && i < book.sheets.size(); ++i) {
    const DumpSheet& sh = book.sheets[i];
    SheetPart* part = new SheetPart{&sh, ctx};
    sheet_rec* sheet = nullptr;
    rc = t->add_sheet(doc, part, &sheet);
    if (rc != kOk) {
      delete part;
      break;
    }
    std::u16string name = U16(sh.name);
    t->set_props(sheet, 1, sh.type, 1, name.c_str(), 1, sh.state);
  }
  for (size_t i = 0; rc == kOk && i < book.names.size(); ++i) {
    const DumpName& n = book.names[i];
    name_entry e{};
    e.in_use = 1;
    e.rec.sheet = n.sheet < 0 ? 0 : reinterpret_cast<uintptr_t>(wbrec_sheet_at(doc, uint32_t(n.sheet)));
    e.rec.text = wstr_from_utf8_dup(n.name.c_str());
    e.rec.f.flags = kFormulaText;
    e.rec.f.text = wstr_from_utf8_dup(n.formula.c_str());
    rc = e.rec.text != nullptr && e.rec.f.text != nullptr ? chunk_array_push(t->names, &e) : kErrMemory;
    if (rc != kOk) {
      std::free(e.rec.text);
      std::free(e.rec.f.text);
    }
  }
  // Names are parsed once all are there (one may use another); a refused text stays text.
  for (uint32_t i = 0; rc == kOk && i < t->names->count; ++i) {
    name_entry* e = static_cast<name_entry*>(chunk_array_at(t->names, i));
    void* at = e->rec.sheet != 0 ? reinterpret_cast<void*>(e->rec.sheet) : wbrec_sheet_at(doc, 0);
    formula f{};
    parse_report report{};
    rc = formula_parse_text(e->rec.f.text, nullptr, at, 0, 0, &report, &f);
    if (rc == kOk && report.kind == 0 && f.count > 0) {
      std::free(e->rec.f.text);
      e->rec.f = f;
    }
  }
  t->pair->active = 0;
  return rc;
}

}  // namespace

code_t LoadPackage(const DumpBook& book, const engine_env& env, package_doc** out) {
  *out = nullptr;
  package_doc* doc = static_cast<package_doc*>(std::calloc(1, sizeof(package_doc)));
  if (doc == nullptr) return kErrMemory;
  LoadContext* ctx = new LoadContext{&book, {}};
  doc->model = 1;
  doc->free = FreeDocument;
  doc->context = ctx;
  SetPooledTextBook(doc);
  wbrec_desc desc{ctx, 16384, 1048576, Loader, nullptr, nullptr};
  shrec_ops ops{};
  ops.load_part = LoadPart;
  ops.free_part = FreePart;
  code_t rc = wbrec_create(&env, nullptr, doc, 0, &desc, &ops);
  if (rc != kOk) {
    DropPooledTextBook(doc);
    delete ctx;
    std::free(doc);
    return rc;
  }
  *out = doc;
  return kOk;
}

DumpBook PlainBook(std::initializer_list<const char*> sheets) {
  DumpBook book;
  book.fonts.push_back(DumpFont{"Calibri", 11, false, false, false, 0, 2, "FF000000"});
  book.fills.push_back(DumpFill{0, "", ""});
  book.xfs.push_back(DumpXf{});
  for (const char* name : sheets) {
    book.sheets.emplace_back();
    book.sheets.back().name = name;
    book.sheets.back().index = uint32_t(book.sheets.size() - 1);
  }
  return book;
}

DumpCell NumberCell(uint32_t col, uint32_t row, double v) {
  DumpCell c;
  c.col = col;
  c.row = row;
  c.value.kind = 'n';
  c.value.number = v;
  return c;
}

std::vector<std::filesystem::path> XlsxCorpusBooks() {
  std::vector<std::filesystem::path> books;
  std::filesystem::path root = testcorpus::CorpusRoot();
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return books;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (it->is_regular_file() && (ext == ".xlsx" || ext == ".xlsm")) books.push_back(it->path());
  }
  std::sort(books.begin(), books.end(), [](const auto& a, const auto& b) {
    std::error_code e1, e2;
    auto sa = std::filesystem::file_size(a, e1), sb = std::filesystem::file_size(b, e2);
    return sa != sb ? sa > sb : a < b;
  });
  return books;
}

}  // namespace sheet_test
