# A workbook one of whose parts (argv[2]: sheet, sharedStrings, workbook or rels) opens with a
# document type that declares an external entity naming argv[3], and uses it in its text.
import sys, zipfile
path, part, secret = sys.argv[1], sys.argv[2], sys.argv[3]
dtd = '<!DOCTYPE x [<!ENTITY e SYSTEM "file://%s">]>' % secret
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
r = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
parts = {
    'workbook': ('xl/workbook.xml', '<workbook %s %s><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets>'
                 '<definedNames><definedName name="n">%s</definedName></definedNames></workbook>' % (ns, r, '%s')),
    'rels': ('xl/_rels/workbook.xml.rels',
             '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
             '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
             '</Relationships>'),
    'sharedStrings': ('xl/sharedStrings.xml', '<sst %s><si><t>x%%sy</t></si></sst>' % ns),
    'sheet': ('xl/worksheets/sheet1.xml',
              '<worksheet %s><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>'
              '<c r="B1" t="inlineStr"><is><t>x%%sy</t></is></c></row></sheetData></worksheet>' % ns),
}
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, (member, xml) in parts.items():
        use = '&e;' if name == part else ''
        z.writestr(member, '<?xml version="1.0" encoding="UTF-8"?>' + (dtd if name == part else '') + xml.replace('%s', use))
