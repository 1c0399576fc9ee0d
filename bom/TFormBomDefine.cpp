// The bill-of-materials window: its layout, loading the lines, new lines and their keys,
// entering a component, copying another product's components, deleting, and posting.
#include "bom/TFormBomDefine.h"
#include "access/DatabaseError.h"
#include "bom/AggregateEdit.h"
#include "bom/BomArithmetic.h"
#include "data/SchemaFields.h"
#include "search/TFormSearchData.h"
#include "widgets/AppFont.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/KeyConventions.h"
#include "widgets/TextWidthValidator.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace prodmaster::access;
using namespace prodmaster::data;
using namespace prodmaster::widgets;

namespace prodmaster::bom {

namespace {

// Hands back the same pointer, so a box can be created and set up in one assignment. Read-only
// stops the user's typing but not setText, so the creator of the window can still fill the box.
QLineEdit *shownOnly(QLineEdit *edit)
{
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus); // skipped by Tab
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(212, 208, 200); }"));
    return edit;
}

} // namespace

// The order of the body matters. wireDataSets creates the fields and handlers before anything
// opens, and buildUi creates the grid that FormCreate gives its columns. FormCreate also copies
// the rows of CDS_RateDef, so that set has to be open by then. CDS_BOM stays closed here because
// the product is not known until the creator fills Ed_Prodid; FormShow opens it.
TFormBomDefine::TFormBomDefine(QWidget *owner)
    : QDialog(owner), SQL_BOM(SQLConnection1), SQL_SimpleProd(SQLConnection1), SQL_RateDef(SQLConnection1),
      DSP_BOM(SQL_BOM), DSP_SimpleProd(SQL_SimpleProd), DSP_RateDef(SQL_RateDef), CDS_BOM(QStringLiteral("CDS_BOM")),
      CDS_SimpleProd(QStringLiteral("CDS_SimpleProd")), CDS_RateDef(QStringLiteral("CDS_RateDef")),
      CDS_RateAdd(QStringLiteral("CDS_RateAdd")), DS_BOM(&CDS_BOM), DS_RateAdd(&CDS_RateAdd), m_lines(SQLConnection1)
{
    setObjectName(QStringLiteral("FormBomDefine"));
    wireDataSets();
    buildUi();
    // A reverted line is read again where it was: the lines are known by when they were keyed.
    m_bomSave.reread = [this](const QVariant &) {
        // The key is taken before the refresh, since another record may be the current one
        // afterwards.
        const QVariant key = CDS_BOM.fieldByName(QStringLiteral("KEYINTIME"))->value();
        CDS_BOM.refresh();
        CDS_BOM.locate(QStringLiteral("KEYINTIME"), key);
    };
    SQLConnection1.open();
    CDS_RateDef.open();
    CDS_SimpleProd.open();
    FormCreate();
}

TFormBomDefine::~TFormBomDefine()
{
    // A line still being edited is dropped; the lists go before their connection.
    CDS_BOM.AfterOpen = nullptr;
    // Closed here rather than left to the members' own destruction: the grids and boxes are child
    // widgets, and Qt deletes those in the base destructor, when the data sets are already gone.
    for (ClientDataSet *ds : {&CDS_BOM, &CDS_SimpleProd, &CDS_RateDef, &CDS_RateAdd})
        ds->close();
}

