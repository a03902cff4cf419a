#!/usr/bin/python3
"""Dumps what openpyxl reads of an .xlsx/.xlsm workbook as tab-separated lines for the engine's
test file layer: the format tables by index (fonts, fills, number formats, cell formats), each
sheet's geometry, merges, notes, panes and cells (formulas as text with cached values), and per
cell openpyxl's resolved answers ("want" lines) to compare the engine's with.

Usage: xlsx_dump.py BOOK.xlsx > dump.txt   (exit status 2 when openpyxl cannot read the book,
3 when openpyxl is not installed)
"""
import datetime
import resource
import signal
import sys
import warnings

warnings.simplefilter('ignore')

try:
    import openpyxl
    from openpyxl.utils.datetime import to_excel
except ImportError:
    sys.stderr.write('python3-openpyxl is not installed\n')
    sys.exit(3)

PATTERNS = [None, 'solid', 'mediumGray', 'darkGray', 'lightGray', 'darkHorizontal', 'darkVertical',
            'darkDown', 'darkUp', 'darkGrid', 'darkTrellis', 'lightHorizontal', 'lightVertical',
            'lightDown', 'lightUp', 'lightGrid', 'lightTrellis', 'gray125', 'gray0625']
UNDERLINES = [None, 'single', 'double', 'singleAccounting', 'doubleAccounting']
HORIZONTAL = [None, 'general', 'left', 'center', 'right', 'fill', 'justify', 'centerContinuous',
              'distributed']
VERTICAL = ['top', 'center', 'bottom', 'justify', 'distributed']
ERRORS = {'#NULL!': 0, '#DIV/0!': 7, '#VALUE!': 15, '#REF!': 23, '#NAME?': 29, '#NUM!': 36,
          '#N/A': 42}


def esc(text):
    if text is None:
        return '-'
    text = str(text)
    return (text.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n')
            .replace('\r', '\\r')) if text != '-' else '\\-'


def color(c):
    try:
        if c is not None and c.type == 'rgb' and isinstance(c.rgb, str) and len(c.rgb) == 8:
            return c.rgb.upper()
    except Exception:
        pass
    return '-'


LIMIT = 64 << 20
written = [0]


class TooLarge(Exception):
    pass


def out(*fields):
    line = '\t'.join(str(f) for f in fields) + '\n'
    written[0] += len(line)
    if written[0] > LIMIT:
        raise TooLarge()
    sys.stdout.write(line)


def cut(text):
    # The engine keeps at most 32767 UTF-16 units of a shared string.
    if len(text) <= 16383:
        return text
    units = text.encode('utf-16-le', 'surrogatepass')
    if len(units) <= 65534:
        return text
    return units[:65534].decode('utf-16-le', 'ignore')


def value_fields(value, data_type, epoch):
    if value is None:
        return ('-', '-')
    if isinstance(value, bool):
        return ('b', int(value))
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        try:
            return ('n', repr(float(to_excel(value, epoch))))
        except Exception:
            return ('-', '-')
    if isinstance(value, (int, float)):
        return ('n', repr(float(value)))
    if data_type == 'e' and str(value) in ERRORS:
        return ('e', ERRORS[str(value)])
    return ('s', esc(cut(str(value))))


