/*
 * Drives a DelayedProgress from construction until the first finish() or destruction; after that,
 * steps leave it alone and only report whether the run was canceled.
 */
#include "widgets/RunProgress.h"

namespace prodmaster::widgets {

namespace {

// Read at construction, so a change reaches only later runs.
int showDelay = 500;

} // namespace

void RunProgress::setShowDelay(int milliseconds) { showDelay = milliseconds; }

RunProgress::RunProgress(QWidget &window, QString title, bool cancellable)
    : m_progress(&window, {QStringLiteral("RunProgress"), std::move(title), cancellable}, showDelay)
{
    m_progress.begin();
}

RunProgress::~RunProgress() { finish(); }

void RunProgress::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_progress.end();
}

bool RunProgress::step(int done, int total, const QString &what)
{
    if (m_finished)
        return !canceled();
    // The lambda holds references, so it must not outlive this call.
    return m_progress.step(done, total, [&] {
        return total > 0 ? QStringLiteral("%1… %L2 / %L3").arg(what).arg(done).arg(total)
                         : QStringLiteral("%1… %L2").arg(what).arg(done);
    });
}

} // namespace prodmaster::widgets
