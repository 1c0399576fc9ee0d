// Bills of materials on the main window: the deletion guard of products, opening a product's
// bill, and the cost roll-up that carries a component's cost into every bill that uses it.
#include "access/DatabaseError.h"
#include "bom/BomCosting.h"
#include "bom/UpperCosts.h"
#include "bom/UpperCostsDialog.h"
#include "bom/TFormBomDefine.h"
#include "data/SchemaFields.h"
#include "product/ProductRules.h"
#include "product/TFormProdItem.h"
#include "widgets/DBEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/RunProgress.h"

#include <QGridLayout>
#include <QFrame>
#include <QMenu>
#include <QPushButton>

#include <memory>
#include <utility>

using namespace prodmaster::access;
using namespace prodmaster::data;
using namespace prodmaster::widgets;

namespace prodmaster::product {

namespace {

// The cost in the cost box as the user sees it: the text typed into it (which the box checks
// and puts into the product, unsaved), else the product's cost itself, never a number read
// back from its shown text. An empty box is 0.
double costBoxValue(DBEdit &box)
{
    if (!box.commit())
        abortSilently(); // the box has said why it refused the text
    const Field *cost = box.field();
    return cost && !cost->isNull() ? cost->asFloat() : 0.0;
}

// A long run tells of a lost and remade connection once, when it has returned, rather than
// from a timer in the middle of its progress.
class DeferredReconnectNotice
{
public:
    explicit DeferredReconnectNotice(Connection &connection)
        : m_connection(connection), m_notice(std::exchange(connection.onReconnect, [this] { m_reconnected = true; }))
    {
    }
    ~DeferredReconnectNotice()
    {
        m_connection.onReconnect = m_notice;
        if (m_reconnected && m_notice)
            m_notice();
    }
    DeferredReconnectNotice(const DeferredReconnectNotice &) = delete;
    DeferredReconnectNotice &operator=(const DeferredReconnectNotice &) = delete;

private:
    Connection &m_connection; // not owned; outlives the handler that holds this
    std::function<void()> m_notice;
    bool m_reconnected = false;
};

} // namespace

void TFormProdItem::wireBillsOfMaterials()
{
    CDS_PRODUCT.BeforeDelete = [this](ClientDataSet &) { CDS_PRODUCTBeforeDelete(); };
    // The guard has deleted the row by its own statement; any other pending change stays.
    CDS_PRODUCT.AfterDelete = [](ClientDataSet &ds) { ds.forgetDeletions(); };

    // The product list's menu: removal and the bill first, then the separator, then new product.
    QMenu *menu = m_ui.PopupMenu3;
    m_ui.MenuItem2 = addMenuItem(menu, QStringLiteral("刪除資料"), QStringLiteral("MenuItem2"),
                                 &TFormProdItem::MenuItem2Click, m_ui.N4);
    m_ui.N2 = addMenuItem(menu, QStringLiteral("物料組合"), QStringLiteral("N2"), &TFormProdItem::N2Click, m_ui.N4);
    menu->insertSeparator(m_ui.N4)->setObjectName(QStringLiteral("N3"));
    // Then its own part; the spreadsheet items follow it (wireExport, wireImport).
    m_ui.N5 = menu->addSeparator();
    m_ui.N5->setObjectName(QStringLiteral("N5"));
    m_ui.MenuUpperCosts = addMenuItem(menu, QStringLiteral("更新所有上層成本…"), QStringLiteral("MenuUpperCosts"),
                                      &TFormProdItem::MenuUpperCostsClick);
}

void TFormProdItem::addAdjustButton()
{
    // "調整" right of the cost box.
    m_ui.SpeedButton2 = new QPushButton(QStringLiteral("調整"), m_ui.Panel5);
    m_ui.SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    m_ui.SpeedButton2->setAccessibleName(m_ui.SpeedButton2->text());
    m_ui.SpeedButton2->setFocusPolicy(Qt::NoFocus);
    if (auto *grid = qobject_cast<QGridLayout *>(m_ui.Panel5->layout())) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(m_ui.DBEdit4), &row, &column, &rows, &columns);
        grid->addWidget(m_ui.SpeedButton2, row, column + 1, Qt::AlignLeft);
    }
    connectGuarded(m_ui.SpeedButton2, &QPushButton::clicked, this, &TFormProdItem::SpeedButton2Click);
}

