/*
 * Builds the product maintenance window and connects its parts. Each list runs over one shared
 * connection as a chain of statement, provider, client dataset and data source, and the grids and
 * edit boxes are bound to the data sources. The rules hang on dataset events: a move in the group
 * list runs the rule that leads on to the categories, and a move there the one that leads on to
 * the products, after a check for changes the database refused. Event handlers and controls are
 * set up first and the lists are opened last, so that the first rows already pass through the
 * rules. Page changes, closing and the keys of the two group boxes are handled at the end.
 */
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
#include <QColor>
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
#include <QPalette>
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

// The window counts as constructed once the delegated constructor returns, so when connecting
// throws here the destructor still runs and closes the lists.
TFormProdItem::TFormProdItem(QWidget *parent) : TFormProdItem(ConnectLater{}, parent) { connectAndOpenLists(); }

// Members are constructed in the order the header declares them, whatever order this list has: the
// connection, then statements, providers, datasets and data sources, each taking a reference or
// pointer to one made before it. Moving a declaration in the header can break that. The
// application object must already exist, because applicationDirPath() needs it.
TFormProdItem::TFormProdItem(ConnectLater, QWidget *parent)
    : QWidget(parent), printProgramFolder(QCoreApplication::applicationDirPath()), SQL_HIITEM(SQLConnection1),
      SQL_ProdItem(SQLConnection1), SQL_PRODUCT(SQLConnection1), SQL_Provider(SQLConnection1), SQL_Unit(SQLConnection1),
      DSP_HIITEM(SQL_HIITEM), DSP_ProdItem(SQL_ProdItem), DSP_PRODUCT(SQL_PRODUCT), DSP_Provider(SQL_Provider),
      DSP_Unit(SQL_Unit), CDS_HIITEM(QStringLiteral("CDS_HIITEM")), CDS_ProdItem(QStringLiteral("CDS_ProdItem")),
      CDS_PRODUCT(QStringLiteral("CDS_PRODUCT")), CDS_Provider(QStringLiteral("CDS_Provider")),
      CDS_Unit(QStringLiteral("CDS_Unit")), DS_HIITEM(&CDS_HIITEM), DS_ProdItem(&CDS_ProdItem),
      DS_Product(&CDS_PRODUCT), DS_Provider(&CDS_Provider), DS_Unit(&CDS_Unit), SQLDataSet1(SQLConnection1),
      DataSetProvider1(SQLDataSet1), ClientDataSet1(QStringLiteral("ClientDataSet1"))
{
    setObjectName(QStringLiteral("FormProdItem"));
    // Comes before buildUi, so the datasets already have their fields and handlers when the
    // controls are bound to them. The handlers read m_ui only when they run, not while they are
    // being set.
    wireDataSets();
    buildUi();
    // These three follow buildUi because they extend the product list's menu that it creates.
    // Their order is also the order of the menu: the bill items around N4, then export, then
    // import at the end.
    wireBillsOfMaterials();
    wireExport();
    wireImport();
    // One wheel notch is one arrow key in every window; the application owns the filter.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        installWheelToArrow(*app);
}

void TFormProdItem::connectAndOpenLists()
{
    // DBEdit1 serves as the mark that the edit page exists. A second call, say after a refused
    // connect, therefore goes straight to connecting instead of building a second set of boxes on
    // the same page.
    if (!m_ui.DBEdit1)
        buildEditPage();
    SQLConnection1.open(); // a refused connect ends the start-up
    CDS_HIITEM.open();     // cascades into categories and products
    CDS_Provider.open();
    CDS_Unit.open();
}

TFormProdItem::~TFormProdItem()
{
    // Lists go before the connection they read through; unposted edits are dropped.
    for (ClientDataSet *ds : {&CDS_PRODUCT, &CDS_ProdItem, &CDS_HIITEM, &CDS_Provider, &CDS_Unit, &ClientDataSet1}) {
        // The handlers are taken off before closing, so that a scroll or cancel reported by
        // close() cannot run window code that reloads or repaints lists while the window is going
        // away. The order runs from products up to groups, so the dependent list closes first.
        ds->AfterScroll = nullptr;
        ds->AfterCancel = nullptr;
        ds->close();
    }
}

