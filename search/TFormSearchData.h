#pragma once

#include "access/ClientDataSet.h"
#include "access/DataSetProvider.h"
#include "access/DataSource.h"
#include "access/SqlDataSet.h"
#include "widgets/FetchProgress.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace prodmaster::access {
class Connection;
}
namespace prodmaster::widgets {
class DBGrid;
class DBNavigator;
}
namespace prodmaster::controls {
class TDBSpeedButton;
}

namespace prodmaster::search {

class TSearchEdit;

// The record search dialog: a caller hands it its open lookup set, the data source that shows
// it, the table to search and the select list; the user narrows the rows with conditions, sorts
// by a column, jumps by typing and picks a record, which the caller reads right after SHOW.
//
//     TFormSearchData *dlg = TFormSearchData::init(connection);
//     dlg->DataSrc = &DS_Search; dlg->LookupSet = &CDS_Provider;
//     dlg->TableName = dlg->IniSection = "PROVIDER"; dlg->FieldList = "PROVIDER_ID,PROVIDER_NAME ";
//     if (dlg->SHOW()) id = dlg->GetValue("PROVIDER_ID").toString();
//
// The dialog deletes itself after it closes, once the caller's handler has returned to the
// event loop; callers keep no pointer to it past their handler.
class TFormSearchData : public QDialog
{
    Q_OBJECT

public:
    // Creates a new dialog whose query runs over the caller's connection (it has none of its
    // own) and makes it FormSearchData.
    static TFormSearchData *init(access::Connection &connection);
    ~TFormSearchData() override;

    // ---- inputs, set by the caller between init and SHOW
    access::DataSource *DataSrc = nullptr;     // not owned; the caller's; pointed at LookupSet or CDS_Query while shown
    QString TableName;                         // the table after FROM
    QString IniSection;                        // this caller's section of Search.ini
    QString FieldList;                         // the select list; empty means every column
    access::ClientDataSet *LookupSet = nullptr; // not owned; the caller's open dataset, shown before any search

    // True when the user closed the dialog through OK.
    bool SearchAccepted = false;

    // Shows the dialog modally and returns SearchAccepted. The table and select list must be
    // plain names; anything else is refused with a warning before the dialog opens.
    bool SHOW();
    // The field's value in the current record of DataSrc's dataset (names compared without
    // regard to case); null on an empty dataset, an invalid (empty) variant for no such field.
    QVariant GetValue(const QString &name);
    // The two values joined by "|" (text; other kinds by their display text).
    QVariant GetValues(const QString &name1, const QString &name2);
    // The field's text in every selected row of the result grid, in the order the rows were
    // selected, each followed by CR LF; the current record ends on the last of them.
    QVariant GetMutiValue(const QString &name);
    // The last search query with its parameter placeholders, or empty text before any search.
    QVariant GetSQLText() const;

    // Where Search.ini lives: beside connections.ini in the user's settings folder.
    static QString settingsPath();

    // The last search's result, which DataSrc shows once a search found rows (closed before
    // any search).
    const access::ClientDataSet &resultSet() const { return CDS_Query; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Controls: children of the dialog, owned by their Qt parent; set once by buildUi. Each
    // one's object name is its name here, which is how tests find them.
    struct Ui
    {
        QFrame *Panel1 = nullptr;
        QLabel *Label1 = nullptr;
        QComboBox *ComboBox1 = nullptr;   // display names of the lookup set's fields
        QComboBox *ComboBox2 = nullptr;   // their names, at the same positions; hidden
        QGroupBox *RadioGroup1 = nullptr; // match mode
        QGroupBox *RadioGroup2 = nullptr; // connector
        QLineEdit *Edit1 = nullptr;
        QToolButton *SpeedButton3 = nullptr; // add condition
        QToolButton *SpeedButton1 = nullptr; // search
        QToolButton *SpeedButton2 = nullptr; // reset
        widgets::DBGrid *DBGridSQL = nullptr;
        controls::TDBSpeedButton *dbSBtnFirst = nullptr, *dbSBtnPrior = nullptr, *dbSBtnNext = nullptr,
                                 *dbSBtnLast = nullptr;
        widgets::DBNavigator *DBNavigator1 = nullptr;
        QFrame *Panel5 = nullptr, *Panel3 = nullptr, *Panel4 = nullptr, *Panel2 = nullptr;
        widgets::DBGrid *DBGrid1 = nullptr;
        TSearchEdit *SearchEdit1 = nullptr;
        QToolButton *BTCMDOK = nullptr;
        QToolButton *BDCMDNOT = nullptr;
    };

    explicit TFormSearchData(access::Connection &connection);
    void buildUi();

    // ---- handlers, named after their component and event
    void FormShow();
    void FormActivate();
    void FormClose();
    void SpeedButton3Click(); // add condition
    void SpeedButton1Click(); // search
    void SpeedButton2Click(); // reset
    void Edit1KeyDown(int key);
    void ComboBox1KeyDown(int key);
    void RadioGroup1Exit(); // leaving either radio group
    void DBGrid1TitleButtonClick(const QString &fieldName);
    void BTCMDOK1Click();
    void BDCMDNOTClick();
    void dbgrid1KeyDown(int key);

    // The selected entry of the column list (-1 for none), the match mode (-1 for none).
    int columnPosition() const;
    int matchMode() const;
    void setMatchMode(int mode);
    void setConnectorItems(const QStringList &items);
    void titleResultByPosition();
    // Sets the mode and value; returns the stored column position. A stored value that cannot
    // be used gives a warning; an unreadable file throws.
    int readSettings(QString *warning);
    void writeSettings();
    void focusLeft(QWidget *old, QWidget *now);

    // ---- components
    // The result chain: the caller's connection, a provider that takes the client's command
    // text, and the result set, 1000 rows per packet.
    access::SqlDataSet SQLDataSet1;
    access::DataSetProvider DataSetProvider1;
    access::ClientDataSet CDS_Query;
    // The condition list and its source.
    access::ClientDataSet CDS_SQL;
    access::DataSource DS_SQL;

    Ui m_ui;
    QString m_searchedSql;                // the last search as the conditions read (":V1"), for GetSQLText
    QButtonGroup *m_modes = nullptr;      // owned by the dialog (Qt parent)
    QButtonGroup *m_connectors = nullptr; // owned by the dialog (Qt parent)
    bool m_closing = false;
    bool m_settingsRefused = false;     // Search.ini was there but could not be read: never written
    bool m_storedValueRefused = false;  // its Edit was too long for Edit1: kept in the file
    QPixmap m_background; // the result grid's picture
    // Last, so that it goes before the result set it watches: a long fetch of the result (a
    // sort, Ctrl+End) shows its progress with a Cancel.
    widgets::FetchProgress m_queryFetch{CDS_Query, *this};
};

// The dialog last made by init; null once it is gone.
extern QPointer<TFormSearchData> FormSearchData;

} // namespace prodmaster::search
