#pragma once

#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DataSetProvider.h"
#include "access/DataSource.h"
#include "access/SqlDataSet.h"
#include "bom/BomLines.h"
#include "widgets/SavePath.h"

#include <QDialog>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
namespace prodmaster::widgets {
class DBGrid;
}

namespace prodmaster::bom {

class AggregateEdit;

// The bill of materials of one product: the component lines, their subtotals and totals, the
// cost add-ons and the cost they give the product, written to it whenever the lines are
// loaded or "更新" is pressed. The creator sets Ed_Prodid and Ed_ProdName before showing
// the window.
class TFormBomDefine : public QDialog
{
    Q_OBJECT

public:
    // Connects the window's own connection, reads the add-on rates and the picking list.
    explicit TFormBomDefine(QWidget *owner = nullptr);
    ~TFormBomDefine() override;

    // The product whose bill this is, set by the creator before the window is shown. Children
    // of the window, owned by their Qt parent; set once in the constructor.
    QLineEdit *Ed_Prodid = nullptr;
    QLineEdit *Ed_ProdName = nullptr;

    // Closing asks before kept refused lines would be dropped.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Controls and menu items: children of the window, owned by their Qt parent; set once in
    // the constructor. Each one's object name is its name here, which is how tests find them.
    struct Ui
    {
        // Top band (with Ed_Prodid and Ed_ProdName).
        QFrame *Panel1 = nullptr;
        QLabel *Label1 = nullptr;
        QPushButton *SpeedButton2 = nullptr; // "複製從"
        QLineEdit *Edit1 = nullptr;
        // Middle band: add-ons at the left, lines at the right.
        QFrame *Panel4 = nullptr;
        QLabel *Label3 = nullptr;
        QLineEdit *Ed_Total = nullptr;
        QPushButton *SpeedButton1 = nullptr; // "更新"
        widgets::DBGrid *DBGrid2 = nullptr;
        QLabel *Label4 = nullptr;
        QLineEdit *Ed_TotalCost = nullptr;
        widgets::DBGrid *DBGrid1 = nullptr;
        QMenu *PopupMenu1 = nullptr;
        QAction *N1 = nullptr, *N2 = nullptr;
        // Bottom band.
        QFrame *Panel3 = nullptr;
        QLabel *Label5 = nullptr;
        AggregateEdit *DBEdit2 = nullptr; // totalqty
        QLabel *Label2 = nullptr;
        AggregateEdit *DBEdit1 = nullptr; // totalamt
    };

    void wireDataSets();
    void buildUi();

    // Handlers, named after their component and event.
    void FormCreate();
    void FormShow();
    void CDS_BOMNewRecord();
    void setLineDefaults(const QString &key);
    void CDS_BOMCalcFields();
    void CDS_BOMBeforeInsert();
    void CDS_BOMBeforePost();
    void CDS_BOMAfterPost();
    void CDS_BOMAfterDelete();
    void CDS_BOMAfterOpen();
    void CDS_BOMTEMPPRODIDValidate(access::Field &field);
    void CDS_BOMDE_PRODIDValidate(access::Field &field);
    void CDS_BOMDIV_CValidate(access::Field &field);
    void N1Click();
    void N2Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void DBGrid1EditButtonClick();

    // The bill's total as DBEdit1 shows it: the sum of what the stored lines add, "#0.00";
    // empty when no line adds anything.
    QString totalAmountText();

    access::Connection SQLConnection1;

    access::SqlDataSet SQL_BOM, SQL_SimpleProd, SQL_RateDef;
    access::DataSetProvider DSP_BOM, DSP_SimpleProd, DSP_RateDef;
    access::ClientDataSet CDS_BOM, CDS_SimpleProd, CDS_RateDef;
    access::ClientDataSet CDS_RateAdd; // in memory: the add-ons and their amounts
    access::DataSource DS_BOM, DS_RateAdd;
    access::DataSource DS_Search; // handed to the search dialog, pointed at the picking list
    BomLines m_lines;             // the component and copy look-ups, on SQLConnection1

    Ui m_ui;
    bool m_shownOnce = false;
    widgets::SavePath m_bomSave{CDS_BOM, *this, QStringLiteral("物料"), QStringLiteral("DE_PRODID"),
                                QStringLiteral("DE_PRODNAME")};
};

} // namespace prodmaster::bom
