#pragma once

#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DataSetProvider.h"
#include "access/DataSource.h"
#include "access/SqlDataSet.h"
#include "product/CategoryWrites.h"
#include "product/ProductRules.h"
#include "widgets/FetchProgress.h"
#include "widgets/SavePath.h"

#include <QWidget>

#include <functional>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
namespace prodmaster::widgets {
class DBEdit;
class DBGrid;
class DBLookupCombo;
}
namespace prodmaster::controls {
class TDBSpeedButton;
}

namespace prodmaster::product {

// The main window: category groups and categories above, the products of the current
// category below in a browse list and an edit page. Its connection opens while the window
// is created; closing it ends the program.
class TFormProdItem : public QWidget
{
    Q_OBJECT

public:
    explicit TFormProdItem(QWidget *parent = nullptr);
    // The program's start-up: the window without its connection and without the boxes of its
    // edit page (a page not shown at first), so that it paints soon and while the database
    // attaches; connectAndOpenLists() follows before the window is used.
    struct ConnectLater {};
    explicit TFormProdItem(ConnectLater, QWidget *parent = nullptr);
    ~TFormProdItem() override;

    // Makes the edit page's boxes when they are not there yet, connects (a refused connect
    // throws) and opens the lists that are open from the start.
    void connectAndOpenLists();

    // The window's connection: the program tells the user of a reconnect through it.
    access::Connection &connection() { return SQLConnection1; }

    // The catalogue print ("印表", TFormProdItemPrint.cpp): the catalogue's rows are written to
    // the hand-off files in the folder found from printProgramFolder (the program's own unless
    // a caller says), then the preview library is run from there.
    QString printProgramFolder;
    void SpeedButton1Click();
    // The catalogue's rows as the last print read them.
    access::ClientDataSet &catalogueSet() { return ClientDataSet1; }

    // "調整": the current product's cost carried into every bill that uses it.
    void SpeedButton2Click();

    // The file "匯入商品…" reads: a file dialog unless a caller says otherwise (empty: none).
    std::function<QString(QWidget *owner)> chooseImportFile;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Controls and menu items: children of the window, owned by their Qt parent; set once in
    // the constructor. Each one's object name is its name here, which is how tests find them.
    struct Ui
    {
        // Top strip.
        QLabel *Label1 = nullptr;
        QLineEdit *Ed_Grpid = nullptr;
        QLabel *Label2 = nullptr;
        QLineEdit *Ed_GrpName = nullptr;
        QPushButton *SpeedButton1 = nullptr;
        // Middle band.
        widgets::DBGrid *DBGrid2 = nullptr;
        widgets::DBGrid *DBGrid1 = nullptr;
        // Lower band.
        QTabWidget *PageControl1 = nullptr;
        QWidget *TabSheet1 = nullptr;
        QWidget *TabSheet2 = nullptr;
        widgets::DBGrid *DBGrid3 = nullptr;
        QFrame *Panel4 = nullptr;
        QFrame *Panel5 = nullptr;
        widgets::DBEdit *DBEdit1 = nullptr, *DBEdit2 = nullptr, *DBEdit3 = nullptr, *DBEdit4 = nullptr,
                        *DBEdit5 = nullptr;
        widgets::DBEdit *DBEdit6 = nullptr, *DBEdit7 = nullptr, *DBEdit8 = nullptr, *DBEdit9 = nullptr,
                        *DBEdit10 = nullptr;
        widgets::DBLookupCombo *wwDBLookupCombo2 = nullptr; // unit
        widgets::DBLookupCombo *wwDBLookupCombo1 = nullptr; // supplier
        widgets::DBEdit *bsSkinDBEdit16 = nullptr;          // supplier name, shown only
        controls::TDBSpeedButton *dbSBtnSave = nullptr;
        controls::TDBSpeedButton *dbSBtnCancel = nullptr;
        QPushButton *SpeedButton2 = nullptr; // "調整", beside the cost box
        // Context menus: groups, categories, products.
        QMenu *PopupMenu2 = nullptr, *PopupMenu1 = nullptr, *PopupMenu3 = nullptr;
        QAction *MenuItem1 = nullptr, *N1 = nullptr;
        // The product list's menu: removal, the bill, a separator, new product; the separator N5
        // and the all-levels cost update; then the spreadsheet items, export and import.
        QAction *MenuItem2 = nullptr, *N2 = nullptr, *N4 = nullptr, *N5 = nullptr, *MenuUpperCosts = nullptr,
                *MenuExport = nullptr, *MenuImport = nullptr;
    };

