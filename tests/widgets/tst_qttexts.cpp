// Qt's own texts, which the program shows beside its captions (message-box buttons, the edit
// menu of every text box), come in Traditional Chinese once the program installs them.
#include "widgets/QtTexts.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace prodmaster::widgets;

namespace {

bool hasHan(const QString &text) { return text.contains(QRegularExpression(QStringLiteral("\\p{Han}"))); }

} // namespace

class TestQtTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(installChineseQtTexts(), "package qt6-translations-l10n is not installed"); }

    void messageBoxButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("Yes") << int(QMessageBox::Yes);
        QTest::newRow("No") << int(QMessageBox::No);
        QTest::newRow("Ok") << int(QMessageBox::Ok);
        QTest::newRow("Cancel") << int(QMessageBox::Cancel);
    }

    void messageBoxButtons()
    {
        QFETCH(int, button);
        QMessageBox box(QMessageBox::Question, QStringLiteral("商品資料維護"), QStringLiteral("確定刪除該資料..?"),
                        QMessageBox::StandardButton(button));
        const QAbstractButton *b = box.button(QMessageBox::StandardButton(button));
        QVERIFY(b);
        QVERIFY2(hasHan(b->text()), qPrintable(b->text()));
    }

    void editMenu()
    {
        QLineEdit edit(QStringLiteral("統一麥香紅茶"));
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        int named = 0;
        for (const QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            QVERIFY2(hasHan(a->text()), qPrintable(a->text()));
            ++named;
        }
        QVERIFY(named >= 5); // undo, redo, cut, copy, paste, delete, select all
    }
};

QTEST_MAIN(TestQtTexts)
#include "tst_qttexts.moc"