void TFormBomDefine::wireDataSets()
{
    // The picking list leaves out products that have a bill of their own. It serves the search
    // dialog; a typed code is looked up through m_lines instead.
    SQL_SimpleProd.commandText = QStringLiteral("select PROD_ID, PROD_BARCODE, PROD_NAME from PRODUCT\r\n"
                                                "WHERE PROD_ID NOT IN (SELECT PROD_ID FROM PD_BOM)\r\n"
                                                "order by PROD_ID");
    SQL_RateDef.commandText = QStringLiteral("select * from RATEDEF ORDER BY RATE_ID");
    const std::pair<ClientDataSet *, DataSetProvider *> chains[] = {
        {&CDS_BOM, &DSP_BOM}, {&CDS_SimpleProd, &DSP_SimpleProd}, {&CDS_RateDef, &DSP_RateDef}};
    for (const auto &[cds, dsp] : chains)
        cds->setProvider(dsp);
    // The handlers set on single fields further down find them by name, so the fields have to be
    // added first.
    schema::addFields(CDS_BOM, "BOM_LINES");
    // A component another desk deleted since it was typed is not stored as a line.
    DSP_BOM.references.push_back({QStringLiteral("DE_PRODID"), QStringLiteral("PRODUCT"), QStringLiteral("PROD_ID"),
                                  QStringLiteral("代號錯誤!")});
    schema::addFields(CDS_SimpleProd, "CDS_SimpleProd");
    schema::addFields(CDS_RateDef, "CDS_RateDef");

    CDS_BOM.OnNewRecord = [this](ClientDataSet &) { CDS_BOMNewRecord(); };
    CDS_BOM.OnCalcFields = [this](ClientDataSet &) { CDS_BOMCalcFields(); };
    CDS_BOM.BeforeInsert = [this](ClientDataSet &) { CDS_BOMBeforeInsert(); };
    CDS_BOM.BeforePost = [this](ClientDataSet &) { CDS_BOMBeforePost(); };
    CDS_BOM.AfterPost = [this](ClientDataSet &) { CDS_BOMAfterPost(); };
    CDS_BOM.AfterDelete = [this](ClientDataSet &) { CDS_BOMAfterDelete(); };
    CDS_BOM.AfterOpen = [this](ClientDataSet &) { CDS_BOMAfterOpen(); };
    // Entering a component runs as a chain: the check of TEMPPRODID sets DE_PRODID, whose own
    // check fills in the name, unit and cost. That cost then feeds the subtotal in
    // CDS_BOMCalcFields.
    CDS_BOM.fieldByName(QStringLiteral("TEMPPRODID"))->OnValidate = [this](Field &f) { CDS_BOMTEMPPRODIDValidate(f); };
    CDS_BOM.fieldByName(QStringLiteral("DE_PRODID"))->OnValidate = [this](Field &f) { CDS_BOMDE_PRODIDValidate(f); };
    CDS_BOM.fieldByName(QStringLiteral("DIV_C"))->OnValidate = [this](Field &f) { CDS_BOMDIV_CValidate(f); };
}

