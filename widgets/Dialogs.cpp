#include "widgets/Dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace prodmaster::widgets {

namespace {
Dialogs *g_installed = nullptr;
}

Dialogs &Dialogs::instance()
{
    static MessageBoxDialogs real;
    return g_installed ? *g_installed : real;
}

void Dialogs::setInstance(Dialogs *dialogs) { g_installed = dialogs; }

void MessageBoxDialogs::warning(const QString &text)
{
    QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("警告"), text, QMessageBox::Ok);
}

bool MessageBoxDialogs::confirm(const QString &text, Buttons buttons)
{
    const auto yes = buttons == Buttons::YesNo ? QMessageBox::Yes : QMessageBox::Ok;
    const auto no = buttons == Buttons::YesNo ? QMessageBox::No : QMessageBox::Cancel;
    return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("確認"), text, yes | no, no) == yes;
}

void MessageBoxDialogs::message(const QString &text)
{
    QMessageBox::information(QApplication::activeWindow(), QStringLiteral("訊息"), text, QMessageBox::Ok);
}

void MessageBoxDialogs::error(const QString &title, const QString &text)
{
    QMessageBox::critical(QApplication::activeWindow(), title, text, QMessageBox::Ok);
}

} // namespace prodmaster::widgets
