#include "product/TFormProdItem.h"
#include "access/DatabaseError.h"
#include "controls/DBSBtn.h"
#include "data/SchemaFields.h"
#include "widgets/AppFont.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBLookupCombo.h"
#include "widgets/Guard.h"
#include "widgets/KeyConventions.h"
#include "widgets/TextWidthValidator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace prodmaster::access;
using namespace prodmaster::data;
using namespace prodmaster::widgets;
using namespace prodmaster::controls;

namespace prodmaster::product {

TFormProdItem::TFormProdItem(QWidget *parent) : TFormProdItem(ConnectLater{}, parent) { connectAndOpenLists(); }

TFormProdItem::TFormProdItem(ConnectLater, QWidget *parent)
    : QWidget(parent), SQL_HIITEM(SQLConnection1), SQL_ProdItem(SQLConnection1), SQL_PRODUCT(SQLConnection1),
      SQL_Provider(SQLConnection1), SQL_Unit(SQLConnection1), DSP_HIITEM(SQL_HIITEM), DSP_ProdItem(SQL_ProdItem),
      DSP_PRODUCT(SQL_PRODUCT), DSP_Provider(SQL_Provider), DSP_Unit(SQL_Unit), CDS_HIITEM(QStringLiteral("CDS_HIITEM")),
      CDS_ProdItem(QStringLiteral("CDS_ProdItem")), CDS_PRODUCT(QStringLiteral("CDS_PRODUCT")),
      CDS_Provider(QStringLiteral("CDS_Provider")), CDS_Unit(QStringLiteral("CDS_Unit")), DS_HIITEM(&CDS_HIITEM),
      DS_ProdItem(&CDS_ProdItem), DS_Product(&CDS_PRODUCT), DS_Provider(&CDS_Provider), DS_Unit(&CDS_Unit),
      SQLQGRP(SQLConnection1), SQLQuery1(SQLConnection1), SQLQFac(SQLConnection1), SQLDataSet1(SQLConnection1),
      DataSetProvider1(SQLDataSet1), ClientDataSet1(QStringLiteral("ClientDataSet1")),
      printProgramFolder(QCoreApplication::applicationDirPath()), SQL_Query(SQLConnection1),
      DSP_Query(SQL_Query), CDS_Query(QStringLiteral("CDS_Query"))
{
    setObjectName(QStringLiteral("FormProdItem"));
    wireDataSets();
    buildUi();
    wireBillsOfMaterials();
    wireExport();
    wireImport();
    // One wheel notch is one arrow key in every window; the application owns the filter.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        installWheelToArrow(*app);
}

void TFormProdItem::connectAndOpenLists()
{
    SQLConnection1.open(); // a refused connect ends the start-up
    CDS_HIITEM.open();     // cascades into categories and products
    CDS_Provider.open();
    CDS_Unit.open();
}

TFormProdItem::~TFormProdItem()
{
    // Lists go before the connection they read through; unposted edits are dropped.
    for (ClientDataSet *ds : {&CDS_PRODUCT, &CDS_ProdItem, &CDS_HIITEM, &CDS_Provider, &CDS_Unit, &ClientDataSet1}) {
        ds->AfterScroll = nullptr;
        ds->AfterCancel = nullptr;
        ds->close();
    }
}

void TFormProdItem::wireDataSets()
{
    SQL_HIITEM.commandText = QStringLiteral("select PD_GRPID, PD_GRPNAME, TOP_ITEMID from PROD_HIITEM\nORDER BY PD_GRPID");
    SQL_Provider.commandText = QStringLiteral("select PROVIDER_ID,PROVIDER_SNAME, PROVIDER_NAME from PROVIDER\norder by Provider_id");
    SQL_Unit.commandText = QStringLiteral("select * from PROD_UNIT");

    const std::pair<ClientDataSet *, DataSetProvider *> chains[] = {{&CDS_HIITEM, &DSP_HIITEM},
                                                                    {&CDS_ProdItem, &DSP_ProdItem},
                                                                    {&CDS_PRODUCT, &DSP_PRODUCT},
                                                                    {&CDS_Provider, &DSP_Provider},
                                                                    {&CDS_Unit, &DSP_Unit}};
    for (const auto &[cds, dsp] : chains) {
        cds->setProvider(dsp);
        schema::addFields(*cds, cds->name().toLatin1().constData());
    }
    CDS_PRODUCT.packetRecords = 1000;

    // Groups and categories.
    // A list that opens with rows also reports a scroll; the rule runs once either way.
    CDS_HIITEM.AfterOpen = [this](ClientDataSet &ds) {
        // The boxes take what the suite's columns hold, which may be more than ours.
        if (Ed_Grpid)
            limitToWidth(Ed_Grpid, 0, true); // a longer code is refused by name when used
        if (Ed_GrpName)
            limitToWidth(Ed_GrpName, ds.fieldByName(QStringLiteral("PD_GRPNAME"))->size());
        if (ds.isEmpty())
            CDS_HIITEMAfterScroll();
    };
    CDS_HIITEM.BeforeScroll = [this](ClientDataSet &) {
        if (!m_rereadingGroups)
            keepOrDropRefusedChanges(true);
    };
    CDS_HIITEM.AfterScroll = [this](ClientDataSet &) { CDS_HIITEMAfterScroll(); };
    CDS_HIITEM.BeforeInsert = [](ClientDataSet &) { abortSilently(); }; // groups come only from the code box
    CDS_HIITEM.BeforeDelete = [this](ClientDataSet &) { CDS_HIITEMBeforeDelete(); };
    // Already deleted by statement; any other pending change stays pending.
    CDS_HIITEM.AfterDelete = [](ClientDataSet &ds) { ds.forgetDeletions(); };
    CDS_ProdItem.AfterOpen = [this](ClientDataSet &ds) {
        if (ds.isEmpty())
            CDS_ProdItemAfterScroll();
    };
    CDS_ProdItem.BeforeScroll = [this](ClientDataSet &) { keepOrDropRefusedChanges(false); };
    CDS_ProdItem.AfterScroll = [this](ClientDataSet &) { CDS_ProdItemAfterScroll(); };
    CDS_ProdItem.OnNewRecord = [this](ClientDataSet &) { CDS_ProdItemNewRecord(); };
    CDS_ProdItem.fieldByName(QStringLiteral("PD_ITEMID"))->OnValidate = [this](Field &f) { CDS_ProdItemPD_ITEMIDValidate(f); };
    CDS_ProdItem.AfterPost = [this](ClientDataSet &) { m_categorySave.applyPosted(); };
    CDS_ProdItem.BeforeDelete = [this](ClientDataSet &) { CDS_ProdItemBeforeDelete(); };
    CDS_ProdItem.AfterDelete = [](ClientDataSet &ds) { ds.forgetDeletions(); };

    // Products.
    CDS_PRODUCT.AfterPost = [this](ClientDataSet &) { CDS_PRODUCTAfterPost(); };
    CDS_PRODUCT.AfterCancel = [this](ClientDataSet &) { CDS_PRODUCTAfterCancel(); };
    CDS_PRODUCT.OnNewRecord = [this](ClientDataSet &) { CDS_PRODUCTNewRecord(); };
    CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->OnValidate = [this](Field &f) { CDS_PRODUCTPROD_IDValidate(f); };
    CDS_PRODUCT.fieldByName(QStringLiteral("PROD_BARCODE"))->OnValidate = [this](Field &f) {
        CDS_PRODUCTPROD_BARCODEValidate(f);
    };
    CDS_PRODUCT.fieldByName(QStringLiteral("UNITNAME"))->OnValidate = [this](Field &f) { CDS_PRODUCTUNITNAMEValidate(f); };
    CDS_PRODUCT.fieldByName(QStringLiteral("PROVIDER_ID"))->OnValidate = [this](Field &f) {
        CDS_PRODUCTPROVIDER_IDValidate(f);
    };
}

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
    limitToWidth(Ed_Grpid, 0, true); // group codes are kept in upper case; a longer one is refused when used
    Ed_Grpid->setFixedWidth(90);
    Ed_Grpid->installEventFilter(this);
    Label1->setBuddy(Ed_Grpid);
    Label2 = new QLabel(QStringLiteral("備註:"), top);
    Label2->setObjectName(QStringLiteral("Label2"));
    Ed_GrpName = new QLineEdit(top);
    Ed_GrpName->setObjectName(QStringLiteral("Ed_GrpName"));
    Ed_GrpName->setAccessibleName(Label2->text());
    Ed_GrpName->setFixedWidth(260);
    limitToWidth(Ed_GrpName, 50);
    Ed_GrpName->installEventFilter(this);
    Label2->setBuddy(Ed_GrpName);
    SpeedButton1 = new QPushButton(QStringLiteral("印表"), top);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setFlat(true);
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { runGuarded([&] { SpeedButton1Click(); }); });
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
    DBGrid2 = new DBGrid(middle);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setAccessibleName(QStringLiteral("組別"));
    DBGrid2->setFixedWidth(344);
    DBGrid2->setStyleSheet(QStringLiteral("QTableView { background: rgb(231, 231, 231); }"));
    DBGrid2->setDataSource(&DS_HIITEM);
    // The group list only shows: its cells are never written (groups change through the boxes).
    DBGrid2->setColumns({{.fieldName = QStringLiteral("PD_GRPID"), .title = QStringLiteral("組別"), .width = 10, .readOnly = true},
                         {.fieldName = QStringLiteral("PD_GRPNAME"), .title = QStringLiteral("組別名稱"), .width = 30, .readOnly = true}});
    DBGrid1 = new DBGrid(middle);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("類別"));
    DBGrid1->setDataSource(&DS_ProdItem);
    DBGrid1->setColumns({{.fieldName = QStringLiteral("PD_ITEMID"), .title = QStringLiteral("類別代號"), .width = 10},
                         {.fieldName = QStringLiteral("PD_ITEMNAME"), .title = QStringLiteral("類別名稱"), .width = 40}});
    installEnterAsTab(DBGrid1);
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
    DBGrid3 = new DBGrid(TabSheet1);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    DBGrid3->setAccessibleName(QStringLiteral("商品瀏覽"));
    DBGrid3->setDataSource(&DS_Product);
    DBGrid3->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    DBGrid3->setColumns({
        {.fieldName = QStringLiteral("PROD_ID2"), .title = QStringLiteral("Quick Define"), .visible = false},
        {.fieldName = QStringLiteral("PROD_ID")},
        {.fieldName = QStringLiteral("PROD_NAME"), .pixelWidth = 158},
        {.fieldName = QStringLiteral("PROD_BARCODE")},
        {.fieldName = QStringLiteral("UNITNAME"), .title = QStringLiteral("單位"), .pixelWidth = 48},
        {.fieldName = QStringLiteral("STD_COST")},
        {.fieldName = QStringLiteral("E_NAME"), .title = QStringLiteral("DESCRIPTION"), .pixelWidth = 155},
        {.fieldName = QStringLiteral("SALE_PRICE")},
        {.fieldName = QStringLiteral("PROD_SCALE"), .title = QStringLiteral("PACKAGE"), .pixelWidth = 140},
        {.fieldName = QStringLiteral("BUY_Q"), .title = QStringLiteral("DZS")},
        {.fieldName = QStringLiteral("BUY_G"), .title = QStringLiteral("MEAS.")},
        {.fieldName = QStringLiteral("P_LOWQTY"), .title = QStringLiteral("MINI QTY DZS")},
        {.fieldName = QStringLiteral("PROVIDER_ID"), .ellipsisButton = true},
        {.fieldName = QStringLiteral("PROVIDER_NAME"), .readOnly = true},
    });
    installEnterAsTab(DBGrid3);
    connect(DBGrid3, &DBGrid::titleClicked, this, [this](int column) { runGuarded([&] { DBGrid3TitleClick(column); }); });
    connect(DBGrid3, &DBGrid::dblClicked, this, [this] { runGuarded([&] { DBGrid3DblClick(); }); });
    connect(DBGrid3, &DBGrid::editButtonClicked, this, [this](int column) { runGuarded([&] { DBGrid3EditButtonClick(column); }); });
    browse->addWidget(DBGrid3);
    TabSheet2 = buildEditPage();
    PageControl1->addTab(TabSheet1, QStringLiteral("商品瀏覽"));
    PageControl1->addTab(TabSheet2, QStringLiteral("商品編輯"));
    // A page the user shows (a tab clicked, or Ctrl+Tab) runs the page rule; one shown from
    // code does not.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (!m_pageFromCode)
            runGuarded([&] { PageControl1Change(); });
    });
    root->addWidget(PageControl1, 1);

    // Context menus.
    PopupMenu2 = new QMenu(this);
    MenuItem1 = PopupMenu2->addAction(QStringLiteral("刪除資料"));
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));
    connect(MenuItem1, &QAction::triggered, this, [this] { runGuarded([&] { MenuItem1Click(); }); });
    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("刪除資料"));
    N1->setObjectName(QStringLiteral("N1"));
    connect(N1, &QAction::triggered, this, [this] { runGuarded([&] { N1Click(); }); });
    PopupMenu3 = new QMenu(this);
    N4 = PopupMenu3->addAction(QStringLiteral("新增商品"));
    N4->setObjectName(QStringLiteral("N4"));
    connect(N4, &QAction::triggered, this, [this] { runGuarded([&] { N4Click(); }); });
    const std::pair<DBGrid *, QMenu *> menus[] = {{DBGrid2, PopupMenu2}, {DBGrid1, PopupMenu1}, {DBGrid3, PopupMenu3}};
    for (const auto &[grid, menu] : menus) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this,
                [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    }
}