// Sets the fixed statements, ties each dataset to its provider, adds the fields and then hangs the
// window's rules on the events. Only groups, suppliers and units get their text here. Nothing is
// opened, so no handler runs during this method.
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
        // The dataset's name, given in the constructor, selects the fields to add, so renaming a
        // dataset there changes what is looked up here. The fields must exist before the
        // fieldByName calls below, which use the result without a null check. The Latin-1 text
        // lives only until this call ends.
        schema::addFields(*cds, cds->name().toLatin1().constData());
    }
    // Only the product list sets a packet size. It is the list m_productFetch watches, and it can
    // be far longer than the others.
    CDS_PRODUCT.packetRecords = 1000;

    // Groups and categories.
    // A list that opens with rows also reports a scroll; the rule runs once either way.
    CDS_HIITEM.AfterOpen = [this](ClientDataSet &ds) {
        // The boxes take what the suite's columns hold, which may be more than ours.
        if (m_ui.Ed_Grpid)
            limitToWidth(m_ui.Ed_Grpid, 0, true); // a longer code is refused by name when used
        // buildUi starts this box with a limit of 50; once the list is open the column's own size
        // replaces it. With a column of 80, for instance, the limit becomes 80, and a name already
        // stored at that length can still be edited.
        if (m_ui.Ed_GrpName)
            limitToWidth(m_ui.Ed_GrpName, ds.fieldByName(QStringLiteral("PD_GRPNAME"))->size());
        if (ds.isEmpty())
            CDS_HIITEMAfterScroll();
    };
    CDS_HIITEM.BeforeScroll = [this](ClientDataSet &) {
        // Passing true covers categories as well as products, because leaving a group replaces
        // both lists. The question is skipped while m_rereadingGroups is set, since the cursor
        // then moves through a re-read and not because the user chose another group.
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
    // Passing false covers products only: moving to another category replaces the product list,
    // while the category rows and their pending changes stay where they are.
    CDS_ProdItem.BeforeScroll = [this](ClientDataSet &) { keepOrDropRefusedChanges(false); };
    CDS_ProdItem.AfterScroll = [this](ClientDataSet &) { CDS_ProdItemAfterScroll(); };
    CDS_ProdItem.OnNewRecord = [this](ClientDataSet &) { CDS_ProdItemNewRecord(); };
    CDS_ProdItem.fieldByName(QStringLiteral("PD_ITEMID"))->OnValidate = [this](Field &f) { CDS_ProdItemPD_ITEMIDValidate(f); };
    // Each posted row is handed on to be written at once, so a category has no save step of its
    // own: leaving the row in the grid posts it, and posting stores it.
    CDS_ProdItem.AfterPost = [this](ClientDataSet &) { m_categorySave.applyPosted(); };
    CDS_ProdItem.BeforeDelete = [this](ClientDataSet &) { CDS_ProdItemBeforeDelete(); };
    // As with the groups, the row was removed from the database before it left the list. If the
    // deletion stayed among the pending changes, the next apply would send it a second time.
    CDS_ProdItem.AfterDelete = [](ClientDataSet &ds) { ds.forgetDeletions(); };

    // Products.
    CDS_PRODUCT.AfterPost = [this](ClientDataSet &) { CDS_PRODUCTAfterPost(); };
    CDS_PRODUCT.AfterCancel = [this](ClientDataSet &) { CDS_PRODUCTAfterCancel(); };
    CDS_PRODUCT.OnNewRecord = [this](ClientDataSet &) { CDS_PRODUCTNewRecord(); };
    // The checks sit on the fields and not on the controls. The browse grid and the edit page both
    // write to this dataset through DS_Product, so a value meets the same rule whichever of them
    // it was typed in.
    CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->OnValidate = [this](Field &f) { CDS_PRODUCTPROD_IDValidate(f); };
    CDS_PRODUCT.fieldByName(QStringLiteral("PROD_BARCODE"))->OnValidate = [this](Field &f) {
        CDS_PRODUCTPROD_BARCODEValidate(f);
    };
    CDS_PRODUCT.fieldByName(QStringLiteral("UNITNAME"))->OnValidate = [this](Field &f) { CDS_PRODUCTUNITNAMEValidate(f); };
    CDS_PRODUCT.fieldByName(QStringLiteral("PROVIDER_ID"))->OnValidate = [this](Field &f) {
        CDS_PRODUCTPROVIDER_IDValidate(f);
    };
}