def main(path):
    # Some books of the corpus are bombs (shared strings that expand to gigabytes): a book that
    # openpyxl cannot read within these bounds counts as refused.
    resource.setrlimit(resource.RLIMIT_AS, (1536 << 20, 1536 << 20))
    signal.alarm(120)
    try:
        wb = openpyxl.load_workbook(path)
        values = openpyxl.load_workbook(path, data_only=True)
    except (Exception, MemoryError) as e:  # noqa: BLE001 - any refusal of openpyxl
        sys.stderr.write('openpyxl: %s\n' % e)
        return 2
    epoch = wb.epoch
    out('book', 1 if epoch == openpyxl.utils.datetime.MAC_EPOCH else 0)
    for i, f in enumerate(wb._fonts):
        u = UNDERLINES.index(f.u) if f.u in UNDERLINES else 1
        out('font', i, esc(f.name), repr(float(f.sz or 0)), int(bool(f.b)), int(bool(f.i)), u,
            int(bool(f.strike)), color(f.color), int(f.family or 0))
    for i, fill in enumerate(wb._fills):
        pattern = getattr(fill, 'fill_type', None)
        code = PATTERNS.index(pattern) if pattern in PATTERNS else 0
        out('fill', i, code, color(getattr(fill, 'fgColor', None)), color(getattr(fill, 'bgColor', None)))
    for i, text in enumerate(wb._number_formats):
        out('numfmt', 164 + i, esc(text))

    xfs = {}
    xf_list = []

    def xf_index(style):
        if style is None:
            return 0
        key = tuple(style)
        if key not in xfs:
            xfs[key] = len(xf_list)
            xf_list.append(style)
        return xfs[key]

    for style in wb._cell_styles:
        xf_index(style)
    sheets = []
    for index, ws in enumerate(wb.worksheets + list(getattr(wb, 'chartsheets', []))):
        sheets.append((index, ws))
    # Cell and column formats first so that every xf line comes before the sheets.
    for _, ws in sheets:
        if not hasattr(ws, 'iter_rows'):
            continue
        for row in ws.iter_rows():
            for c in row:
                xf_index(c._style)
        for cd in ws.column_dimensions.values():
            xf_index(cd._style)
    for i, s in enumerate(xf_list):
        al = wb._alignments[s.alignmentId] if s.alignmentId < len(wb._alignments) else None
        pr = wb._protections[s.protectionId] if s.protectionId < len(wb._protections) else None
        horizontal = HORIZONTAL.index(al.horizontal) - 1 if al is not None and al.horizontal in HORIZONTAL[1:] else 0
        vertical = VERTICAL.index(al.vertical) if al is not None and al.vertical in VERTICAL else 2
        wrap = int(bool(al.wrap_text)) if al is not None else 0
        rotation = int(al.text_rotation or 0) if al is not None else 0
        locked = int(pr.locked) if pr is not None and pr.locked is not None else 1
        hidden = int(bool(pr.hidden)) if pr is not None else 0
        out('xf', i, s.numFmtId, s.fontId, s.fillId, s.borderId, horizontal, vertical, wrap, rotation,
            locked, hidden, int(bool(s.quotePrefix)))
    names = getattr(wb.defined_names, 'definedName', [])
    for n in names:
        out('name', esc(n.name), -1 if n.localSheetId is None else n.localSheetId, esc(n.attr_text))

    for index, ws in sheets:
        chart = not hasattr(ws, 'iter_rows')
        state = {'visible': 0, 'hidden': 1, 'veryHidden': 2}.get(ws.sheet_state, 0)
        if chart:
            out('sheet', index, esc(ws.title), 2, state, 8, 300, 0, 0, 0, 0)
            continue
        fmt = ws.sheet_format
        default_width = int(fmt.defaultColWidth if fmt.defaultColWidth else (fmt.baseColWidth or 8))
        default_height = int(round((fmt.defaultRowHeight or 15) * 20))
        out('sheet', index, esc(ws.title), 0, state, default_width, default_height,
            ws.min_column - 1, ws.min_row - 1, ws.max_column - 1, ws.max_row - 1)
        for cd in sorted(ws.column_dimensions.values(), key=lambda d: d.min or 0):
            if not cd.min or not cd.max:
                continue
            width = cd.width if cd.width else 0
            out('col', cd.min - 1, cd.max - 1, repr(float(width)), int(bool(cd.customWidth)),
                int(bool(cd.hidden)), xf_index(cd._style))
        for r, rd in sorted(ws.row_dimensions.items()):
            if rd.ht is None and not rd.hidden:
                continue
            ht = -1 if rd.ht is None else int(round(rd.ht * 20))
            out('row', r - 1, ht, int(bool(rd.hidden)), int(bool(rd.customHeight)))
        for m in ws.merged_cells.ranges:
            out('merge', m.min_row - 1, m.min_col - 1, m.max_row - 1, m.max_col - 1)
        view = ws.sheet_view
        pane = view.pane
        if pane is not None:
            top_left = openpyxl.utils.cell.coordinate_to_tuple(pane.topLeftCell) if pane.topLeftCell else (1, 1)
            out('pane', int(pane.xSplit or 0), int(pane.ySplit or 0), top_left[0] - 1, top_left[1] - 1,
                esc(pane.activePane), esc(pane.state))
        vs = values[ws.title]
        for row in ws.iter_rows():
            for c in row:
                cached = vs.cell(row=c.row, column=c.column)
                v = c.value
                xf = xf_index(c._style)
                formula = None
                if c.data_type == 'f':
                    formula = v
                    attrs = getattr(ws, 'formula_attributes', {}).get(c.coordinate, {})
                    if attrs.get('t') == 'array' and attrs.get('ref'):
                        out('array', esc(attrs['ref']))
                    kind, value = value_fields(cached.value, cached.data_type, epoch)
                else:
                    kind, value = value_fields(v, c.data_type, epoch)
                if kind == '-' and formula is None and c.comment is None and xf == 0:
                    continue
                text = esc(formula[1:] if isinstance(formula, str) and formula.startswith('=') else formula)
                out('cell', c.column - 1, c.row - 1, xf, kind, value, text)
                if c.comment is not None:
                    out('note', c.column - 1, c.row - 1, esc(c.comment.text))
                f = c.font
                fill = c.fill
                pattern = getattr(fill, 'fill_type', None)
                u = UNDERLINES.index(f.u) if f.u in UNDERLINES else 1
                out('want', c.column - 1, c.row - 1, esc(c.number_format), esc(f.name), repr(float(f.sz or 0)),
                    int(bool(f.b)), int(bool(f.i)), u, color(f.color),
                    PATTERNS.index(pattern) if pattern in PATTERNS else 0,
                    color(getattr(fill, 'fgColor', None)), color(getattr(fill, 'bgColor', None)))
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1]))
    except (TooLarge, MemoryError):
        sys.stderr.write('too large to compare\n')
        sys.exit(2)