void TFormBomDefine::buildUi()
{
    setWindowTitle(QStringLiteral("物料組合"));
    setFont(mingFont());
    resize(900, 520);
    // Centres the window by the size just set, so resize has to come first. On a free area of 1920
    // by 1080 starting at 0,0 the centres are (959, 539) and (449, 259), which puts the corner at
    // (510, 280).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top band: the product, and the product to copy from.
    m_ui.Panel1 = new QFrame(this);
    m_ui.Panel1->setObjectName(QStringLiteral("Panel1"));
    m_ui.Panel1->setFrameShape(QFrame::StyledPanel);
    auto *top = new QHBoxLayout(m_ui.Panel1);
    top->setContentsMargins(8, 6, 8, 6);
    m_ui.Label1 = new QLabel(QStringLiteral("商品代號"), m_ui.Panel1);
    m_ui.Label1->setObjectName(QStringLiteral("Label1"));
    Ed_Prodid = shownOnly(new QLineEdit(m_ui.Panel1));
    Ed_Prodid->setObjectName(QStringLiteral("Ed_Prodid"));
    Ed_Prodid->setAccessibleName(m_ui.Label1->text());
    Ed_Prodid->setFixedWidth(150);
    Ed_ProdName = shownOnly(new QLineEdit(m_ui.Panel1));
    Ed_ProdName->setObjectName(QStringLiteral("Ed_ProdName"));
    Ed_ProdName->setAccessibleName(QStringLiteral("商品名稱"));
    Ed_ProdName->setFixedWidth(280);
    m_ui.SpeedButton2 = new QPushButton(QStringLiteral("複製從"), m_ui.Panel1);
    m_ui.SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    // Without focus of its own, the button leaves the focus where it was when clicked, so the
    // click does not in itself take it from a cell being typed in.
    m_ui.SpeedButton2->setFocusPolicy(Qt::NoFocus);
    m_ui.Edit1 = new QLineEdit(m_ui.Panel1);
    m_ui.Edit1->setObjectName(QStringLiteral("Edit1"));
    m_ui.Edit1->setAccessibleName(QStringLiteral("複製從商品代號"));
    m_ui.Edit1->setFixedWidth(150);
    limitToWidth(m_ui.Edit1, 0); // a code: a longer one is refused by name when used, never cut
    top->addWidget(m_ui.Label1);
    top->addWidget(Ed_Prodid);
    top->addWidget(Ed_ProdName);
    top->addSpacing(24);
    top->addWidget(m_ui.SpeedButton2);
    top->addWidget(m_ui.Edit1);
    top->addStretch(1);
    root->addWidget(m_ui.Panel1);

    // Middle band.
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(2);
    m_ui.Panel4 = new QFrame(this);
    m_ui.Panel4->setObjectName(QStringLiteral("Panel4"));
    // At least as wide as it was laid out for; wider when the add-on amounts need it (the grid
    // widens a column to its longest amount).
    m_ui.Panel4->setMinimumWidth(230);
    m_ui.Panel4->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto *left = new QVBoxLayout(m_ui.Panel4);
    left->setContentsMargins(4, 4, 4, 4);
    auto *totalRow = new QHBoxLayout;
    m_ui.Label3 = new QLabel(QStringLiteral("合計:"), m_ui.Panel4);
    m_ui.Label3->setObjectName(QStringLiteral("Label3"));
    m_ui.Ed_Total = new QLineEdit(m_ui.Panel4);
    m_ui.Ed_Total->setObjectName(QStringLiteral("Ed_Total"));
    m_ui.Ed_Total->setAccessibleName(m_ui.Label3->text());
    m_ui.SpeedButton1 = new QPushButton(QStringLiteral("更新"), m_ui.Panel4);
    m_ui.SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    m_ui.SpeedButton1->setFocusPolicy(Qt::NoFocus);
    totalRow->addWidget(m_ui.Label3);
    totalRow->addWidget(m_ui.Ed_Total, 1);
    totalRow->addWidget(m_ui.SpeedButton1);
    left->addLayout(totalRow);
    m_ui.DBGrid2 = new DBGrid(m_ui.Panel4);
    m_ui.DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    m_ui.DBGrid2->setAccessibleName(QStringLiteral("費用"));
    m_ui.DBGrid2->setReadOnly(true);
    m_ui.DBGrid2->setFont(mingFont(16));
    // The columns are not set here: FormCreate defines them once it has created the fields of
    // CDS_RateAdd.
    m_ui.DBGrid2->setDataSource(&DS_RateAdd);
    m_ui.DBGrid2->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    left->addWidget(m_ui.DBGrid2, 1);
    auto *costRow = new QHBoxLayout;
    m_ui.Label4 = new QLabel(QStringLiteral("總計:"), m_ui.Panel4);
    m_ui.Label4->setObjectName(QStringLiteral("Label4"));
    m_ui.Ed_TotalCost = new QLineEdit(m_ui.Panel4);
    m_ui.Ed_TotalCost->setObjectName(QStringLiteral("Ed_TotalCost"));
    m_ui.Ed_TotalCost->setAccessibleName(m_ui.Label4->text());
    costRow->addWidget(m_ui.Label4);
    costRow->addWidget(m_ui.Ed_TotalCost, 1);
    left->addLayout(costRow);
    middle->addWidget(m_ui.Panel4);

    m_ui.DBGrid1 = new DBGrid(this);
    m_ui.DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    m_ui.DBGrid1->setAccessibleName(QStringLiteral("物料"));
    m_ui.DBGrid1->setDataSource(&DS_BOM);
    // The user types only the component, quantity, ratio and remark. The read-only columns are
    // filled by code: the name, unit and cost when DE_PRODID is checked, the number and the
    // subtotal in CDS_BOMCalcFields.
    m_ui.DBGrid1->setColumns({
        {.fieldName = QStringLiteral("RECID"), .width = 3, .readOnly = true},
        {.fieldName = QStringLiteral("TEMPPRODID"), .width = 14, .ellipsisButton = true},
        {.fieldName = QStringLiteral("DE_PRODNAME"), .width = 22, .readOnly = true},
        {.fieldName = QStringLiteral("DE_QTY"), .width = 7},
        {.fieldName = QStringLiteral("UNITNAME"), .width = 5, .readOnly = true},
        {.fieldName = QStringLiteral("DE_COST"), .width = 8, .readOnly = true},
        {.fieldName = QStringLiteral("SUB_AMT_V"), .width = 9, .readOnly = true},
        {.fieldName = QStringLiteral("DIV_C"), .width = 7},
        {.fieldName = QStringLiteral("REMARK"), .width = 20},
    });
    installEnterAsTab(m_ui.DBGrid1);
    connectGuarded(m_ui.DBGrid1, &DBGrid::editButtonClicked, this, &TFormBomDefine::DBGrid1EditButtonClick);
    middle->addWidget(m_ui.DBGrid1, 1);
    root->addLayout(middle, 1);

    // Bottom band: totals.
    m_ui.Panel3 = new QFrame(this);
    m_ui.Panel3->setObjectName(QStringLiteral("Panel3"));
    m_ui.Panel3->setFrameShape(QFrame::StyledPanel);
    auto *bottom = new QHBoxLayout(m_ui.Panel3);
    bottom->setContentsMargins(8, 6, 8, 6);
    m_ui.Label5 = new QLabel(QStringLiteral("數量合計:"), m_ui.Panel3);
    m_ui.Label5->setObjectName(QStringLiteral("Label5"));
    m_ui.DBEdit2 = new AggregateEdit(m_ui.Panel3);
    m_ui.DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    m_ui.DBEdit2->setAccessibleName(m_ui.Label5->text());
    m_ui.DBEdit2->setFixedWidth(110);
    m_ui.DBEdit2->figure = [this](DataSet &) { return CDS_BOM.aggregateText(QStringLiteral("totalqty")); };
    m_ui.DBEdit2->setDataSource(&DS_BOM);
    m_ui.Label2 = new QLabel(QStringLiteral("合計:"), m_ui.Panel3);
    m_ui.Label2->setObjectName(QStringLiteral("Label2"));
    m_ui.DBEdit1 = new AggregateEdit(m_ui.Panel3);
    m_ui.DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    m_ui.DBEdit1->setAccessibleName(m_ui.Label2->text());
    m_ui.DBEdit1->setFixedWidth(130);
    // The amount comes from BomCosting::compute by way of totalAmountText, the same calculation
    // "更新" uses for Ed_Total, so both boxes agree for the same lines. The quantity beside it is an
    // aggregate kept by the data set.
    m_ui.DBEdit1->figure = [this](DataSet &) { return totalAmountText(); };
    m_ui.DBEdit1->setDataSource(&DS_BOM);
    bottom->addStretch(1);
    bottom->addWidget(m_ui.Label5);
    bottom->addWidget(m_ui.DBEdit2);
    bottom->addSpacing(24);
    bottom->addWidget(m_ui.Label2);
    bottom->addWidget(m_ui.DBEdit1);
    root->addWidget(m_ui.Panel3);

    // The line grid's menu.
    m_ui.PopupMenu1 = new QMenu(this);
    m_ui.PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_ui.N1 = m_ui.PopupMenu1->addAction(QStringLiteral("插入"));
    m_ui.N1->setObjectName(QStringLiteral("N1"));
    m_ui.N2 = m_ui.PopupMenu1->addAction(QStringLiteral("刪除"));
    m_ui.N2->setObjectName(QStringLiteral("N2"));
    connectGuarded(m_ui.N1, &QAction::triggered, this, &TFormBomDefine::N1Click);
    connectGuarded(m_ui.N2, &QAction::triggered, this, &TFormBomDefine::N2Click);
    m_ui.DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in the coordinates of its viewport, so it is mapped from
    // there; mapping from the grid itself would shift the menu by the headers and the frame.
    connect(m_ui.DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_ui.PopupMenu1->popup(m_ui.DBGrid1->viewport()->mapToGlobal(pos)); });

    // Enter in a box does not press a button, and Esc does not close the window: the keys
    // belong to the grid and the boxes (Esc cancels a line there).
    for (QPushButton *b : {m_ui.SpeedButton1, m_ui.SpeedButton2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connectGuarded(m_ui.SpeedButton1, &QPushButton::clicked, this, &TFormBomDefine::SpeedButton1Click);
    connectGuarded(m_ui.SpeedButton2, &QPushButton::clicked, this, &TFormBomDefine::SpeedButton2Click);
}

// The bill is loaded at the first show, not in the constructor, because Ed_Prodid is filled in
// between. Later show events must not load it again, as that would close CDS_BOM under a line
// being edited.
void TFormBomDefine::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    // Set before FormShow runs, so a load that fails or brings up a box is not started a second
    // time by another show event.
    m_shownOnce = true;
    // Loading also computes and writes the cost, which can end in a warning and an abort. The
    // guard keeps that inside this event, and the grid still gets the focus.
    runGuarded([&] { FormShow(); });
    m_ui.DBGrid1->setFocus(Qt::OtherFocusReason);
}

