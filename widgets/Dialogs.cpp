#include "widgets/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace prodmaster::widgets {

namespace {

Dialogs *g_installed = nullptr;

// The window a box belongs to: the modal window in front, else the active one, else the one
// that has the keys. When a box follows another box no window is active for a moment; the
// last window a box belonged to (if still shown) keeps the next one centred on it.
QWidget *boxParent()
{
    static QPointer<QWidget> last;
    QWidget *w = QApplication::activeModalWidget();
    if (!w || qobject_cast<QMessageBox *>(w))
        w = QApplication::activeWindow();
    if (!w && QApplication::focusWidget())
        w = QApplication::focusWidget()->window();
    if (qobject_cast<QMessageBox *>(w))
        w = nullptr;
    if (!w && last && last->isVisible())
        w = last;
    if (!w) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && !qobject_cast<QMessageBox *>(top) && top->isWindow()
                && (!w || top->isModal()))
                w = top;
    }
    last = w;
    return w;
}

QMessageBox::StandardButton show(QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault,
                                 const QString &details)
{
    QMessageBox box(icon, title, text, buttons, boxParent());
    box.setDefaultButton(byDefault);
    if (!details.isEmpty())
        box.setDetailedText(details);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

Dialogs &Dialogs::instance()
{
    static MessageBoxDialogs real;
    return g_installed ? *g_installed : real;
}

void Dialogs::setInstance(Dialogs *dialogs) { g_installed = dialogs; }

void MessageBoxDialogs::warning(const QString &text, const QString &details)
{
    show(QMessageBox::Warning, QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, details);
}

bool MessageBoxDialogs::confirm(const QString &text, Buttons buttons, const QString &details)
{
    const auto yes = buttons == Buttons::YesNo ? QMessageBox::Yes : QMessageBox::Ok;
    const auto no = buttons == Buttons::YesNo ? QMessageBox::No : QMessageBox::Cancel;
    return show(QMessageBox::Question, QStringLiteral("確認"), text, yes | no, no, details) == yes;
}

void MessageBoxDialogs::message(const QString &text)
{
    show(QMessageBox::Information, QStringLiteral("訊息"), text, QMessageBox::Ok, QMessageBox::Ok, QString());
}

void MessageBoxDialogs::error(const QString &title, const QString &text, const QString &details)
{
    show(QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok, details);
}

} // namespace prodmaster::widgets
