// The search edit: locating as the user types, showing the field while the user is elsewhere.
#include "access/ClientDataSet.h"
#include "access/DataSource.h"
#include "search/TSearchEdit.h"
#include "support/FakeDialogs.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::search;

namespace {

struct Product
{
    const char *code;
    QString name;
    double price;
};

// Fetch order; "xyz" appears twice so that showing a record's text can be told apart from
// locating it.
const QList<Product> kProducts = {
    {"P1", QStringLiteral("abc"), 1.0},   {"P2", QStringLiteral("ABD"), 2.0},
    {"P3", QStringLiteral("Abacus"), 3.0}, {"P4", QStringLiteral("xyz"), 12.5},
    {"P5", QStringLiteral("蘋果汁"), 5.0}, {"P6", QStringLiteral("蘋果"), 6.0},
    {"P7", QStringLiteral("牛奶"), 7.0},   {"P8", QStringLiteral("xyz"), 8.0},
};

// A window holding the search edit and another control to take the focus away from it.
struct Fixture
{
    ClientDataSet products{QStringLiteral("CDS_Query")};
    std::unique_ptr<DataSource> source;
    QWidget window;
    TSearchEdit *edit = new TSearchEdit(&window);
    QLineEdit *elsewhere = new QLineEdit(&window);

    Fixture()
    {
        products.addField(QStringLiteral("CODE"), FieldKind::Text, 10);
        products.addField(QStringLiteral("NAME"), FieldKind::Text, 20);
        Field *price = products.addField(QStringLiteral("PRICE"), FieldKind::Float);
        price->displayFormat = QStringLiteral("#0.00");
        products.createDataSet();
        for (const Product &p : kProducts) {
            products.append();
            products.fieldByName(QStringLiteral("CODE"))->setAsString(QString::fromLatin1(p.code));
            products.fieldByName(QStringLiteral("NAME"))->setAsString(p.name);
            products.fieldByName(QStringLiteral("PRICE"))->setValue(p.price);
            products.post();
        }
        source = std::make_unique<DataSource>(&products);

        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(elsewhere);
        window.show();
        window.activateWindow();
        elsewhere->setFocus();
    }

    bool ready() { return QTest::qWaitForWindowActive(&window) && elsewhere->hasFocus(); }

    void bind(const QString &field)
    {
        edit->setDataSource(source.get());
        edit->setDataField(field);
    }

    QString currentCode() const { return products.fieldByName(QStringLiteral("CODE"))->asString(); }
    void goTo(const QString &code) { QVERIFY(products.locate(QStringLiteral("CODE"), code)); }

    // Latin letters as key strokes, Chinese characters as an input method commits them.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(edit, c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(edit, &commit);
            }
        }
    }
};

} // namespace

class TestSearchEdit : public QObject
{
    Q_OBJECT
private slots:
    void locatesWhileTyping_data();
    void locatesWhileTyping();
    void showsFieldOfNewRecordWhenNotFocused_data();
    void showsFieldOfNewRecordWhenNotFocused();
    void focusedEditKeepsTypedText();
    void unboundEditOnlyChangesText_data();
    void unboundEditOnlyChangesText();
    void locateErrorIsShownNotThrown();
    void survivesItsDataSourceAndDataSet();
};

void TestSearchEdit::locatesWhileTyping_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expectedCode");

    // The record starts at P4, whose text "xyz" is shown all selected and replaced by typing.
    QTest::newRow("prefix in any case, fetch order") << "" << "AB" << "P1";
    QTest::newRow("longer prefix narrows") << "" << "abd" << "P2";
    QTest::newRow("typing past the last match keeps it") << "" << "abdq" << "P2";
    QTest::newRow("nothing matches: record stays") << "" << "q" << "P4";
    QTest::newRow("sorted: first match in sorted order") << "NAME" << "ab" << "P2";
    QTest::newRow("sorted: narrows within the column") << "NAME" << "aba" << "P3";
    QTest::newRow("Chinese, fetch order") << "" << "蘋果" << "P5";
    QTest::newRow("Chinese, sorted") << "NAME" << "蘋果" << "P6";
    QTest::newRow("Chinese past the last match") << "" << "牛奶糖" << "P7";
}

void TestSearchEdit::locatesWhileTyping()
{
    QFETCH(QString, order);
    QFETCH(QString, typed);
    QFETCH(QString, expectedCode);

    Fixture f;
    QVERIFY(f.ready());
    if (!order.isEmpty())
        f.products.setIndexFieldNames(order);
    f.bind(QStringLiteral("NAME"));
    f.goTo(QStringLiteral("P4"));
    QCOMPARE(f.edit->selectedText(), QStringLiteral("xyz"));

    f.edit->setFocus();
    QVERIFY(f.edit->hasFocus());
    f.type(typed);

    QCOMPARE(f.currentCode(), expectedCode);
    QCOMPARE(f.edit->text(), typed); // the located record does not overwrite the typing
}

