# openpyxl's view of a workbook: one line a row, each cell as type:value; then the outline
# level of row 2, the frozen cell and the sheet's name. With --escaped, texts as Python
# escapes them (\x01, \r).
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
escaped = '--escaped' in sys.argv
def show(v):
    return repr(v)[1:-1] if escaped and isinstance(v, str) else str(v)
for row in ws.iter_rows(values_only=True):
    print(' | '.join('' if v is None else type(v).__name__ + ':' + show(v) for v in row))
print('outline', ws.row_dimensions[2].outlineLevel, 'freeze', ws.freeze_panes, 'title', ws.title)
