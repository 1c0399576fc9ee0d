#include "widgets/RunProgress.h"

#include <QApplication>
#include <QProgressDialog>

namespace prodmaster::widgets {

namespace {

int showDelay = 500;
constexpr int kEventsEveryMs = 30; // often enough to repaint smoothly, seldom enough to cost little

} // namespace

void RunProgress::setShowDelay(int milliseconds) { showDelay = milliseconds; }

RunProgress::RunProgress(QWidget &window, QString title, bool cancellable)
    : m_window(window), m_title(std::move(title)), m_cancellable(cancellable)
{
    m_started.start();
    m_sinceEvents.start();
}

RunProgress::~RunProgress() { finish(); }

void RunProgress::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_dialog) {
        // Deleted, not hidden: a hidden progress dialog shows itself again from its own timer.
        delete m_dialog;
        m_window.activateWindow();
        if (m_focusBefore)
            m_focusBefore->setFocus();
    }
}

bool RunProgress::step(int done, int total, const QString &what)
{
    if (m_finished)
        return !m_canceled;
    const bool show = !m_dialog && m_started.elapsed() >= showDelay;
    if (show) {
        m_focusBefore = QApplication::focusWidget();
        m_dialog = new QProgressDialog(&m_window);
        m_dialog->setObjectName(QStringLiteral("RunProgress"));
        m_dialog->setWindowTitle(m_title);
        if (m_cancellable)
            m_dialog->setCancelButtonText(QStringLiteral("取消"));
        else
            m_dialog->setCancelButton(nullptr);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->show();
    }
    if (show || m_sinceEvents.elapsed() >= kEventsEveryMs) {
        m_sinceEvents.restart();
        if (m_dialog) {
            m_dialog->setRange(0, std::max(total, 0)); // 0 of 0: a busy bar while the total is not known
            m_dialog->setValue(std::min(std::max(done, 0), std::max(total, 0)));
            m_dialog->setLabelText(total > 0 ? QStringLiteral("%1… %L2 / %L3").arg(what).arg(done).arg(total)
                                             : QStringLiteral("%1… %L2").arg(what).arg(done));
            QApplication::processEvents();
            if (m_cancellable && m_dialog && m_dialog->wasCanceled())
                m_canceled = true;
        } else {
            // Until the progress shows, the window still paints, but keys and clicks wait.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    return !m_canceled;
}

} // namespace prodmaster::widgets
