#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>

class QProgressDialog;
class QWidget;

namespace prodmaster::widgets {

// The box the program's long runs share (a fetch or sort of many rows, a roll-up, the
// catalogue's layout, print and export). It shows only once a run has taken longer than the
// delay, and meanwhile the window paints: its events are handled every 30 ms, often enough to
// repaint smoothly, seldom enough to cost little; until the box shows, keys and clicks wait.
// A run ends for good: the box is deleted, never hidden (a hidden QProgressDialog shows itself
// again from its own timer, over the message that follows the run), and the keys go back to
// where they were.
class DelayedProgress
{
public:
    struct Look
    {
        QString objectName;
        QString title;
        bool cancellable = true;
        Qt::WindowModality modality = Qt::WindowModal;
    };

    // The window may be null (a box of its own); else it must outlive this object. The delay is
    // read at every step, so that tests can change it (0: at the first step).
    DelayedProgress(QWidget *window, Look look, const int &showDelay);
    ~DelayedProgress(); // deletes a box still up, as at end(), but leaves the focus alone
    DelayedProgress(const DelayedProgress &) = delete;
    DelayedProgress &operator=(const DelayedProgress &) = delete;

    // Events are handled this often while a run goes on.
    static constexpr int kEventsEveryMs = 30;

    // A run begins; a step while none runs begins one too. keepPace: the pace of events goes on
    // from the run before (one action that runs several in a row).
    void begin(bool keepPace = false);
    bool running() const { return m_started.isValid(); }
    // `done` of `total` (total 0: not known, a busy bar); `label` is asked for the box's text only
    // when the box is brought up to date. False once the user has pressed Cancel in this run.
    bool step(int done, int total, const std::function<QString()> &label);
    bool canceled() const { return m_canceled; }
    // The run ends: the box goes, the window and the keys come back.
    void end();

private:
    QWidget *m_window; // not owned; may be null; must outlive this object
    Look m_look;
    const int &m_showDelay;
    bool m_canceled = false;
    QElapsedTimer m_started;            // the run's start; invalid while none runs
    QElapsedTimer m_sinceEvents;        // since the window last handled its events
    QPointer<QProgressDialog> m_dialog; // a child of the window while a run shows it
    QPointer<QWidget> m_focusBefore;    // where the keys went before it showed
};

} // namespace prodmaster::widgets
