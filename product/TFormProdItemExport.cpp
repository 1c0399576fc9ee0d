// "匯出商品…": the products of the category, of the group, or those the user searches for, to an
// .xlsx or .csv file, with a progress box whose 取消 leaves no file (and an old one whole).
#include "product/ProductExport.h"
#include "product/ProductExportDialog.h"
#include "product/TFormProdItem.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/RunProgress.h"

#include <QDir>
#include <QMenu>
#include <QStandardPaths>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::product {

namespace {

QString currentText(ClientDataSet &list, const char *field)
{
    return list.active() && !list.isEmpty() ? list.fieldByName(QString::fromLatin1(field))->asString() : QString();
}

} // namespace

void TFormProdItem::wireExport()
{
    m_ui.MenuExport = addMenuItem(m_ui.PopupMenu3, QStringLiteral("匯出商品…"), QStringLiteral("MenuExport"),
                                  &TFormProdItem::MenuExportClick);
}

void TFormProdItem::MenuExportClick()
{
    // What the list shows is what the file gets: an open edit is saved first.
    CDS_PRODUCT.checkBrowseMode();
    // The file gets what is stored: changes the database refused and the user kept are not in it.
    if (!m_productSave.mayGoOnWithoutKept(
            QStringLiteral("匯出的檔案只有資料庫裡的資料，不含這些修改。\n要照樣匯出嗎?\n(選「否」留在這裡, 可修改後再儲存)")))
        return;
    ExportContext context;
    context.categoryId = currentText(CDS_ProdItem, "PD_ITEMID");
    context.categoryName = currentText(CDS_ProdItem, "PD_ITEMNAME");
    context.groupId = currentText(CDS_HIITEM, "PD_GRPID");
    context.groupName = currentText(CDS_HIITEM, "PD_GRPNAME");
    if (context.categoryId.isEmpty() && context.groupId.isEmpty()) {
        Dialogs::instance().warning(QStringLiteral("沒有可匯出的類別或組別。"));
        return;
    }
    // The column the list is sorted by is the one a search edit would type into.
    context.sortField = CDS_PRODUCT.indexFieldNames();
    if (context.sortField.isEmpty() && CDS_PRODUCT.indexName().startsWith(u'i'))
        context.sortField = CDS_PRODUCT.indexName().mid(1);
    context.folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (context.folder.isEmpty() || !QDir(context.folder).exists())
        context.folder = QDir::homePath();

    ProductExportDialog dialog(context, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ExportRequest request = dialog.request();
    int written = 0;
    {
        RunProgress progress(*this, QStringLiteral("匯出商品"), true);
        written = ProductExport(SQLConnection1).write(request, [&](int done, int total, const QString &what) {
            return progress.step(done, total, what);
        });
    }
    Dialogs::instance().message(
        QStringLiteral("已匯出 %L1 筆商品到「%2」。").arg(written).arg(QDir::toNativeSeparators(request.path)));
}

} // namespace prodmaster::product
