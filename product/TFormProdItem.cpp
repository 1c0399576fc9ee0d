#include "TFormProdItem.h"
#include "AppFont.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

TFormProdItem::TFormProdItem(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormProdItem"));
    buildUi();
    SQLConnection1.open(); // a refused connect ends the start-up
}

TFormProdItem::~TFormProdItem() = default;

void TFormProdItem::buildUi()
{
    setWindowTitle(QStringLiteral("商品資料維護"));
    setFont(mingFont());
    resize(954, 680);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top strip: group code and name, catalogue print.
    auto *top = new QFrame(this);
    top->setObjectName(QStringLiteral("Panel1"));
    top->setFixedHeight(41);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(8, 4, 8, 4);
    Label1 = new QLabel(QStringLiteral("類別代號組別:"), top);
    Label1->setObjectName(QStringLiteral("Label1"));
    Ed_Grpid = new QLineEdit(QStringLiteral("1"), top);
    Ed_Grpid->setObjectName(QStringLiteral("Ed_Grpid"));
    Ed_Grpid->setAccessibleName(Label1->text());
    Ed_Grpid->setFixedWidth(90);
    Label2 = new QLabel(QStringLiteral("備註:"), top);
    Label2->setObjectName(QStringLiteral("Label2"));
    Ed_GrpName = new QLineEdit(top);
    Ed_GrpName->setObjectName(QStringLiteral("Ed_GrpName"));
    Ed_GrpName->setAccessibleName(Label2->text());
    Ed_GrpName->setFixedWidth(260);
    SpeedButton1 = new QPushButton(QStringLiteral("印表"), top);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setFlat(true);
    topLayout->addWidget(Label1);
    topLayout->addWidget(Ed_Grpid);
    topLayout->addSpacing(16);
    topLayout->addWidget(Label2);
    topLayout->addWidget(Ed_GrpName);
    topLayout->addStretch(1);
    topLayout->addWidget(SpeedButton1);
    root->addWidget(top);

    // Middle band: groups at the left, categories filling the rest.
    auto *middle = new QFrame(this);
    middle->setObjectName(QStringLiteral("Panel2"));
    middle->setFixedHeight(200);
    auto *middleLayout = new QHBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->setSpacing(2);
    DBGrid2 = new QTableView(middle);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setFixedWidth(344);
    DBGrid2->setStyleSheet(QStringLiteral("QTableView { background: rgb(231, 231, 231); }"));
    DBGrid1 = new QTableView(middle);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    middleLayout->addWidget(DBGrid2);
    middleLayout->addWidget(DBGrid1, 1);
    root->addWidget(middle);

    // Lower band: the product pages.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *browse = new QVBoxLayout(TabSheet1);
    browse->setContentsMargins(0, 0, 0, 0);
    DBGrid3 = new QTableView(TabSheet1);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    browse->addWidget(DBGrid3);
    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("商品瀏覽"));
    PageControl1->addTab(TabSheet2, QStringLiteral("商品編輯"));
    root->addWidget(PageControl1, 1);
}
