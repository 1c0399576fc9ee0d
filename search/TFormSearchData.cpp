/*
 * Runs a modal search dialog in which the user builds conditions, queries one table and picks a
 * row for the caller. A caller gets the dialog from init, fills in its public fields, calls SHOW
 * and, when that returns true, reads the picked row at once, since SHOW also schedules the
 * dialog's deletion. Conditions collect as rows of CDS_SQL; a search turns them into a
 * parameterised statement, runs it through CDS_Query and points DataSrc at the result. DataSrc is
 * the shared switch between the caller's lookup set and the search result: the grid, the
 * navigation buttons, the quick search and the value getters follow it. Column, match mode and
 * search value are read from a settings file on showing and written back on closing.
 */
#include "search/TFormSearchData.h"

#include "access/DatabaseError.h"
#include "access/IniFile.h"
#include "controls/DBSBtn.h"
#include "search/SearchStatement.h"
#include "search/TSearchEdit.h"
#include "widgets/AppFont.h"
#include "widgets/DBGrid.h"
#include "widgets/DBNavigator.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::controls;

// The grid picture lives in this static library; its resource has to be registered by hand.
static void initSearchResources() { Q_INIT_RESOURCE(search); }

namespace prodmaster::search {

// A QPointer, so it reads as null by itself once the dialog has been deleted.
QPointer<TFormSearchData> FormSearchData;

namespace {

// These captions are also data: SpeedButton3Click compares the checked button's text with kAnd and
// kOr to choose the SQL keyword, so buttons and comparison must go on using the same constants.
const QString kFirst = QStringLiteral("首要");
const QString kAnd = QStringLiteral("加上");
const QString kOr = QStringLiteral("或者");

// The numbers serve three purposes: button ids in m_modes, positions in the caption list of
// buildUi, and the value stored under the Radio key. Renumbering them would change the meaning of
// settings files already written.
enum Mode { ModeExact = 0, ModePrefix = 1, ModeContains = 2 };

// The settings file's keys.
const QString kCombo = QStringLiteral("Combo");
const QString kRadio = QStringLiteral("Radio");
const QString kEdit = QStringLiteral("Edit");

// A plain child widget does not paint its own background, so the white colour shows only with
// autofill switched on as well.
QFrame *panel(QWidget *parent, const QString &name, bool white)
{
    auto *p = new QFrame(parent);
    p->setObjectName(name);
    if (white) {
        p->setAutoFillBackground(true);
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, Qt::white);
        p->setPalette(pal);
    }
    return p;
}

// The "&" in a caption marks the Alt shortcut letter and is taken out of the accessible name.
// Because these buttons take no focus, clicking one while a radio button has the focus does not
// count as leaving the group and so starts no search through focusLeft.
QToolButton *speedButton(QWidget *parent, const QString &name, const QString &caption, const QString &hint = QString())
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus); // the speed buttons of the suite take no focus
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// A null value of the field's kind.
QVariant nullOf(FieldKind kind)
{
    // Gives a null that still carries its type, so a caller can tell it from the invalid QVariant
    // returned for an unknown field. Float leaves the switch and is answered by the last return,
    // which also covers a value outside the enumeration.
    switch (kind) {
    case FieldKind::Text:
        return QVariant(QMetaType::fromType<QString>());
    case FieldKind::Integer:
        return QVariant(QMetaType::fromType<qint32>());
    case FieldKind::LargeInt:
        return QVariant(QMetaType::fromType<qint64>());
    case FieldKind::Boolean:
        return QVariant(QMetaType::fromType<bool>());
    case FieldKind::Float:
        break;
    }
    return QVariant(QMetaType::fromType<double>());
}

// Qt reports the main key as Return and the one on the number pad as Enter; both count here.
bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// A null widget is inside nothing, which covers focus changes that come from no widget at all.
bool inside(const QWidget *container, const QWidget *w) { return w && (w == container || container->isAncestorOf(w)); }

} // namespace

// ---------------------------------------------------------------- creation

TFormSearchData *TFormSearchData::init(Connection &connection)
{
    // The dialog has no parent and the caller does not delete it: SHOW arranges that. The caller
    // sets DataSrc, LookupSet, TableName, FieldList and IniSection between this call and SHOW.
    FormSearchData = new TFormSearchData(connection);
    return FormSearchData;
}

// Rows travel from the SQL data set through the provider into CDS_Query, which is what the grid
// shows. CDS_SQL gets no provider: it is a list in memory holding the search conditions.
TFormSearchData::TFormSearchData(Connection &connection)
    : QDialog(nullptr), SQLDataSet1(connection), DataSetProvider1(SQLDataSet1),
      CDS_Query(QStringLiteral("CDS_Query")), CDS_SQL(QStringLiteral("CDS_SQL")), DS_SQL(&CDS_SQL)
{
    setObjectName(QStringLiteral("FormSearchData"));
    CDS_Query.setProvider(&DataSetProvider1);
    // The result is fetched in packets and may be incomplete while it is shown, so a sort by title
    // calls fetchAll first.
    CDS_Query.packetRecords = 1000;
    CDS_Query.readOnly = true; // a search result is only picked from, never edited
    buildUi();
}

TFormSearchData::~TFormSearchData()
{
    // The caller's data source may outlive the dialog: its controls leave it first. (A data
    // link whose source has gone already knows it, so this is safe after the caller too.)
    m_ui.DBGrid1->setDataSource(nullptr);
    m_ui.SearchEdit1->setDataSource(nullptr);
    m_ui.DBNavigator1->setDataSource(nullptr);
    for (TDBSpeedButton *b : {m_ui.dbSBtnFirst, m_ui.dbSBtnPrior, m_ui.dbSBtnNext, m_ui.dbSBtnLast})
        b->setDataSource(nullptr);
    m_ui.DBGridSQL->setDataSource(nullptr);
}