    void buildUi();
    void buildEditPage(); // into TabSheet2
    void wireDataSets();
    void wireBillsOfMaterials();
    void addAdjustButton(); // beside the edit page's cost box
    void wireExport();
    void wireImport();
    // A menu item whose handler runs guarded, placed before `before` (at the end when null).
    QAction *addMenuItem(QMenu *menu, const QString &caption, const QString &name, void (TFormProdItem::*handler)(),
                         QAction *before = nullptr);
    void reloadCategories(const QString &groupCode);
    void rereadGroupsKeepingPosition();
    void showPage(int index);
    void showGroupName(const QVariant &name);
    // Changes the database refused are never dropped unasked: false when the user keeps them.
    bool mayDropRefusedChanges(bool categoriesToo);
    void keepOrDropRefusedChanges(bool categoriesToo);
    // Shows the search dialog over the supplier list and sets the product's supplier to the pick.
    void pickProvider();

    // Handlers, named after their component and event.
    void CDS_HIITEMAfterScroll();
    void CDS_ProdItemAfterScroll();
    void Ed_GrpidKeyDown();
    void Ed_GrpNameExit();
    void MenuItem1Click();
    void CDS_HIITEMBeforeDelete();
    void CDS_ProdItemNewRecord();
    void CDS_ProdItemPD_ITEMIDValidate(access::Field &field);
    void N1Click();
    void CDS_ProdItemBeforeDelete();
    void DBGrid3TitleClick(int column);
    void N4Click();
    void DBGrid3DblClick();
    void PageControl1Change();
    void CDS_PRODUCTAfterPost();
    void CDS_PRODUCTAfterCancel();
    void CDS_PRODUCTNewRecord();
    void CDS_PRODUCTPROD_IDValidate(access::Field &field);
    void CDS_PRODUCTPROD_BARCODEValidate(access::Field &field);
    void CDS_PRODUCTUNITNAMEValidate(access::Field &field);
    void CDS_PRODUCTPROVIDER_IDValidate(access::Field &field);
    void wwDBLookupCombo1BeforeDropDown();
    // The supplier pick through the search dialog.
    void DBGrid3EditButtonClick(int column);
    void wwDBLookupCombo1DblClick();
    // Bills of materials: deleting a product only while nothing refers to it, the bill window,
    // and carrying a component's cost into every bill that uses it.
    void MenuItem2Click();
    void CDS_PRODUCTBeforeDelete();
    void N2Click();
    // "更新所有上層成本…", after its separator in the product list's menu: the current product's
    // cost carried through every level of the bills that use it, listed first and written all
    // at once.
    void MenuUpperCostsClick();
    // "匯出商品…", after the items above: products to a spreadsheet file (TFormProdItemExport.cpp).
    void MenuExportClick();
    // "匯入商品…", at the end of the menu: products from a spreadsheet, previewed before anything
    // is written (TFormProdItemImport.cpp).
    void MenuImportClick();

    access::Connection SQLConnection1;

    // Lists: statement, provider, client dataset, data source.
    access::SqlDataSet SQL_HIITEM, SQL_ProdItem, SQL_PRODUCT, SQL_Provider, SQL_Unit;
    access::DataSetProvider DSP_HIITEM, DSP_ProdItem, DSP_PRODUCT, DSP_Provider, DSP_Unit;
    access::ClientDataSet CDS_HIITEM, CDS_ProdItem, CDS_PRODUCT, CDS_Provider, CDS_Unit;
    access::DataSource DS_HIITEM, DS_ProdItem, DS_Product, DS_Provider, DS_Unit;
    access::DataSource DS_Search; // handed to the search dialog, which points it at a list

    // The catalogue query's chain (no persistent fields).
    access::SqlDataSet SQLDataSet1;
    access::DataSetProvider DataSetProvider1;
    access::ClientDataSet ClientDataSet1;

    Ui m_ui;

    // The product rules and the group and category writes, over the window's connection.
    ProductRules m_productRules{SQLConnection1};
    CategoryWrites m_categoryWrites{SQLConnection1};

    bool m_rereadingGroups = false;
    bool m_pageFromCode = false;
    QVariant m_groupNameShown; // the stored name the name box was filled with
    // Last, so that it goes before the product list it watches.
    widgets::FetchProgress m_productFetch{CDS_PRODUCT, *this};
    widgets::SavePath m_productSave{CDS_PRODUCT, *this, QStringLiteral("商品"), QStringLiteral("PROD_ID"),
                                    QStringLiteral("PROD_NAME")};
    widgets::SavePath m_categorySave{CDS_ProdItem, *this, QStringLiteral("類別"), QStringLiteral("PD_ITEMID"),
                                     QStringLiteral("PD_ITEMNAME")};
    widgets::FetchProgress m_catalogueFetch{ClientDataSet1, *this};
};
} // namespace prodmaster::product
