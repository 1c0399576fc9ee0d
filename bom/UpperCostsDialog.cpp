/*
 * Shows what an all-levels cost update would write and asks whether to go ahead. The constructor
 * does all the work: it turns the plan into a summary sentence and a tree with one row per
 * product, and under each product the lines of its bill that change. Nothing is written here. The
 * answer is the dialog's result, accepted for "寫入" and rejected for "取消", and acting on it is left
 * to the caller.
 */
#include "bom/UpperCostsDialog.h"
#include "access/Field.h"
#include "bom/UpperCosts.h"
#include "widgets/AppFont.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::bom {

namespace {

QString costText(const QVariant &v) { return v.isNull() ? QStringLiteral("（空白）") : formatNumber(v.toDouble(), QString()); }

} // namespace

UpperCostsDialog::UpperCostsDialog(const UpperPlan &plan, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UpperCostsDialog"));
    setWindowTitle(QStringLiteral("更新所有上層成本"));
    setFont(mingFont());
    resize(760, 480);
    auto *root = new QVBoxLayout(this);
    auto *head = new QLabel(QStringLiteral("%1 的成本 %2 將寫入以下 %L3 項商品（%L4 項成本改變）與 %L5 筆物料。確定寫入嗎？")
                                .arg(plan.start, formatNumber(plan.startCost, QString()))
                                .arg(plan.products.size())
                                .arg(plan.changedCosts())
                                .arg(plan.changedLines()),
                            this);
    head->setObjectName(QStringLiteral("Summary"));
    head->setWordWrap(true);
    root->addWidget(head);

    auto *list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("UpperCostsList"));
    list->setAccessibleName(QStringLiteral("上層商品成本"));
    list->setHeaderLabels({QStringLiteral("商品代號"), QStringLiteral("商品名稱"), QStringLiteral("層"),
                           QStringLiteral("原成本"), QStringLiteral("新成本")});
    list->setRootIsDecorated(true);
    list->setUniformRowHeights(true);
    // Which lines of a bill change: those that use the start or a product reached.
    QHash<QString, QList<const UpperLine *>> changedLinesOf;
    // Groups the changed lines by the product whose bill holds them. The pointers lead into
    // plan.lines, which is const and outlives this local table.
    for (const UpperLine &l : plan.lines)
        if (l.changes)
            changedLinesOf[l.line.parent] << &l;
    QList<QTreeWidgetItem *> items;
    for (const UpperProduct &u : plan.products) {
        // Where no line adds to the total, words stand in place of the new cost, as a figure there
        // would suggest it gets written.
        auto *item = new QTreeWidgetItem({u.id, u.name, QString::number(u.level), costText(u.oldCost),
                                          u.costWritten ? formatNumber(u.newCost, QString()) : QStringLiteral("不變（沒有計入的物料）")});
        // A product without changed lines gets an empty list and so no rows below it. A child row
        // uses the columns its own way: component P1 going from 10 to 12 with its subtotal from 20
        // to 24 reads "材料 P1", "成本 10 → 12", nothing, "小計", "20 → 24".
        for (const UpperLine *l : changedLinesOf.value(u.id))
            new QTreeWidgetItem(item, {QStringLiteral("材料 %1").arg(l->line.component), QStringLiteral("成本 %1 → %2")
                                          .arg(costText(l->line.values[BomCosting::DeCost]), formatNumber(l->newCost, QString())),
                                       QString(), QStringLiteral("小計"),
                                       QStringLiteral("%1 → %2").arg(costText(l->line.values[BomCosting::SubAmt]), costText(l->newSubtotal))});
        items << item;
    }
    list->addTopLevelItems(items);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow addTopLevelItems, because it expands only the items already in the tree.
    list->expandAll();
    root->addWidget(list, 1);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *write = buttons->addButton(QStringLiteral("寫入"), QDialogButtonBox::AcceptRole);
    write->setObjectName(QStringLiteral("Write"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setDefault(true); // Enter does not write by mistake
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Esc and the window's close button also end in reject, so of these ways out only "寫入"
    // accepts.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
}

} // namespace prodmaster::bom
