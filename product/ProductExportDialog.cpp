/*
 * Lets the user choose what to export and turns the choice into an ExportRequest; it writes no
 * file itself. The constructor builds the controls and their defaults from the ExportContext.
 * formatChanged() keeps the suffix of the file name in step with the format, and accept() runs it
 * again before checking the input. The caller reads request() after acceptance, because only then
 * is the file name complete and checked.
 */
#include "product/ProductExportDialog.h"

#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace prodmaster::widgets;

namespace prodmaster::product {

namespace {

struct FormatChoice
{
    const char *caption;
    sheet::SheetFormat format;
    sheet::TextEncoding encoding;
};

// The combo box is filled in this order, so its index is the index here; suffix() and request()
// rely on that. The first entry is the initial choice and must match the .xlsx name the
// constructor suggests.
const FormatChoice formats[] = {
    {"Excel 活頁簿（.xlsx）", sheet::SheetFormat::Xlsx, sheet::TextEncoding::Utf8},
    {"CSV，UTF-8（含 BOM，試算表程式直接開啟）", sheet::SheetFormat::Csv, sheet::TextEncoding::Utf8},
    {"CSV，Big5", sheet::SheetFormat::Csv, sheet::TextEncoding::Big5},
};

template <typename W>
W *named(W *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
    return widget;
}

// A file name that cannot name a file of this folder's own ("商品/1" would go elsewhere).
QString safeName(QString text)
{
    // Control characters below 0x20 are replaced too. Each bad character becomes one underscore,
    // so "A/1" gives "A_1". Only the suggested name passes through here, not what the user types.
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    for (QChar &c : text)
        if (bad.contains(c) || c.unicode() < 0x20)
            c = u'_';
    return text;
}

} // namespace

ProductExportDialog::ProductExportDialog(const ExportContext &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("ProductExportDialog"));
    setWindowTitle(QStringLiteral("匯出商品"));
    auto *layout = new QVBoxLayout(this);

    auto *scope = new QGroupBox(QStringLiteral("範圍"), this);
    auto *scopeLayout = new QVBoxLayout(scope);
    const bool haveCategory = !context.categoryId.isEmpty();
    // The two buttons share the group box as parent, which makes them exclusive of each other and
    // independent of the column buttons below.
    scopeCategory = named(new QRadioButton(haveCategory ? QStringLiteral("目前類別：%1 %2").arg(context.categoryId, context.categoryName)
                                                        : QStringLiteral("目前類別：（沒有類別）"),
                                           scope),
                          QStringLiteral("ScopeCategory"), QStringLiteral("目前類別"));
    scopeGroup = named(new QRadioButton(QStringLiteral("整個組別：%1 %2").arg(context.groupId, context.groupName), scope),
                       QStringLiteral("ScopeGroup"), QStringLiteral("整個組別"));
    // Without a category the group is preselected and the category cannot be clicked, so the user
    // cannot ask for an empty category id.
    scopeCategory->setEnabled(haveCategory);
    (haveCategory ? scopeCategory : scopeGroup)->setChecked(true);
    scopeLayout->addWidget(scopeCategory);
    scopeLayout->addWidget(scopeGroup);
    auto *matchRow = new QHBoxLayout;
    matchOnly = named(new QCheckBox(QStringLiteral("只匯出搜尋到的商品："), scope), QStringLiteral("MatchOnly"),
                      QStringLiteral("只匯出搜尋到的商品"));
    matchField = named(new QComboBox(scope), QStringLiteral("MatchField"), QStringLiteral("搜尋欄位"));
    for (const QString &f : ProductExport::browseFields())
        matchField->addItem(ProductExport::labelOf(f), f);
    // findData() gives -1 for a sort column outside the browse list; the next line then falls back
    // to entry 0, PROD_ID.
    const int sorted = matchField->findData(context.sortField.isEmpty() ? QStringLiteral("PROD_ID") : context.sortField);
    matchField->setCurrentIndex(std::max(sorted, 0));
    matchText = named(new QLineEdit(scope), QStringLiteral("MatchText"), QStringLiteral("開頭為"));
    matchText->setPlaceholderText(QStringLiteral("開頭為…（不分大小寫）"));
    matchRow->addWidget(matchOnly);
    matchRow->addWidget(matchField);
    matchRow->addWidget(matchText, 1);
    scopeLayout->addLayout(matchRow);
    const auto matchEnabled = [this] {
        matchField->setEnabled(matchOnly->isChecked());
        matchText->setEnabled(matchOnly->isChecked());
    };
    connect(matchOnly, &QCheckBox::toggled, this, matchEnabled);
    // toggled is not emitted for the initial state, so the search controls are disabled once by a
    // direct call.
    matchEnabled();
    layout->addWidget(scope);