// ---------------------------------------------------------------- deletion guard

void TFormProdItem::MenuItem2Click()
{
    if (Dialogs::instance().confirm(QStringLiteral("確定刪除該資料..?")))
        CDS_PRODUCT.deleteRecord();
}

void TFormProdItem::CDS_PRODUCTBeforeDelete()
{
    // The stored code: a product being edited may show another one typed over it.
    const QString id = CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->oldValue().toString();
    if (m_productRules.isReferenced(id)) {
        Dialogs::instance().warning(ProductRules::referencedText());
        abortSilently();
    }
    if (!Dialogs::instance().confirm(ProductRules::confirmDeleteText()))
        abortSilently();
    m_productRules.deleteProduct(id);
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
    const double cost = costBoxValue(*m_ui.DBEdit4);

    const DeferredReconnectNotice notice(SQLConnection1); // shown after the run's own messages
    bom::BomCosting costing(SQLConnection1);
    bom::RollUpOutcome outcome;
    {
        RunProgress progress(*this, QStringLiteral("調整"), false);
        outcome = costing.rollUp(id, cost, [&](const bom::BomCosting::Step &s) {
            if (!s.parentsTotal)
                progress.step(s.linesDone, 2 * s.linesTotal, QStringLiteral("更新材料成本"));
            else
                progress.step(s.linesDone + s.parentsDone, s.linesTotal + s.parentsTotal, QStringLiteral("更新商品成本"));
        });
    } // the progress ends here for good, before any message
    if (outcome.parentsBegun)
        Dialogs::instance().message(QStringLiteral("異動結束!"));
    if (!outcome.complete())
        Dialogs::instance().error(QStringLiteral("錯誤"), outcome.report());
}

void TFormProdItem::MenuUpperCostsClick()
{
    if (!CDS_PRODUCT.active() || CDS_PRODUCT.isEmpty())
        return;
    const QString id = CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->asString();
    if (id.isEmpty())
        return;
    const double cost = costBoxValue(*m_ui.DBEdit4);

    const DeferredReconnectNotice notice(SQLConnection1);
    bom::BomCosting costing(SQLConnection1);
    bom::UpperCosts upper(costing);
    bom::UpperPlan plan;
    {
        RunProgress progress(*this, QStringLiteral("更新所有上層成本"), true);
        plan = upper.plan(id, cost, [&](int done, int total, const QString &what) { return progress.step(done, total, what); });
    }
    if (!plan.refusal.isEmpty()) {
        Dialogs::instance().warning(plan.refusal);
        return;
    }
    if (plan.products.isEmpty()) {
        Dialogs::instance().message(QStringLiteral("沒有任何商品的物料組合用到 %1，沒有成本需要更新。").arg(id));
        return;
    }
    bom::UpperCostsDialog list(plan, this);
    if (list.exec() != QDialog::Accepted)
        return;
    try {
        RunProgress progress(*this, QStringLiteral("更新所有上層成本"), true);
        upper.apply(plan, [&](int done, int total, const QString &what) { return progress.step(done, total, what); });
    } catch (const bom::CostRefused &e) {
        Dialogs::instance().warning(e.message());
        return;
    } catch (const DatabaseError &e) {
        const QString what = costing.connectionLost() ? QStringLiteral("與資料庫的連線中斷，")
                                                      : QStringLiteral("資料庫拒絕了這次更新，");
        Dialogs::instance().error(QStringLiteral("錯誤"), what + QStringLiteral("沒有寫入任何資料（全部寫入或全不寫入）。\n\n"
                                                                             "資料庫的訊息：") + e.message());
        return;
    }
    Dialogs::instance().message(QStringLiteral("已更新 %L1 項商品的成本與 %L2 筆物料。").arg(plan.changedCosts()).arg(plan.changedLines()));
}

} // namespace prodmaster::product
