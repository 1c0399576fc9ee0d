// The costs of a bill of materials: the add-on list, the bill's total and the cost that the
// total and the add-ons give the product, written to it.
#include "access/DatabaseError.h"
#include "bom/AggregateEdit.h"
#include "bom/BomArithmetic.h"
#include "bom/BomCosting.h"
#include "bom/TFormBomDefine.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"

#include <QLineEdit>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::bom {

void TFormBomDefine::FormCreate()
{
    CDS_RateAdd.clearFields();
    CDS_RateAdd.addField(QStringLiteral("RATE_ID"), FieldKind::Text, 10);
    CDS_RateAdd.addField(QStringLiteral("RATE_NAME"), FieldKind::Text, 10); // longer names are cut, never mid-character
    CDS_RateAdd.addField(QStringLiteral("RATE_PERS"), FieldKind::Float);
    CDS_RateAdd.addField(QStringLiteral("RATE_AMT"), FieldKind::Float);
    CDS_RateAdd.addField(QStringLiteral("RATE_AMT2"), FieldKind::Float);
    CDS_RateAdd.createDataSet();
    for (; !CDS_RateDef.eof(); CDS_RateDef.next()) {
        CDS_RateAdd.append();
        for (const char *name : {"RATE_ID", "RATE_NAME", "RATE_PERS"})
            CDS_RateAdd.fieldByName(QLatin1String(name))->setValue(CDS_RateDef.fieldByName(QLatin1String(name))->value());
        CDS_RateAdd.fieldByName(QStringLiteral("RATE_AMT"))->setValue(0.0);
        CDS_RateAdd.fieldByName(QStringLiteral("RATE_AMT2"))->setValue(0.0);
        CDS_RateAdd.post();
    }
    CDS_RateAdd.first();

    // The grid reads as each add-on's name beside the running sum after it.
    QList<DBGridColumn> columns;
    for (int i = 0; i < CDS_RateAdd.fieldCount(); ++i)
        columns.append({.fieldName = CDS_RateAdd.field(i)->fieldName(), .width = 8});
    columns[0].visible = columns[2].visible = columns[3].visible = false;
    columns[1].title = QStringLiteral("項目");
    columns[1].width = 10;
    columns[4].title = QStringLiteral("金額");
    m_ui.DBGrid2->setColumns(columns);
}

// The figures of the lines on hand, in their order: the ones the total counts.
static QVector<LineFigures> linesOnHand(ClientDataSet &lines)
{
    QVector<LineFigures> out;
    if (!lines.active())
        return out;
    const int component = lines.fieldByName(QStringLiteral("DE_PRODID"))->index();
    const int cost = lines.fieldByName(QStringLiteral("DE_COST"))->index();
    const int quantity = lines.fieldByName(QStringLiteral("DE_QTY"))->index();
    const int ratio = lines.fieldByName(QStringLiteral("DIV_C"))->index();
    for (int row = 0; row < lines.recordCount(); ++row)
        out.append({lines.valueAt(row, component).toString(), lines.valueAt(row, quantity), lines.valueAt(row, cost),
                    lines.valueAt(row, ratio)});
    return out;
}

QString TFormBomDefine::totalAmountText()
{
    // An empty ratio counts as 1 here as in the line's own subtotal, so that the total is the
    // sum of the subtotals the user sees.
    const BillCost c = BomCosting::compute(linesOnHand(CDS_BOM), {});
    if (!c.anyLine && c.complete())
        return QString();
    if (!c.complete())
        return QStringLiteral("—"); // out of range: "更新" says which line
    return formatNumber(c.base, QStringLiteral("#0.00"));
}

void TFormBomDefine::CDS_BOMAfterOpen() { SpeedButton1Click(); }

void TFormBomDefine::SpeedButton1Click()
{
    const QVector<LineFigures> lines = linesOnHand(CDS_BOM);
    QVector<AddOn> addOns;
    for (int row = 0; row < CDS_RateAdd.recordCount(); ++row)
        addOns.append({CDS_RateAdd.valueAt(row, 0).toString(), CDS_RateAdd.valueAt(row, 1).toString(),
                       CDS_RateAdd.valueAt(row, 2)});
    const BillCost c = BomCosting::compute(lines, addOns);
    if (!c.complete() && !c.emptyFactor) {
        // A figure out of range: nothing shown changes and nothing is stored.
        Dialogs::instance().warning(c.refusal + QStringLiteral("成本未寫入。"));
        abortSilently();
    }

    m_ui.DBEdit1->showFigure();
    m_ui.Ed_Total->setText(c.anyLine ? formatNumber(c.base, QStringLiteral("#0.00")) : QString());
    Field *amount = CDS_RateAdd.fieldByName(QStringLiteral("RATE_AMT"));
    Field *sum = CDS_RateAdd.fieldByName(QStringLiteral("RATE_AMT2"));
    int row = 0;
    for (CDS_RateAdd.first(); !CDS_RateAdd.eof(); CDS_RateAdd.next(), ++row) {
        if (row >= c.amounts.size())
            throw DatabaseError(c.refusal); // this add-on has no factor: the cost stays as it was
        CDS_RateAdd.edit();
        amount->setValue(c.amounts[row]);
        sum->setValue(c.running[row]);
        CDS_RateAdd.post();
    }
    m_ui.Ed_TotalCost->setText(QString::asprintf("%.1f", c.cost));
    // No line adds anything (no bill yet, or every line without a cost or quantity): the
    // product keeps the cost it has rather than getting 0.
    if (!c.anyLine)
        return;
    // The cost is that of the stored lines, never of a line still being typed or one the
    // database refused.
    if (CDS_BOM.state() != DataSetState::Browse || CDS_BOM.changeCount() > 0) {
        Dialogs::instance().warning(QStringLiteral("物料有尚未儲存的修改，成本未寫入。\n請先儲存或取消修改的物料行，再按「更新」。"));
        abortSilently();
    }
    try {
        BomCosting(SQLConnection1).writeCost(Ed_Prodid->text(), lines, c.cost);
    } catch (const CostRefused &e) {
        Dialogs::instance().warning(e.message());
        abortSilently();
    }
}

} // namespace prodmaster::bom
