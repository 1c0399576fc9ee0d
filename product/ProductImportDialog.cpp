/*
 * Shows an import plan as a modal-style choice and writes no product itself: the dialog's result
 * code tells the caller whether to import, give up or read the file again. The constructor turns
 * the plan into a summary line and four tabs, and each tab's table fetches its cell texts through
 * a callback that reads the plan's vectors in place. The plan must therefore stay alive and
 * unchanged while the dialog exists. Saving the refusals is the one action that leaves the dialog
 * open, and it goes through a replaceable function that picks the path.
 */
#include "product/ProductImportDialog.h"
#include "access/DatabaseError.h"
#include "access/Field.h"
#include "access/RegularFile.h"
#include "data/SchemaDefs.h"
#include "product/ProductImport.h"
#include "widgets/AppFont.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace prodmaster::access;
using namespace prodmaster::data;
using namespace prodmaster::widgets;

namespace prodmaster::product {

namespace {

// A list of the preview: its rows are read from the plan when shown, so that 100,000 rows cost
// nothing until they are scrolled to.
class PlanListModel : public QAbstractTableModel
{
public:
    // The row count is fixed here and no change signal is ever sent, so the data behind the
    // callback must not grow or shrink while the model is in use.
    PlanListModel(QStringList titles, int rows, std::function<QString(int row, int column)> text, QObject *parent)
        : QAbstractTableModel(parent), m_titles(std::move(titles)), m_rows(rows), m_text(std::move(text))
    {}
    // A table has no child rows, so a valid parent gets 0; Qt expects this of flat models.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_titles.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The tooltip gives the same text as the cell, which lets a value cut off by a narrow
        // column be read in full.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return QVariant();
        return m_text(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        return orientation == Qt::Horizontal ? QVariant(m_titles.value(section)) : QVariant(section + 1);
    }

private:
    QStringList m_titles;
    int m_rows;
    std::function<QString(int, int)> m_text;
};

// Null and empty text read alike as blank, but a zero does not: 0.0 converts to "0", which is not
// empty, and goes on to the number format.
QString valueText(const QVariant &v)
{
    if (v.isNull() || v.toString().isEmpty())
        return QStringLiteral("（空白）");
    if (v.typeId() == QMetaType::Double)
        return formatNumber(v.toDouble(), QString());
    return v.toString();
}

QString changesText(const ImportRow &r)
{
    QStringList parts;
    for (const ImportChange &c : r.changes) {
        // The field number is used as an index with no range check, so it must come from the same
        // schema order as CDS_PRODUCT.
        const schema::FieldDef &d = schema::CDS_PRODUCT[static_cast<size_t>(c.field)];
        const QString label = d.label ? QString::fromUtf8(d.label) : QString::fromLatin1(d.name);
        // All three texts go into one arg() call, which substitutes in a single pass: a stored
        // value that itself contains "%3" stays as it is. Two changes give "A：1 → 2；B：（空白） → x".
        parts << QStringLiteral("%1：%2 → %3").arg(label, valueText(c.before), valueText(c.after));
    }
    return parts.join(QStringLiteral("；"));
}

} // namespace

ProductImportDialog::ProductImportDialog(const ImportPlan &plan, const QString &file, const QStringList &encodings,
                                         int encoding, QWidget *parent)
    : QDialog(parent), m_plan(plan)
{
    setObjectName(QStringLiteral("ProductImportDialog"));
    setWindowTitle(QStringLiteral("匯入商品"));
    setFont(mingFont());
    resize(820, 520);
    // The path is captured by value because the function runs later, when the button is clicked.
    // For "stock.may.csv" it proposes "stock.may-拒絕.csv" in the same folder, since
    // completeBaseName() drops just the last suffix.
    chooseRefusalsFile = [file](QWidget *owner) {
        const QFileInfo source(file);
        const QString start = source.absolutePath() + u'/' + source.completeBaseName() + QStringLiteral("-拒絕.csv");
        return QFileDialog::getSaveFileName(owner, QStringLiteral("儲存拒絕清單"), start,
                                            QStringLiteral("CSV 檔 (*.csv)"));
    };

    auto *root = new QVBoxLayout(this);
    // Counts rows, whereas the refusal tab below counts entries of the refused list, so the two
    // numbers need not agree.
    const int refusedRows = plan.refusedRows();
    QString summary = QStringLiteral("檔案「%1」的 %L2 筆商品：新增 %L3 筆、修改 %L4 筆、不變 %L5 筆、拒絕 %L6 筆。")
                          .arg(QFileInfo(file).fileName())
                          .arg(plan.rowsRead)
                          .arg(plan.added.size())
                          .arg(plan.changed.size())
                          .arg(plan.unchanged.size())
                          .arg(refusedRows);
    summary += plan.added.isEmpty() && plan.changed.isEmpty()
                   ? QStringLiteral("\n沒有需要寫入的資料。")
                   : QStringLiteral("\n按「匯入」寫入新增與修改的商品（全部寫入或全不寫入）；拒絕的列不會寫入。");
    if (!plan.ignoredColumns.isEmpty())
        summary += QStringLiteral("\n略過的欄位：") + plan.ignoredColumns.join(QStringLiteral("、"));
    auto *head = new QLabel(summary, this);
    head->setObjectName(QStringLiteral("Summary"));
    head->setWordWrap(true);
    head->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(head);

    // With no encodings to offer, the box is not created and m_encoding stays null, which
    // chosenEncoding() reports as -1.
    if (!encodings.isEmpty()) {
        auto *line = new QHBoxLayout;
        auto *label = new QLabel(QStringLiteral("文字編碼:"), this);
        m_encoding = new QComboBox(this);
        m_encoding->setObjectName(QStringLiteral("Encoding"));
        m_encoding->setAccessibleName(QStringLiteral("文字編碼"));
        m_encoding->addItems(encodings);
        // The box is filled and set before the signal is connected; the other way round, these
        // calls would themselves end the dialog with ReadAgain.
        m_encoding->setCurrentIndex(encoding);
        label->setBuddy(m_encoding);
        line->addWidget(label);
        line->addWidget(m_encoding);
        line->addStretch(1);
        root->addLayout(line);
        // Another encoding reads the file again: the preview shows what that reading gives.
        connect(m_encoding, &QComboBox::currentIndexChanged, this, [this] { done(ReadAgain); });
    }

    m_lists = new QTabWidget(this);
    m_lists->setObjectName(QStringLiteral("ImportLists"));
    const auto addList = [this](const QString &title, int rows, const QStringList &columns,
                                std::function<QString(int, int)> text) {
        auto *view = new QTableView(m_lists);
        // setModel() does not take ownership, so the view is also made the model's parent and
        // deletes it.
        view->setModel(new PlanListModel(columns, rows, std::move(text), view));
        view->setAccessibleName(title);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setWordWrap(false);
        view->horizontalHeader()->setStretchLastSection(true);
        // One fixed height serves all rows, so no row has to be measured from its contents, which
        // would call for the texts of a long list.
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
        view->verticalHeader()->hide();
        // The last column is left out because it stretches: four columns get 60, 150, 150 and the
        // rest of the width.
        for (int c = 0; c + 1 < columns.size(); ++c)
            view->setColumnWidth(c, c == 0 ? 60 : 150);
        m_lists->addTab(view, QStringLiteral("%1 (%L2)").arg(title).arg(rows));
    };
    const QStringList productColumns{QStringLiteral("列"), QStringLiteral("商品編號"), QStringLiteral("商品名稱")};
    const auto rowText = [](const QVector<ImportRow> &rows) {
        // The inner function keeps a reference to the plan's own vector, not a copy, so it is
        // valid just as long as the plan.
        return [&rows](int row, int column) {
            const ImportRow &r = rows[row];
            switch (column) {
            case 0:
                return QString::number(r.line);
            case 1:
                return r.id;
            case 2:
                return r.name;
            default:
                // Reached by the changed list alone, the one list built with a fourth column.
                return changesText(r);
            }
        };
    };
    // The order of these four calls fixes the tab numbers: 0 new, 1 changed, 2 unchanged, 3
    // refused. The choice of the first tab below and callers of list() rely on it.
    addList(QStringLiteral("新增"), int(plan.added.size()), productColumns, rowText(plan.added));
    addList(QStringLiteral("修改"), int(plan.changed.size()),
            productColumns + QStringList{QStringLiteral("修改內容（原 → 新）")}, rowText(plan.changed));
    addList(QStringLiteral("不變"), int(plan.unchanged.size()), productColumns, rowText(plan.unchanged));
    addList(QStringLiteral("拒絕"), int(plan.refused.size()),
            {QStringLiteral("列"), QStringLiteral("商品編號"), QStringLiteral("欄位"), QStringLiteral("原因")},
            [&plan](int row, int column) {
                const ImportRefusal &r = plan.refused[row];
                switch (column) {
                case 0:
                    return QString::number(r.line);
                case 1:
                    return r.id;
                case 2:
                    return r.field;
                default:
                    return r.reason;
                }
            });
    // The first list that has rows, refusals first: what needs looking at.
    for (int tab : {3, 1, 0, 2})
        if (list(tab)->model()->rowCount() > 0) {
            // With no refusals, 5 changes and 20 new products, tab 1 opens. When all lists are
            // empty, the current tab is left as it was.
            m_lists->setCurrentIndex(tab);
            break;
        }
    root->addWidget(m_lists, 1);

    auto *buttons = new QDialogButtonBox(this);
    m_saveRefusals = buttons->addButton(QStringLiteral("儲存拒絕清單…"), QDialogButtonBox::ActionRole);
    m_saveRefusals->setObjectName(QStringLiteral("SaveRefusals"));
    m_saveRefusals->setEnabled(!plan.refused.isEmpty());
    m_import = buttons->addButton(QStringLiteral("匯入"), QDialogButtonBox::AcceptRole);
    m_import->setObjectName(QStringLiteral("Import"));
    // Refusals do not block the import; one new or changed product is enough to enable it. A plan
    // of unchanged rows alone leaves it disabled.
    m_import->setEnabled(!plan.added.isEmpty() || !plan.changed.isEmpty());
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setDefault(true); // Enter does not write by mistake
    connectGuarded(m_saveRefusals, &QPushButton::clicked, this, &ProductImportDialog::saveRefusals);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
}

// A number outside the tabs gives null, since widget() returns null for it and the cast passes
// that on.
QTableView *ProductImportDialog::list(int tab) const { return qobject_cast<QTableView *>(m_lists->widget(tab)); }

int ProductImportDialog::chosenEncoding() const { return m_encoding ? m_encoding->currentIndex() : -1; }

void ProductImportDialog::saveRefusals()
{
    // An empty path means the user backed out: nothing is written and no message appears.
    const QString path = chooseRefusalsFile(this);
    if (path.isEmpty())
        return;
    // The write comes before the message, so an exception thrown by it leaves this method without
    // reporting a saved file.
    writeFileReplacing(path, ProductImport::refusalsCsv(m_plan), QStringLiteral("拒絕清單"));
    Dialogs::instance().message(
        QStringLiteral("已將 %L1 筆拒絕的資料存到「%2」。").arg(m_plan.refused.size()).arg(path));
}

} // namespace prodmaster::product