void TFormBomDefine::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- lines

void TFormBomDefine::FormShow()
{
    CDS_BOM.close();
    // The order by KEYINTIME is what gives a line its place in the bill. N1Click relies on it when
    // it makes a key to put a line before another.
    CDS_BOM.commandText = QStringLiteral("select * from PD_BOM where PROD_ID = :A order by KEYINTIME");
    CDS_BOM.clearParams();
    // A code no line can hold (a product of a suite whose codes are wider) has an empty bill.
    CDS_BOM.setParam(QStringLiteral("A"), m_lines.billKey(Ed_Prodid->text()));
    // Opening fires CDS_BOMAfterOpen, which runs SpeedButton1Click, so showing the window already
    // recomputes the product's cost and may store it.
    CDS_BOM.open();
}

// However a line is started (the grid, "插入", "複製從", a pick): one box when the product's
// code is too long for the lines to name it.
void TFormBomDefine::CDS_BOMBeforeInsert()
{
    // Checked before the new line exists, so a refusal leaves no half-started line to cancel.
    if (const std::optional<QString> refusal = m_lines.linesRefusal(Ed_Prodid->text(), m_ui.Label1->text())) {
        Dialogs::instance().warning(*refusal);
        abortSilently();
    }
}

// The key comes from the moment the line is started. N1Click replaces it when the line has to go
// before another.
void TFormBomDefine::CDS_BOMNewRecord() { setLineDefaults(lineKey(QDateTime::currentDateTime())); }

