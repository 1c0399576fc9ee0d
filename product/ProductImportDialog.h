#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace prodmaster::product {

struct ImportPlan;

// The preview of an import, before anything is written: how many products are new, changed
// (each changed field old → new), unchanged and refused (row, field and reason), the columns
// left out, and for a CSV file the encoding it was read in, which the user may change (the
// dialog then ends with ReadAgain). "匯入" accepts; the refusals can be saved to a file.
class ProductImportDialog : public QDialog
{
    Q_OBJECT

public:
    enum { ReadAgain = 2 };
    // `encodings`: the CSV encodings to choose from, `encoding` the one read (both empty for
    // an .xlsx file).
    ProductImportDialog(const ImportPlan &plan, const QString &file, const QStringList &encodings, int encoding,
                        QWidget *parent = nullptr);

    int chosenEncoding() const;
    QTabWidget *lists() const { return m_lists; }
    QTableView *list(int tab) const;
    QPushButton *importButton() const { return m_import; }
    QPushButton *saveRefusalsButton() const { return m_saveRefusals; }
    QComboBox *encodingBox() const { return m_encoding; }

    // Where the refusals go; a file dialog unless a test says otherwise (empty: not saved).
    std::function<QString(QWidget *owner)> chooseRefusalsFile;

private:
    void saveRefusals();

    const ImportPlan &m_plan; // not owned: the plan shown; must outlive the dialog
    // Children of the dialog: owned by their Qt parent.
    QTabWidget *m_lists = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_saveRefusals = nullptr;
    QComboBox *m_encoding = nullptr; // null for an .xlsx file
};

} // namespace prodmaster::product
