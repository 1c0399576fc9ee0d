// The catalogue print: the query's rows and an empty auxiliary dataset written to the hand-off
// files, the settings file that names them, then the preview library.
#include "product/TFormProdItem.h"
#include "access/DatabaseError.h"
#include "access/IniFile.h"
#include "preview/HandOff.h"
#include "preview/PreviewLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace prodmaster::access;
using namespace prodmaster::preview;

namespace prodmaster::product {

namespace {

// The catalogue, every product of an existing category with its category and group. The
// outer join keeps a category whose group row is missing; the inner join leaves out a
// product whose category row is missing.
const char *const catalogueLines[] = {
    "SELECT a.PD_GRPID, a.PD_GRPNAME,b.PD_ITEMID,B.PD_ITEMNAME, ",
    "       C.PROD_ID2,C.PROD_ID,C.PROD_BARCODE,C.UNITNAME,C.STD_COST,C.E_NAME, ",
    "       C.SALE_PRICE,C.PROD_NAME,C.PROD_SCALE, ",
    "       C.BUY_Q,C.BUY_G,C.P_LOWQTY FROM PROD_ITEM B LEFT OUTER JOIN PROD_HIITEM a ",
    " ON A.PD_GRPID = B.PD_GRPID ",
    " INNER JOIN PRODUCT C ON C.PD_ITEMID =B.PD_ITEMID ",
    " ORDER BY a.PD_GRPID,b.PD_ITEMID,C.PROD_ID",
};

// An old file goes first, so that what the preview reads is never a previous run's.
void removeOld(const QString &path)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || (file.exists() && !file.remove()))
        throw DatabaseError(QStringLiteral("無法刪除舊的報表暫存檔「%1」：%2")
                                .arg(QDir::toNativeSeparators(path),
                                     QFileInfo(path).isDir() ? QStringLiteral("同名的資料夾佔用了這個名稱。")
                                                             : file.errorString()));
}

} // namespace

void TFormProdItem::SpeedButton1Click()
{
    // The catalogue prints what is stored: changes the database refused and the user kept are not in it.
    if (!m_productSave.mayGoOnWithoutKept(
            QStringLiteral("型錄印出的是資料庫裡的資料，不含這些修改。\n要照樣列印嗎?\n(選「否」留在這裡, 可修改後再儲存)")))
        return;
    QString sql;
    for (const char *line : catalogueLines)
        sql += QLatin1String(line) + QLatin1String("\r\n");
    ClientDataSet1.setProvider(&DataSetProvider1);
    ClientDataSet1.packetRecords = 1000;
    ClientDataSet1.close();
    ClientDataSet1.commandText = sql;
    // The rest after the first packet with its progress. A failing query, or a cancel (which
    // ends the handler silently), stops here, before any file is touched.
    ClientDataSet1.open();
    ClientDataSet1.fetchAll();

    ClientDataSet aux(QStringLiteral("ClientDataSet2"));

    const QString dir = handOffFolder(printProgramFolder);
    const QString dataFile = dir + QLatin1String(dataFileName);
    const QString auxFile = dir + QLatin1String(auxFileName);
    removeOld(dataFile);
    removeOld(auxFile);

    const QString ini = dir + QLatin1String(settingsFileName);
    const QString section = QLatin1String(settingsSection);
    IniFile::writeValues(ini, section, {{QStringLiteral("path"), templatePath(printProgramFolder)},
                                        {QStringLiteral("tempfile"), dataFile},
                                        {QStringLiteral("tempfile2"), auxFile}});

    ClientDataSet1.saveToFile(dataFile);

    aux.addField(QStringLiteral("Field1"), FieldKind::Integer);
    aux.addField(QStringLiteral("Field2"), FieldKind::Text, 10);
    aux.indexDefs().append({QStringLiteral("IntIndex"), {QStringLiteral("Field1")}, {}});
    aux.createDataSet();
    aux.saveToFile(auxFile);
    aux.close();

    if (QFileInfo::exists(auxFile))
        runPreviewLibrary(printProgramFolder);
}

} // namespace prodmaster::product
