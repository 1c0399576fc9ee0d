// "匯入商品…": products from a spreadsheet file, read and checked with a progress box, listed in
// a preview, and written all at once when the user says so.
#include "access/DatabaseError.h"
#include "product/ProductImport.h"
#include "product/ProductImportDialog.h"
#include "product/TFormProdItem.h"
#include "sheet/RowReader.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/RunProgress.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

#include <optional>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::product {

namespace {

const sheet::TextEncoding csvEncodings[] = {sheet::TextEncoding::Utf8, sheet::TextEncoding::Big5};

QString rowList(const QVector<ImportRefusal> &rows, qsizetype most)
{
    QStringList lines;
    for (qsizetype i = 0; i < rows.size() && i < most; ++i)
        lines << QStringLiteral("第 %1 列 %2：%3").arg(rows[i].line).arg(rows[i].id, rows[i].reason);
    if (rows.size() > most)
        lines << QStringLiteral("… 等 %L1 筆").arg(rows.size());
    return lines.join(u'\n');
}

} // namespace

void TFormProdItem::wireImport()
{
    m_ui.MenuImport = addMenuItem(m_ui.PopupMenu3, QStringLiteral("匯入商品…"), QStringLiteral("MenuImport"),
                                  &TFormProdItem::MenuImportClick);
    chooseImportFile = [](QWidget *owner) {
        // Where the export put its file; the home folder when there is no documents folder.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getOpenFileName(owner, QStringLiteral("匯入商品"),
                                            QFileInfo(documents).isDir() ? documents : QDir::homePath(),
                                            QStringLiteral("試算表 (*.xlsx *.csv);;所有檔案 (*)"));
    };
}

void TFormProdItem::MenuImportClick()
{
    // The list is read again after the import: an open edit is saved first, and kept refusals
    // go only when the user agrees.
    CDS_PRODUCT.checkBrowseMode();
    keepOrDropRefusedChanges(false);
    const QString path = chooseImportFile(this);
    if (path.isEmpty())
        return;
    const bool haveCategory = CDS_ProdItem.active() && !CDS_ProdItem.isEmpty();
    ProductImport importer(
        SQLConnection1, haveCategory ? CDS_ProdItem.fieldByName(QStringLiteral("PD_ITEMID"))->asString() : QString(),
        haveCategory ? CDS_ProdItem.fieldByName(QStringLiteral("PD_ITEMNAME"))->asString() : QString());
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    QStringList encodingNames;
    if (csv)
        for (const sheet::TextEncoding e : csvEncodings)
            encodingNames << sheet::encodingName(e);

    sheet::ReadOptions options;
    std::optional<sheet::TextEncoding> readBefore; // the encoding of the preview shown last
    ImportPlan plan;
    for (;;) {
        int encoding = -1;
        try {
            RunProgress progress(*this, QStringLiteral("匯入商品"), true);
            const std::unique_ptr<sheet::RowReader> reader = sheet::RowReader::open(path, options);
            sheet::RowReader &rows = *reader;
            plan = importer.plan(rowsOf(rows), [&](int done, int total, const QString &what) {
                return total > 0 ? progress.step(done, total, what)
                                 : progress.step(int(rows.progress() * 1000), 1000, what);
            });
            encoding = csv ? (rows.encoding() == sheet::TextEncoding::Big5 ? 1 : 0) : -1;
            readBefore = rows.encoding();
        } catch (const ImportRefused &e) {
            Dialogs::instance().warning(e.message());
            return;
        } catch (const DatabaseError &e) {
            if (!readBefore)
                throw;
            // The encoding the user chose does not read the file: back to the one that did.
            Dialogs::instance().warning(
                QStringLiteral("%1\n\n改回以 %2 讀取。").arg(e.message(), sheet::encodingName(*readBefore)));
            options.csvEncoding = *readBefore;
            readBefore.reset();
            continue;
        }
        ProductImportDialog preview(plan, path, encodingNames, encoding, this);
        const int answer = preview.exec();
        if (answer == ProductImportDialog::ReadAgain) {
            options.csvEncoding = csvEncodings[std::max(preview.chosenEncoding(), 0)];
            continue;
        }
        if (answer != QDialog::Accepted)
            return;
        break;
    }

    try {
        RunProgress progress(*this, QStringLiteral("匯入商品"), true);
        importer.apply(plan,
                       [&](int done, int total, const QString &what) { return progress.step(done, total, what); });
    } catch (const ImportRefused &e) {
        Dialogs::instance().warning(e.message() + QStringLiteral("\n\n") + rowList(e.rows(), 10),
                                    rowList(e.rows(), 100000));
        return;
    }
    // The list of the category read again, with what was written, on the product it was on.
    const QString current =
        CDS_PRODUCT.isEmpty() ? QString() : CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->asString();
    CDS_ProdItemAfterScroll();
    if (!current.isEmpty())
        CDS_PRODUCT.locate(QStringLiteral("PROD_ID"), current);
    Dialogs::instance().message(
        QStringLiteral("匯入完成：新增 %L1 筆、修改 %L2 筆商品。").arg(plan.added.size()).arg(plan.changed.size()));
}

} // namespace prodmaster::product
