// Bills of materials on the main window: the deletion guard of products, opening a product's
// bill, and the cost roll-up that carries a component's cost into every bill that uses it.
#include "access/DatabaseError.h"
#include "bom/BomArithmetic.h"
#include "bom/TFormBomDefine.h"
#include "data/SchemaFields.h"
#include "product/TFormProdItem.h"
#include "product/TextParam.h"
#include "widgets/DBEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QGridLayout>
#include <QElapsedTimer>
#include <QFrame>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>

#include <exception>
#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::data;
using namespace prodmaster::widgets;

namespace prodmaster::product {

namespace {

// The progress of a long roll-up: a dialog with the count done, shown once the run has taken
// a second, brought up to date a few times a second (each update repaints, which would cost
// more than the work itself if done for every line).
class RunProgress
{
public:
    RunProgress(QWidget *parent, int total) : m_dialog(QString(), QString(), 0, total, parent)
    {
        m_dialog.setWindowTitle(QStringLiteral("調整"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(1000);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
    }
    void setTotal(int total) { m_dialog.setMaximum(std::max(total, 1)); }
    void show(int done, const QString &what)
    {
        if (m_sinceUpdate.isValid() && m_sinceUpdate.elapsed() < 100)
            return;
        m_dialog.setLabelText(QStringLiteral("%1... %2 / %3").arg(what).arg(done).arg(m_dialog.maximum()));
        m_dialog.setValue(done);
        m_sinceUpdate.start();
    }
    void finish() { m_dialog.hide(); }

private:
    QProgressDialog m_dialog;
    QElapsedTimer m_sinceUpdate;
};

} // namespace

void TFormProdItem::wireBillsOfMaterials()
{
    CDS_Query.setProvider(&DSP_Query);
    // The roll-up's lines: the bill's fields, and no handlers (nothing fills itself in).
    CDS_BOM.setProvider(&DSP_BOM);
    schema::addFields(CDS_BOM, "BOM_LINES");

    CDS_PRODUCT.BeforeDelete = [this](ClientDataSet &) { CDS_PRODUCTBeforeDelete(); };
    // The guard has deleted the row by its own statement; any other pending change stays.
    CDS_PRODUCT.AfterDelete = [](ClientDataSet &ds) { ds.forgetDeletions(); };

    // The product list's menu: delete and the bill first, then the separator, then new product.
    MenuItem2 = new QAction(QStringLiteral("刪除資料"), PopupMenu3);
    MenuItem2->setObjectName(QStringLiteral("MenuItem2"));
    N2 = new QAction(QStringLiteral("物料組合"), PopupMenu3);
    N2->setObjectName(QStringLiteral("N2"));
    PopupMenu3->insertAction(N4, MenuItem2);
    PopupMenu3->insertAction(N4, N2);
    PopupMenu3->insertSeparator(N4)->setObjectName(QStringLiteral("N3"));
    connect(MenuItem2, &QAction::triggered, this, [this] { runGuarded([&] { MenuItem2Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { runGuarded([&] { N2Click(); }); });

    // "調整" right of the cost box.
    SpeedButton2 = new QPushButton(QStringLiteral("調整"), Panel5);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setAccessibleName(SpeedButton2->text());
    SpeedButton2->setFocusPolicy(Qt::NoFocus);
    if (auto *grid = qobject_cast<QGridLayout *>(Panel5->layout())) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(DBEdit4), &row, &column, &rows, &columns);
        grid->addWidget(SpeedButton2, row, column + 1, Qt::AlignLeft);
    }
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { runGuarded([&] { SpeedButton2Click(); }); });
}

// ---------------------------------------------------------------- deletion guard

void TFormProdItem::MenuItem2Click()
{
    if (Dialogs::instance().confirm(QStringLiteral("確定刪除該資料..?")))
        CDS_PRODUCT.deleteRecord();
}

void TFormProdItem::CDS_PRODUCTBeforeDelete()
{
    const QString id = CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->asString();
    // Every document line and both ends of a bill of materials.
    CDS_Query.close();
    CDS_Query.commandText = QStringLiteral("select PROD_ID from BUYBILL_SUB where PROD_ID = :A\n"
                                           "union select PROD_ID from INSTORAGE_SUB where PROD_ID = :A\n"
                                           "union select PROD_ID from INSTORAGEBK_SUB where PROD_ID = :A\n"
                                           "union select PROD_ID from POS_SUB where PROD_ID = :A\n"
                                           "union select PROD_ID from SAL_SUB where PROD_ID = :A\n"
                                           "union select PROD_ID from SALBK_SUB where PROD_ID = :A\n"
                                           "union select PROD_ID from ORDER_SUB where PROD_ID = :A\n"
                                           "union select PROD_ID from PD_BOM where PROD_ID = :A\n"
                                           "union select PROD_ID from PD_BOM where DE_PRODID = :A");
    CDS_Query.clearParams();
    CDS_Query.setParam(QStringLiteral("A"), textParam(id));
    CDS_Query.open();
    if (!CDS_Query.isEmpty()) {
        Dialogs::instance().warning(QStringLiteral("商品資料已有交易"));
        abortSilently();
    }
    if (!Dialogs::instance().confirm(QStringLiteral("確定刪除該筆資料.  Exit now?")))
        abortSilently();
    SQLQuery1.close();
    SQLQuery1.setSql(QStringLiteral("delete from PRODUCT where PROD_ID = :A"));
    SQLQuery1.setParam(QStringLiteral("A"), textParam(id));
    SQLQuery1.exec();
}

// ---------------------------------------------------------------- the bill window

void TFormProdItem::N2Click()
{
    if (!CDS_PRODUCT.active() || CDS_PRODUCT.isEmpty())
        return;
    const QString id = CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->asString();
    if (id.isEmpty())
        return;
    const std::unique_ptr<bom::TFormBomDefine> form = std::make_unique<bom::TFormBomDefine>(this);
    FormBomDefine = form.get();
    form->Ed_Prodid->setText(id);
    form->Ed_ProdName->setText(CDS_PRODUCT.fieldByName(QStringLiteral("PROD_NAME"))->asString());
    form->exec();
}

// ---------------------------------------------------------------- cost roll-up

void TFormProdItem::SpeedButton2Click()
{
    const QString id = CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->asString();
    if (!Dialogs::instance().confirm(QStringLiteral("確定更新所有商品成本..?")))
        return;

    // 1. The new unit cost into every line that uses the product, each stored at once.
    CDS_BOM.close();
    CDS_BOM.commandText = QStringLiteral("select * from PD_BOM where DE_PRODID = :A");
    CDS_BOM.clearParams();
    CDS_BOM.setParam(QStringLiteral("A"), textParam(id));
    CDS_BOM.open();
    RunProgress progress(this, 2 * CDS_BOM.recordCount());
    bool isNumber = false;
    double cost = DBEdit4->text().toDouble(&isNumber);
    if (!isNumber)
        cost = 0;
    Field *unitCost = CDS_BOM.fieldByName(QStringLiteral("DE_COST"));
    Field *quantity = CDS_BOM.fieldByName(QStringLiteral("DE_QTY"));
    Field *ratio = CDS_BOM.fieldByName(QStringLiteral("DIV_C"));
    Field *subtotal = CDS_BOM.fieldByName(QStringLiteral("SUB_AMT"));
    int done = 0;
    for (CDS_BOM.first(); !CDS_BOM.eof(); CDS_BOM.next()) {
        progress.show(done++, QStringLiteral("更新材料成本"));
        CDS_BOM.edit();
        unitCost->setValue(cost);
        const std::optional<double> amount = bom::lineSubtotal(unitCost->value(), quantity->value(), ratio->value());
        subtotal->setValue(amount ? QVariant(*amount) : QVariant());
        CDS_BOM.post();
        CDS_BOM.applyUpdates(0);
    }

    // 2. Every bill that uses it computed again, on a bill window nobody sees.
    std::exception_ptr failure;
    std::unique_ptr<bom::TFormBomDefine> form;
    try {
        form = std::make_unique<bom::TFormBomDefine>(this);
        FormBomDefine = form.get();
        // Nobody sees the window: its grids and boxes need not follow each parent's lines.
        form->CDS_BOM.disableControls();
        form->CDS_RateAdd.disableControls();
        SQLQuery1.close();
        SQLQuery1.setSql(QStringLiteral("select PROD_ID from PD_BOM where DE_PRODID = :A"));
        SQLQuery1.setParam(QStringLiteral("A"), textParam(id));
        SQLQuery1.open();
        QStringList parents; // one per line: a bill using the component twice comes twice
        while (SQLQuery1.next())
            parents << SQLQuery1.value(0).toString();
        SQLQuery1.close();
        progress.setTotal(done + int(parents.size()));
        for (const QString &parent : parents) {
            progress.show(done++, QStringLiteral("更新商品成本"));
            form->Ed_Prodid->setText(parent);
            form->CDS_BOM.close();
            form->CDS_BOM.commandText = QStringLiteral("select * from PD_BOM where PROD_ID = :A");
            form->CDS_BOM.clearParams();
            form->CDS_BOM.setParam(QStringLiteral("A"), textParam(parent));
            form->CDS_BOM.open(); // computes and writes the parent's cost
            form->SpeedButton1Click();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    form.reset();
    progress.finish();
    Dialogs::instance().message(QStringLiteral("異動結束!"));
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace prodmaster::product