// Creates and wires the widgets once per dialog. Nothing here depends on the caller's data set,
// which is not known yet; the column lists and data sources follow in FormActivate.
void TFormSearchData::buildUi()
{
    setWindowTitle(QStringLiteral("資料查詢擷取"));
    setFont(mingFont());
    resize(780, 540);
    // The static initialiser runs the registration once per process, with the first dialog. It has
    // to come before the pixmap is loaded, as the resource path cannot be found until then.
    static const bool registered = (initSearchResources(), true);
    Q_UNUSED(registered);
    m_background = QPixmap(QStringLiteral(":/search/grid-background.png"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // ---- top band: the condition builder and the navigation buttons
    m_ui.Panel1 = panel(this, QStringLiteral("Panel1"), true);
    auto *top = new QGridLayout(m_ui.Panel1);
    top->setContentsMargins(8, 6, 8, 6);
    top->setHorizontalSpacing(8);
    top->setVerticalSpacing(4);

    m_ui.Label1 = new QLabel(QStringLiteral("搜尋欄位選擇"), m_ui.Panel1);
    m_ui.Label1->setObjectName(QStringLiteral("Label1"));
    m_ui.ComboBox1 = new QComboBox(m_ui.Panel1);
    m_ui.ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    m_ui.ComboBox1->setAccessibleName(QStringLiteral("搜尋欄位選擇"));
    m_ui.ComboBox1->setEditable(true);
    m_ui.ComboBox1->setInsertPolicy(QComboBox::NoInsert); // typing picks a column, never adds one
    m_ui.ComboBox1->setMinimumWidth(150);
    m_ui.Label1->setBuddy(m_ui.ComboBox1);
    // A hidden twin of ComboBox1: that one shows the display labels, this one holds the field
    // names at the same positions. SpeedButton3Click takes a position from the first and the
    // column name from the second, so the two must be filled and cleared together.
    m_ui.ComboBox2 = new QComboBox(m_ui.Panel1);
    m_ui.ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    m_ui.ComboBox2->setAccessibleName(QStringLiteral("欄位名稱"));
    m_ui.ComboBox2->hide();

    m_ui.Edit1 = new QLineEdit(m_ui.Panel1);
    m_ui.Edit1->setObjectName(QStringLiteral("Edit1"));
    m_ui.Edit1->setAccessibleName(QStringLiteral("搜尋值"));

    m_ui.RadioGroup1 = new QGroupBox(m_ui.Panel1);
    m_ui.RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    m_ui.RadioGroup1->setAccessibleName(QStringLiteral("比對方式"));
    m_modes = new QButtonGroup(this);
    auto *modes = new QGridLayout(m_ui.RadioGroup1);
    modes->setContentsMargins(6, 2, 6, 2);
    const QStringList modeCaptions{QStringLiteral("完全"), QStringLiteral("字首"), QStringLiteral("其中有")};
    for (int i = 0; i < modeCaptions.size(); ++i) {
        auto *b = new QRadioButton(modeCaptions[i], m_ui.RadioGroup1);
        b->setObjectName(QStringLiteral("RadioGroup1_%1").arg(i));
        // The button id is the Mode value, so the captions have to stay in the order of that
        // enumeration.
        m_modes->addButton(b, i);
        modes->addWidget(b, 0, i);
    }
    // Stands as the default on first use; readSettings replaces it when a settings file exists.
    setMatchMode(ModeContains);

    m_ui.RadioGroup2 = new QGroupBox(m_ui.Panel1);
    m_ui.RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    m_ui.RadioGroup2->setAccessibleName(QStringLiteral("條件連接"));
    m_connectors = new QButtonGroup(this);
    auto *connectors = new QGridLayout(m_ui.RadioGroup2);
    connectors->setContentsMargins(6, 2, 6, 2);
    for (int i = 0; i < 2; ++i) {
        auto *b = new QRadioButton(m_ui.RadioGroup2);
        b->setObjectName(QStringLiteral("RadioGroup2_%1").arg(i));
        m_connectors->addButton(b, i);
        connectors->addWidget(b, 0, i);
    }
    // With no condition listed there is nothing to join, so a single "first" button shows until
    // SpeedButton3Click has added one.
    setConnectorItems({kFirst});

    m_ui.SpeedButton3 = speedButton(m_ui.Panel1, QStringLiteral("SpeedButton3"), QStringLiteral("加入條件"));
    m_ui.SpeedButton1 = speedButton(m_ui.Panel1, QStringLiteral("SpeedButton1"), QStringLiteral("開始尋找"));
    m_ui.SpeedButton2 = speedButton(m_ui.Panel1, QStringLiteral("SpeedButton2"), QStringLiteral("條件重設"),
                                    QStringLiteral("重設條件"));
    // The handlers may end in a DatabaseError or leave through abortSilently. Exceptions must not
    // pass through Qt's event loop, hence the guarded connection instead of a plain connect.
    connectGuarded(m_ui.SpeedButton3, &QToolButton::clicked, this, &TFormSearchData::SpeedButton3Click);
    connectGuarded(m_ui.SpeedButton1, &QToolButton::clicked, this, &TFormSearchData::SpeedButton1Click);
    connectGuarded(m_ui.SpeedButton2, &QToolButton::clicked, this, &TFormSearchData::SpeedButton2Click);

    m_ui.DBGridSQL = new DBGrid(m_ui.Panel1);
    m_ui.DBGridSQL->setObjectName(QStringLiteral("DBGridSQL"));
    m_ui.DBGridSQL->setAccessibleName(QStringLiteral("搜尋條件"));
    m_ui.DBGridSQL->setReadOnly(true);
    m_ui.DBGridSQL->setRowSelect(true);
    m_ui.DBGridSQL->horizontalHeader()->hide();
    m_ui.DBGridSQL->horizontalHeader()->setStretchLastSection(true); // the value takes what is left
    m_ui.DBGridSQL->setFixedHeight(84);
    m_ui.DBGridSQL->setDataSource(&DS_SQL);

    auto *nav = new QGridLayout;
    nav->setSpacing(2);
    const auto navButton = [&](TDBButtonType kind, const QString &caption, const QString &hint, const QString &name,
                               TDBBDisableReasons reasons) {
        auto *b = new TDBSpeedButton(m_ui.Panel1);
        b->setObjectName(name);
        b->setDataButtonType(kind);
        b->setText(caption);
        b->setToolTip(hint);
        b->setAccessibleName(caption);
        b->setDisableReasons(reasons);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    using R = TDBBDisableReason;
    m_ui.dbSBtnFirst = navButton(TDBButtonType::nbFirst, QStringLiteral("首筆"), QStringLiteral("首筆記錄"),
                                 QStringLiteral("dbSBtnFirst"), {R::drBOF, R::drEditing, R::drEmpty});
    m_ui.dbSBtnPrior = navButton(TDBButtonType::nbPrior, QStringLiteral("前筆"), QStringLiteral("前筆記錄"),
                                 QStringLiteral("dbSBtnPrior"), {R::drBOF, R::drEditing, R::drEmpty});
    m_ui.dbSBtnNext = navButton(TDBButtonType::nbNext, QStringLiteral("次筆"), QStringLiteral("次筆記錄"),
                                QStringLiteral("dbSBtnNext"), {R::drEOF, R::drEditing, R::drEmpty});
    m_ui.dbSBtnLast = navButton(TDBButtonType::nbLast, QStringLiteral("末筆"), QStringLiteral("末筆記錄"),
                                QStringLiteral("dbSBtnLast"), {R::drEOF, R::drEditing, R::drEmpty});
    nav->addWidget(m_ui.dbSBtnFirst, 0, 0);
    nav->addWidget(m_ui.dbSBtnPrior, 0, 1);
    nav->addWidget(m_ui.dbSBtnNext, 1, 0);
    nav->addWidget(m_ui.dbSBtnLast, 1, 1);
    m_ui.DBNavigator1 = new DBNavigator(m_ui.Panel1);
    m_ui.DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    m_ui.DBNavigator1->hide();

    top->addWidget(m_ui.Label1, 0, 0);
    top->addWidget(m_ui.ComboBox1, 1, 0);
    top->addWidget(m_ui.Edit1, 2, 0);
    top->addWidget(m_ui.RadioGroup1, 0, 1, 2, 1);
    top->addWidget(m_ui.RadioGroup2, 2, 1);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(m_ui.SpeedButton3);
    buttons->addWidget(m_ui.SpeedButton1);
    buttons->addWidget(m_ui.SpeedButton2);
    top->addLayout(buttons, 0, 2, 3, 1);
    top->addWidget(m_ui.DBGridSQL, 0, 3, 3, 1);
    top->addLayout(nav, 0, 4, 3, 1);
    top->setColumnStretch(3, 1);
    root->addWidget(m_ui.Panel1);

    // ---- centre: the result grid between two narrow white margins
    m_ui.Panel5 = panel(this, QStringLiteral("Panel5"), false);
    auto *centre = new QHBoxLayout(m_ui.Panel5);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    m_ui.Panel3 = panel(m_ui.Panel5, QStringLiteral("Panel3"), true);
    m_ui.Panel4 = panel(m_ui.Panel5, QStringLiteral("Panel4"), true);
    m_ui.Panel3->setFixedWidth(6);
    m_ui.Panel4->setFixedWidth(6);
    m_ui.DBGrid1 = new DBGrid(m_ui.Panel5);
    m_ui.DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    m_ui.DBGrid1->setAccessibleName(QStringLiteral("查詢結果"));
    m_ui.DBGrid1->setReadOnly(true);
    // GetMutiValue returns one line for each row selected here.
    m_ui.DBGrid1->setMultiSelect(true);
    m_ui.DBGrid1->setRowSelect(true);
    m_ui.DBGrid1->setTitleButtons(true);
    m_ui.DBGrid1->setShowGridLines(false);
    m_ui.DBGrid1->setAlternatingRowColors(true);
    m_ui.DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_ui.DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    {
        QPalette pal = m_ui.DBGrid1->palette();
        pal.setColor(QPalette::AlternateBase, QColor(255, 255, 128)); // every second row pale yellow
        pal.setColor(QPalette::Base, Qt::transparent);                // the picture shows through the others
        m_ui.DBGrid1->setPalette(pal);
    }
    // Paint events go to the viewport and key presses to the grid itself, so the filter is
    // installed on both: here for the background picture, further down for Enter.
    m_ui.DBGrid1->viewport()->installEventFilter(this);
    connectGuarded(m_ui.DBGrid1, &DBGrid::titleClicked, this, [this](int column) {
        if (const Field *f = m_ui.DBGrid1->dataModel()->fieldOf(column))
            DBGrid1TitleButtonClick(f->fieldName());
    });
    centre->addWidget(m_ui.Panel3);
    centre->addWidget(m_ui.DBGrid1, 1);
    centre->addWidget(m_ui.Panel4);
    root->addWidget(m_ui.Panel5, 1);

    // ---- bottom band: the search edit and the closing buttons
    m_ui.Panel2 = panel(this, QStringLiteral("Panel2"), true);
    auto *bottom = new QHBoxLayout(m_ui.Panel2);
    bottom->setContentsMargins(8, 4, 8, 4);
    m_ui.SearchEdit1 = new TSearchEdit(m_ui.Panel2);
    m_ui.SearchEdit1->setObjectName(QStringLiteral("SearchEdit1"));
    m_ui.SearchEdit1->setAccessibleName(QStringLiteral("快速搜尋"));
    m_ui.SearchEdit1->setMinimumWidth(200);
    m_ui.BTCMDOK = speedButton(m_ui.Panel2, QStringLiteral("BTCMDOK"), QStringLiteral("確定&Y"));
    m_ui.BDCMDNOT = speedButton(m_ui.Panel2, QStringLiteral("BDCMDNOT"), QStringLiteral("取消&C"));
    connectGuarded(m_ui.BTCMDOK, &QToolButton::clicked, this, &TFormSearchData::BTCMDOK1Click);
    connectGuarded(m_ui.BDCMDNOT, &QToolButton::clicked, this, &TFormSearchData::BDCMDNOTClick);
    bottom->addWidget(m_ui.SearchEdit1);
    bottom->addStretch(1);
    bottom->addWidget(m_ui.BTCMDOK);
    bottom->addWidget(m_ui.BDCMDNOT);
    root->addWidget(m_ui.Panel2);

    // Column list, value, mode, connector, conditions; then the search edit and the result.
    setTabOrder(m_ui.ComboBox1, m_ui.Edit1);
    // The order is built as a chain of pairs, each starting where the previous one ended; a
    // control added in between has to be linked on both sides.
    QWidget *prev = m_ui.Edit1;
    for (QAbstractButton *b : m_modes->buttons() + m_connectors->buttons()) {
        setTabOrder(prev, b);
        prev = b;
    }
    setTabOrder(prev, m_ui.DBGridSQL);
    setTabOrder(m_ui.DBGridSQL, m_ui.SearchEdit1);
    setTabOrder(m_ui.SearchEdit1, m_ui.DBGrid1);

    for (QObject *o : {static_cast<QObject *>(m_ui.ComboBox1), static_cast<QObject *>(m_ui.Edit1),
                       static_cast<QObject *>(m_ui.DBGrid1)})
        o->installEventFilter(this);
    if (m_ui.ComboBox1->lineEdit())
        m_ui.ComboBox1->lineEdit()->installEventFilter(this);
    // The signal reports focus changes of the whole application; focusLeft sorts out those that
    // concern this dialog.
    connect(qApp, &QApplication::focusChanged, this, &TFormSearchData::focusLeft);

    // Centres on the area free of panels and docks. With 1920 by 1080 pixels available from the
    // corner, the centre is (959, 539) and that of the 780 by 540 dialog (389, 269), so it is
    // placed at (570, 270).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// ---------------------------------------------------------------- the contract

QString TFormSearchData::settingsPath()
{
    // An unset and an empty variable are treated alike, and both fall back to .config in the home
    // folder.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/prodmaster/Search.ini");
}

// Runs the dialog modally and returns true after the OK button or Enter in the result grid, false
// after any other way of closing. It may also leave by exception, before anything is shown, when
// the caller's fields cannot be used.
bool TFormSearchData::SHOW()
{
    // The dialog goes once the caller's handler has returned to the event loop, shown or not.
    const auto freeLater = qScopeGuard([this] { deleteLater(); });
    // FormActivate uses these without further checks, including field 0 of the lookup set as the
    // first quick search column, so an unusable set has to stop here.
    if (!DataSrc || !LookupSet || !LookupSet->active() || LookupSet->fieldCount() == 0)
        throw DatabaseError(QStringLiteral("搜尋視窗需要一個已開啟、至少有一個欄位的資料集與它的資料來源。"));
    // Names go into the statement as they are: only plain names may.
    if (!isPlainIdentifier(TableName)) {
        Dialogs::instance().warning(QStringLiteral("資料表名稱「%1」不是有效的名稱，無法開啟查詢。").arg(TableName));
        abortSilently();
    }
    // An empty list is allowed, as SpeedButton1Click turns it into "*". Blanks around the names
    // are allowed too, so a list ending in a blank passes.
    if (!FieldList.trimmed().isEmpty() && !isSelectList(FieldList)) {
        Dialogs::instance().warning(QStringLiteral("查詢欄位清單「%1」含有欄位名稱以外的內容，無法開啟查詢。").arg(FieldList));
        abortSilently();
    }
    exec();
    return SearchAccepted;
}

// Reads from the current row of whatever DataSrc shows, the lookup set or the search result. Names
// are compared without regard to case.
QVariant TFormSearchData::GetValue(const QString &name)
{
    DataSet *ds = DataSrc ? DataSrc->dataSet() : nullptr;
    if (!ds)
        return QVariant();
    const QString wanted = name.toUpper();
    for (int i = 0; i < ds->fieldCount(); ++i) {
        Field *f = ds->field(i);
        if (f->fieldName().toUpper() != wanted)
            continue;
        if (!ds->active() || ds->isEmpty())
            return nullOf(f->kind()); // null, which tells "no record" from "no such field"
        return f->value();
    }
    return QVariant();
}

// Joins two fields of the current row as "first|second". An unknown field adds nothing, and for
// the second one the bar is left out as well: values A01 and X give "A01|X", with only the first
// known "A01", with only the second known "|X".
QVariant TFormSearchData::GetValues(const QString &name1, const QString &name2)
{
    DataSet *ds = DataSrc ? DataSrc->dataSet() : nullptr;
    QString out;
    if (!ds)
        return out;
    const auto textOf = [&](const QString &name, bool *found) {
        for (int i = 0; i < ds->fieldCount(); ++i) {
            const Field *f = ds->field(i);
            if (f->fieldName().toUpper() == name.toUpper()) {
                *found = true;
                // The field counts as found although there is no record, so with two known names
                // an empty set gives just "|".
                if (!ds->active() || ds->isEmpty())
                    return QString();
                // Text is taken as stored, other kinds as they are displayed.
                return f->kind() == FieldKind::Text ? f->asString() : f->displayText();
            }
        }
        *found = false;
        return QString();
    };
    bool found1 = false, found2 = false;
    const QString first = textOf(name1, &found1);
    const QString second = textOf(name2, &found2);
    if (found1)
        out += first;
    if (found2)
        out += QLatin1Char('|') + second;
    return out;
}

// Collects one field from the selected rows, with a line break after each row including the last:
// rows A01 and A02 give "A01\r\nA02\r\n". No selection gives the empty text.
QVariant TFormSearchData::GetMutiValue(const QString &name)
{
    QString out;
    ClientDataSet *ds = m_ui.DBGrid1->clientDataSet();
    const QList<ClientDataSet::Bookmark> rows = m_ui.DBGrid1->selectedBookmarks();
    if (!ds || rows.isEmpty())
        return out;
    for (ClientDataSet::Bookmark b : rows) {
        // This moves the data set's current row and nothing moves it back, so a GetValue called
        // afterwards reads the last row of this list.
        ds->gotoBookmark(b);
        out += ds->fieldByName(name)->asString() + QStringLiteral("\r\n");
    }
    return out;
}

// The query as the conditions read (":V1" per value), not the form it is run in.
QVariant TFormSearchData::GetSQLText() const { return m_searchedSql; }

// ---------------------------------------------------------------- showing and closing

void TFormSearchData::showEvent(QShowEvent *event)
{
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. Running the setup again then would throw away the conditions and the result.
    // FormShow goes first because it makes the condition list that the rest of the dialog relies
    // on.
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    runGuarded([&] { FormShow(); });
    runGuarded([&] { FormActivate(); });
    m_ui.Edit1->setFocus(Qt::OtherFocusReason);
}

void TFormSearchData::FormShow()
{
    // Closing the window without choosing anything therefore counts as a cancel.
    SearchAccepted = false;
    CDS_SQL.close();
    // The fields are declared anew on each showing, so the old ones go first; otherwise they would
    // be there twice.
    CDS_SQL.clearFields();
    CDS_SQL.addField(QStringLiteral("recid"), FieldKind::Integer, 0, QStringLiteral("序號"));
    CDS_SQL.addField(QStringLiteral("SQL_WHERE"), FieldKind::Text, 20, QStringLiteral("連接"));
    CDS_SQL.addField(QStringLiteral("Col_Name"), FieldKind::Text, 50, QStringLiteral("欄位名稱"));
    CDS_SQL.addField(QStringLiteral("Col_DisplayName"), FieldKind::Text, 50, QStringLiteral("搜尋欄位"));
    CDS_SQL.addField(QStringLiteral("SQL_GEN"), FieldKind::Text, 20, QStringLiteral("比對"));
    // No width limit: a value cut to fit would search for something other than what was typed.
    CDS_SQL.addField(QStringLiteral("SCH_VALUE"), FieldKind::Text, 0, QStringLiteral("搜尋值"));
    CDS_SQL.indexDefs().clear();
    CDS_SQL.indexDefs().append(IndexDef{QStringLiteral("IntIndex"), {QStringLiteral("recid")}, {}});
    CDS_SQL.createDataSet();

    // Width 0 hides a column. The keyword and the real column name stay in the row for building
    // the statement, while the user sees the label, the comparison and the value.
    const auto column = [](const char *name, int width) {
        DBGridColumn c;
        c.fieldName = QString::fromLatin1(name);
        c.width = width;
        c.visible = width > 0;
        return c;
    };
    m_ui.DBGridSQL->setColumns({column("recid", 0), column("SQL_WHERE", 0), column("Col_Name", 0),
                                column("Col_DisplayName", 9), column("SQL_GEN", 6), column("SCH_VALUE", 8)});
    if (CDS_SQL.isEmpty())
        setConnectorItems({kFirst});
}

void TFormSearchData::FormActivate()
{
    // The remembered column is read first but applied only after the column lists have been
    // filled, since until then there is no entry to select.
    int position = 0;
    QString warning;
    try {
        position = readSettings(&warning);
    } catch (const DatabaseError &e) {
        // An unreadable file leaves the defaults; the dialog still works, and the file is left
        // as it is for whoever made it.
        m_settingsRefused = true;
        warning = e.message() + QStringLiteral("\n搜尋設定這次使用預設值，關閉時也不會寫回這個檔案。");
    }
    if (!warning.isEmpty()) // said once the dialog is up, not from inside its showing
        QMetaObject::invokeMethod(this, [warning] { Dialogs::instance().warning(warning); }, Qt::QueuedConnection);

    // The dialog opens on the caller's own list, so a row can be picked without searching at all.
    DataSrc->setDataSet(LookupSet);
    m_ui.DBGrid1->setDataSource(DataSrc);
    m_ui.DBNavigator1->setDataSource(DataSrc);
    for (TDBSpeedButton *b : {m_ui.dbSBtnFirst, m_ui.dbSBtnPrior, m_ui.dbSBtnNext, m_ui.dbSBtnLast})
        b->setDataSource(DataSrc);

    m_ui.ComboBox1->clear();
    m_ui.ComboBox2->clear();
    // Both lists are filled in the same pass, which keeps a label and its field name at the same
    // position.
    for (int i = 0; i < LookupSet->fieldCount(); ++i) {
        const Field *f = LookupSet->field(i);
        m_ui.ComboBox1->addItem(f->displayLabel());
        m_ui.ComboBox2->addItem(f->fieldName());
    }
    // A remembered position that does not fit this lookup set selects nothing: position 7 in a set
    // of five fields becomes -1, and adding a condition then asks for a column.
    m_ui.ComboBox1->setCurrentIndex(position >= 0 && position < m_ui.ComboBox1->count() ? position : -1);

    m_ui.SearchEdit1->setDataSource(DataSrc);
    m_ui.SearchEdit1->setDataField(LookupSet->field(0)->fieldName());
}

// Sets the match mode and the search value itself and returns the remembered column position,
// which the caller has to check against the list. A text left in the warning is shown to the user
// later.
int TFormSearchData::readSettings(QString *warning)
{
    const QString path = settingsPath();
    const IniFile ini = IniFile::load(path);
    if (!ini.existed())
        return 0; // first use: the first column, and the form's own mode and value (contains, empty)
    const int mode = ini.intValue(IniSection, kRadio, 0);
    // A number that is too large becomes "contains", so 9 is read as 2. A negative one is passed
    // on and leaves no mode checked, which SpeedButton3Click refuses until the user picks one.
    setMatchMode(mode > ModeContains ? ModeContains : mode);
    const QString value = ini.value(IniSection, kEdit).value_or(QString());
    // QLineEdit takes 32767 characters unless told otherwise, so a stored value of 32768 is
    // already refused.
    if (value.size() > m_ui.Edit1->maxLength()) {
        // The edit would cut it, and the close would store the cut text over the whole one.
        m_storedValueRefused = true;
        *warning = QStringLiteral("搜尋設定檔「%1」中 [%2] 的搜尋值（Edit）有 %3 個字，超過搜尋值最多可輸入的 %4 個字，"
                                  "這次不使用它；檔案中的值保留不變。")
                       .arg(QDir::toNativeSeparators(path), IniSection)
                       .arg(value.size())
                       .arg(m_ui.Edit1->maxLength());
    } else {
        m_ui.Edit1->setText(value);
    }
    return ini.intValue(IniSection, kCombo, 0);
}

void TFormSearchData::writeSettings()
{
    if (m_settingsRefused)
        return; // a file that could not be read is never replaced by one that lost its content
    const QString path = settingsPath();
    // The file is loaded again instead of keeping the copy from the start, so what was written to
    // it while the dialog was open is kept.
    IniFile ini = IniFile::load(path); // other callers' sections stay
    // With no matching column this stores -1, and the mode is likewise -1 when no button is
    // checked; on the next showing both are read back as nothing selected.
    ini.setValue(IniSection, kCombo, QString::number(columnPosition()));
    ini.setValue(IniSection, kRadio, QString::number(matchMode()));
    // A refused stored value stays in the file unless the user typed a value of their own.
    if (!m_storedValueRefused || !m_ui.Edit1->text().isEmpty()) {
        // One line per value: a line break (or another control character pasted in) is a blank.
        QString value = m_ui.Edit1->text();
        for (QChar &c : value)
            if (c.unicode() < 0x20 && c != u'\t')
                c = u' ';
        ini.setValue(IniSection, kEdit, value);
    }
    ini.save(path);
}

// Accepting, rejecting and closing the window all end up here, which makes it the one place to
// save the settings.
void TFormSearchData::done(int result)
{
    // FormClose may open a message box, and its event loop could bring a second call while the
    // first is still running. The flag lets that call go straight to QDialog::done instead of
    // saving again.
    if (!m_closing) {
        const QScopedValueRollback closing(m_closing, true);
        FormClose();
    }
    QDialog::done(result);
}

void TFormSearchData::FormClose()
{
    // A failed save is reported and goes no further, so done still closes the dialog.
    try {
        writeSettings();
    } catch (const DatabaseError &e) {
        // Losing the remembered selections is no reason to keep the user in the dialog.
        Dialogs::instance().warning(QStringLiteral("搜尋設定無法儲存：") + e.message());
    }
}

// ---------------------------------------------------------------- the condition builder

int TFormSearchData::columnPosition() const
{
    // The list is editable: the selection counts only while the text is that entry's.
    const int i = m_ui.ComboBox1->currentIndex();
    // Checked before searching by text because two columns may share a label: the entry actually
    // chosen wins over the first one with that text. If the user typed another entry's full label,
    // the search below finds it; half a label gives -1.
    if (i >= 0 && m_ui.ComboBox1->itemText(i) == m_ui.ComboBox1->currentText())
        return i;
    return m_ui.ComboBox1->findText(m_ui.ComboBox1->currentText(), Qt::MatchExactly);
}

int TFormSearchData::matchMode() const { return m_modes->checkedId(); }

void TFormSearchData::setMatchMode(int mode)
{
    // In the exclusive group, checking one button unchecks the others. An id that belongs to no
    // button, such as -1, clears the choice below.
    if (QAbstractButton *b = m_modes->button(mode)) {
        b->setChecked(true);
        return;
    }
    // No mode: an exclusive group cannot uncheck its last button.
    m_modes->setExclusive(false);
    for (QAbstractButton *b : m_modes->buttons())
        b->setChecked(false);
    m_modes->setExclusive(true);
}

void TFormSearchData::setConnectorItems(const QStringList &items)
{
    // The buttons stay and change captions: a button deleted while it has the focus would
    // pass the focus on and count as leaving the group.
    const QList<QAbstractButton *> buttons = m_connectors->buttons();
    // Takes up to two captions. A missing one gives an empty text and hides its button, and the
    // first button is checked afterwards, so "and" is the preset once a condition exists.
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->setText(items.value(i));
        buttons[i]->setHidden(i >= items.size());
    }
    buttons.first()->setChecked(true);
}

void TFormSearchData::SpeedButton3Click()
{
    // Turns the current selections into one more row of CDS_SQL. Each refusal leaves by exception
    // before the list is touched, and that also stops a search which called this to get its first
    // condition.
    const int position = columnPosition();
    const int mode = matchMode();
    if (position < 0) {
        Dialogs::instance().warning(QStringLiteral("請先在「搜尋欄位選擇」選一個欄位，再加入條件。"));
        abortSilently();
    }
    if (mode < 0) {
        Dialogs::instance().warning(QStringLiteral("請先選擇比對方式（完全、字首或其中有），再加入條件。"));
        abortSilently();
    }
    const QString column = m_ui.ComboBox2->itemText(position);
    if (!isPlainIdentifier(column)) {
        Dialogs::instance().warning(QStringLiteral("欄位「%1」不是資料表的欄位名稱，不能當作搜尋條件。").arg(column));
        abortSilently();
    }
    const QAbstractButton *connector = m_connectors->checkedButton();
    const QString caption = connector ? connector->text() : QString();
    // The "first" caption matches neither constant, so the list decides: WHERE when it is empty,
    // otherwise AND. buildSearchStatement insists on exactly this, WHERE for the first condition
    // and AND or OR after it.
    const QString keyword = caption == kOr ? QStringLiteral("OR")
                          : caption == kAnd ? QStringLiteral("AND")
                          : CDS_SQL.isEmpty() ? QStringLiteral("WHERE")
                                              : QStringLiteral("AND");
    const QString v = m_ui.Edit1->text();
    // The text 12 becomes 12 for an exact match, 12% for a prefix and %12% for contains. An empty
    // text with contains gives %%, which matches any value that is not null.
    const QString value = mode == ModeExact ? v : mode == ModePrefix ? v + QLatin1Char('%') : QLatin1Char('%') + v + QLatin1Char('%');

    // Counted before the append so that the new row is not included; the second condition gets
    // number 2.
    const int count = CDS_SQL.recordCount();
    CDS_SQL.append();
    try {
        CDS_SQL.fieldByName(QStringLiteral("recid"))->setValue(count + 1);
        CDS_SQL.fieldByName(QStringLiteral("SQL_WHERE"))->setValue(keyword);
        CDS_SQL.fieldByName(QStringLiteral("Col_Name"))->setValue(column);
        CDS_SQL.fieldByName(QStringLiteral("Col_DisplayName"))->setValue(m_ui.ComboBox1->itemText(position));
        CDS_SQL.fieldByName(QStringLiteral("SQL_GEN"))->setValue(mode == ModeExact ? QStringLiteral(" = ") : QStringLiteral(" like "));
        CDS_SQL.fieldByName(QStringLiteral("SCH_VALUE"))->setValue(value);
        CDS_SQL.post();
    } catch (...) {
        CDS_SQL.cancel(); // a value the list cannot hold leaves no half condition behind
        // Passed on so that a search waiting for this condition does not run without it.
        throw;
    }
    if (!CDS_SQL.isEmpty())
        setConnectorItems({kAnd, kOr});
}

// Runs the listed conditions, or the current selections when none are listed. For the value 12
// with contains on PROVIDER_ID, the shown text ends in "WHERE PROVIDER_ID like :V1", while the
// text that is run has "CAST(:V1 AS VARCHAR(4))", four being the bytes of %12%.
void TFormSearchData::SpeedButton1Click()
{
    m_ui.SearchEdit1->setDataField(QString()); // the result is found by column only after a title click
    if (CDS_SQL.isEmpty())
        SpeedButton3Click();
    if (FieldList.trimmed().isEmpty())
        FieldList = QStringLiteral("*");

    QList<SearchCondition> conditions;
    const int where = CDS_SQL.fieldByName(QStringLiteral("SQL_WHERE"))->index();
    const int name = CDS_SQL.fieldByName(QStringLiteral("Col_Name"))->index();
    const int gen = CDS_SQL.fieldByName(QStringLiteral("SQL_GEN"))->index();
    const int value = CDS_SQL.fieldByName(QStringLiteral("SCH_VALUE"))->index();
    // The rows are read by number, in list order, because the statement joins the conditions
    // exactly as listed.
    for (int row = 0; row < CDS_SQL.recordCount(); ++row)
        conditions.append({CDS_SQL.valueAt(row, where).toString(), CDS_SQL.valueAt(row, name).toString(),
                           CDS_SQL.valueAt(row, gen).toString(), CDS_SQL.valueAt(row, value).toString()});
    const SearchStatement statement = buildSearchStatement(FieldList, TableName, conditions);
    // Kept before the query runs, so GetSQLText also has the text of a search that found nothing.
    m_searchedSql = statement.text().trimmed();

    // The old result is closed before the text and parameters change. Clearing the parameters
    // matters when the new search has fewer conditions than the last, as names such as V2 would
    // otherwise remain.
    CDS_Query.close();
    CDS_Query.commandText = statement.executableText();
    CDS_Query.clearParams();
    for (int i = 0; i < statement.paramNames.size(); ++i)
        CDS_Query.setParam(statement.paramNames[i], statement.paramValues[i]);
    CDS_Query.open();
    // When nothing is found DataSrc stays where it was: on the lookup set, or, if an earlier
    // search had switched it, on CDS_Query, which is now empty.
    if (!CDS_Query.isEmpty())
        DataSrc->setDataSet(&CDS_Query);
    else
        Dialogs::instance().message(QStringLiteral("找不到該條件資料!"));
    titleResultByPosition();
}

void TFormSearchData::titleResultByPosition()
{
    // The lookup set's columns carry these titles already; the result's are its column names.
    ClientDataSet *shown = m_ui.DBGrid1->clientDataSet();
    // Returning here keeps the caller's own titles untouched when the grid still shows the lookup
    // set.
    if (!shown || shown == LookupSet)
        return;
    // Titles are paired by position, not by name, so the select list has to follow the field order
    // of the lookup set, as a list built by looping over its fields does. With ten labels and
    // eight result columns, the first eight are used.
    const int n = std::min(m_ui.ComboBox1->count(), shown->fieldCount());
    for (int i = 0; i < n; ++i)
        shown->field(i)->setDisplayLabel(m_ui.ComboBox1->itemText(i));
    m_ui.DBGrid1->dataModel()->refreshHeaders();
}

void TFormSearchData::SpeedButton2Click()
{
    // Drops the value, the result and the conditions, but leaves the chosen column and match mode
    // as they are.
    m_ui.Edit1->clear();
    DataSrc->setDataSet(LookupSet);
    while (!CDS_SQL.isEmpty()) {
        CDS_SQL.first();
        CDS_SQL.deleteRecord();
    }
    setConnectorItems({kFirst});
}

void TFormSearchData::Edit1KeyDown(int key)
{
    if (!isEnter(key) || m_ui.Edit1->text().isEmpty())
        return;
    // With two or more conditions the list is run again as it stands, and the text in the edit is
    // not added to it; that takes the add button.
    if (CDS_SQL.recordCount() == 1) {
        // Enter again replaces a single condition by the current selections.
        CDS_SQL.first();
        CDS_SQL.deleteRecord();
        setConnectorItems({kFirst});
    }
    SpeedButton1Click();
    // With the focus in the grid, a second Enter accepts the current row. An aborted search does
    // not get this far and leaves the focus in the edit.
    m_ui.DBGrid1->setFocus(Qt::OtherFocusReason);
}

void TFormSearchData::ComboBox1KeyDown(int key)
{
    if (isEnter(key))
        m_ui.DBGrid1->setFocus(Qt::OtherFocusReason);
    else if (key == Qt::Key_Escape)
        reject();
}

void TFormSearchData::RadioGroup1Exit()
{
    // Runs on leaving either radio group, so tabbing past the options starts the search. Without a
    // value or a column it stays quiet instead of raising a warning while the user is just moving
    // through the dialog.
    if (!m_ui.Edit1->text().isEmpty() && !m_ui.ComboBox1->currentText().isEmpty())
        SpeedButton1Click();
}

void TFormSearchData::focusLeft(QWidget *old, QWidget *now)
{
    // Only a move to another control of this dialog leaves a group; a message box or another
    // window taking the focus for a while does not.
    if (!isVisible() || !now || now->window() != this)
        return;
    // Moving between two buttons of one group does not count, moving from one group to the other
    // does. The groups do not overlap, so one focus change leaves at most one of them and the loop
    // can stop.
    for (QGroupBox *group : {m_ui.RadioGroup1, m_ui.RadioGroup2})
        if (inside(group, old) && !inside(group, now)) {
            runGuarded([&] { RadioGroup1Exit(); });
            return;
        }
}

// ---------------------------------------------------------------- the result

void TFormSearchData::DBGrid1TitleButtonClick(const QString &fieldName)
{
    // The sort has to act on the set the grid is showing, which the quick search shares through
    // DataSrc.
    const bool lookupShown = m_ui.SearchEdit1->dataSource() && m_ui.SearchEdit1->dataSource()->dataSet() == LookupSet;
    ClientDataSet &ds = lookupShown ? *LookupSet : CDS_Query;
    // Every row first (with its progress): a cancel there leaves the order as it was.
    ds.fetchAll();
    // Replaces the definition from the previous title click, so they do not pile up. When the
    // lookup set is shown this is the caller's own data set, and the new order stays on it after
    // the dialog has closed.
    ds.indexDefs().clear();
    ds.indexDefs().append(IndexDef{QStringLiteral("idIndex"), {fieldName}, {}});
    ds.setIndexFieldNames(fieldName);
    // Sort and quick search use the same column, so the user can click a title and type straight
    // away.
    m_ui.SearchEdit1->setDataField(fieldName);
    m_ui.SearchEdit1->setFocus(Qt::OtherFocusReason);
}

void TFormSearchData::BTCMDOK1Click()
{
    // SHOW returns this flag and not the result of exec, so it has to be set before accept ends
    // the dialog.
    SearchAccepted = true;
    accept();
}

void TFormSearchData::BDCMDNOTClick()
{
    SearchAccepted = false;
    reject();
}

void TFormSearchData::dbgrid1KeyDown(int key)
{
    if (isEnter(key))
        BTCMDOK1Click();
}

void TFormSearchData::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the dialog only from the column list; elsewhere it does nothing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Passed on, the key would make QDialog reject; accepting it here ends its way.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormSearchData::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == m_ui.DBGrid1->viewport()) {
        // The background picture, stretched behind the cells the grid paints next.
        QPainter painter(m_ui.DBGrid1->viewport());
        painter.drawPixmap(m_ui.DBGrid1->viewport()->rect(), m_background);
        // Returning false lets the grid go on and paint its cells over the picture; true would
        // leave the cells unpainted.
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    const bool handled = isEnter(key) || key == Qt::Key_Escape;
    // Returning true keeps Enter from travelling on to the edit and the dialog, so one key press
    // runs its handler once.
    if (watched == m_ui.Edit1 && isEnter(key)) {
        runGuarded([&] { Edit1KeyDown(key); });
        return true;
    }
    // The box is editable, so its line edit is watched as well as the box itself. Keys other than
    // Enter and Escape go through, otherwise typing a column name would not work.
    if ((watched == m_ui.ComboBox1 || watched == m_ui.ComboBox1->lineEdit()) && handled) {
        runGuarded([&] { ComboBox1KeyDown(key); });
        return true;
    }
    // Escape in the grid is not taken here; it goes on to keyPressEvent, which swallows it.
    if (watched == m_ui.DBGrid1 && isEnter(key)) {
        runGuarded([&] { dbgrid1KeyDown(key); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace prodmaster::search
