#include "widgets/DelayedProgress.h"

#include <QApplication>
#include <QProgressDialog>

namespace prodmaster::widgets {

DelayedProgress::DelayedProgress(QWidget *window, Look look, const int &showDelay)
    : m_window(window), m_look(std::move(look)), m_showDelay(showDelay)
{}

DelayedProgress::~DelayedProgress() { delete m_dialog; }

void DelayedProgress::begin(bool keepPace)
{
    m_started.start();
    m_canceled = false;
    if (!keepPace || !m_sinceEvents.isValid())
        m_sinceEvents.start();
}

void DelayedProgress::end()
{
    m_started.invalidate();
    if (!m_dialog)
        return;
    delete m_dialog;
    // Back to where the user was, as when any box closes.
    if (m_window)
        m_window->activateWindow();
    if (m_focusBefore)
        m_focusBefore->setFocus();
}

bool DelayedProgress::step(int done, int total, const std::function<QString()> &label)
{
    if (!running())
        begin();
    const bool show = !m_dialog && m_started.elapsed() >= m_showDelay;
    if (show) {
        m_focusBefore = QApplication::focusWidget();
        m_dialog = new QProgressDialog(m_window);
        m_dialog->setObjectName(m_look.objectName);
        m_dialog->setWindowTitle(m_look.title);
        if (m_look.cancellable)
            m_dialog->setCancelButtonText(QStringLiteral("取消"));
        else
            m_dialog->setCancelButton(nullptr);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        m_dialog->setWindowModality(m_look.modality);
        m_dialog->setRange(0, 0);
        m_dialog->show();
    }
    if (show || m_sinceEvents.elapsed() >= kEventsEveryMs) {
        m_sinceEvents.restart();
        if (m_dialog) {
            const int most = std::max(total, 0);
            if (m_dialog->maximum() != most)
                m_dialog->setRange(0, most); // 0 of 0: a busy bar while the total is not known
            m_dialog->setValue(std::min(std::max(done, 0), most));
            m_dialog->setLabelText(label());
            QApplication::processEvents();
            if (m_look.cancellable && m_dialog && m_dialog->wasCanceled())
                m_canceled = true;
        } else {
            // Until the box shows, the window still paints, but keys and clicks wait until the
            // run is done (or the box blocks them).
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    return !m_canceled;
}

} // namespace prodmaster::widgets