// A new line's values: this product, one of the component at ratio 1, no subtotal yet.
void TFormBomDefine::setLineDefaults(const QString &key)
{
    const auto set = [this](const char *name, const QVariant &value) {
        CDS_BOM.fieldByName(QLatin1String(name))->setValue(value);
    };
    set("PROD_ID", Ed_Prodid->text());
    set("DE_QTY", 1.0);
    set("SUB_AMT", 0.0);
    set("ITEM_CHG", QStringLiteral("N"));
    set("DIV_C", 1.0);
    set("KEYINTIME", key);
}

void TFormBomDefine::CDS_BOMCalcFields()
{
    // The number is only the line's present position and shifts when lines are inserted or
    // deleted. KEYINTIME is what identifies a line.
    CDS_BOM.fieldByName(QStringLiteral("RECID"))->setValue(CDS_BOM.recNo());
    const std::optional<double> subtotal =
        lineSubtotal(CDS_BOM.fieldByName(QStringLiteral("DE_COST"))->value(),
                     CDS_BOM.fieldByName(QStringLiteral("DE_QTY"))->value(),
                     CDS_BOM.fieldByName(QStringLiteral("DIV_C"))->value());
    // The test is whether there is a subtotal, not whether it differs from 0: a subtotal of 0 is
    // shown as 0, and one that cannot be worked out leaves the cell empty.
    CDS_BOM.fieldByName(QStringLiteral("SUB_AMT_V"))->setValue(subtotal ? QVariant(*subtotal) : QVariant());
}

