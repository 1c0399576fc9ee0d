#pragma once

#include <QDialog>

namespace prodmaster::bom {

struct UpperPlan;

// The list shown before an all-levels update writes anything: each product reached, its
// level, its old and new cost, and under it the lines of its bill that change. "寫入" accepts.
class UpperCostsDialog : public QDialog
{
    Q_OBJECT

public:
    UpperCostsDialog(const UpperPlan &plan, QWidget *parent = nullptr);
};

} // namespace prodmaster::bom
