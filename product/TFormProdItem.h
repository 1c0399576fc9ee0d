#pragma once

#include "Connection.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

// The main window: category groups and categories above, the products of the current
// category below. Its connection opens while the window is created.
class TFormProdItem : public QWidget
{
    Q_OBJECT

public:
    explicit TFormProdItem(QWidget *parent = nullptr);
    ~TFormProdItem() override;

    Connection SQLConnection1;

    QLabel *Label1 = nullptr;
    QLineEdit *Ed_Grpid = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Ed_GrpName = nullptr;
    QPushButton *SpeedButton1 = nullptr;
    QTableView *DBGrid2 = nullptr;
    QTableView *DBGrid1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QTableView *DBGrid3 = nullptr;

private:
    void buildUi();
};
