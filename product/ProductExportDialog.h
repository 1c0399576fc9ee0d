#pragma once

#include "product/ProductExport.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace prodmaster::product {

// Where the export starts from: the current category and group of the main window, and the
// column the list is sorted by (the search edit's column).
struct ExportContext
{
    QString categoryId, categoryName; // empty when the group has no category
    QString groupId, groupName;
    QString sortField;                // empty: PROD_ID
    QString folder;                   // where the file goes unless the user picks another
};

// "匯出商品": which products (the current category, the whole group, or those whose value in a
// column begins with a text), which columns (the browse list's or all), the format (.xlsx, or
// .csv in UTF-8 with a byte-order mark or in Big5) and the file. A file that exists is replaced
// only when the user agrees (through the dialogs service); "匯出" then accepts.
class ProductExportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProductExportDialog(const ExportContext &context, QWidget *parent = nullptr);

    // The export the user asked for (after accept).
    ExportRequest request() const;

    // The controls, by the names tests and screen readers find them.
    QRadioButton *scopeCategory = nullptr, *scopeGroup = nullptr;
    QCheckBox *matchOnly = nullptr;
    QComboBox *matchField = nullptr;
    QLineEdit *matchText = nullptr;
    QRadioButton *columnsBrowse = nullptr, *columnsAll = nullptr;
    QComboBox *format = nullptr;
    QLineEdit *fileName = nullptr;
    QPushButton *browse = nullptr, *exportButton = nullptr;
    // (All children of the dialog: owned by their Qt parent.)

    // The file the "瀏覽…" button picks; a file dialog unless a test says otherwise (empty: none).
    std::function<QString(QWidget *owner, const QString &current)> chooseFile;

    void accept() override;

private:
    QString suffix() const;
    void formatChanged();

    ExportContext m_context;
};

} // namespace prodmaster::product