    auto *columns = new QGroupBox(QStringLiteral("欄位"), this);
    auto *columnsLayout = new QVBoxLayout(columns);
    columnsBrowse = named(new QRadioButton(QStringLiteral("商品瀏覽的欄位（%1 欄）").arg(ProductExport::browseFields().size()), columns),
                          QStringLiteral("ColumnsBrowse"), QStringLiteral("商品瀏覽的欄位"));
    columnsAll = named(new QRadioButton(QStringLiteral("全部欄位（%1 欄）").arg(ProductExport::allFields().size()), columns),
                       QStringLiteral("ColumnsAll"), QStringLiteral("全部欄位"));
    columnsBrowse->setChecked(true);
    columnsLayout->addWidget(columnsBrowse);
    columnsLayout->addWidget(columnsAll);
    layout->addWidget(columns);

    auto *form = new QFormLayout;
    format = named(new QComboBox(this), QStringLiteral("Format"), QStringLiteral("格式"));
    for (const FormatChoice &f : formats)
        format->addItem(QString::fromUtf8(f.caption));
    form->addRow(QStringLiteral("格式："), format);
    auto *fileRow = new QHBoxLayout;
    fileName = named(new QLineEdit(this), QStringLiteral("FileName"), QStringLiteral("檔案"));
    // An id may hold characters a file name cannot: group "3/B" suggests "商品_組別3_B.xlsx".
    const QString base = safeName(haveCategory ? QStringLiteral("商品_%1").arg(context.categoryId)
                                               : QStringLiteral("商品_組別%1").arg(context.groupId));
    fileName->setText(QDir(context.folder).filePath(base + QStringLiteral(".xlsx")));
    fileName->setMinimumWidth(360);
    browse = named(new QPushButton(QStringLiteral("瀏覽…"), this), QStringLiteral("Browse"), QStringLiteral("瀏覽"));
    fileRow->addWidget(fileName, 1);
    fileRow->addWidget(browse);
    form->addRow(QStringLiteral("檔案："), fileRow);
    layout->addLayout(form);
    // Connected only now: the first item added moves the combo box's index from -1 to 0, which
    // would call formatChanged() before fileName exists.
    connect(format, &QComboBox::currentIndexChanged, this, &ProductExportDialog::formatChanged);

