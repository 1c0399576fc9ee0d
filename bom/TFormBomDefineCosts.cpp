// The costs of a bill of materials: the add-on list, the bill's total and the cost that the
// total and the add-ons give the product, written to it.
#include "access/DatabaseError.h"
#include "bom/AggregateEdit.h"
#include "bom/BomArithmetic.h"
#include "bom/TFormBomDefine.h"
#include "widgets/DBGrid.h"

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
    DBGrid2->setColumns(columns);
}

QString TFormBomDefine::totalAmountText()
{
    if (!CDS_BOM.active())
        return QString();
    const int cost = CDS_BOM.fieldByName(QStringLiteral("DE_COST"))->index();
    const int quantity = CDS_BOM.fieldByName(QStringLiteral("DE_QTY"))->index();
    const int ratio = CDS_BOM.fieldByName(QStringLiteral("DIV_C"))->index();
    double sum = 0;
    bool any = false;
    for (int row = 0; row < CDS_BOM.recordCount(); ++row) {
        // An empty ratio counts as 1 here as in the line's own subtotal, so that the total is
        // the sum of the subtotals the user sees.
        const std::optional<double> adds = lineContribution(CDS_BOM.valueAt(row, cost), CDS_BOM.valueAt(row, quantity),
                                                            CDS_BOM.valueAt(row, ratio));
        if (!adds)
            continue;
        sum += *adds;
        any = true;
    }
    return any ? formatNumber(sum, QStringLiteral("#0.00")) : QString();
}

void TFormBomDefine::CDS_BOMAfterOpen() { SpeedButton1Click(); }

void TFormBomDefine::SpeedButton1Click()
{
    DBEdit1->showFigure();
    const QString totalText = DBEdit1->text();
    Ed_Total->setText(totalText);
    bool isNumber = false;
    double base = Ed_Total->text().toDouble(&isNumber);
    if (!isNumber)
        base = 0;

    double running = base;
    Field *id = CDS_RateAdd.fieldByName(QStringLiteral("RATE_NAME"));
    Field *factor = CDS_RateAdd.fieldByName(QStringLiteral("RATE_PERS"));
    Field *amount = CDS_RateAdd.fieldByName(QStringLiteral("RATE_AMT"));
    Field *sum = CDS_RateAdd.fieldByName(QStringLiteral("RATE_AMT2"));
    for (CDS_RateAdd.first(); !CDS_RateAdd.eof(); CDS_RateAdd.next()) {
        if (factor->isNull())
            throw DatabaseError(QStringLiteral("費用「%1」沒有設定費用比例, 無法計算成本。").arg(id->asString()));
        CDS_RateAdd.edit();
        // A factor of the base total, not a percentage, and never of the running sum.
        const double add = base * factor->asFloat();
        running += add;
        amount->setValue(add);
        sum->setValue(running);
        CDS_RateAdd.post();
    }

    const double cost = RoundDigits(running, 1);
    Ed_TotalCost->setText(QString::asprintf("%.1f", cost));
    // No line adds anything (no bill yet, or every line without a cost or quantity): the
    // product keeps the cost it has rather than getting 0.
    if (totalText.isEmpty())
        return;
    SQLQuery1.close();
    SQLQuery1.setSql(QStringLiteral("UPDATE PRODUCT SET STD_COST = :STD_COST WHERE PROD_ID = :PROD_ID "));
    SQLQuery1.setParam(QStringLiteral("STD_COST"), cost);
    SQLQuery1.setParam(QStringLiteral("PROD_ID"), Ed_Prodid->text().isNull() ? QStringLiteral("") : Ed_Prodid->text());
    SQLQuery1.exec();
}

} // namespace prodmaster::bom
