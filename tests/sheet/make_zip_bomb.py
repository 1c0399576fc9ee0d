# A workbook whose sheet unpacks to 300 MB of spaces (some 300 KB packed).
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('xl/workbook.xml', '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="a" r:id="rId1"/></sheets></workbook>')
with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f:
    f.write(b'<worksheet><sheetData>')
    block = b' ' * (1 << 20)
    for i in range(300):
        f.write(block)
z.close()
