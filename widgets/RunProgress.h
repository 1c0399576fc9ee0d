#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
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
    bool canceled() const { return m_canceled; }
    // Ends the progress for good; later steps only count.
    void finish();

    // How long a run goes before the progress shows (tests set 0).
    static void setShowDelay(int milliseconds);

private:
    QWidget &m_window;
    QString m_title;
    bool m_cancellable;
    bool m_finished = false;
    bool m_canceled = false;
    QElapsedTimer m_started;
    QElapsedTimer m_sinceEvents;        // since the window last handled its events
    QPointer<QProgressDialog> m_dialog; // a child of the window while it shows
    QPointer<QWidget> m_focusBefore;    // where the keys went before it showed
};

} // namespace prodmaster::widgets
