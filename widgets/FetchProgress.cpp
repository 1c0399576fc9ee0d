#include "widgets/FetchProgress.h"
#include "access/ClientDataSet.h"

#include <QApplication>
#include <QProgressDialog>

using namespace prodmaster::access;

namespace prodmaster::widgets {

namespace {

int showDelay = 500;
constexpr int kEventsEveryMs = 30; // often enough to repaint smoothly, seldom enough to cost little

} // namespace

void FetchProgress::setShowDelay(int milliseconds) { showDelay = milliseconds; }

FetchProgress::FetchProgress(ClientDataSet &dataSet, QWidget &window) : m_dataSet(dataSet), m_window(window)
{
    m_dataSet.OnFetchProgress = [this](int rowsRead, bool finished) { return step(rowsRead, finished); };
}

FetchProgress::~FetchProgress()
{
    m_dataSet.OnFetchProgress = nullptr;
    delete m_dialog;
}

bool FetchProgress::step(int rowsRead, bool finished)
{
    if (finished) {
        m_started.invalidate();
        m_finished.start();
        if (m_dialog) {
            delete m_dialog;
            // Back to where the user was, as when any box closes.
            m_window.activateWindow();
            if (m_focusBefore)
                m_focusBefore->setFocus();
        }
        return true;
    }
    if (!m_started.isValid()) {
        m_started.start();
        // One action often runs several long steps in a row (the rest of the rows, then their
        // sort): the window paints on at the same pace through all of them.
        if (!m_finished.isValid() || m_finished.elapsed() >= kEventsEveryMs || !m_sinceEvents.isValid())
            m_sinceEvents.start();
    }
    const bool show = !m_dialog && m_started.elapsed() >= showDelay;
    if (show) {
        m_focusBefore = QApplication::focusWidget();
        m_dialog = new QProgressDialog(&m_window);
        m_dialog->setObjectName(QStringLiteral("FetchProgress"));
        m_dialog->setWindowTitle(QStringLiteral("讀取資料"));
        m_dialog->setCancelButtonText(QStringLiteral("取消"));
        m_dialog->setRange(0, 0); // the count of rows to come is not known
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->show();
    }
    if (show || m_sinceEvents.elapsed() >= kEventsEveryMs) {
        m_sinceEvents.restart();
        if (m_dialog) {
            m_dialog->setLabelText(QStringLiteral("正在讀取資料，已讀取 %L1 筆…").arg(rowsRead));
            QApplication::processEvents();
        } else {
            // Until the progress shows, the window still paints, but keys and clicks wait
            // until the fetch is done (or the progress blocks them).
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    return !(m_dialog && m_dialog->wasCanceled());
}

} // namespace prodmaster::widgets