    // suffix() is evaluated at each call, so the filter follows the current format.
    // DontConfirmOverwrite leaves the question about an existing file to accept(), which also
    // covers typed names; otherwise the user would be asked twice.
    chooseFile = [this](QWidget *owner, const QString &current) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("匯出商品"), current,
                                            suffix() == QLatin1String("xlsx") ? QStringLiteral("Excel 活頁簿 (*.xlsx)")
                                                                              : QStringLiteral("CSV 檔 (*.csv)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    };
    connectGuarded(browse, &QPushButton::clicked, this, [this] {
        const QString picked = chooseFile(this, fileName->text());
        if (!picked.isEmpty())
            fileName->setText(picked);
        // Runs after a cancelled pick too. The format wins over the picked suffix: "a.csv" becomes
        // "a.xlsx" while .xlsx is selected.
        formatChanged();
    });

    auto *buttons = new QDialogButtonBox(this);
    exportButton = named(buttons->addButton(QStringLiteral("匯出"), QDialogButtonBox::AcceptRole),
                         QStringLiteral("ExportButton"), QStringLiteral("匯出"));
    named(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), QStringLiteral("CancelButton"),
          QStringLiteral("取消"));
    exportButton->setDefault(true);
    connectGuarded(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString ProductExportDialog::suffix() const
{
    return formats[std::max(format->currentIndex(), 0)].format == sheet::SheetFormat::Xlsx ? QStringLiteral("xlsx")
                                                                                           : QStringLiteral("csv");
}

// The file name follows the format: its suffix is the format's.
void ProductExportDialog::formatChanged()
{
    QString path = fileName->text().trimmed();
    // An empty name stays empty, or it would turn into a bare ".xlsx".
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const QString current = info.suffix().toLower();
    // Only the two known suffixes are dropped, with their dot, so other dots survive: "list.csv"
    // becomes "list.xlsx", but "list.A1" becomes "list.A1.xlsx".
    if (current == QLatin1String("xlsx") || current == QLatin1String("csv"))
        path.chop(current.size() + 1);
    fileName->setText(path + u'.' + suffix());
}

// Each failed check puts the focus on the field concerned and returns with the dialog still open;
// only the last line closes it.
void ProductExportDialog::accept()
{
    Dialogs &dialogs = Dialogs::instance();
    // Typing does not trigger formatChanged(), so the suffix is settled here, before the checks
    // and before request() reads the name.
    formatChanged();
    const QString path = fileName->text().trimmed();
    // Catches an empty name and also a folder alone: "out/" has by now become "out/.xlsx", whose
    // base name is empty.
    if (QFileInfo(path).completeBaseName().isEmpty()) {
        dialogs.warning(QStringLiteral("請輸入要匯出的檔名。"));
        fileName->setFocus();
        return;
    }
    // The text is not trimmed, here or in request(), so a single blank counts as something to
    // search for.
    if (matchOnly->isChecked() && matchText->text().isEmpty()) {
        dialogs.warning(QStringLiteral("請輸入要搜尋的文字，或取消「只匯出搜尋到的商品」。"));
        matchText->setFocus();
        return;
    }
    const QFileInfo info(path);
    if (!info.absoluteDir().exists()) {
        dialogs.warning(QStringLiteral("資料夾「%1」不存在。").arg(QDir::toNativeSeparators(info.absolutePath())));
        fileName->setFocus();
        return;
    }
    // Must come before the exists() test, which is true for a folder as well and would offer to
    // replace it.
    if (info.isDir()) {
        dialogs.warning(QStringLiteral("「%1」是資料夾，請輸入檔名。").arg(QDir::toNativeSeparators(path)));
        fileName->setFocus();
        return;
    }
    if (info.exists()
        && !dialogs.confirm(QStringLiteral("檔案「%1」已經存在，要取代它嗎？").arg(QDir::toNativeSeparators(path)))) {
        fileName->setFocus();
        return;
    }
    QDialog::accept();
}

ExportRequest ProductExportDialog::request() const
{
    ExportRequest request;
    request.scope = scopeCategory->isChecked() ? ExportRequest::Scope::Category : ExportRequest::Scope::Group;
    request.categoryId = m_context.categoryId;
    request.groupId = m_context.groupId;
    // With the box off matchField stays empty, which makes write() keep every product of the
    // scope.
    if (matchOnly->isChecked()) {
        request.matchField = matchField->currentData().toString();
        request.matchText = matchText->text();
    }
    request.fields = columnsAll->isChecked() ? ProductExport::allFields() : ProductExport::browseFields();
    request.path = fileName->text().trimmed();
    const FormatChoice &choice = formats[std::max(format->currentIndex(), 0)];
    // Column labels, widths and a default sheet name are filled in by write(), so only format and
    // encoding are set here.
    request.file.format = choice.format;
    request.file.csvEncoding = choice.encoding;
    return request;
}

} // namespace prodmaster::product