// Stores the subtotal the user sees. When none could be worked out, an empty value replaces the 0
// that setLineDefaults put there.
void TFormBomDefine::CDS_BOMBeforePost()
{
    CDS_BOM.fieldByName(QStringLiteral("SUB_AMT"))->setValue(CDS_BOM.fieldByName(QStringLiteral("SUB_AMT_V"))->value());
}

// Each posted line is handed to m_bomSave at once; the window has no separate save step. Changes
// still pending after that are what changeCount reports, and SpeedButton1Click writes no cost
// while there are some.
void TFormBomDefine::CDS_BOMAfterPost() { m_bomSave.applyPosted(); }

void TFormBomDefine::CDS_BOMAfterDelete() { m_bomSave.applyPosted(); }

// QDialog also routes the window's close button through here, so the question about kept lines is
// asked for that too.
void TFormBomDefine::reject()
{
    // Starts as true so that an error while asking, caught by the guard, does not leave a window
    // that cannot be closed.
    bool leave = true;
    runGuarded([&] { leave = m_bomSave.mayDropKept(); });
    if (leave)
        QDialog::reject();
}

void TFormBomDefine::CDS_BOMTEMPPRODIDValidate(Field &field)
{
    // componentFor turns what was typed into a product code, and that result, not the typed text,
    // goes into DE_PRODID. With no match the warning is shown and the abort keeps the entry from
    // being accepted.
    const std::optional<QString> id = m_lines.componentFor(field.asString());
    if (!id) {
        Dialogs::instance().warning(QStringLiteral("代號錯誤!"));
        abortSilently();
    }
    CDS_BOM.fieldByName(QStringLiteral("DE_PRODID"))->setValue(*id);
}

// Copies the component's name, unit and cost into the line, so a later change of the product does
// not reach the line from here. A code without a product changes none of the three and gives no
// warning at this point.
void TFormBomDefine::CDS_BOMDE_PRODIDValidate(Field &field)
{
    const std::optional<BomLines::Component> component = m_lines.component(field.asString());
    if (!component)
        return;
    CDS_BOM.fieldByName(QStringLiteral("DE_PRODNAME"))->setValue(component->name);
    CDS_BOM.fieldByName(QStringLiteral("UNITNAME"))->setValue(component->unit);
    CDS_BOM.fieldByName(QStringLiteral("DE_COST"))->setValue(component->cost);
}

void TFormBomDefine::CDS_BOMDIV_CValidate(Field &field)
{
    // An empty ratio passes, since the subtotal and the total count it as 1; an entered 0 is
    // refused.
    if (!field.isNull() && field.asFloat() == 0) {
        Dialogs::instance().warning(QStringLiteral("採購比例不可為 0!"));
        abortSilently();
    }
}

