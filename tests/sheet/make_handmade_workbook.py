# What openpyxl does not write but Excel and others do: inline strings, rich-text and phonetic
# runs, formula strings, errors, escaped characters, cells without references, the first sheet
# in another member than sheet1.xml and the shared strings under another name.
import sys, zipfile
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
z.writestr('xl/workbook.xml', '<workbook %s><sheets><sheet name="其他" sheetId="1" r:id="rId7"/><sheet name="B" sheetId="2" r:id="rId1"/></sheets></workbook>' % ns)
z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
  '<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/data.xml"/>'
  '<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/></Relationships>')
z.writestr('xl/strings.xml', '<sst %s><si><t>商品</t></si><si><r><rPr><b/></rPr><t>蘋果</t></r><r><t xml:space="preserve"> 汁</t></r><rPh><t>ㄆㄧㄥˊ</t></rPh></si><si><t>a_x000D_b_x005F_x0041_</t></si></sst>' % ns)
z.writestr('xl/worksheets/sheet1.xml', '<worksheet %s><sheetData><row r="1"><c r="A1"><v>99</v></c></row></sheetData></worksheet>' % ns)
z.writestr('xl/worksheets/data.xml', '<worksheet %s><sheetData>'
  '<row r="2"><c r="A2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c><c r="D2" t="s"><v>2</v></c></row>'
  '<row r="3"><c r="B3" t="inlineStr"><is><t>內嵌</t></is></c><c t="inlineStr"><is><r><t>多</t></r><r><t>段</t></r></is></c>'
  '<c r="E3" t="str"><f>A2&amp;"x"</f><v>商品x</v></c><c r="F3" t="e"><v>#N/A</v></c><c r="G3" t="b"><v>0</v></c><c r="H3" s="1"/></row>'
  '<row><c><v>1.5E+308</v></c><c><v>-4</v></c><c><v> 7 </v></c><c><v>+3</v></c><c><v>.5</v></c><c><v>4.71E+12</v></c><c><v>1e-3</v></c></row>'
  '</sheetData></worksheet>' % ns)
z.close()
