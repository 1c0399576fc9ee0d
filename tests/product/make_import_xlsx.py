# An .xlsx as openpyxl writes it, with its strings moved into the shared string table (as Excel
# keeps them) except one cell left as an inline string (as other programs write them).
import sys, zipfile, re, shutil, openpyxl
path, inline = sys.argv[1], sys.argv[2]
wb = openpyxl.Workbook()
ws = wb.active
ws.append(['商品編號', '商品名稱', '商品條碼', '售價', 'SAFE_QTY', 'CR_DATE'])
ws.append(['A010001', '紅茶（大）', '4710001', 16, 3, None])
ws.append(['A010006', '新品', '4710006', 25.5, None, None])
ws.append([None] * 6)
ws.append(['A010007', '綠茶（行內）', 4710007, 9, 4, None])
ws['F5'] = openpyxl.utils.datetime.from_excel(45294)
wb.save(path)
shared = []
def to_shared(m):
    if m.group(1) == inline:
        return m.group(0)
    shared.append(m.group(2))
    return '<c r="%s" t="s"><v>%d</v></c>' % (m.group(1), len(shared) - 1)
tmp = path + '.tmp'
with zipfile.ZipFile(path) as zin, zipfile.ZipFile(tmp, 'w', zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename).decode('utf-8')
        if item.filename == 'xl/worksheets/sheet1.xml':
            data = re.sub(r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is><t>(.*?)</t></is></c>', to_shared, data)
        elif item.filename == '[Content_Types].xml':
            data = data.replace('</Types>', '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                                'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        elif item.filename == 'xl/_rels/workbook.xml.rels':
            data = data.replace('</Relationships>', '<Relationship Id="rIdShared" Type="http://schemas.openxmlformats.org/'
                                'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        zout.writestr(item, data.encode('utf-8'))
    sst = ''.join('<si><t>%s</t></si>' % s for s in shared)
    zout.writestr('xl/sharedStrings.xml', ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/'
                  'spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>' % (len(shared), len(shared), sst)).encode('utf-8'))
shutil.move(tmp, path)