// Puts a new line before the current one. The current key has to be read before insert, which
// moves to the new, still blank line. With no lines, or the set closed, keyBefore gets an empty
// key and the current time.
void TFormBomDefine::N1Click()
{
    const QString key = CDS_BOM.active() && !CDS_BOM.isEmpty()
                            ? CDS_BOM.fieldByName(QStringLiteral("KEYINTIME"))->asString()
                            : QString();
    const QString newKey = keyBefore(key, QDateTime::currentDateTime());
    CDS_BOM.insert();
    // insert has already run CDS_BOMNewRecord, which set a key for the present moment. Setting the
    // defaults again replaces it with the one that sorts before the old line.
    setLineDefaults(newKey);
}

void TFormBomDefine::N2Click()
{
    // A confirmed deletion goes on through CDS_BOMAfterDelete to m_bomSave, just as a posted line
    // does.
    if (Dialogs::instance().confirm(QStringLiteral("確定刪除該資料..?")))
        CDS_BOM.deleteRecord();
}

// Copies only the component codes: each new line starts with quantity 1 and ratio 1, and its name,
// unit and cost are looked up afresh. The codes are read in full before the first append, so the
// new lines cannot alter what is copied. With codes A, B and C, appending B posts A and appending
// C posts B, while C stays in editing until the user posts it.
void TFormBomDefine::SpeedButton2Click()
{
    const QVariantList codes = m_lines.copySource(m_ui.Edit1->text(), m_ui.Edit1->accessibleName());
    // Each appended line posts the one before it; an unknown code stops the copy there.
    for (const QVariant &code : codes) {
        CDS_BOM.append();
        CDS_BOM.fieldByName(QStringLiteral("TEMPPRODID"))->setValue(code);
    }
}

void TFormBomDefine::DBGrid1EditButtonClick()
{
    const Field *field = m_ui.DBGrid1->selectedField();
    // The button acts only in the component column, whatever the letter case of the field name.
    if (!field || field->fieldName().toUpper() != QLatin1String("TEMPPRODID"))
        return;
    // The ellipsis of a cell being typed in: the pick replaces the typing, which would
    // otherwise be checked (and refused) as the dialog takes the focus, or written over it.
    if (m_ui.DBGrid1->isEditingCell())
        m_ui.DBGrid1->discardCellEdit();
    // The constructor has opened the list already; this covers the case where it has been closed
    // since.
    if (!CDS_SimpleProd.active())
        CDS_SimpleProd.open();
    // Builds the names with commas between them and one space at the end: fields PROD_ID and
    // PROD_NAME would give "PROD_ID,PROD_NAME ".
    QString fieldList;
    for (int i = 0; i < CDS_SimpleProd.fieldCount(); ++i)
        fieldList += (i ? QStringLiteral(",") : QString()) + CDS_SimpleProd.field(i)->fieldName();
    fieldList += QLatin1Char(' ');
    DS_Search.setDataSet(&CDS_SimpleProd);

    search::TFormSearchData *dlg = search::TFormSearchData::init(SQLConnection1);
    dlg->DataSrc = &DS_Search;
    dlg->TableName = QStringLiteral("PRODUCT");
    dlg->IniSection = QStringLiteral("PRODUCT");
    dlg->LookupSet = &CDS_SimpleProd;
    dlg->FieldList = fieldList;
    // Leaving the dialog without a pick changes no line, but typing discarded above does not come
    // back.
    if (!dlg->SHOW())
        return;
    // Read before anything else can run: the dialog goes once this handler has returned.
    const QString picked = dlg->GetValue(QStringLiteral("PROD_ID")).toString();
    CDS_BOM.edit(); // an empty list starts a new line
    CDS_BOM.fieldByName(QStringLiteral("TEMPPRODID"))->setValue(picked); // checked and looked up as typed
}

} // namespace prodmaster::bom