// Builds everything except the contents of the edit page, which stays an empty tab here. The Qt
// parent given to each control owns it, so nothing is deleted by hand.
void TFormProdItem::buildUi()
{
    setWindowTitle(QStringLiteral("商品資料維護"));
    setFont(mingFont());
    resize(954, 680);
    // Must follow resize(), since it uses half the window's own size. On a screen with 1920 by
    // 1040 usable pixels the centres are (959, 519) and (476, 339), so the window goes to (483,
    // 180). The title bar and frame are not counted. Without a screen the position is left to the
    // platform.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // There are no margins or gaps, and only the product pages are added with a stretch. Of the
    // starting height of 680, the strip takes 41 and the middle band 200, which leaves 439 for the
    // pages; any later change in height goes to them too.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top strip: group code and name, catalogue print.
    auto *top = new QFrame(this);
    top->setObjectName(QStringLiteral("Panel1"));
    top->setFixedHeight(41);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(8, 4, 8, 4);
    m_ui.Label1 = new QLabel(QStringLiteral("類別代號組別:"), top);
    m_ui.Label1->setObjectName(QStringLiteral("Label1"));
    m_ui.Ed_Grpid = new QLineEdit(QStringLiteral("1"), top);
    m_ui.Ed_Grpid->setObjectName(QStringLiteral("Ed_Grpid"));
    m_ui.Ed_Grpid->setAccessibleName(m_ui.Label1->text());
    limitToWidth(m_ui.Ed_Grpid, 0, true); // group codes are kept in upper case; a longer one is refused when used
    m_ui.Ed_Grpid->setFixedWidth(90);
    // Enter in this box has no signal connected; eventFilter catches it and runs Ed_GrpidKeyDown.
    m_ui.Ed_Grpid->installEventFilter(this);
    m_ui.Label1->setBuddy(m_ui.Ed_Grpid);
    m_ui.Label2 = new QLabel(QStringLiteral("備註:"), top);
    m_ui.Label2->setObjectName(QStringLiteral("Label2"));
    m_ui.Ed_GrpName = new QLineEdit(top);
    m_ui.Ed_GrpName->setObjectName(QStringLiteral("Ed_GrpName"));
    m_ui.Ed_GrpName->setAccessibleName(m_ui.Label2->text());
    m_ui.Ed_GrpName->setFixedWidth(260);
    limitToWidth(m_ui.Ed_GrpName, 50);
    m_ui.Ed_GrpName->installEventFilter(this);
    m_ui.Label2->setBuddy(m_ui.Ed_GrpName);
    m_ui.SpeedButton1 = new QPushButton(QStringLiteral("印表"), top);
    m_ui.SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    m_ui.SpeedButton1->setFlat(true);
    // Handlers here can raise database errors, and Qt does not support an exception leaving a
    // slot, so they are connected through connectGuarded rather than plain connect.
    connectGuarded(m_ui.SpeedButton1, &QPushButton::clicked, this, &TFormProdItem::SpeedButton1Click);
    topLayout->addWidget(m_ui.Label1);
    topLayout->addWidget(m_ui.Ed_Grpid);
    topLayout->addSpacing(16);
    topLayout->addWidget(m_ui.Label2);
    topLayout->addWidget(m_ui.Ed_GrpName);
    topLayout->addStretch(1);
    topLayout->addWidget(m_ui.SpeedButton1);
    root->addWidget(top);

    // Middle band: groups at the left, categories filling the rest.
    auto *middle = new QFrame(this);
    middle->setObjectName(QStringLiteral("Panel2"));
    middle->setFixedHeight(200);
    auto *middleLayout = new QHBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->setSpacing(2);
    m_ui.DBGrid2 = new DBGrid(middle);
    m_ui.DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    m_ui.DBGrid2->setAccessibleName(QStringLiteral("組別"));
    m_ui.DBGrid2->setFixedWidth(344);
    // Grey behind the groups: a palette, since a style sheet costs the first frame a style of
    // its own for this grid (about a millisecond) for the same look.
    QPalette groupsPalette = m_ui.DBGrid2->palette();
    groupsPalette.setColor(QPalette::Base, QColor(231, 231, 231));
    m_ui.DBGrid2->setPalette(groupsPalette);
    m_ui.DBGrid2->setDataSource(&DS_HIITEM);
    // The group list only shows: its cells are never written (groups change through the boxes).
    m_ui.DBGrid2->setColumns(
        {{.fieldName = QStringLiteral("PD_GRPID"), .title = QStringLiteral("組別"), .width = 10, .readOnly = true},
         {.fieldName = QStringLiteral("PD_GRPNAME"),
          .title = QStringLiteral("組別名稱"),
          .width = 30,
          .readOnly = true}});
    m_ui.DBGrid1 = new DBGrid(middle);
    m_ui.DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    m_ui.DBGrid1->setAccessibleName(QStringLiteral("類別"));
    m_ui.DBGrid1->setDataSource(&DS_ProdItem);
    m_ui.DBGrid1->setColumns(
        {{.fieldName = QStringLiteral("PD_ITEMID"), .title = QStringLiteral("類別代號"), .width = 10},
         {.fieldName = QStringLiteral("PD_ITEMNAME"), .title = QStringLiteral("類別名稱"), .width = 40}});
    installEnterAsTab(m_ui.DBGrid1);
    middleLayout->addWidget(m_ui.DBGrid2);
    middleLayout->addWidget(m_ui.DBGrid1, 1);
    root->addWidget(middle);

    // Lower band: the product pages.
    m_ui.PageControl1 = new QTabWidget(this);
    m_ui.PageControl1->setObjectName(QStringLiteral("PageControl1"));
    m_ui.TabSheet1 = new QWidget(m_ui.PageControl1);
    m_ui.TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *browse = new QVBoxLayout(m_ui.TabSheet1);
    browse->setContentsMargins(0, 0, 0, 0);
    m_ui.DBGrid3 = new DBGrid(m_ui.TabSheet1);
    m_ui.DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    m_ui.DBGrid3->setAccessibleName(QStringLiteral("商品瀏覽"));
    m_ui.DBGrid3->setDataSource(&DS_Product);
    // Double-click is left out of the triggers on purpose: it belongs to DBGrid3DblClick below,
    // and with the trigger set it would open a cell editor as well.
    m_ui.DBGrid3->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    m_ui.DBGrid3->setColumns({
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
    installEnterAsTab(m_ui.DBGrid3);
    connectGuarded(m_ui.DBGrid3, &DBGrid::titleClicked, this, &TFormProdItem::DBGrid3TitleClick);
    connectGuarded(m_ui.DBGrid3, &DBGrid::dblClicked, this, &TFormProdItem::DBGrid3DblClick);
    connectGuarded(m_ui.DBGrid3, &DBGrid::editButtonClicked, this, &TFormProdItem::DBGrid3EditButtonClick);
    browse->addWidget(m_ui.DBGrid3);
    // Its boxes come with connectAndOpenLists().
    m_ui.TabSheet2 = new QWidget(m_ui.PageControl1);
    m_ui.TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    // Both pages go in before currentChanged is connected. Adding the first tab makes it current
    // and emits that signal, which would otherwise run the page rule during construction, with no
    // list open yet.
    m_ui.PageControl1->addTab(m_ui.TabSheet1, QStringLiteral("商品瀏覽"));
    m_ui.PageControl1->addTab(m_ui.TabSheet2, QStringLiteral("商品編輯"));
    // A page the user shows (a tab clicked, or Ctrl+Tab) runs the page rule; one shown from
    // code does not.
    connectGuarded(m_ui.PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (!m_pageFromCode)
            PageControl1Change();
    });
    root->addWidget(m_ui.PageControl1, 1);

    // Context menus.
    m_ui.PopupMenu2 = new QMenu(this);
    m_ui.PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    m_ui.MenuItem1 = addMenuItem(m_ui.PopupMenu2, QStringLiteral("刪除資料"), QStringLiteral("MenuItem1"),
                                 &TFormProdItem::MenuItem1Click);
    m_ui.PopupMenu1 = new QMenu(this);
    m_ui.PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_ui.N1 = addMenuItem(m_ui.PopupMenu1, QStringLiteral("刪除資料"), QStringLiteral("N1"), &TFormProdItem::N1Click);
    // The product list's menu; wireBillsOfMaterials adds its items around "新增商品", and items
    // added later go before its last separator (N5).
    m_ui.PopupMenu3 = new QMenu(this);
    m_ui.PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    m_ui.N4 = addMenuItem(m_ui.PopupMenu3, QStringLiteral("新增商品"), QStringLiteral("N4"), &TFormProdItem::N4Click);
    const std::pair<DBGrid *, QMenu *> menus[] = {
        {m_ui.DBGrid2, m_ui.PopupMenu2}, {m_ui.DBGrid1, m_ui.PopupMenu1}, {m_ui.DBGrid3, m_ui.PopupMenu3}};
    for (const auto &[grid, menu] : menus) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        // For a scrolling view Qt gives this position in viewport coordinates, so it is mapped
        // from the viewport; mapping from the grid would shift the menu by the size of the
        // headers. Grid and menu are captured by value because the loop's names end with each
        // pass.
        connect(grid, &QWidget::customContextMenuRequested, this,
                [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    }
}

QAction *TFormProdItem::addMenuItem(QMenu *menu, const QString &caption, const QString &name,
                                    void (TFormProdItem::*handler)(), QAction *before)
{
    auto *item = new QAction(caption, menu);
    item->setObjectName(name);
    // Inserting before a null action appends it, which is what the callers in buildUi rely on. The
    // menu is the action's parent and deletes it.
    menu->insertAction(before, item);
    connectGuarded(item, &QAction::triggered, this, handler);
    return item;
}

// Fills TabSheet2 and must run once only, after buildUi has made that page. The order of the
// place() calls is also the tab order, left before right within a row.
void TFormProdItem::buildEditPage()
{
    QWidget *page = m_ui.TabSheet2;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_ui.Panel4 = new QFrame(page);
    m_ui.Panel4->setObjectName(QStringLiteral("Panel4"));
    m_ui.Panel4->setFixedHeight(17);
    layout->addWidget(m_ui.Panel4);
    m_ui.Panel5 = new QFrame(page);
    m_ui.Panel5->setObjectName(QStringLiteral("Panel5"));
    layout->addWidget(m_ui.Panel5, 1);

    auto *grid = new QGridLayout(m_ui.Panel5);
    grid->setContentsMargins(24, 12, 24, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    QWidget *previous = nullptr;
    int row = 0;
    // A caller's column stands for three grid columns: label, control and a spare one. Column 0
    // uses 0 to 2; column 1 puts its label in 3 and its control in 4. A span of 4 from column 0
    // covers 1 to 4, as the product name does. The row is captured by reference, so each ++row
    // below moves the next controls down.
    const auto place = [&](QWidget *control, const QString &caption, const QString &name, int column, int span = 1) {
        control->setObjectName(name);
        control->setAccessibleName(caption);
        auto *label = new QLabel(caption, m_ui.Panel5);
        label->setBuddy(control);
        grid->addWidget(label, row, column * 3, Qt::AlignRight);
        grid->addWidget(control, row, column * 3 + 1, 1, span);
        if (previous)
            setTabOrder(previous, control);
        previous = control;
        installEditPageKeys(control);
    };
    const auto edit = [&](const QString &field) {
        auto *e = new DBEdit(m_ui.Panel5);
        e->setDataSource(&DS_Product);
        e->setDataField(field);
        return e;
    };

    m_ui.DBEdit1 = edit(QStringLiteral("PROD_ID"));
    place(m_ui.DBEdit1, QStringLiteral("商品編號"), QStringLiteral("DBEdit1"), 0);
    ++row;
    m_ui.DBEdit2 = edit(QStringLiteral("PROD_NAME"));
    place(m_ui.DBEdit2, QStringLiteral("商品名稱"), QStringLiteral("DBEdit2"), 0, 4);
    ++row;
    m_ui.DBEdit3 = edit(QStringLiteral("PROD_BARCODE"));
    place(m_ui.DBEdit3, QStringLiteral("商品條碼"), QStringLiteral("DBEdit3"), 0);
    m_ui.wwDBLookupCombo2 = new DBLookupCombo(m_ui.Panel5);
    m_ui.wwDBLookupCombo2->setDataSource(&DS_Product);
    m_ui.wwDBLookupCombo2->setDataField(QStringLiteral("UNITNAME"));
    // The product's UNITNAME column stores the unit's UNIT_ID, not the UNITNAME of the unit list.
    // That second column is only the description shown beside it in the drop-down.
    m_ui.wwDBLookupCombo2->setLookupField(QStringLiteral("UNIT_ID"));
    m_ui.wwDBLookupCombo2->setLookupSource(&DS_Unit);
    m_ui.wwDBLookupCombo2->setDropDownColumns({{QStringLiteral("UNIT_ID"), QStringLiteral("單位"), 10},
                                               {QStringLiteral("UNITNAME"), QStringLiteral("單位說明"), 10}});
    place(m_ui.wwDBLookupCombo2, QStringLiteral("基本單位"), QStringLiteral("wwDBLookupCombo2"), 1);
    ++row;
    m_ui.DBEdit4 = edit(QStringLiteral("STD_COST"));
    place(m_ui.DBEdit4, QStringLiteral("進價"), QStringLiteral("DBEdit4"), 0);
    m_ui.DBEdit5 = edit(QStringLiteral("E_NAME"));
    place(m_ui.DBEdit5, QStringLiteral("DESCRIPTION"), QStringLiteral("DBEdit5"), 1);
    ++row;
    m_ui.DBEdit6 = edit(QStringLiteral("SALE_PRICE"));
    place(m_ui.DBEdit6, QStringLiteral("售價"), QStringLiteral("DBEdit6"), 0);
    m_ui.DBEdit7 = edit(QStringLiteral("PROD_SCALE"));
    place(m_ui.DBEdit7, QStringLiteral("PACKAGE"), QStringLiteral("DBEdit7"), 1);
    ++row;
    m_ui.DBEdit8 = edit(QStringLiteral("BUY_Q"));
    place(m_ui.DBEdit8, QStringLiteral("DZS"), QStringLiteral("DBEdit8"), 0);
    m_ui.DBEdit9 = edit(QStringLiteral("BUY_G"));
    place(m_ui.DBEdit9, QStringLiteral("MEAS."), QStringLiteral("DBEdit9"), 1);
    ++row;
    m_ui.DBEdit10 = edit(QStringLiteral("P_LOWQTY"));
    place(m_ui.DBEdit10, QStringLiteral("MINI QTY DZS"), QStringLiteral("DBEdit10"), 0);
    ++row;
    m_ui.wwDBLookupCombo1 = new DBLookupCombo(m_ui.Panel5);
    m_ui.wwDBLookupCombo1->setDataSource(&DS_Product);
    m_ui.wwDBLookupCombo1->setDataField(QStringLiteral("PROVIDER_ID"));
    m_ui.wwDBLookupCombo1->setLookupField(QStringLiteral("PROVIDER_ID"));
    m_ui.wwDBLookupCombo1->setLookupSource(&DS_Provider);
    m_ui.wwDBLookupCombo1->setDropDownColumns({{QStringLiteral("PROVIDER_ID"), QStringLiteral("廠商代號"), 10},
                                               {QStringLiteral("PROVIDER_NAME"), QStringLiteral("廠商名稱"), 50}});
    m_ui.wwDBLookupCombo1->beforeDropDown = [this] { wwDBLookupCombo1BeforeDropDown(); };
    connectGuarded(m_ui.wwDBLookupCombo1, &DBLookupCombo::doubleClicked, this,
                   &TFormProdItem::wwDBLookupCombo1DblClick);
    place(m_ui.wwDBLookupCombo1, QStringLiteral("廠商代號"), QStringLiteral("wwDBLookupCombo1"), 0);
    // This box has no label, so it bypasses place() and sets its name, tab order and keys itself.
    // It does not update previous: a control placed after it would be chained straight after the
    // supplier combo, ahead of this box.
    m_ui.bsSkinDBEdit16 = edit(QStringLiteral("PROVIDER_NAME"));
    m_ui.bsSkinDBEdit16->setObjectName(QStringLiteral("bsSkinDBEdit16"));
    m_ui.bsSkinDBEdit16->setAccessibleName(QStringLiteral("廠商名稱"));
    m_ui.bsSkinDBEdit16->setShowOnly(true);
    QFont small = mingFont(13);
    // The families are tried in this order, so a machine without the first font falls to the next
    // one that has the characters.
    small.setFamilies({QStringLiteral("細明體"), QStringLiteral("MingLiU"), QStringLiteral("AR PL UMing TW"),
                       QStringLiteral("Noto Serif CJK TC")});
    m_ui.bsSkinDBEdit16->setFont(small);
    // The supplier combo occupies grid column 1, so the name starts in the spare column 2 and runs
    // through 4, ending level with the right-hand controls of the rows above.
    grid->addWidget(m_ui.bsSkinDBEdit16, row, 2, 1, 3);
    setTabOrder(m_ui.wwDBLookupCombo1, m_ui.bsSkinDBEdit16);
    installEditPageKeys(m_ui.bsSkinDBEdit16);
    ++row;

    // Save and cancel, usable only while a product is being edited or inserted.
    auto *buttons = new QHBoxLayout;
    const auto button = [&](TDBButtonType kind, const QString &caption, const QString &hint, const QString &name) {
        auto *b = new TDBSpeedButton(m_ui.Panel5);
        b->setObjectName(name);
        // No click handler is connected anywhere here. The kind and the data source together make
        // the button post or cancel the product row, so the dataset's own post and cancel events
        // follow as they do for an edit in the grid.
        b->setDataButtonType(kind);
        b->setText(caption);
        b->setToolTip(hint);
        b->setAccessibleName(caption);
        b->setDisableReasons({TDBBDisableReason::drNotEditing});
        b->setDataSource(&DS_Product);
        buttons->addWidget(b);
        return b;
    };
    m_ui.dbSBtnSave =
        button(TDBButtonType::nbPost, QStringLiteral("儲存"), QStringLiteral("Post"), QStringLiteral("dbSBtnSave"));
    m_ui.dbSBtnCancel = button(TDBButtonType::nbCancel, QStringLiteral("取消編輯"), QStringLiteral("Cancel"),
                               QStringLiteral("dbSBtnCancel"));
    buttons->addStretch(1);
    grid->addLayout(buttons, row, 0, 1, 6);
    // The buttons stand in row 8, after the eight rows of fields numbered 0 to 7. The empty row 9
    // takes all spare height and keeps the fields together at the top.
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    // Needs the cost box to exist, so it comes after the fields. The spare grid column 2 beside
    // that box is still free in its row.
    addAdjustButton();
}

void TFormProdItem::showPage(int index)
{
    // The focus is read before the page changes, because hiding the edit page makes Qt move it
    // elsewhere and the question could no longer be answered. It is null when the application has
    // no focus, and then none is set below.
    const QWidget *focus = QApplication::focusWidget();
    const bool focusOnEditPage = focus && m_ui.TabSheet2->isAncestorOf(focus);
    {
        // The flag tells the currentChanged handler to skip the page rule. The rollback restores
        // the former value when the inner block ends, even by an exception, so a later click on a
        // tab is not mistaken for a change from code.
        const QScopedValueRollback fromCode(m_pageFromCode, true);
        m_ui.PageControl1->setCurrentIndex(index);
    }
    // Leaving the edit page (a save, a cancel, a barcode on file) gives the focus to the
    // list, never to whatever comes next in the window (the group code box makes groups).
    if (index == 0 && focusOnEditPage)
        m_ui.DBGrid3->setFocus(Qt::OtherFocusReason);
}

void TFormProdItem::closeEvent(QCloseEvent *event)
{
    // Closing the main window ends the program, whatever else is open; unposted edits go,
    // but changes the database refused go only when the user says so.
    bool leave = true;
    // If the check raises an error before it assigns, leave keeps its starting value of true and
    // the window goes on closing.
    runGuarded([&] {
        leave = mayDropRefusedChanges(true);
    });
    if (!leave) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    // Needed because Qt by itself ends the program only when the last window closes, and a bill
    // window may still be open. A close that was not accepted must not quit.
    if (event->isAccepted())
        QCoreApplication::quit();
}

// Returning true swallows the key; whatever is not handled goes on to the base class and then to
// the box itself.
bool TFormProdItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.Ed_Grpid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runGuarded([&] { Ed_GrpidKeyDown(); });
            return true;
        }
    } else if (watched == m_ui.Ed_GrpName && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Moving the focus makes the name box send FocusOut, which comes back through this
            // filter and reaches Ed_GrpNameExit. Enter therefore takes the same path as Tab or a
            // click elsewhere, and needs no call of its own. Escape below leaves the box by that
            // route too.
            m_ui.DBGrid1->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_ui.Ed_Grpid->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    } else if (watched == m_ui.Ed_GrpName && event->type() == QEvent::FocusOut &&
               leavesTheControl(static_cast<QFocusEvent *>(event))) {
        // FocusOut also arrives when a popup opens or another window becomes active, so
        // leavesTheControl decides whether the user really left. The event is not swallowed: the
        // box must still see it to finish its own focus handling.
        runGuarded([&] { Ed_GrpNameExit(); });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace prodmaster::product