void TestSearchEdit::showsFieldOfNewRecordWhenNotFocused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("lock"); // what keeps the field from being modified
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("text field") << "NAME" << "" << "P3" << "Abacus";
    QTest::newRow("same text as an earlier record") << "NAME" << "" << "P8" << "xyz";
    QTest::newRow("modifiable number: edit text") << "PRICE" << "" << "P4" << "12.5";
    QTest::newRow("read-only dataset: display text") << "PRICE" << "dataset" << "P4" << "12.50";
    QTest::newRow("read-only field: display text") << "PRICE" << "field" << "P4" << "12.50";
}

void TestSearchEdit::showsFieldOfNewRecordWhenNotFocused()
{
    QFETCH(QString, field);
    QFETCH(QString, lock);
    QFETCH(QString, code);
    QFETCH(QString, expectedText);

    Fixture f;
    QVERIFY(f.ready());
    if (lock == QLatin1String("dataset"))
        f.products.readOnly = true;
    else if (lock == QLatin1String("field"))
        f.products.fieldByName(field)->readOnly = true;
    f.bind(field);
    f.goTo(QStringLiteral("P1"));

    f.goTo(code);

    QCOMPARE(f.edit->text(), expectedText);
    QCOMPARE(f.edit->selectedText(), expectedText);
    QCOMPARE(f.currentCode(), code); // showing the text located nothing
}

void TestSearchEdit::focusedEditKeepsTypedText()
{
    Fixture f;
    QVERIFY(f.ready());
    f.bind(QStringLiteral("NAME"));
    f.edit->setFocus();
    f.type(QStringLiteral("ab"));
    QCOMPARE(f.currentCode(), QStringLiteral("P1"));

    f.products.next(); // the grid scrolls while the user is still in the edit
    QCOMPARE(f.currentCode(), QStringLiteral("P2"));
    QCOMPARE(f.edit->text(), QStringLiteral("ab"));

    f.elsewhere->setFocus(); // leaving alone changes nothing; the next record change does
    QCOMPARE(f.edit->text(), QStringLiteral("ab"));
    f.products.next();
    QCOMPARE(f.edit->text(), QStringLiteral("Abacus"));
    QCOMPARE(f.edit->selectedText(), QStringLiteral("Abacus"));
}

void TestSearchEdit::unboundEditOnlyChangesText_data()
{
    QTest::addColumn<QString>("binding");

    QTest::newRow("empty data field") << "no field";
    QTest::newRow("no data source") << "no source";
    QTest::newRow("data source without a dataset") << "no dataset";
}

void TestSearchEdit::unboundEditOnlyChangesText()
{
    QFETCH(QString, binding);

    FakeDialogs dialogs;
    Fixture f;
    QVERIFY(f.ready());
    f.bind(QStringLiteral("NAME"));
    f.goTo(QStringLiteral("P4"));
    QCOMPARE(f.edit->text(), QStringLiteral("xyz"));

    if (binding == QLatin1String("no field"))
        f.edit->setDataField(QString());
    else if (binding == QLatin1String("no source"))
        f.edit->setDataSource(nullptr);
    else
        f.source->setDataSet(nullptr);
    QCOMPARE(f.edit->text(), QString()); // with no field the edit shows nothing

    f.edit->setFocus();
    f.type(QStringLiteral("ab"));

    QCOMPARE(f.edit->text(), QStringLiteral("ab"));
    QCOMPARE(f.currentCode(), QStringLiteral("P4"));
    QCOMPARE(dialogs.shown, QStringList());
}

void TestSearchEdit::locateErrorIsShownNotThrown()
{
    FakeDialogs dialogs;
    Fixture f;
    QVERIFY(f.ready());
    f.bind(QStringLiteral("NO_SUCH_FIELD"));
    f.goTo(QStringLiteral("P4"));
    f.edit->setFocus();

    f.type(QStringLiteral("a"));

    QCOMPARE(dialogs.shown.size(), 1);
    QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("error: ")), qPrintable(dialogs.shown.first()));
    QVERIFY(dialogs.shown.first().contains(QStringLiteral("NO_SUCH_FIELD")));
    QCOMPARE(f.currentCode(), QStringLiteral("P4"));
    QCOMPARE(f.edit->text(), QStringLiteral("a"));
}

void TestSearchEdit::survivesItsDataSourceAndDataSet()
{
    Fixture f;
    QVERIFY(f.ready());
    f.bind(QStringLiteral("NAME"));

    // A destroyed data source leaves the edit unbound.
    f.source.reset();
    QCOMPARE(f.edit->dataSource(), nullptr);
    f.edit->setFocus();
    f.type(QStringLiteral("ab"));
    QCOMPARE(f.edit->text(), QStringLiteral("ab"));

    // A destroyed edit no longer hears its data source.
    f.source = std::make_unique<DataSource>(&f.products);
    f.bind(QStringLiteral("NAME"));
    QCOMPARE(f.edit->dataField(), QStringLiteral("NAME"));
    delete f.edit;
    f.edit = nullptr;
    QVERIFY(f.source->links().isEmpty());
    f.products.next();
}

QTEST_MAIN(TestSearchEdit)
#include "tst_searchedit.moc"
