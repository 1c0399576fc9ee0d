#pragma once

#include "ClientDataSet.h"
#include "Connection.h"
#include "DataSetProvider.h"
#include "DataSource.h"
#include "SqlDataSet.h"
#include "SqlQuery.h"

#include <QWidget>

class DBEdit;
class DBGrid;
class DBLookupCombo;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class TDBSpeedButton;
class WheelToArrowFilter;

// The main window: category groups and categories above, the products of the current
// category below in a browse list and an edit page. Its connection opens while the window
// is created; closing it ends the program.
class TFormProdItem : public QWidget
{
    Q_OBJECT

public:
    explicit TFormProdItem(QWidget *parent = nullptr);
    ~TFormProdItem() override;

    Connection SQLConnection1;

    // Lists: statement, provider, client dataset, data source.
    SqlDataSet SQL_HIITEM, SQL_ProdItem, SQL_PRODUCT, SQL_Provider, SQL_Unit;
    DataSetProvider DSP_HIITEM, DSP_ProdItem, DSP_PRODUCT, DSP_Provider, DSP_Unit;
    ClientDataSet CDS_HIITEM, CDS_ProdItem, CDS_PRODUCT, CDS_Provider, CDS_Unit;
    DataSource DS_HIITEM, DS_ProdItem, DS_Product, DS_Provider, DS_Unit;
    DataSource DS_Search; // handed to the search dialog, which points it at a list

    // Single statements.
    SqlQuery SQLQGRP, SQLQuery1, SQLQFac;

    // Top strip.
    QLabel *Label1 = nullptr;
    QLineEdit *Ed_Grpid = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Ed_GrpName = nullptr;
    QPushButton *SpeedButton1 = nullptr;
    // Middle band.
    DBGrid *DBGrid2 = nullptr;
    DBGrid *DBGrid1 = nullptr;
    // Lower band.
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    DBGrid *DBGrid3 = nullptr;
    QFrame *Panel4 = nullptr;
    QFrame *Panel5 = nullptr;
    DBEdit *DBEdit1 = nullptr, *DBEdit2 = nullptr, *DBEdit3 = nullptr, *DBEdit4 = nullptr, *DBEdit5 = nullptr;
    DBEdit *DBEdit6 = nullptr, *DBEdit7 = nullptr, *DBEdit8 = nullptr, *DBEdit9 = nullptr, *DBEdit10 = nullptr;
    DBLookupCombo *wwDBLookupCombo2 = nullptr; // unit
    DBLookupCombo *wwDBLookupCombo1 = nullptr; // supplier
    DBEdit *bsSkinDBEdit16 = nullptr;          // supplier name, shown only
    TDBSpeedButton *dbSBtnSave = nullptr;
    TDBSpeedButton *dbSBtnCancel = nullptr;
    // Context menus.
    QMenu *PopupMenu2 = nullptr, *PopupMenu1 = nullptr, *PopupMenu3 = nullptr;
    QAction *MenuItem1 = nullptr, *N1 = nullptr, *N4 = nullptr;

    // Handlers, named after their component and event.
    void CDS_HIITEMAfterScroll();
    void CDS_ProdItemAfterScroll();
    void Ed_GrpidKeyDown();
    void Ed_GrpNameExit();
    void MenuItem1Click();
    void CDS_HIITEMBeforeDelete();
    void CDS_ProdItemNewRecord();
    void CDS_ProdItemPD_ITEMIDValidate(Field &field);
    void N1Click();
    void CDS_ProdItemBeforeDelete();
    void DBGrid3TitleClick(int column);
    void N4Click();
    void DBGrid3DblClick();
    void PageControl1Change();
    void CDS_PRODUCTAfterPost();
    void CDS_PRODUCTAfterCancel();
    void CDS_PRODUCTNewRecord();
    void CDS_PRODUCTPROD_IDValidate(Field &field);
    void CDS_PRODUCTPROD_BARCODEValidate(Field &field);
    void CDS_PRODUCTUNITNAMEValidate(Field &field);
    void CDS_PRODUCTPROVIDER_IDValidate(Field &field);
    void wwDBLookupCombo1BeforeDropDown();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    QWidget *buildEditPage();
    void wireDataSets();
    void reloadCategories(const QString &groupCode);
    void rereadGroupsKeepingPosition();
    void showPage(int index);
    void showGroupName(const QVariant &name);
    // After a post: applies the list's changes one by one; a refusal of the posted row is
    // told, and the user keeps the values to correct them or goes back to the stored row.
    void applyAfterPost(ClientDataSet &list, const char *keyField, const char *nameField, const QString &what);
    // Changes the database refused are never dropped unasked: false when the user keeps them.
    bool mayDropRefusedChanges(ClientDataSet &list, const QString &what);
    void keepOrDropRefusedChanges(bool categoriesToo);

    WheelToArrowFilter *m_wheel = nullptr;
    bool m_rereadingGroups = false;
    bool m_pageFromCode = false;
    QVariant m_groupNameShown; // the stored name the name box was filled with
};
