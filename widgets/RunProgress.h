#pragma once

#include "widgets/DelayedProgress.h"

#include <QString>

class QWidget;

namespace prodmaster::widgets {

// The progress of a long run of a window (a roll-up of costs, a layout of pages): once the run
// has taken longer than half a second it shows how far it got, with a Cancel when the run can
// stop, and the window goes on painting. It ends for good when the run ends (finish(), or when
// it goes out of scope): nothing of it can show up later over the run's closing message.
class RunProgress
{
public:
    // The window must outlive this object.
    RunProgress(QWidget &window, QString title, bool cancellable);
    ~RunProgress();
    RunProgress(const RunProgress &) = delete;
    RunProgress &operator=(const RunProgress &) = delete;

    // `done` of `total` steps of `what` (total 0: not known yet). False once the user has
    // pressed Cancel.
    bool step(int done, int total, const QString &what);
    bool canceled() const { return m_progress.canceled(); }
    // Ends the progress for good; later steps only count.
    void finish();

    // How long a run goes before the progress shows (tests set 0).
    static void setShowDelay(int milliseconds);

private:
    DelayedProgress m_progress;
    bool m_finished = false;
};

} // namespace prodmaster::widgets