QWidget *TFormProdItem::buildEditPage()
{
    auto *page = new QWidget(PageControl1);
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel4 = new QFrame(page);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFixedHeight(17);
    layout->addWidget(Panel4);
    Panel5 = new QFrame(page);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    layout->addWidget(Panel5, 1);

    auto *grid = new QGridLayout(Panel5);
    grid->setContentsMargins(24, 12, 24, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    QWidget *previous = nullptr;
    int row = 0;
    const auto place = [&](QWidget *control, const QString &caption, const QString &name, int column, int span = 1) {
        control->setObjectName(name);
        control->setAccessibleName(caption);
        auto *label = new QLabel(caption, Panel5);
        label->setBuddy(control);
        grid->addWidget(label, row, column * 3, Qt::AlignRight);
        grid->addWidget(control, row, column * 3 + 1, 1, span);
        if (previous)
            setTabOrder(previous, control);
        previous = control;
        installEditPageKeys(control);
    };
    const auto edit = [&](const QString &field) {
        auto *e = new DBEdit(Panel5);
        e->setDataSource(&DS_Product);
        e->setDataField(field);
        return e;
    };

    DBEdit1 = edit(QStringLiteral("PROD_ID"));
    place(DBEdit1, QStringLiteral("商品編號"), QStringLiteral("DBEdit1"), 0);
    ++row;
    DBEdit2 = edit(QStringLiteral("PROD_NAME"));
    place(DBEdit2, QStringLiteral("商品名稱"), QStringLiteral("DBEdit2"), 0, 4);
    ++row;
    DBEdit3 = edit(QStringLiteral("PROD_BARCODE"));
    place(DBEdit3, QStringLiteral("商品條碼"), QStringLiteral("DBEdit3"), 0);
    wwDBLookupCombo2 = new DBLookupCombo(Panel5);
    wwDBLookupCombo2->setDataSource(&DS_Product);
    wwDBLookupCombo2->setDataField(QStringLiteral("UNITNAME"));
    wwDBLookupCombo2->setLookupField(QStringLiteral("UNIT_ID"));
    wwDBLookupCombo2->setLookupSource(&DS_Unit);
    wwDBLookupCombo2->setDropDownColumns({{QStringLiteral("UNIT_ID"), QStringLiteral("單位"), 10},
                                          {QStringLiteral("UNITNAME"), QStringLiteral("單位說明"), 10}});
    place(wwDBLookupCombo2, QStringLiteral("基本單位"), QStringLiteral("wwDBLookupCombo2"), 1);
    ++row;
    DBEdit4 = edit(QStringLiteral("STD_COST"));
    place(DBEdit4, QStringLiteral("進價"), QStringLiteral("DBEdit4"), 0);
    DBEdit5 = edit(QStringLiteral("E_NAME"));
    place(DBEdit5, QStringLiteral("DESCRIPTION"), QStringLiteral("DBEdit5"), 1);
    ++row;
    DBEdit6 = edit(QStringLiteral("SALE_PRICE"));
    place(DBEdit6, QStringLiteral("售價"), QStringLiteral("DBEdit6"), 0);
    DBEdit7 = edit(QStringLiteral("PROD_SCALE"));
    place(DBEdit7, QStringLiteral("PACKAGE"), QStringLiteral("DBEdit7"), 1);
    ++row;
    DBEdit8 = edit(QStringLiteral("BUY_Q"));
    place(DBEdit8, QStringLiteral("DZS"), QStringLiteral("DBEdit8"), 0);
    DBEdit9 = edit(QStringLiteral("BUY_G"));
    place(DBEdit9, QStringLiteral("MEAS."), QStringLiteral("DBEdit9"), 1);
    ++row;
    DBEdit10 = edit(QStringLiteral("P_LOWQTY"));
    place(DBEdit10, QStringLiteral("MINI QTY DZS"), QStringLiteral("DBEdit10"), 0);
    ++row;
    wwDBLookupCombo1 = new DBLookupCombo(Panel5);
    wwDBLookupCombo1->setDataSource(&DS_Product);
    wwDBLookupCombo1->setDataField(QStringLiteral("PROVIDER_ID"));
    wwDBLookupCombo1->setLookupField(QStringLiteral("PROVIDER_ID"));
    wwDBLookupCombo1->setLookupSource(&DS_Provider);
    wwDBLookupCombo1->setDropDownColumns({{QStringLiteral("PROVIDER_ID"), QStringLiteral("廠商代號"), 10},
                                          {QStringLiteral("PROVIDER_NAME"), QStringLiteral("廠商名稱"), 50}});
    wwDBLookupCombo1->beforeDropDown = [this] { wwDBLookupCombo1BeforeDropDown(); };
    connect(wwDBLookupCombo1, &DBLookupCombo::doubleClicked, this, [this] { runGuarded([&] { wwDBLookupCombo1DblClick(); }); });
    place(wwDBLookupCombo1, QStringLiteral("廠商代號"), QStringLiteral("wwDBLookupCombo1"), 0);
    bsSkinDBEdit16 = edit(QStringLiteral("PROVIDER_NAME"));
    bsSkinDBEdit16->setObjectName(QStringLiteral("bsSkinDBEdit16"));
    bsSkinDBEdit16->setAccessibleName(QStringLiteral("廠商名稱"));
    bsSkinDBEdit16->setShowOnly(true);
    QFont small = mingFont(13);
    small.setFamilies({QStringLiteral("細明體"), QStringLiteral("MingLiU"), QStringLiteral("AR PL UMing TW"),
                       QStringLiteral("Noto Serif CJK TC")});
    bsSkinDBEdit16->setFont(small);
    grid->addWidget(bsSkinDBEdit16, row, 2, 1, 3);
    setTabOrder(wwDBLookupCombo1, bsSkinDBEdit16);
    installEditPageKeys(bsSkinDBEdit16);
    ++row;

    // Save and cancel, usable only while a product is being edited or inserted.
    auto *buttons = new QHBoxLayout;
    const auto button = [&](TDBButtonType kind, const QString &caption, const QString &hint, const QString &name) {
        auto *b = new TDBSpeedButton(Panel5);
        b->setObjectName(name);
        b->setDataButtonType(kind);
        b->setText(caption);
        b->setToolTip(hint);
        b->setAccessibleName(caption);
        b->setDisableReasons({TDBBDisableReason::drNotEditing});
        b->setDataSource(&DS_Product);
        buttons->addWidget(b);
        return b;
    };
    dbSBtnSave = button(TDBButtonType::nbPost, QStringLiteral("儲存"), QStringLiteral("Post"), QStringLiteral("dbSBtnSave"));
    dbSBtnCancel = button(TDBButtonType::nbCancel, QStringLiteral("取消編輯"), QStringLiteral("Cancel"),
                          QStringLiteral("dbSBtnCancel"));
    buttons->addStretch(1);
    grid->addLayout(buttons, row, 0, 1, 6);
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    return page;
}

void TFormProdItem::showPage(int index)
{
    const QWidget *focus = QApplication::focusWidget();
    const bool focusOnEditPage = focus && TabSheet2->isAncestorOf(focus);
    {
        const QScopedValueRollback fromCode(m_pageFromCode, true);
        PageControl1->setCurrentIndex(index);
    }
    // Leaving the edit page (a save, a cancel, a barcode on file) gives the focus to the
    // list, never to whatever comes next in the window (the group code box makes groups).
    if (index == 0 && focusOnEditPage)
        DBGrid3->setFocus(Qt::OtherFocusReason);
}

void TFormProdItem::closeEvent(QCloseEvent *event)
{
    // Closing the main window ends the program, whatever else is open; unposted edits go,
    // but changes the database refused go only when the user says so.
    bool leave = true;
    runGuarded([&] {
        leave = mayDropRefusedChanges(true);
    });
    if (!leave) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    if (event->isAccepted())
        QCoreApplication::quit();
}

bool TFormProdItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Ed_Grpid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runGuarded([&] { Ed_GrpidKeyDown(); });
            return true;
        }
    } else if (watched == Ed_GrpName && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            DBGrid1->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (key == Qt::Key_Escape) {
            Ed_Grpid->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    } else if (watched == Ed_GrpName && event->type() == QEvent::FocusOut &&
               leavesTheControl(static_cast<QFocusEvent *>(event))) {
        runGuarded([&] { Ed_GrpNameExit(); });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace prodmaster::product
