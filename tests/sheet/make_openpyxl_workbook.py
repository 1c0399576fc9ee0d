# A workbook of openpyxl's own: shared strings, gaps in rows and columns, a date, a boolean.
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = '商品'
ws.cell(1, 1, '商品編號'); ws.cell(1, 3, '售價')
ws.cell(2, 1, '4710000000001'); ws.cell(2, 3, 35.5)
ws.cell(5, 2, datetime.date(2024, 3, 1)); ws.cell(5, 3, '許功蓋'); ws.cell(5, 4, True)
ws.cell(6, 1, 4710000000001)
wb.save(sys.argv[1])
